#pragma once

// The shape recogniser's interface: the one header a host includes. The host loads the
// library at run time, resolves the two factory functions below by name and talks to the
// engine through IRecognizer only. Both sides must use the same compiler and standard
// library, since std::string and std::vector cross the boundary.

#include <string>
#include <vector>

#if defined(FIGURELENS_BUILDING)
#define FIGURELENS_EXPORT __attribute__((visibility("default")))
#else
#define FIGURELENS_EXPORT
#endif

namespace VX::Plugin {

struct PointD {
    double x = 0;
    double y = 0;
};

// One stroke: the size of its bounding rectangle and its points in drawing order, relative to
// the rectangle's top-left corner.
struct StrokeInput {
    double width = 0;
    double height = 0;
    std::vector<PointD> points;
};

// type: -1 nothing, 1 line (start, end), 2 arrow (start, corner), 3 circle or ellipse (box
// corners), 4 axis-aligned rectangle (top-left, bottom-right), 51 closed polygon (3 or 4
// vertices), 52 open polyline (3 vertices). Points use the input's coordinates.
struct RecognizeResult {
    int type = -1;
    std::vector<PointD> points;
};

struct IRecognizer {
    // Loads the model from the folder; false leaves an engine that still recognises lines,
    // arrows and bent lines.
    virtual bool init(const std::string& modelFolder) = 0;
    // Frees the analyser and the network; called just before destroyRecognizer.
    virtual void release() = 0;
    // Fills result (its points appended to an empty list); false only for an engine without
    // its core.
    virtual bool recognize(const StrokeInput& input, RecognizeResult& result) = 0;
    virtual ~IRecognizer() = default;
};

using CreateRecognizerFunction = IRecognizer* (*)();
using DestroyRecognizerFunction = void (*)(IRecognizer*);

inline constexpr const char* kCreateRecognizerSymbol = "createRecognizer";
inline constexpr const char* kDestroyRecognizerSymbol = "destroyRecognizer";

// Result types.
enum RecognizedType : int {
    kNoShape = -1,
    kLine = 1,
    kArrow = 2,
    kEllipse = 3,
    kRectangle = 4,
    kPolygon = 51,
    kPolyline = 52,
};

} // namespace VX::Plugin

extern "C" {
// A new engine, not initialised; null when it could not be made.
FIGURELENS_EXPORT VX::Plugin::IRecognizer* createRecognizer();
// Deletes an engine made by createRecognizer; null is ignored.
FIGURELENS_EXPORT void destroyRecognizer(VX::Plugin::IRecognizer* recognizer);
}
