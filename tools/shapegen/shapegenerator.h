#pragma once

// Hand-drawn-looking strokes of known kind for training and measuring the shape recogniser:
// closed shapes with wobbling sides, displaced corners, rounded turns and ends that miss or
// overshoot each other, sampled every 2 units like the client samples a drawn path. The same
// seed gives the same strokes.

#include "figurelens/irecognizer.h"

#include <cstdint>
#include <vector>

namespace VX::ShapeGen {

enum class StrokeKind {
    Triangle,
    Rectangle,     // axis-aligned, tilted by a few degrees at most
    Quadrilateral, // rotated rectangles, parallelograms, trapezoids, irregular quadrilaterals
    Circle,
    Ellipse,
    Star,      // pentagram or five-pointed star outline
    Loop,      // figure eight or a stroke that loops twice
    Scribble,  // lobed blob or a closed zigzag
    Line,
    Arrow,     // a long leg with a short hook back
    BentLine,  // two legs of similar length
};

inline constexpr StrokeKind kAllKinds[] = {
    StrokeKind::Triangle, StrokeKind::Rectangle, StrokeKind::Quadrilateral, StrokeKind::Circle,
    StrokeKind::Ellipse,  StrokeKind::Star,      StrokeKind::Loop,          StrokeKind::Scribble,
    StrokeKind::Line,     StrokeKind::Arrow,     StrokeKind::BentLine,
};

// The kinds the network learns (the closed shapes and the non-shapes).
inline constexpr StrokeKind kNetworkKinds[] = {
    StrokeKind::Triangle, StrokeKind::Rectangle, StrokeKind::Quadrilateral, StrokeKind::Circle,
    StrokeKind::Ellipse,  StrokeKind::Star,      StrokeKind::Loop,          StrokeKind::Scribble,
};

inline constexpr int kNetworkClassCount = 7;

const char* kindName(StrokeKind kind);
// The network class the kind is trained as, in the engine's class order; -1 for the kinds that
// geometry alone decides.
int networkClassOf(StrokeKind kind);
// The result type the engine should give for the kind.
int expectedTypeOf(StrokeKind kind);

class ShapeGenerator {
public:
    explicit ShapeGenerator(uint64_t seed);

    VX::Plugin::StrokeInput make(StrokeKind kind);

private:
    struct Vec {
        double x;
        double y;
    };
    using Path = std::vector<Vec>;

    // Each draw is a statement of its own: the order of draws inside one expression would be
    // the compiler's choice, and the same seed must give the same strokes everywhere.
    double uniform(double low, double high);
    bool chance(double probability);
    // 1 or -1, evenly.
    double sign();
    uint64_t next();

    Path polygon(const Path& corners, double size);
    Path closedCurve(int steps, double size, double (*radius)(double angle, const double* terms),
                     const double* terms);
    Path trace(const Path& ideal, double size, bool closed);
    VX::Plugin::StrokeInput finish(const Path& path);

    Path triangle(double size);
    Path rectangle(double size);
    Path quadrilateral(double size);
    Path circle(double size);
    Path ellipse(double size);
    Path star(double size);
    Path loop(double size);
    Path scribble(double size);
    Path line(double size);
    Path arrow(double size);
    Path bentLine(double size);
    // A leg of the given size, then a second leg turned by turn (radians), the whole rotated.
    Path twoLegs(double size, double second, double turn);

    Path rotated(Path path, double angle) const;

    uint64_t m_state;
};

} // namespace VX::ShapeGen
