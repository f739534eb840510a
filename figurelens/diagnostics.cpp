/*
 * Writes a string to standard output by length, embedded zero bytes included.
 */
#include "diagnostics.h"

#include <cstdio>

namespace VX::Plugin {

void writeDiagnostic(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace VX::Plugin
