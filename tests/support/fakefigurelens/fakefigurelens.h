#pragma once

// The fake recogniser's script and record, reached through fakeRecognizerControl in the
// loaded library. Each call of the engine is also appended, one line each, to the file named
// by VX_FAKE_FIGURELENS_LOG, with "detach" when the library leaves the process. With
// VX_FAKE_FIGURELENS_INIT_FAILS set, init says false from the first load on.

#include "figurelens/irecognizer.h"

#include <string>
#include <vector>

struct FakeRecognizerControl {
    bool initResult = true;
    bool recognizeResult = true;
    int type = -1;
    std::vector<VX::Plugin::PointD> points;

    int recognizeCount = 0;
    std::string initFolder;
    VX::Plugin::StrokeInput lastInput;
};

using FakeRecognizerControlFunction = FakeRecognizerControl* (*)();
inline constexpr const char* kFakeRecognizerControlSymbol = "fakeRecognizerControl";
inline constexpr const char* kFakeRecognizerLogVariable = "VX_FAKE_FIGURELENS_LOG";
inline constexpr const char* kFakeRecognizerInitFailsVariable = "VX_FAKE_FIGURELENS_INIT_FAILS";
