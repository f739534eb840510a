/*
 * Builds a fixed-height strip whose title label stays outside the layout, so widgets added to the
 * layout do not push the title aside.
 */
#include "base/widgets/commontitlebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

namespace VX {

CommonTitleBar::CommonTitleBar(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CommonTitleBar"));
    setFixedHeight(36);
    // The label floats over the bar and is centred by hand at every resize.
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("CommonTitleBarLabel"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
}

void CommonTitleBar::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
    // No layout sizes the label, so it is fitted to its text here; resizeEvent centres it by this
    // size.
    m_titleLabel->adjustSize();
}

void CommonTitleBar::setTitleObjectName(const QString& name)
{
    m_titleLabel->setObjectName(name);
}

void CommonTitleBar::resizeEvent(QResizeEvent* event)
{
    const QSize s = event->size();
    // Integer halves: a bar 400 wide and a label 81 wide give x = 200 - 40 = 160.
    m_titleLabel->move(s.width() / 2 - m_titleLabel->width() / 2,
                       s.height() / 2 - m_titleLabel->height() / 2);
    QFrame::resizeEvent(event);
}

} // namespace VX
