#pragma once

// Shape codes between the analysis steps and the final result type.

namespace VX::Plugin {

enum ShapeCode : int {
    kCodeLine = 0,
    kCodeArrow = 1,
    kCodeBentLine = 2,
    kCodeTriangle = 3,
    kCodeRectangle = 4,
    kCodeRotatedRectangle = 5,
    kCodeQuadrilateral = 6,
    kCodeCircle = 7,
    kCodeEllipse = 8,
    kCodeOtherA = 9,
    kCodeOtherB = 10,
    kCodeOtherC = 11,
    kCodeUndecided = 12,
};

} // namespace VX::Plugin
