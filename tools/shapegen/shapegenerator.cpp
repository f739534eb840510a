/*
 * Turns a seed and a stroke kind into a synthetic hand-drawn stroke. make draws a size and calls
 * the method for the kind, which lays out ideal corners or curve points; trace then distorts them
 * into a dense path, and finish resamples that path and shifts it to its bounding box. finish has
 * to come last, since it measures the box after rotation and distortion. The methods share one
 * random state that every draw advances, so a stroke depends on the seed and on all draws before
 * it, and adding or removing a draw changes the strokes that follow.
 */
#include "tools/shapegen/shapegenerator.h"

#include <algorithm>
#include <cmath>

namespace VX::ShapeGen {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The client samples a drawn path every 2 units of length.
constexpr double kSampleSpacing = 2.0;

double degrees(double value)
{
    return value * kPi / 180.0;
}

} // namespace

// The switch has no default label, so a compiler that checks enum switches can report a kind that
// was added without a name.
const char* kindName(StrokeKind kind)
{
    switch (kind) {
    case StrokeKind::Triangle: return "triangle";
    case StrokeKind::Rectangle: return "rectangle";
    case StrokeKind::Quadrilateral: return "quadrilateral";
    case StrokeKind::Circle: return "circle";
    case StrokeKind::Ellipse: return "ellipse";
    case StrokeKind::Star: return "star";
    case StrokeKind::Loop: return "loop";
    case StrokeKind::Scribble: return "scribble";
    case StrokeKind::Line: return "line";
    case StrokeKind::Arrow: return "arrow";
    case StrokeKind::BentLine: return "bent line";
    }
    return "?";
}

// Circle and Ellipse share class 3, so the eight network kinds map to seven classes, 0 to 6, in
// step with kNetworkClassCount. Renumbering changes the meaning of labels in training sets already
// written.
int networkClassOf(StrokeKind kind)
{
    switch (kind) {
    case StrokeKind::Triangle: return 0;
    case StrokeKind::Rectangle: return 1;
    case StrokeKind::Quadrilateral: return 2;
    case StrokeKind::Circle:
    case StrokeKind::Ellipse: return 3;
    case StrokeKind::Star: return 4;
    case StrokeKind::Loop: return 5;
    case StrokeKind::Scribble: return 6;
    default: return -1;
    }
}

// Star, Loop and Scribble have a network class of their own but expect kNoShape here: they are
// learned in order to be rejected.
int expectedTypeOf(StrokeKind kind)
{
    switch (kind) {
    case StrokeKind::Triangle:
    case StrokeKind::Quadrilateral: return VX::Plugin::kPolygon;
    case StrokeKind::Rectangle: return VX::Plugin::kRectangle;
    case StrokeKind::Circle:
    case StrokeKind::Ellipse: return VX::Plugin::kEllipse;
    case StrokeKind::Line: return VX::Plugin::kLine;
    case StrokeKind::Arrow: return VX::Plugin::kArrow;
    case StrokeKind::BentLine: return VX::Plugin::kPolyline;
    default: return VX::Plugin::kNoShape;
    }
}

ShapeGenerator::ShapeGenerator(uint64_t seed) : m_state(seed) {}

// splitmix64: small, fast and the same on every platform.
uint64_t ShapeGenerator::next()
{
    // Adding an odd constant takes the state through all 2^64 values before it repeats, so a seed
    // of 0 works like any other. The mixing below acts on the copy z and leaves the state alone.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double ShapeGenerator::uniform(double low, double high)
{
    // The shift keeps 53 bits, which a double holds exactly, and the last factor is 2^-53, so the
    // fraction runs from 0 to just under 1. A fraction of one half between 80 and 600 gives 340.
    return low + (high - low) * double(next() >> 11) * (1.0 / 9007199254740992.0);
}

bool ShapeGenerator::chance(double probability)
{
    return uniform(0, 1) < probability;
}

double ShapeGenerator::sign()
{
    return chance(0.5) ? 1.0 : -1.0;
}

ShapeGenerator::Path ShapeGenerator::rotated(Path path, double angle) const
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Both new coordinates are computed from the old v before it is assigned, so x is not lost
    // while y still needs it. The turn is about the origin, not the middle of the path; finish
    // removes the resulting shift.
    for (Vec& v : path)
        v = {v.x * c - v.y * s, v.x * s + v.y * c};
    return path;
}

// A closed polygon drawn from a random corner in a random direction.
ShapeGenerator::Path ShapeGenerator::polygon(const Path& corners, double size)
{
    Path ordered(corners);
    if (chance(0.5))
        std::reverse(ordered.begin(), ordered.end());
    // Moves the starting corner without changing the outline: an offset of 1 turns A, B, C into B,
    // C, A. The corners must not be empty, or the modulus divides by zero.
    std::rotate(ordered.begin(), ordered.begin() + long(next() % ordered.size()), ordered.end());
    // Each corner moves by up to 3% of the size along each axis, 6 units at size 200.
    for (Vec& v : ordered) {
        v.x += uniform(-0.03, 0.03) * size;
        v.y += uniform(-0.03, 0.03) * size;
    }
    return trace(ordered, size, true);
}

// A closed curve by its radius over the angle, from a random start in a random direction.
ShapeGenerator::Path ShapeGenerator::closedCurve(int steps, double size,
                                                 double (*radius)(double angle, const double* terms),
                                                 const double* terms)
{
    const double start = uniform(0, 2 * kPi);
    const double direction = chance(0.5) ? 1.0 : -1.0;
    Path ideal;
    // Stops one step before the full turn; trace adds the closing point itself.
    for (int i = 0; i < steps; ++i) {
        const double angle = start + direction * 2 * kPi * i / steps;
        // A radius value of 1 stands for half the size. The callback is a plain function pointer,
        // so its lambda cannot capture and gets its parameters through terms.
        const double r = radius(angle, terms) * size / 2;
        ideal.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    return trace(ideal, size, true);
}

// Draws the ideal outline by hand: long sides bow a little, closed outlines end short of their
// start or run past it, the end drifts, the hand trembles and turns are rounded.
ShapeGenerator::Path ShapeGenerator::trace(const Path& ideal, double size, bool closed)
{
    Path route(ideal);
    if (closed) {
        double perimeter = 0;
        for (size_t i = 0; i < ideal.size(); ++i) {
            const Vec& a = ideal[i];
            const Vec& b = ideal[(i + 1) % ideal.size()];
            perimeter += std::hypot(b.x - a.x, b.y - a.y);
        }
        route.push_back(ideal.front());
        // From 7% of the perimeter short of the start to 8% past it. The perimeter includes the
        // closing side.
        double extra = uniform(-0.07, 0.08) * perimeter;
        if (extra > 0) {
            // Run on past the start along the first sides.
            for (size_t i = 0; extra > 0 && i < ideal.size(); ++i) {
                const Vec& a = ideal[i];
                const Vec& b = ideal[(i + 1) % ideal.size()];
                const double side = std::hypot(b.x - a.x, b.y - a.y);
                // A side without length would divide by zero below.
                if (side <= 0)
                    continue;
                // Whole sides are used up first, then a part of one. An overshoot of 80 on sides
                // of 50 adds the first side whole, then 30 / 50 = 0.6 of the second, and extra
                // drops to -20, which ends the loop.
                const double t = std::min(1.0, extra / side);
                route.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
                extra -= side;
            }
        } else {
            // Stop short of the start.
            double missing = -extra;
            // Points are removed from the end until the gap is used up, but two are kept so that
            // one side remains.
            while (route.size() > 2 && missing > 0) {
                Vec& last = route.back();
                const Vec& before = route[route.size() - 2];
                const double side = std::hypot(last.x - before.x, last.y - before.y);
                // The gap ends inside this side, so the side is shortened: with 20 missing from a
                // side of 50, the last point moves to 0.6 of the way.
                if (side > missing) {
                    const double t = (side - missing) / side;
                    last = {before.x + (last.x - before.x) * t, before.y + (last.y - before.y) * t};
                    break;
                }
                missing -= side;
                route.pop_back();
            }
        }
    }

    // One point per unit of length; sides longer than a tenth of the size bow.
    Path dense;
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        const Vec& a = route[i];
        const Vec& b = route[i + 1];
        const double side = std::hypot(b.x - a.x, b.y - a.y);
        // A side of 12.3 gets 13 steps. A side without length still gets one, which keeps the
        // division by steps valid.
        const int steps = std::max(1, int(std::ceil(side)));
        // The steps of a sampled circle are about 0.017 of the size, far below the limit, so
        // curves get no bow. A short side also takes no draw here, so the number of draws depends
        // on the geometry.
        const double bow = side > 0.1 * size ? uniform(-0.02, 0.02) * size : 0.0;
        // One half wave bends the side to one side; two make a slight S.
        const double waves = chance(0.7) ? 1.0 : 2.0;
        // Unit normal of the side, the direction in which the bow pushes; zero for a side without
        // length.
        const double nx = side > 0 ? -(b.y - a.y) / side : 0.0;
        const double ny = side > 0 ? (b.x - a.x) / side : 0.0;
        // The sine is 0 at both ends of a side, so the bow leaves corners in place. The end point
        // is left to the next side, which starts there, and the last one is added after the loop.
        for (int s = 0; s < steps; ++s) {
            const double t = double(s) / steps;
            const double offset = bow * std::sin(kPi * waves * t);
            dense.push_back({a.x + (b.x - a.x) * t + nx * offset, a.y + (b.y - a.y) * t + ny * offset});
        }
    }
    dense.push_back(route.back());

    // The end wanders off over the last part of the stroke.
    const double driftAngle = uniform(0, 2 * kPi);
    const double drift = uniform(0, 0.035) * size;
    // The last 15% of the points drift: of 400 points, those from 340 on. With fewer than 7 points
    // the share rounds down to 0 and the loop does not run.
    const size_t driftFrom = dense.size() - dense.size() * 15 / 100;
    for (size_t i = driftFrom; i < dense.size(); ++i) {
        // Grows from 1/60 to 1 in that example, so the drift sets in without a jump and is full at
        // the last point.
        const double t = double(i - driftFrom + 1) / double(dense.size() - driftFrom);
        dense[i].x += std::cos(driftAngle) * drift * t;
        dense[i].y += std::sin(driftAngle) * drift * t;
    }
    // In units, not scaled by the size, so small strokes look shakier than large ones.
    const double tremor = uniform(0, 0.5);
    for (Vec& v : dense) {
        v.x += uniform(-tremor, tremor);
        v.y += uniform(-tremor, tremor);
    }

    // Rounded turns: a moving average over a few units.
    const int half = int(uniform(0, 5));
    if (half == 0)
        return dense;
    // Averages go into a second path, because writing them back into dense would feed smoothed
    // points into later averages.
    Path smooth(dense.size());
    for (size_t i = 0; i < dense.size(); ++i) {
        // The window is cut off at both ends of the path, and the test comes before the
        // subtraction because an unsigned index would wrap. With half 3, point 1 averages points 0
        // to 4, hence the division by the actual count.
        const size_t from = i >= size_t(half) ? i - half : 0;
        const size_t to = std::min(dense.size() - 1, i + half);
        Vec sum{0, 0};
        for (size_t k = from; k <= to; ++k) {
            sum.x += dense[k].x;
            sum.y += dense[k].y;
        }
        const double count = double(to - from + 1);
        smooth[i] = {sum.x / count, sum.y / count};
    }
    return smooth;
}

// Samples the path every 2 units of length (the end itself is not sampled) and moves it to its
// bounding rectangle's corner, as the client hands a stroke over.
VX::Plugin::StrokeInput ShapeGenerator::finish(const Path& path)
{
    Path samples;
    double travelled = 0;
    double nextSample = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const Vec& a = path[i];
        const Vec& b = path[i + 1];
        const double side = std::hypot(b.x - a.x, b.y - a.y);
        // Both distances run along the whole path, so the spacing carries over from one segment to
        // the next. With two segments of 3 units, samples fall at 0 and 2 on the first and at 4 on
        // the second, a third of the way along. The strict comparison leaves out the end.
        while (side > 0 && nextSample < travelled + side) {
            const double t = (nextSample - travelled) / side;
            samples.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
            nextSample += kSampleSpacing;
        }
        travelled += side;
    }
    // The box covers the whole path, not just the samples, so the unsampled end counts towards
    // width and height. The path must hold at least one point.
    double left = path.front().x, top = path.front().y, right = left, bottom = top;
    for (const Vec& v : path) {
        left = std::min(left, v.x);
        top = std::min(top, v.y);
        right = std::max(right, v.x);
        bottom = std::max(bottom, v.y);
    }
    VX::Plugin::StrokeInput input;
    input.width = right - left;
    input.height = bottom - top;
    for (const Vec& v : samples)
        input.points.push_back({v.x - left, v.y - top});
    return input;
}

ShapeGenerator::Path ShapeGenerator::triangle(double size)
{
    // Tries until the angles are wide enough. A rejected try has used up its draws, so the number
    // of draws per triangle varies.
    for (;;) {
        const double base = uniform(0, 2 * kPi);
        Path corners;
        for (int k = 0; k < 3; ++k) {
            // Corners lie 120 degrees apart, give or take about 20, so they keep their order
            // around the centre.
            const double angle = base + k * 2 * kPi / 3 + uniform(-0.35, 0.35);
            const double r = size / 2 * uniform(0.75, 1.0);
            corners.push_back({r * std::cos(angle), r * std::sin(angle)});
        }
        // Squashed before the rotation, so that the flattened direction ends up anywhere.
        const double squash = uniform(0.6, 1.0);
        for (Vec& v : corners)
            v.y *= squash;
        corners = rotated(corners, uniform(0, 2 * kPi));
        // No needle-thin triangles.
        bool wide = true;
        for (int k = 0; k < 3; ++k) {
            const Vec& p = corners[k];
            const Vec& a = corners[(k + 1) % 3];
            const Vec& b = corners[(k + 2) % 3];
            const double cosine = ((a.x - p.x) * (b.x - p.x) + (a.y - p.y) * (b.y - p.y))
                                  / (std::hypot(a.x - p.x, a.y - p.y) * std::hypot(b.x - p.x, b.y - p.y));
            // The cosine falls as the angle grows, so staying below cos(25 degrees), about 0.906,
            // means a wider angle; a 60 degree corner has 0.5 and passes. polygon displaces the
            // corners afterwards, so the drawn angle can end up slightly smaller.
            wide = wide && cosine < std::cos(degrees(25));
        }
        if (wide)
            return polygon(corners, size);
    }
}

ShapeGenerator::Path ShapeGenerator::rectangle(double size)
{
    double w = size;
    // The short side is 30% to 100% of the long one, and the swap lets either be the horizontal
    // one.
    double h = size * uniform(0.3, 1.0);
    if (chance(0.5))
        std::swap(w, h);
    const Path corners{{0, 0}, {w, 0}, {w, h}, {0, h}};
    return polygon(rotated(corners, degrees(uniform(-4, 4))), size);
}

ShapeGenerator::Path ShapeGenerator::quadrilateral(double size)
{
    // One draw picks the variant: 35% turned rectangles, 20% parallelograms, 20% trapezoids and
    // 25% irregular ones.
    const double variant = uniform(0, 1);
    Path corners;
    if (variant < 0.35) {
        // A rectangle turned well away from the axes.
        const double w = size;
        const double h = size * uniform(0.3, 1.0);
        // Up to 75 degrees either way keeps the sides at least 15 degrees from both axes, clear of
        // the Rectangle kind's 4. This variant returns at once because the free rotation at the
        // end could turn it back towards the axes.
        const double turn = degrees(uniform(15, 75)) * sign();
        return polygon(rotated({{0, 0}, {w, 0}, {w, h}, {0, h}}, turn), size);
    }
    if (variant < 0.55) {
        const double w = size;
        const double h = size * uniform(0.35, 0.9);
        const double shear = size * uniform(0.2, 0.5) * sign();
        corners = {{0, 0}, {w, 0}, {w + shear, h}, {shear, h}};
    } else if (variant < 0.75) {
        const double w = size;
        const double h = size * uniform(0.35, 0.9);
        const double inset = size * uniform(0.12, 0.3);
        const double skew = size * uniform(-0.1, 0.1);
        // The skew slides the top side without changing its length. With w 200, inset 40 and skew
        // 10 the top runs from 50 to 170 above a base from 0 to 200.
        corners = {{0, h}, {w, h}, {w - inset + skew, 0}, {inset + skew, 0}};
    } else {
        const double base = uniform(0, 2 * kPi);
        for (int k = 0; k < 4; ++k) {
            // Corners a quarter turn apart shift by at most 0.4 radians, less than half the gap,
            // so they cannot change places and the outline does not cross itself.
            const double angle = base + k * kPi / 2 + uniform(-0.4, 0.4);
            const double r = size / 2 * uniform(0.6, 1.0);
            corners.push_back({r * std::cos(angle), r * std::sin(angle)});
        }
    }
    return polygon(rotated(corners, uniform(0, 2 * kPi)), size);
}

ShapeGenerator::Path ShapeGenerator::circle(double size)
{
    // Draws in a braced list run from left to right by the language's rules, unlike function
    // arguments. The terms are strength and phase of a slight oval and of a three-sided wobble, at
    // most 5% of the radius together.
    double terms[4] = {uniform(0, 0.03), uniform(0, 2 * kPi), uniform(0, 0.02), uniform(0, 2 * kPi)};
    const auto radius = [](double angle, const double* t) {
        return 1.0 + t[0] * std::cos(2 * angle + t[1]) + t[2] * std::cos(3 * angle + t[3]);
    };
    return closedCurve(180, size, radius, terms);
}

ShapeGenerator::Path ShapeGenerator::ellipse(double size)
{
    double terms[2] = {uniform(0.35, 0.72), uniform(0, 0.02)};
    // Radius of an ellipse with axes 1 and terms[0], over the polar angle.
    const auto radius = [](double angle, const double* t) {
        // At angle 0 this gives radius 1 and at 90 degrees terms[0], so the long axis starts out
        // along x and the rotation below turns it.
        const double c = std::cos(angle) * t[0];
        const double s = std::sin(angle);
        return t[0] / std::sqrt(c * c + s * s) * (1.0 + t[1] * std::cos(3 * angle));
    };
    Path path = closedCurve(180, size, radius, terms);
    return rotated(path, uniform(0, 2 * kPi));
}

ShapeGenerator::Path ShapeGenerator::star(double size)
{
    const double base = uniform(0, 2 * kPi);
    Path corners;
    if (chance(0.5)) {
        // Pentagram: every second point.
        for (int k = 0; k < 5; ++k) {
            // Visits the points in the order 0, 2, 4, 1, 3, so the sides cross. Reversing or
            // shifting the start in polygon keeps neighbours together and the figure intact.
            const double angle = base + (k * 2 % 5) * 2 * kPi / 5;
            corners.push_back({size / 2 * std::cos(angle), size / 2 * std::sin(angle)});
        }
    } else {
        const double inner = uniform(0.35, 0.5);
        for (int k = 0; k < 10; ++k) {
            const double angle = base + k * kPi / 5;
            // Even corners are the tips; odd ones lie between them at 35% to 50% of the radius.
            const double r = size / 2 * (k % 2 ? inner : 1.0);
            corners.push_back({r * std::cos(angle), r * std::sin(angle)});
        }
    }
    return polygon(corners, size);
}

ShapeGenerator::Path ShapeGenerator::loop(double size)
{
    const bool eight = chance(0.5);
    const double squash = uniform(0.5, 1.0);
    const double start = uniform(0, 2 * kPi);
    Path ideal;
    for (int i = 0; i < 240; ++i) {
        // A random start puts the pen down anywhere on the figure, not just at a crossing.
        const double t = start + 2 * kPi * i / 240;
        if (eight) {
            // Both halves pass through the origin, at t = 0 and t = pi, which makes the crossing
            // of the eight.
            ideal.push_back({size / 2 * std::sin(t), size / 2 * squash * std::sin(t) * std::cos(t)});
        } else {
            // Trefoil: three loops crossing in the middle.
            ideal.push_back({size / 6 * (std::sin(t) + 2 * std::sin(2 * t)),
                             size / 6 * squash * (std::cos(t) - 2 * std::cos(2 * t))});
        }
    }
    if (chance(0.5))
        std::reverse(ideal.begin(), ideal.end());
    const double turn = uniform(0, 2 * kPi);
    return rotated(trace(ideal, size, true), turn);
}

ShapeGenerator::Path ShapeGenerator::scribble(double size)
{
    if (chance(0.5)) {
        // A lobed blob: cloud or flower.
        double terms[3] = {std::floor(uniform(4, 8)), uniform(0.18, 0.35), uniform(0, 2 * kPi)};
        // The lobe count is floored because only a whole number brings the radius back to its
        // starting value after a full turn. Dividing by 1 + t[1] holds the peaks at 1: a depth of
        // 0.25 gives peaks of 1 and valleys of 0.75 / 1.25 = 0.6.
        const auto radius = [](double angle, const double* t) {
            return (1.0 + t[1] * std::cos(t[0] * angle + t[2])) / (1.0 + t[1]);
        };
        return closedCurve(240, size, radius, terms);
    }
    // A ring of teeth.
    const int teeth = int(uniform(7, 11));
    const double inner = uniform(0.6, 0.8);
    const double base = uniform(0, 2 * kPi);
    Path corners;
    // Tips and gaps alternate, so 8 teeth take 16 corners, 22.5 degrees apart.
    for (int k = 0; k < 2 * teeth; ++k) {
        const double angle = base + k * kPi / teeth;
        const double r = size / 2 * (k % 2 ? inner : 1.0);
        corners.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    return polygon(corners, size);
}

ShapeGenerator::Path ShapeGenerator::line(double size)
{
    const double turn = uniform(0, 2 * kPi);
    // Traced as an open path, so no closing side and no overshoot are added, and then turned to
    // any direction.
    return rotated(trace({{0, 0}, {size, 0}}, size, false), turn);
}

ShapeGenerator::Path ShapeGenerator::twoLegs(double size, double second, double turn)
{
    const Vec corner{size, 0};
    // The first leg runs along x, so turn is measured from its heading: 0 goes straight on and pi
    // doubles back.
    const Vec end{corner.x + second * std::cos(turn), corner.y + second * std::sin(turn)};
    const double heading = uniform(0, 2 * kPi);
    return rotated(trace({{0, 0}, corner, end}, size, false), heading);
}

ShapeGenerator::Path ShapeGenerator::arrow(double size)
{
    const double hook = size * uniform(0.12, 0.3);
    // A turn of 150 degrees leaves 30 between hook and shaft; the range allows 15 to 50.
    const double back = degrees(uniform(130, 165)) * sign();
    return twoLegs(size, hook, back);
}

ShapeGenerator::Path ShapeGenerator::bentLine(double size)
{
    const double second = size * uniform(0.6, 1.2);
    // Leaves 60 to 130 degrees between the legs. Together with the longer second leg this keeps
    // the kind apart from an arrow.
    const double turn = degrees(uniform(50, 120)) * sign();
    return twoLegs(size, second, turn);
}

VX::Plugin::StrokeInput ShapeGenerator::make(StrokeKind kind)
{
    const double size = uniform(80, 600);
    switch (kind) {
    case StrokeKind::Triangle: return finish(triangle(size));
    case StrokeKind::Rectangle: return finish(rectangle(size));
    case StrokeKind::Quadrilateral: return finish(quadrilateral(size));
    case StrokeKind::Circle: return finish(circle(size));
    case StrokeKind::Ellipse: return finish(ellipse(size));
    case StrokeKind::Star: return finish(star(size));
    case StrokeKind::Loop: return finish(loop(size));
    case StrokeKind::Scribble: return finish(scribble(size));
    case StrokeKind::Line: return finish(line(size));
    case StrokeKind::Arrow: return finish(arrow(size));
    case StrokeKind::BentLine: return finish(bentLine(size));
    }
    // Reached only by a value outside the enum; the stroke is empty, though the size draw has been
    // used.
    return {};
}

} // namespace VX::ShapeGen
