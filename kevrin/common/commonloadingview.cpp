/*
 * Passes its arguments straight to LottieView and adds no behaviour.
 */
#include "kevrin/common/commonloadingview.h"

namespace VX {

CommonLoadingView::CommonLoadingView(const QString& fileName, int flags, QWidget* parent)
    : LottieView(fileName, flags, parent)
{
}

} // namespace VX
