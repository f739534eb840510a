#pragma once

namespace VX::WebEngineSandbox {

// Chromium's sandbox refuses to start for root (the engine then ends the process). Called
// before the web engine starts: as root, and unless the environment already turns the
// sandbox off, it sets QTWEBENGINE_DISABLE_SANDBOX and logs why, once per process. True when
// the engine will run without its sandbox.
bool prepare();

} // namespace VX::WebEngineSandbox
