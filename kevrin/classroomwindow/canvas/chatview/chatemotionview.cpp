/*
 * Hosts the QML emotion picker and lets its animations decide when the widget is visible: it shows
 * as the show animation begins and hides once the hide animation has ended. While visible it holds
 * the mouse grab, so a press beside it still arrives here and is reported as -1.
 */
#include "kevrin/classroomwindow/canvas/chatview/chatemotionview.h"

#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>

namespace VX {

ChatEmotionView::ChatEmotionView(QWidget* parent)
    : QmlWidget(QStringLiteral("ChatView/ChatEmotionView/ChatEmotionView.qml"), parent, &restrictChatEngine)
{
    if (QQuickItem* root = rootObject()) {
        connect(root, SIGNAL(emotionChosen(int)), this, SIGNAL(emotionChosen(int)));
        connect(root, SIGNAL(showAnimationBegun()), this, SLOT(onShowAnimationBegun()));
        connect(root, SIGNAL(hideAnimationFinished()), this, SLOT(onHideAnimationFinished()));
    }
    hide();
}

ChatEmotionView::~ChatEmotionView() = default;

void ChatEmotionView::callQml(const char* function)
{
    invokeQmlMethod(QStringLiteral("RootObject"), function);
}

void ChatEmotionView::onShowAnimationBegun()
{
    show();
}

void ChatEmotionView::onHideAnimationFinished()
{
    hide();
}

void ChatEmotionView::showEvent(QShowEvent* event)
{
    QmlWidget::showEvent(event);
    grabMouse();
    callQml("reset");
}

void ChatEmotionView::hideEvent(QHideEvent* event)
{
    releaseMouse();
    if (QQuickWindow* window = quickWindow()) {
        // The grab is gone, yet the QML scene may still believe the pointer is over an emotion; a
        // made-up leave event ends that hover before the next show.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window, &leave);
    }
    QmlWidget::hideEvent(event);
}

void ChatEmotionView::mousePressEvent(QMouseEvent* event)
{
    if (!rect().contains(event->pos()))
        emit emotionChosen(-1);
    QmlWidget::mousePressEvent(event);
}

void ChatEmotionView::wheelEvent(QWheelEvent* event)
{
    QmlWidget::wheelEvent(event);
    event->accept();
}

} // namespace VX
