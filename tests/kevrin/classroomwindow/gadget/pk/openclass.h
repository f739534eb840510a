#pragma once

// The open class as the contest's parts ask it (course "c42"), for the contest tests.

#include "openclasswindow.h"

namespace PKTest {

class OpenClass : public VX::Test::OpenClass {
public:
    explicit OpenClass(int canGiveScore = 1) : VX::Test::OpenClass(QStringLiteral("c42"), canGiveScore) {}
};

} // namespace PKTest
