/*
 * Draws a page counter between two arrow buttons. A click steps the local page index at once,
 * redraws the counter and then emits a signal; the course manager's own signals later overwrite
 * index and count through updatePageSelector. Each change of these two numbers ends in refresh,
 * the one place that derives the text and the enabled state of the arrows.
 */
#include "kevrin/supervisionwindow/supervisionpageselector.h"

#include "base/logfront.h"
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace VX {

namespace {

// The arrow starts disabled; refresh enables it once the page numbers allow a step.
QPushButton* arrowButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(34, 34);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(false);
    return button;
}

} // namespace

SupervisionPageSelector::SupervisionPageSelector(SupervisionCourseManager* manager, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("SupervisionPageSelector"));
    m_prev = arrowButton(QStringLiteral("SupervisionPageSelector_prev"), this);
    m_next = arrowButton(QStringLiteral("SupervisionPageSelector_next"), this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("SupervisionPageSelector_number"));
    m_label->setTextFormat(Qt::RichText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMinimumWidth(88);
    // Must come after the arrows and the label exist, since refresh writes to all three.
    refresh();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_prev);
    layout->addWidget(m_label);
    layout->addWidget(m_next);

    connect(m_prev, &QPushButton::clicked, this, &SupervisionPageSelector::onPrevBtnClicked);
    connect(m_next, &QPushButton::clicked, this, &SupervisionPageSelector::onNextBtnClicked);
    connect(manager, &SupervisionCourseManager::pageMateUpdated, this,
            [this](int currentPage, int totalPage) { updatePageSelector(currentPage, totalPage); });
    // A grown total leaves the page the user is on unchanged.
    connect(manager, &SupervisionCourseManager::pageCountIncreased, this,
            [this](int total) { updatePageSelector(m_current, total); });
    adjustSize();
}

void SupervisionPageSelector::refresh()
{
    // The index counts from zero, the text from one: index 0 of 5 pages reads 1/ 5, while index 0
    // with no pages reads 0/ 0.
    const int shown = m_count <= 0 ? m_current : m_current + 1;
    m_label->setText(QStringLiteral("<font color=\"white\">%1</font><font color=\"#4A5059\">/ %2</font>")
                         .arg(shown)
                         .arg(m_count));
    // With 3 pages, next works at index 0 and 1 and is off at 2.
    m_next->setEnabled(m_current < m_count - 1);
    m_prev->setEnabled(m_current > 0);
}

void SupervisionPageSelector::onNextBtnClicked()
{
    ++m_current;
    if (m_current >= m_count)
        VXLOG_CRITICAL("SupervisionPageSelector: error on onNextBtnClicked");
    refresh();
    emit nextPage();
}

void SupervisionPageSelector::onPrevBtnClicked()
{
    --m_current;
    if (m_current < 0)
        VXLOG_CRITICAL("SupervisionPageSelector: error on onPrevBtnClicked");
    refresh();
    emit previousPage();
}

void SupervisionPageSelector::updatePageSelector(int currentPage, int totalPage)
{
    m_current = currentPage;
    m_count = totalPage;
    if (m_count < m_current)
        VXLOG_CRITICAL("updatePageSelector: error page");
    refresh();
}

} // namespace VX
