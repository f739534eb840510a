/*
 * Shows the current page between two step buttons and reports the page the user asks for through
 * currentPageChanged. The step buttons change the page here first and then emit; a typed number is
 * just emitted, and setCurrentPage has to be called to make it current. setCurrentPage itself
 * emits nothing, so it can answer the signal without a loop. The bar is faint until the pointer
 * enters it.
 */
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"

#include "base/logfront.h"
#include "base/widgets/customlineedit.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

namespace VX {

namespace {

constexpr double kFaintOpacity = 0.3;
constexpr int kFadeMs = 150;

// No start value is set here: enterEvent and leaveEvent take it from the current opacity, so a
// fade turned round halfway does not jump.
QPropertyAnimation* makeFade(QGraphicsOpacityEffect* effect, double to, QObject* parent)
{
    auto* animation = new QPropertyAnimation(effect, "opacity", parent);
    animation->setDuration(kFadeMs);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    return animation;
}

QPushButton* makeStepButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(24, 24);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

PageToolbarView::PageToolbarView(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("MainBoardToolbarView"));
    setFixedSize(188, 30);
    setCursor(Qt::ArrowCursor);

    m_totalLabel = new QLabel(this);
    m_totalLabel->setObjectName(QStringLiteral("TotalPageLabel"));
    m_totalLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_pageEdit = new CustomLineEdit(this);
    m_pageEdit->setObjectName(QStringLiteral("CurrentPageEdit"));
    m_pageEdit->setFixedSize(30, 20);
    m_pageEdit->setAlignment(Qt::AlignCenter);
    m_pageEdit->setAttribute(Qt::WA_MacShowFocusRect, false);

    m_prevButton = makeStepButton(QStringLiteral("PrevPageButton"), this);
    m_nextButton = makeStepButton(QStringLiteral("NextPageButton"), this);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(m_prevButton);
    layout->addSpacing(20);
    layout->addWidget(m_pageEdit);
    layout->addSpacing(6);
    layout->addWidget(m_totalLabel);
    layout->addSpacing(20);
    layout->addWidget(m_nextButton);
    layout->addStretch();

    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(kFaintOpacity);
    setGraphicsEffect(m_opacity);
    // Both fades drive the same property, so one is stopped before the other starts.
    m_fadeIn = makeFade(m_opacity, 1.0, this);
    m_fadeOut = makeFade(m_opacity, kFaintOpacity, this);

    connect(m_prevButton, &QPushButton::clicked, this, &PageToolbarView::OnPreClicked);
    connect(m_nextButton, &QPushButton::clicked, this, &PageToolbarView::OnNextClicked);
    connect(m_pageEdit, &QLineEdit::returnPressed, this, &PageToolbarView::onReturnPressed);
}

bool PageToolbarView::setPageCount(int n)
{
    if (n == m_totalPage)
        return false;
    m_totalPage = n;
    m_totalLabel->setText(QStringLiteral("/") + QString::number(n));
    // The old validator goes with the edit's children when replaced.
    const QValidator* old = m_pageEdit->validator();
    m_pageEdit->setValidator(new QIntValidator(1, n, m_pageEdit));
    // QLineEdit does not own its validator, so the old one is deleted by hand, after the edit has
    // let go of it.
    delete old;
    return true;
}

bool PageToolbarView::setCurrentPage(int page)
{
    VXLOG_DEBUG(QStringLiteral("setCurrentPage: page: %1 totalPage:%2").arg(page).arg(m_totalPage));
    // Pages count from 1. A page beyond the count is refused, so setPageCount has to come before a
    // setCurrentPage that needs the larger count.
    if (page <= 0 || page > m_totalPage || page == m_currentPage)
        return false;
    m_currentPage = page;
    // With 5 pages, page 1 turns off the previous button and page 5 the next one; a single page
    // turns off both.
    m_prevButton->setEnabled(page != 1);
    m_nextButton->setEnabled(page != m_totalPage);
    m_pageEdit->setText(QString::number(page));
    return true;
}

void PageToolbarView::OnPreClicked() { stepTo(m_currentPage - 1); }

void PageToolbarView::OnNextClicked() { stepTo(m_currentPage + 1); }

void PageToolbarView::stepTo(int page)
{
    // A step below page 1 or past the last page is refused by setCurrentPage, and nothing is
    // emitted.
    if (setCurrentPage(page))
        emit currentPageChanged(page);
}

void PageToolbarView::onReturnPressed()
{
    bool ok = false;
    const int page = m_pageEdit->text().toInt(&ok);
    if (!ok || page < 1 || page > m_totalPage)
        return;
    // Takes the focus out of the edit, so later keys go to the parent.
    if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    // m_currentPage is still the old page; unless setCurrentPage is called, leaveEvent puts the
    // old number back.
    emit currentPageChanged(page);
}

void PageToolbarView::enterEvent(QEvent* event)
{
    m_fadeOut->stop();
    m_fadeIn->setStartValue(m_opacity->opacity());
    m_fadeIn->start();
    QFrame::enterEvent(event);
}

void PageToolbarView::leaveEvent(QEvent* event)
{
    if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    m_fadeIn->stop();
    m_fadeOut->setStartValue(m_opacity->opacity());
    m_fadeOut->start();
    // An entry not confirmed with return is dropped.
    if (m_currentPage > 0)
        m_pageEdit->setText(QString::number(m_currentPage));
    QFrame::leaveEvent(event);
}

} // namespace VX
