/*
 * Builds a day's heading from child labels at fixed positions in a 28 pixel high frame; of the two
 * pieces of time line only the upper one is kept in a member, so that hideUpperTimeLine() can take
 * it away.
 */
#include "kevrin/mainwindow/schedule/view/coursetreetoplevelitemwidget.h"

#include "kevrin/common/timecalibrator.h"
#include "base/uitext.h"

#include <QDate>
#include <QLabel>

namespace VX {

namespace {

QLabel* timeLine(QWidget* parent, int height, int y)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("labelTimeLine"));
    line->setFixedSize(2, height);
    // At a width of 2 the line centres on x = 20, as does the 8 wide dot placed at 16.
    line->move(19, y);
    return line;
}

} // namespace

CourseTreeTopLevelItemWidget::CourseTreeTopLevelItemWidget(const QString& date, bool isFuture, QWidget* parent)
    : QFrame(parent)
{
    Q_UNUSED(isFuture);
    setObjectName(QStringLiteral("CourseTreeTopLevelItem"));
    setFixedHeight(28);

    auto* dot = new QLabel(this);
    dot->setObjectName(QStringLiteral("CourseTreeTopLevelItem_labelTimeLineBegin"));
    dot->setFixedSize(8, 8);
    dot->move(16, 10);

    const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    // A text that does not parse as yyyy-MM-dd gives an invalid day and is shown as it stands,
    // without the word for today.
    const bool today = day.isValid() && day == TimeCalibrator::instance()->currentDateTimeUtc8().date();
    m_headline = new QLabel(today ? uiText("IDS_TODAY") + QLatin1Char(' ') + date : date, this);
    m_headline->setObjectName(QStringLiteral("CourseTreeTopLevelItem_headline"));
    m_headline->setTextFormat(Qt::PlainText);
    m_headline->move(38, 5);

    m_upperTimeLine = timeLine(this, 7, 0);
    timeLine(this, 18, 16);
}

void CourseTreeTopLevelItemWidget::hideUpperTimeLine()
{
    m_upperTimeLine->hide();
}

} // namespace VX
