/*
 * Gives the media control widgets their shared time text, click-to-value mapping and slider
 * update.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediawidget.h"

#include "base/locale.h"

#include <QSlider>

namespace VX {

BoardMediaWidget::BoardMediaWidget(QGraphicsItem* parent)
    : QGraphicsProxyWidget(parent)
{
}

void BoardMediaWidget::setLoadFailed(bool failed) { m_loadFailed = failed; }

QString BoardMediaWidget::loadFailedText()
{
    return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_LOAD_FAILED"));
}

QString BoardMediaWidget::timeText(const char* format, int position, int duration)
{
    // Negative times count as 0. Position 125 of 600 passes 2, 5, 10 and 0, so
    // "%02d:%02d/%02d:%02d" gives "02:05/10:00".
    position = qMax(0, position);
    duration = qMax(0, duration);
    return QString::asprintf(format, position / 60, position % 60, duration / 60, duration % 60);
}

int BoardMediaWidget::sliderValueAt(const QSlider* slider, int x)
{
    if (slider->width() <= 0)
        return slider->minimum();
    // Dividing as double keeps the fraction: x = 100 on a slider 400 wide with range 0 to 200
    // gives 50.
    return slider->minimum() + int(double(x) / slider->width() * (slider->maximum() - slider->minimum()));
}

void BoardMediaWidget::fillSlider(QSlider* slider, int position, int duration)
{
    if (!slider || duration == 0)
        return;
    // The range goes first, because setValue clamps to the range in force.
    if (slider->maximum() != duration)
        slider->setRange(0, duration);
    slider->setValue(position);
}

} // namespace VX
