#pragma once

// Two sides of a comparison timed alternately in short rounds, so that a burst of load on
// the machine falls on both sides of the rounds it hits instead of on one side's block: the
// ratio of each round, their median and spread, the load average at start and end, and a
// verdict that is only given from enough rounds.

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace BenchRounds {

// The 1, 5 and 15 minute load averages as the kernel gives them.
inline std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    if (fields.size() < 3)
        return "?";
    return (fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString();
}

// Nearest-rank quantile of `values` (q in 0..1); NaN when empty.
inline double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const double rank = q * double(values.size() - 1);
    return values[size_t(std::lround(rank))];
}

inline double median(const std::vector<double>& values) { return quantile(values, 0.5); }

struct Rounds {
    int planned = 0;
    std::vector<double> first;  // the first side's figure per round taken
    std::vector<double> second; // the second side's, same rounds
    std::vector<double> ratios; // first / second per round
    std::string loadStart;
    std::string loadEnd;

    int taken() const { return int(ratios.size()); }
    // At least 80 % of the planned rounds gave a ratio.
    bool enough() const { return planned > 0 && taken() * 5 >= planned * 4; }
    double ratio() const { return median(ratios); }
};

// Runs up to `planned` rounds of both sides; the side that goes first changes every round.
// Each side returns its figure for the round (a time, or any cost where less is better), or
// a value <= 0 when it could not measure: that round is lost. Rounds stop early once
// `budgetMs` (when > 0) has passed; those left out count as lost.
template <typename First, typename Second>
Rounds alternate(int planned, First first, Second second, qint64 budgetMs = 0)
{
    Rounds r;
    r.planned = planned;
    r.loadStart = loadAverage();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < planned; ++i) {
        if (budgetMs > 0 && clock.elapsed() > budgetMs)
            break;
        double a = 0;
        double b = 0;
        if (i % 2 == 0) {
            a = first();
            b = second();
        } else {
            b = second();
            a = first();
        }
        if (a > 0 && b > 0 && std::isfinite(a) && std::isfinite(b)) {
            r.first.push_back(a);
            r.second.push_back(b);
            r.ratios.push_back(a / b);
        }
    }
    r.loadEnd = loadAverage();
    return r;
}

// "<what>: ratio median X (p10-p90 a-b, min-max c-d), n of m rounds; <first> median F, <second>
// median S <unit>; load start -> end".
inline void report(const char* what, const char* firstName, const char* secondName, const char* unit,
                   const Rounds& r)
{
    if (r.ratios.empty()) {
        std::printf("%s: no round measured (%d planned); load %s -> %s\n", what, r.planned, r.loadStart.c_str(),
                    r.loadEnd.c_str());
        return;
    }
    std::printf("%s: ratio %s/%s median %.2f (p10-p90 %.2f-%.2f, min-max %.2f-%.2f), %d of %d rounds\n", what,
                firstName, secondName, r.ratio(), quantile(r.ratios, 0.1), quantile(r.ratios, 0.9),
                quantile(r.ratios, 0), quantile(r.ratios, 1), r.taken(), r.planned);
    std::printf("  %s median %.3f %s, %s median %.3f %s per round; load average %s -> %s\n", firstName,
                median(r.first), unit, secondName, median(r.second), unit, r.loadStart.c_str(), r.loadEnd.c_str());
}

// "met" only when the goal holds and enough rounds were taken; otherwise "MISSED" or why no
// verdict is given.
inline std::string verdict(const Rounds& r, bool goalHolds)
{
    if (!r.enough())
        return "not judged: " + std::to_string(r.taken()) + " of " + std::to_string(r.planned) + " rounds taken";
    return goalHolds ? "met" : "MISSED";
}

} // namespace BenchRounds
