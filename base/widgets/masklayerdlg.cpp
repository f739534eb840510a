#include "base/widgets/masklayerdlg.h"

#include <QFrame>
#include <QLayout>

namespace VX {

QRect maskRectFor(const QWidget* parent)
{
    if (!parent)
        return {};
    QRect rect = parent->rect();
    if (const QLayout* layout = parent->layout())
        rect = rect.marginsRemoved(layout->contentsMargins());
    return rect;
}

MaskLayerDlg::MaskLayerDlg(QWidget* parent)
    : ShadowDlg(parent)
{
    m_maskFrame = new QFrame(parent);
    m_maskFrame->setObjectName(QStringLiteral("MaskLayerFrame"));
    if (parent)
        m_maskFrame->setGeometry(maskRectFor(parent));
    m_maskFrame->hide();
}

MaskLayerDlg::~MaskLayerDlg()
{
    delete m_maskFrame.data();
}

void MaskLayerDlg::setMaskEnabled(bool enabled)
{
    m_maskEnabled = enabled;
}

void MaskLayerDlg::setMaskParent(QWidget* widget)
{
    if (m_maskFrame)
        m_maskFrame->setParent(widget);
    // Keep the window flags: the one-argument setParent would turn the dialog into a child.
    setParent(widget, windowFlags());
    if (widget && m_maskFrame)
        m_maskFrame->resize(widget->size());
}

void MaskLayerDlg::showEvent(QShowEvent* event)
{
    // A mask without a parent would be a stray top-level window: it is only shown over a parent.
    if (m_maskEnabled && m_maskFrame && m_maskFrame->parentWidget())
        m_maskFrame->show();
    ShadowDlg::showEvent(event);
}

void MaskLayerDlg::hideEvent(QHideEvent* event)
{
    if (m_maskEnabled && m_maskFrame)
        m_maskFrame->hide();
    ShadowDlg::hideEvent(event);
}

} // namespace VX
