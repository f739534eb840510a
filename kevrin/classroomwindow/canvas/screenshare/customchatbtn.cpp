/*
 * Draws a 55 by 55 frame with an icon button centred on it and takes a click on either through
 * onClicked(), which empties the badge before signal_clicked() goes out.
 */
#include "kevrin/classroomwindow/canvas/screenshare/customchatbtn.h"

#include "kevrin/classroomwindow/canvas/chatview/chattoolbarview.h"

#include <QMouseEvent>
#include <QPushButton>

namespace VX {

namespace {
constexpr int kSide = 55;
constexpr int kBackSide = 35;
} // namespace

CustomChatBtn::CustomChatBtn(QWidget* parent) : QFrame(parent)
{
    setFixedSize(kSide, kSide);
    m_backView = new QFrame(this);
    m_backView->setObjectName(QStringLiteral("ScreenShareChatBtnBackView"));
    m_backView->setFixedSize(kBackSide, kBackSide);
    m_backView->move((kSide - kBackSide) / 2, (kSide - kBackSide) / 2);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("ScreenShareChatBtn"));
    m_button->setFixedSize(19, 20);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->move((kSide - 19) / 2, (kSide - 20) / 2);
    m_count = new ChatCountView(this);
    m_count->move(width() - m_count->width(), 0);
    m_count->raise();
    connect(m_button, &QPushButton::clicked, this, &CustomChatBtn::onClicked);
}

// The push button consumes its own left clicks, so those do not arrive here and count twice. A
// release dragged off the frame is dropped by the rect() test.
void CustomChatBtn::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    if (rect().contains(event->pos()))
        onClicked();
}

// Clearing comes first, so slots of signal_clicked() already find the count at zero.
void CustomChatBtn::onClicked()
{
    m_count->clearCount();
    emit signal_clicked();
}

} // namespace VX
