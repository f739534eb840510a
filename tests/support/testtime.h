#pragma once

// One factor for every wait of the tests, set by the build: sanitizers slow the programs down
// several times, so a wait that is ample in a plain build must grow with them, not test by test.
// Every test program is compiled with this header included first (cmake/VxTest.cmake), so the
// QTRY_* macros below scale their timeouts too.

#include <QtTest/qtestcase.h>

#ifndef VX_TEST_TIME_FACTOR
#define VX_TEST_TIME_FACTOR 1
#endif

namespace VX::Test {

constexpr int timeFactor = VX_TEST_TIME_FACTOR;

constexpr int scaledTimeout(int ms) { return ms * timeFactor; }

} // namespace VX::Test

#if VX_TEST_TIME_FACTOR > 1
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_timeoutValue = VX::Test::scaledTimeout(timeout); \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50; \
    { QTRY_LOOP_IMPL((expr), qt_test_timeoutValue, qt_test_step); } \
    QTRY_TIMEOUT_DEBUG_IMPL((expr), qt_test_timeoutValue, qt_test_step)
#endif
