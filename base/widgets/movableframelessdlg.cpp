/*
 * Gives a frameless dialog what the system frame would supply: dragging, title buttons and
 * placement. A left press in the top strip starts a drag, moves shift the window by the mouse's
 * step, and release or leaving ends it. Title buttons are made by addTitleButtons() and placed on
 * resize, so they and their margins should be set before the dialog gets its size. Key presses
 * pass through isBlockedKey() before QDialog sees them.
 */
#include "base/widgets/movableframelessdlg.h"
#include "base/widgets/widgetplacement.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

namespace VX {

MovableFramelessDlg::MovableFramelessDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
}

QPushButton* MovableFramelessDlg::makeTitleButton(const QString& objectName)
{
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    // Title buttons must never pull the keyboard focus away from the dialog's fields.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The mask combines TitleButton bits, so 5 makes the close and full-screen buttons. Ask for each
// button once: a second request makes another and drops the pointer to the first, which stays a
// child of the dialog.
void MovableFramelessDlg::addTitleButtons(int mask)
{
    if (mask & CloseButton) {
        m_closeBtn = makeTitleButton(QStringLiteral("CommonWndCloseBtn"));
        // closed() follows the click only after close() has returned; calling close() directly
        // does not emit it here.
        connect(m_closeBtn, &QPushButton::clicked, this, [this] {
            close();
            emit closed();
        });
    }
    if (mask & MinimizeButton) {
        m_minBtn = makeTitleButton(QStringLiteral("CommonWndMinBtn"));
        connect(m_minBtn, &QPushButton::clicked, this, [this] { showMinimized(); });
    }
    if (mask & FullScreenButton) {
        m_fullScreenBtn = makeTitleButton(QStringLiteral("WndFullScreenBtn"));
        connect(m_fullScreenBtn, &QPushButton::clicked, this, [this] { showFullScreen(); });
        m_leaveFullScreenBtn = makeTitleButton(QStringLiteral("WndLeaveFullScreenBtn"));
        m_leaveFullScreenBtn->hide();
        connect(m_leaveFullScreenBtn, &QPushButton::clicked, this, [this] { showNormal(); });
    }
}

void MovableFramelessDlg::setTitleButtonsVisible(bool visible)
{
    if (m_closeBtn)
        m_closeBtn->setVisible(visible);
    if (m_minBtn)
        m_minBtn->setVisible(visible);
    if (m_fullScreenBtn && m_leaveFullScreenBtn) {
        m_fullScreenBtn->setVisible(visible && m_fullScreenState == 0);
        m_leaveFullScreenBtn->setVisible(visible && m_fullScreenState != 0);
    }
}

void MovableFramelessDlg::setFullScreenState(int state)
{
    m_fullScreenState = state;
    if (m_fullScreenBtn && m_leaveFullScreenBtn) {
        m_fullScreenBtn->setVisible(state == 0);
        m_leaveFullScreenBtn->setVisible(state != 0);
    }
}

QPushButton* MovableFramelessDlg::titleButtonFor(int which) const
{
    // Bits are tested in this order, so a combined value finds the first match: 3 gives the close
    // button. Null comes back for a button that was not added, and the setters then do nothing.
    if (which & CloseButton)
        return m_closeBtn;
    if (which & FullScreenButton)
        return m_fullScreenBtn;
    if (which & MinimizeButton)
        return m_minBtn;
    return nullptr;
}

void MovableFramelessDlg::setTitleButtonObjectName(int which, const QString& name)
{
    if (QPushButton* button = titleButtonFor(which))
        button->setObjectName(name);
}

void MovableFramelessDlg::setTitleButtonFixedSize(int which, const QSize& size)
{
    if (QPushButton* button = titleButtonFor(which))
        button->setFixedSize(size);
}

void MovableFramelessDlg::setTitleButtonRightMargin(int margin)
{
    m_titleBtnRightMargin = margin;
}

void MovableFramelessDlg::setTitleButtonTopMargin(int margin)
{
    m_titleBtnTopMargin = margin;
}

void MovableFramelessDlg::setEscapeKeyEnabled(bool enabled)
{
    m_escapeEnabled = enabled;
}

void MovableFramelessDlg::setEnterKeyEnabled(bool enabled)
{
    m_enterEnabled = enabled;
}

bool MovableFramelessDlg::isBlockedKey(const QKeyEvent* event) const
{
    if (!event)
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        return !m_escapeEnabled;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return !m_enterEnabled;
    case Qt::Key_Space:
        return !m_spaceEnabled;
    default:
        return false;
    }
}

void MovableFramelessDlg::setMovable(bool movable)
{
    m_movable = movable;
}

void MovableFramelessDlg::setDragging(bool dragging)
{
    m_dragging = dragging;
}

void MovableFramelessDlg::setDragAreaHeight(int height)
{
    m_dragAreaHeight = height;
}

void MovableFramelessDlg::close()
{
    // QWidget::close() is not virtual, so a subclass's override runs when called through this
    // class but not through a QWidget pointer.
    QWidget::close();
}

void MovableFramelessDlg::showMinimized()
{
    QWidget::showMinimized();
}

void MovableFramelessDlg::showFullScreen()
{
    QWidget::showFullScreen();
}

void MovableFramelessDlg::showNormal()
{
    QWidget::showNormal();
}

void MovableFramelessDlg::CenterToParent()
{
    bool ok = false;
    const QPoint pos = centeredOnParentWindow(this, &ok);
    if (ok)
        move(pos);
}

void MovableFramelessDlg::mousePressEvent(QMouseEvent* event)
{
    // Below the strip the press is consumed and starts no drag; y equal to the strip height still
    // counts as inside.
    if (!m_movable || event->pos().y() > m_dragAreaHeight) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastDragPos = event->globalPos();
    }
    QDialog::mousePressEvent(event);
}

void MovableFramelessDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        const QPoint delta = event->globalPos() - m_lastDragPos;
        // Each step is measured from the last one: going from 100 to 110 moves the window by 10,
        // and the next step counts from 110.
        m_lastDragPos = event->globalPos();
        move(pos() + delta);
    }
    QDialog::mouseMoveEvent(event);
}

void MovableFramelessDlg::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void MovableFramelessDlg::leaveEvent(QEvent* event)
{
    // Leaving ends a drag even while the button is still held.
    m_dragging = false;
    QDialog::leaveEvent(event);
}

void MovableFramelessDlg::keyPressEvent(QKeyEvent* event)
{
    if (isBlockedKey(event)) {
        // QDialog would close on Escape and click the default button on Enter, so a blocked key
        // must not reach it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MovableFramelessDlg::placeTitleButtons(int width)
{
    // Works from right to left, and an absent button takes no room. At width 400, with 12 px
    // buttons, margin 10 and gap 8, close lands at x 378, full screen at 358 and minimise at 338.
    int offset = m_titleBtnRightMargin;
    if (m_closeBtn) {
        m_closeBtn->move(width - offset - m_closeBtn->width(), m_titleBtnTopMargin);
        m_closeBtn->raise();
        offset += m_closeBtn->width() + m_titleBtnGap;
    }
    if (m_fullScreenBtn && m_leaveFullScreenBtn) {
        const QPoint at(width - offset - m_fullScreenBtn->width(), m_titleBtnTopMargin);
        m_fullScreenBtn->move(at);
        m_leaveFullScreenBtn->move(at);
        offset += m_fullScreenBtn->width() + m_titleBtnGap;
    }
    if (m_minBtn) {
        m_minBtn->move(width - offset - m_minBtn->width(), m_titleBtnTopMargin);
        m_minBtn->raise();
    }
}

void MovableFramelessDlg::resizeEvent(QResizeEvent* event)
{
    placeTitleButtons(event->size().width());
    QDialog::resizeEvent(event);
}

void MovableFramelessDlg::showEvent(QShowEvent* event)
{
    // QDialog may place the window itself while handling the show, so centring has to come after.
    QDialog::showEvent(event);
    CenterToParent();
}

} // namespace VX
