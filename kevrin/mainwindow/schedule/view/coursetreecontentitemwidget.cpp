#include "kevrin/mainwindow/schedule/view/coursetreecontentitemwidget.h"

#include "base/widgets/flowlayout.h"
#include "kevrin/platform/mainwindowsize.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"

#include <QLabel>

namespace VX {

namespace {

constexpr int kRowWidth = 1050;
constexpr int kUpcomingCard = 0;
constexpr int kHistoryCard = 2;

} // namespace

CourseTreeContentItemWidget::CourseTreeContentItemWidget(const CourseObjects& courses, bool isFuture, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseTreeContentItem"));
    setFixedWidth(dpiScaled(kRowWidth));
    m_layout = new FlowLayout(this, -1, 10, 10);
    m_layout->setContentsMargins(24, 5, 0, 11);
    for (const QSharedPointer<CourseInfoObject>& course : courses) {
        CourseInfoBoxWidget* card = createCourseInfoBox(course, isFuture ? kUpcomingCard : kHistoryCard, this);
        m_layout->addWidget(card);
        connect(card, &CourseInfoBoxWidget::infoBoxDeleted, this, &CourseTreeContentItemWidget::slotInfoBoxDeleted);
        ++m_count;
    }
    auto* line = new QLabel(this);
    line->setObjectName(QStringLiteral("labelTimeLine"));
    line->setFixedSize(2, kRowWidth);
    line->move(9, 0);
}

QList<CourseInfoBoxWidget*> CourseTreeContentItemWidget::cards() const
{
    QList<CourseInfoBoxWidget*> result;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* card = qobject_cast<CourseInfoBoxWidget*>(m_layout->itemAt(i)->widget()))
            result.append(card);
    }
    return result;
}

QSize CourseTreeContentItemWidget::sizeHint() const
{
    return QSize(width(), m_layout->heightForWidth(width()));
}

void CourseTreeContentItemWidget::slotInfoBoxDeleted()
{
    auto* card = qobject_cast<CourseInfoBoxWidget*>(sender());
    if (!card || m_layout->indexOf(card) < 0)
        return;
    m_layout->removeWidget(card);
    card->hide();
    card->deleteLater();
    resize(width(), m_layout->heightForWidth(width()));
    if (--m_count == 0)
        emit destroy();
    else
        emit deleteBox();
}

} // namespace VX
