/*
 * Pairs a panel with a mask frame that is its sibling under the same parent, showing and hiding
 * the mask along with the panel. The frame is held by a guarded pointer, so once the parent has
 * deleted it the mask steps are skipped.
 */
#include "base/widgets/masklayerwidget.h"

#include "base/widgets/masklayerdlg.h"

namespace VX {

MaskLayerWidget::MaskLayerWidget(QWidget* parent)
    : QFrame(parent)
{
    m_maskFrame = new QFrame(parent);
    m_maskFrame->setObjectName(QStringLiteral("MaskLayerFrame"));
    if (parent)
        m_maskFrame->setGeometry(maskRectFor(parent));
    m_maskFrame->hide();
}

void MaskLayerWidget::setMaskEnabled(bool enabled)
{
    m_maskEnabled = enabled;
}

void MaskLayerWidget::setMaskGeometry(const QRect& rect)
{
    if (m_maskFrame)
        m_maskFrame->setGeometry(rect);
}

void MaskLayerWidget::setMaskParent(QWidget* widget)
{
    if (m_maskFrame)
        m_maskFrame->setParent(widget);
    // setParent() hides the panel, so it must be shown again after the change.
    setParent(widget);
    if (widget && m_maskFrame)
        m_maskFrame->resize(widget->size());
}

void MaskLayerWidget::showEvent(QShowEvent* event)
{
    // With no parent the frame would open as a window of its own.
    if (m_maskEnabled && m_maskFrame && m_maskFrame->parentWidget())
        m_maskFrame->show();
    QFrame::showEvent(event);
}

void MaskLayerWidget::hideEvent(QHideEvent* event)
{
    if (m_maskEnabled && m_maskFrame)
        m_maskFrame->hide();
    QFrame::hideEvent(event);
}

} // namespace VX
