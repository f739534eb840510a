/*
 * Draws a dialog with a shadow around a white content area, and keeps it on top while the
 * classroom window it belongs to is in full screen. The shadow width sets the layout margins, the
 * title button margins and the painted area, so these have to agree. The classroom window is
 * recognised by its meta-object and linked through signals looked up by name.
 */
#include "base/widgets/shadowdlg.h"

#include "base/logfront.h"
#include "base/widgets/shadowpainter.h"

#include <QFrame>
#include <QMetaClassInfo>
#include <QPainter>
#include <QVBoxLayout>

namespace VX {

ShadowDlg::ShadowDlg(QWidget* parent)
    : MovableFramelessDlg(parent)
{
    // Lets what lies behind the window show through the shadow margin.
    setAttribute(Qt::WA_TranslucentBackground);
    setTitleButtonRightMargin(titleButtonRightMargin() + m_shadowWidth);
    setTitleButtonTopMargin(titleButtonTopMargin() + m_shadowWidth);

    m_contentFrame = new QFrame(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_shadowWidth, m_shadowWidth, m_shadowWidth, m_shadowWidth);
    layout->addWidget(m_contentFrame);

    followClassroomWindow(parent);
}

bool ShadowDlg::isClassroomWindow(const QWidget* window)
{
    if (!window)
        return false;
    const QMetaObject* meta = window->metaObject();
    // The lookup includes base classes, so a subclass of a marked window is recognised too.
    const int index = meta->indexOfClassInfo("VxWindowRole");
    return index >= 0 && qstrcmp(meta->classInfo(index).value(), "ClassroomWindow") == 0;
}

void ShadowDlg::followClassroomWindow(QWidget* widget)
{
    if (!widget)
        return;
    QWidget* window = widget->window();
    if (!isClassroomWindow(window))
        return;
    const QMetaObject* meta = window->metaObject();
    // Connecting by name is checked at run time, so both signals are looked up first and neither
    // is connected if one is absent.
    if (meta->indexOfSignal("signal_enterFullScreen()") < 0
        || meta->indexOfSignal("signal_restoreNormalWindow()") < 0) {
        VXLOG_WARNING("classroom window without full-screen signals", meta->className());
        return;
    }
    // A unique connection keeps a repeated call for the same window from running the slot twice
    // per signal.
    connect(window, SIGNAL(signal_enterFullScreen()), this, SLOT(onClassroomEnterFullScreen()),
            Qt::UniqueConnection);
    connect(window, SIGNAL(signal_restoreNormalWindow()), this,
            SLOT(onClassroomRestoreNormalWindow()), Qt::UniqueConnection);
}

void ShadowDlg::setStaysOnTop(bool onTop)
{
    // Changing a window flag hides the window; bring it back when it was showing.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible)
        show();
}

void ShadowDlg::onClassroomEnterFullScreen()
{
    setStaysOnTop(true);
}

void ShadowDlg::onClassroomRestoreNormalWindow()
{
    setStaysOnTop(false);
}

void ShadowDlg::paintEvent(QPaintEvent* event)
{
    const int s = m_shadowWidth;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    ShadowPainter::drawBorder(painter, ShadowPainter::sharedImages(), s, size());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 255));
    // With a shadow width of 10, a 300x200 dialog gets a white area of 280x180 at (10, 10).
    painter.drawRect(s, s, width() - 2 * s, height() - 2 * s);
    // Closed before the base class paints, since a widget takes one active painter at a time.
    painter.end();
    MovableFramelessDlg::paintEvent(event);
}

} // namespace VX
