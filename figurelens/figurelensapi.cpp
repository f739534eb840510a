// The library's two exports and its load and unload notices.

#include "irecognizer.h"
#include "recognizerengine.h"

#include <cstdio>

namespace {

// Notices for whoever watches the process's error stream, as a debugger would.
__attribute__((constructor)) void announceAttach()
{
    std::fputs("libfigurelens.so Attached!\n", stderr);
}

__attribute__((destructor)) void announceDetach()
{
    std::fputs("libfigurelens.so Detached!\n", stderr);
}

} // namespace

extern "C" {

VX::Plugin::IRecognizer* createRecognizer()
{
    try {
        return new VX::Plugin::RecognizerEngine();
    } catch (...) {
        return nullptr;
    }
}

void destroyRecognizer(VX::Plugin::IRecognizer* recognizer)
{
    delete recognizer;
}

} // extern "C"
