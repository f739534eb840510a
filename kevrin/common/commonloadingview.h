#pragma once

#include "kevrin/common/lottieview.h"

namespace VX {

// The loading animation of pages and windows: a Lottie view with nothing of its own.
class CommonLoadingView : public LottieView {
    Q_OBJECT
public:
    CommonLoadingView(const QString& fileName, int flags, QWidget* parent = nullptr);
};

} // namespace VX
