#pragma once

// The plug-in's diagnostics go to the process's standard output, written as given (no line end
// added) and flushed at once so that they interleave with the host's own output.

#include <string>

namespace VX::Plugin {

void writeDiagnostic(const std::string& text);

} // namespace VX::Plugin
