/*
 * Hands file name and parent to LottieView with a fixed second argument.
 */
#include "simplelottieview.h"

namespace VX {

SimpleLottieView::SimpleLottieView(const QString& fileName, QWidget* parent)
    : LottieView(fileName, 0x3c, parent)
{
}

} // namespace VX
