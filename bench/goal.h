#pragma once

// A benchmark's verdicts against its goals (the README's table of benchmark goals): each figure
// is printed with its goal and "met" or "MISSED"; a goal without its figure (a reference that
// could not run, a case that failed) is printed as such and makes the program end non-zero.
//
//   BenchGoal::Verdicts goals("bench_http");
//   goals.atMost("small requests, round trip / libcurl", ratio, 1.5, "x");
//   return goals.finish();

#include <cmath>
#include <cstdio>
#include <string>

namespace BenchGoal {

class Verdicts {
public:
    explicit Verdicts(const char* program) : m_program(program) {}

    // The figure must stay at or below the goal (a time, a ratio of costs).
    void atMost(const std::string& what, double figure, double goal, const char* unit)
    {
        judge(what, figure, goal, unit, "<=", figure <= goal);
    }
    // The figure must reach the goal (a rate, a ratio of throughputs).
    void atLeast(const std::string& what, double figure, double goal, const char* unit)
    {
        judge(what, figure, goal, unit, ">=", figure >= goal);
    }
    // The figure must stay below the goal.
    void below(const std::string& what, double figure, double goal, const char* unit)
    {
        judge(what, figure, goal, unit, "<", figure < goal);
    }
    // A goal this run gives no figure for.
    void none(const std::string& what, const std::string& why)
    {
        ++m_missing;
        std::printf("goal %s: no figure (%s)\n", what.c_str(), why.c_str());
    }

    // A figure that has no goal of its own (a reference, a side figure) and that this run could
    // not give: printed as such, and the program ends non-zero as for a goal without its figure.
    void figureMissing(const std::string& what, const std::string& why)
    {
        ++m_missing;
        std::printf("figure %s: none (%s)\n", what.c_str(), why.c_str());
    }

    int missed() const { return m_missed; }
    int missing() const { return m_missing; }

    // The summary line; the exit code: 1 when a goal or a figure had none, else 0.
    int finish() const
    {
        std::printf("%s: %d goals met, %d MISSED, %d without a figure\n", m_program, m_judged - m_missed, m_missed,
                    m_missing);
        return m_missing > 0 ? 1 : 0;
    }

private:
    void judge(const std::string& what, double figure, double goal, const char* unit, const char* relation, bool holds)
    {
        if (!std::isfinite(figure) || figure <= 0) {
            none(what, "nothing measured");
            return;
        }
        ++m_judged;
        if (!holds)
            ++m_missed;
        std::printf("goal %s: %.4g%s (goal %s %.4g%s): %s\n", what.c_str(), figure, unit, relation, goal, unit,
                    holds ? "met" : "MISSED");
    }

    const char* m_program;
    int m_judged = 0;
    int m_missed = 0;
    int m_missing = 0;
};

} // namespace BenchGoal
