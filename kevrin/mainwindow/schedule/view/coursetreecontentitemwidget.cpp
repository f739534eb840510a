/*
 * Lays out one day's course cards and can swap them for blank spacers of the same size and back.
 * Item i of the layout, card or spacer, stands for m_courses[i], so a removal must take both out
 * at the same index. While cards are held, a removal starts from the card's infoBoxDeleted; in an
 * upcoming row without cards it starts from the course's own signals. Either way it ends in
 * deleteBox or destroy.
 */
#include "kevrin/mainwindow/schedule/view/coursetreecontentitemwidget.h"

#include "base/widgets/flowlayout.h"
#include "kevrin/platform/mainwindowsize.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"

#include <QLabel>
#include <QSpacerItem>

namespace VX {

namespace {

constexpr int kRowWidth = 1050;
constexpr int kUpcomingCard = 0;
constexpr int kHistoryCard = 2;

// The room a card takes in the grid, the way the layout sizes a shown widget.
QSize roomOf(QWidget* card)
{
    // Style rules can change the size hints, so they are applied before the hints are read.
    card->ensurePolished();
    // The later limits win: a hint of 200 with a maximum of 180 and a minimum of 190 gives 190.
    return card->sizeHint()
        .expandedTo(card->minimumSizeHint())
        .boundedTo(card->maximumSize())
        .expandedTo(card->minimumSize());
}

} // namespace

CourseTreeContentItemWidget::CourseTreeContentItemWidget(const CourseObjects& courses, bool isFuture, QWidget* parent,
                                                         bool holdCards)
    : QFrame(parent), m_courses(courses), m_isFuture(isFuture), m_holdsCards(holdCards)
{
    setObjectName(QStringLiteral("CourseTreeContentItem"));
    setFixedWidth(dpiScaled(kRowWidth));
    m_layout = new FlowLayout(this, -1, 10, 10);
    m_layout->setContentsMargins(24, 5, 0, 11);
    // Cards of one kind take the same room whatever they show: one made and dropped tells it.
    QSize room;
    if (!holdCards && !courses.isEmpty()) {
        CourseInfoBoxWidget* sample = makeCard(courses.first());
        room = roomOf(sample);
        // The sample is a child of this row and would otherwise stay in it as a stray card.
        delete sample;
    }
    for (const QSharedPointer<CourseInfoObject>& course : courses) {
        if (holdCards)
            m_layout->addWidget(makeCard(course));
        else
            addRoom(room);
        // Without its card the row follows the course the way an upcoming card would.
        if (isFuture) {
            const CourseInfoObject* object = course.data();
            // The raw pointer serves only for comparison. Capturing the shared pointer would keep
            // the course alive as long as the connection.
            auto gone = [this, object] {
                // While cards are held, the card reports its own end through slotInfoBoxDeleted.
                if (m_holdsCards)
                    return;
                for (int i = 0; i < m_courses.size(); ++i) {
                    if (m_courses.at(i).data() == object) {
                        removeCourse(i);
                        return;
                    }
                }
            };
            connect(object, &CourseInfoObject::deleted, this, gone);
            connect(object, &CourseInfoObject::over, this, gone);
        }
    }
    // The line is placed by hand and kept out of the layout, where it would upset the match
    // between items and courses.
    auto* line = new QLabel(this);
    line->setObjectName(QStringLiteral("labelTimeLine"));
    line->setFixedSize(2, kRowWidth);
    line->move(9, 0);
}

CourseInfoBoxWidget* CourseTreeContentItemWidget::makeCard(const QSharedPointer<CourseInfoObject>& course)
{
    CourseInfoBoxWidget* card = createCourseInfoBox(course, m_isFuture ? kUpcomingCard : kHistoryCard, this);
    connect(card, &CourseInfoBoxWidget::infoBoxDeleted, this, &CourseTreeContentItemWidget::slotInfoBoxDeleted);
    return card;
}

void CourseTreeContentItemWidget::addRoom(const QSize& room)
{
    m_layout->addItem(new QSpacerItem(room.width(), room.height(), QSizePolicy::Fixed, QSizePolicy::Fixed));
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

void CourseTreeContentItemWidget::setHoldsCards(bool hold)
{
    if (hold == m_holdsCards)
        return;
    m_holdsCards = hold;
    QList<QLayoutItem*> items;
    // The layout is emptied first, so that the replacements, appended one by one, keep the
    // courses' order.
    while (QLayoutItem* item = m_layout->takeAt(0))
        items.append(item);
    for (int i = 0; i < items.size(); ++i) {
        QLayoutItem* item = items.at(i);
        QWidget* card = item->widget();
        // Deleting the layout item does not delete its widget, which was fetched just before.
        delete item;
        if (hold) {
            CourseInfoBoxWidget* made = makeCard(m_courses.at(i));
            m_layout->addWidget(made);
            // A child added to a parent that is already visible stays hidden until it is shown.
            if (isVisible())
                made->show();
        } else if (card) {
            addRoom(roomOf(card));
            // The card may be the sender of what led here.
            card->hide();
            card->deleteLater();
        }
    }
    m_layout->invalidate();
    // Places the new items at once instead of waiting for the next layout event.
    m_layout->activate();
}

QSize CourseTreeContentItemWidget::sizeHint() const
{
    return QSize(width(), m_layout->heightForWidth(width()));
}

void CourseTreeContentItemWidget::slotInfoBoxDeleted()
{
    auto* card = qobject_cast<CourseInfoBoxWidget*>(sender());
    // A card no longer in the layout gives -1, so a repeated signal removes nothing more.
    const int index = card ? m_layout->indexOf(card) : -1;
    if (index >= 0)
        removeCourse(index);
}

void CourseTreeContentItemWidget::removeCourse(int index)
{
    QLayoutItem* item = m_layout->takeAt(index);
    if (QWidget* card = item->widget()) {
        card->hide();
        // The card may still be in the middle of sending the signal that led here, so it is not
        // deleted on the spot.
        card->deleteLater();
    }
    delete item;
    m_layout->invalidate();
    m_courses.removeAt(index);
    // The list and the height are settled before either signal goes out, so a receiver reads the
    // new cardCount and size. The signal comes last because the receiver may drop the row.
    resize(width(), m_layout->heightForWidth(width()));
    if (m_courses.isEmpty())
        emit destroy();
    else
        emit deleteBox();
}

} // namespace VX
