#pragma once

// Checks of what the media server sends before it reaches webrtcbin, which takes almost any
// text without a word and then never connects: a session description, and an ICE candidate.

#include <string>

namespace OrvixSdk::Media {

// Largest session description taken from the server.
constexpr size_t kMaxSessionDescription = 256 * 1024;

// Empty when `sdp` looks like a session description (a version line first, at least one
// media section, and every candidate line in it parses); otherwise what is wrong.
std::string sessionProblem(const std::string& sdp);

// Empty when `candidate` ("candidate:..." with or without "a=") parses: foundation,
// component, transport, priority, address, port, "typ" and a known type; otherwise what is
// wrong.
std::string candidateProblem(const std::string& candidate);

} // namespace OrvixSdk::Media
