/*
 * Builds a frameless window that stacks a title bar, an optional header and a content widget, and
 * paints its own border and background. The close button closes the window, while the minimize
 * button and a double-click on the title bar only emit signals, leaving the action to whoever is
 * connected.
 */
#include "base/widgets/uiview.h"

#include "base/locale.h"
#include "base/logfront.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

UIView::UIView(QWidget* parent)
    : ResizableWidget(5, 25, parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setFixedHeight(25);
    // Mouse events on the bar go to the bar, not to this window; the filter is how eventFilter
    // gets to see them.
    m_titleBar->installEventFilter(this);

    m_titleLabel = new QLabel(m_titleBar);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    const Locale* locale = Locale::GetInstance();
    m_minBtn = new QPushButton(locale->GetStringFromID(QStringLiteral("IDS_MINIMIZE_ICON")), m_titleBar);
    m_closeBtn = new QPushButton(locale->GetStringFromID(QStringLiteral("IDS_CLOSE_ICON")), m_titleBar);

    auto* titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    titleLayout->addStretch();
    titleLayout->addWidget(m_titleLabel);
    titleLayout->addStretch();
    titleLayout->addWidget(m_minBtn);
    titleLayout->addWidget(m_closeBtn);

    m_layout = new QVBoxLayout(this);
    // Keeps a 5-pixel rim free of child widgets, so the mouse reaches the window itself there.
    m_layout->setContentsMargins(5, 5, 5, 5);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_titleBar, 0, Qt::AlignTop);

    connect(m_closeBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(m_minBtn, &QPushButton::clicked, this, &UIView::signal_minimize);
}

void UIView::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

void UIView::setHeaderWidget(QWidget* header)
{
    // A refused widget is not added to the layout and stays with the caller.
    if (!header || m_header) {
        VXLOG_WARNING("header refused", header != nullptr, m_header != nullptr);
        return;
    }
    m_header = header;
    // Index 1 is right below the title bar, so the header ends up above the content whichever is
    // set first.
    m_layout->insertWidget(1, header);
}

void UIView::setContentWidget(QWidget* content)
{
    if (!content || m_content) {
        VXLOG_WARNING("content refused", content != nullptr, m_content != nullptr);
        return;
    }
    m_content = content;
    // The only item with a stretch factor, so it takes the height the others leave.
    m_layout->addWidget(content, 1);
}

bool UIView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_titleBar && event->type() == QEvent::MouseButtonDblClick)
        emit signal_maximizeOrRestore();
    // The double-click is passed on as well; the base class decides whether an event is consumed.
    return ResizableWidget::eventFilter(watched, event);
}

void UIView::closeEvent(QCloseEvent* event)
{
    // Listeners run while the window still exists; once the close is accepted, WA_DeleteOnClose
    // has it deleted.
    emit signal_close();
    ResizableWidget::closeEvent(event);
}

void UIView::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setPen(QPen(QColor(QStringLiteral("#4f5058")), 1));
        painter.setBrush(QColor(QStringLiteral("#3c3c3c")));
        // A 1-pixel outline reaches one pixel past its rectangle: at 200 x 100, drawing 199 x 99
        // keeps the right and bottom lines visible.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    ResizableWidget::paintEvent(event);
}

} // namespace VX
