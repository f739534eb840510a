#pragma once

#include "kevrin/common/lottieview.h"

namespace VX {

// A view that plays at once at its native size.
class SimpleLottieView : public LottieView {
    Q_OBJECT
public:
    explicit SimpleLottieView(const QString& fileName, QWidget* parent = nullptr);
};

} // namespace VX
