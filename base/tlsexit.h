#pragma once

namespace VX {

// OpenSSL by default frees its global state from an exit handler, while threads that use it
// (libcurl's worker, GStreamer's DTLS, ...) may still run and free their own state beside it: a
// double free on the way out. Called first thing in main, before any other OpenSSL use, it leaves
// that state to the end of the process instead. False when OpenSSL refused to start.
bool keepTlsStateUntilExit();

} // namespace VX
