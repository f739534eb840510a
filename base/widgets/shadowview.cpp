/*
 * Paints the shadow and the card, then lets QFrame draw on top, while the layout keeps the content
 * frame clear of the shadow.
 */
#include "base/widgets/shadowview.h"

#include "base/widgets/shadowpainter.h"

#include <QPainter>
#include <QVBoxLayout>

namespace VX {

ShadowView::ShadowView(QWidget* parent)
    : QFrame(parent)
{
    m_contentFrame = new QFrame(this);
    m_contentFrame->setObjectName(QStringLiteral("ShadowViewContent"));
    auto* layout = new QVBoxLayout(this);
    // Matches the shadow width and the card's inset in paintEvent; change them together.
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_contentFrame);
}

void ShadowView::paintEvent(QPaintEvent* event)
{
    {
        // Must be gone before QFrame::paintEvent, which may open its own painter on this widget.
        QPainter painter(this);
        ShadowPainter::drawBorder(painter, ShadowPainter::loadImages(), 5, size());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 255));
        painter.drawRect(5, 5, width() - 10, height() - 10);
    }
    QFrame::paintEvent(event);
}

} // namespace VX
