#pragma once

#include "kevrin/loginshared/iupdatecheck.h"

namespace VX::Test {

// Stands in for the update checker: counts the calls, answers only when told.
class FakeUpdateCheck : public VX::IUpdateCheck {
    Q_OBJECT
public:
    using VX::IUpdateCheck::IUpdateCheck;

    void CheckUpdate(int env) override
    {
        ++updateCalls;
        lastEnv = env;
    }
    void CheckHotfix() override { ++hotfixCalls; }

    int updateCalls = 0;
    int hotfixCalls = 0;
    int lastEnv = 0;
};

} // namespace VX::Test
