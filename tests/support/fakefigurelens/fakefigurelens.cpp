/*
 * Exports C entry points that create and destroy a recogniser giving scripted results. One global
 * control block joins both sides: a test sets the results in it, and the engine writes its folder,
 * last stroke and call count back. Instances hold no state, so the script outlives them.
 */
#include "fakefigurelens.h"

#include <cstdio>
#include <cstdlib>

namespace {

FakeRecognizerControl g_control;

// Opening and closing the file for each line leaves earlier lines in place if the process dies
// later.
void note(const std::string& line)
{
    const char* path = std::getenv(kFakeRecognizerLogVariable);
    if (!path || !*path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

__attribute__((destructor)) void detach() { note("detach"); }

class FakeRecognizer : public VX::Plugin::IRecognizer {
public:
    bool init(const std::string& modelFolder) override
    {
        note("init " + modelFolder);
        g_control.initFolder = modelFolder;
        // Any non-empty value, even "0", makes init fail, whatever initResult says.
        const char* fails = std::getenv(kFakeRecognizerInitFailsVariable);
        return g_control.initResult && !(fails && *fails);
    }
    void release() override { note("release"); }
    bool recognize(const VX::Plugin::StrokeInput& input, VX::Plugin::RecognizeResult& result) override
    {
        ++g_control.recognizeCount;
        g_control.lastInput = input;
        result.type = g_control.type;
        result.points = g_control.points;
        return g_control.recognizeResult;
    }
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) FakeRecognizerControl* fakeRecognizerControl() { return &g_control; }

__attribute__((visibility("default"))) VX::Plugin::IRecognizer* createRecognizer()
{
    note("create");
    return new FakeRecognizer();
}

#ifndef VX_FAKE_FIGURELENS_NO_DESTROY
__attribute__((visibility("default"))) void destroyRecognizer(VX::Plugin::IRecognizer* recognizer)
{
    note("destroy");
    delete recognizer;
}
#endif

} // extern "C"
