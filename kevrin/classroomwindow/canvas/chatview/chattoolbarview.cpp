/*
 * Builds the row of chat tools and draws the unread badge. The tool buttons come from a table of
 * id, object name and tooltip key, and a click reports just the id, so one signal serves the whole
 * table. The button that mutes the students is kept apart from them, is made on demand and reports
 * its checked state.
 */
#include "kevrin/classroomwindow/canvas/chatview/chattoolbarview.h"

#include "base/locale.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace VX {

namespace {

struct ToolRow {
    int id;
    const char* objectName;
    const char* tooltipKey;
};

const ToolRow kToolRows[] = {
    {ChatToolbarView::kEmotionTool, "ChatEmotionButton", "IDS_EMOJI"},
};

QString localText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QLatin1String(key));
}

} // namespace

ChatToolbarView::ChatToolbarView(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("ChatToolbarView"));
    setFixedSize(270, 40);
    m_layout->setSpacing(10);
    m_layout->setContentsMargins(13, 7, 13, 7);
    for (const ToolRow& row : kToolRows) {
        auto* button = new QPushButton(this);
        button->setFixedSize(26, 26);
        button->setCursor(Qt::PointingHandCursor);
        button->setObjectName(QLatin1String(row.objectName));
        button->setToolTip(localText(row.tooltipKey));
        const int id = row.id;
        connect(button, &QPushButton::clicked, this, [this, id] { emit toolButtonClicked(id); });
        m_layout->addWidget(button);
        m_tools.insert(id, button);
    }
    // The mute button is added after this stretch and so sits at the far end, away from the tools.
    m_layout->addStretch();
}

void ChatToolbarView::setTeacherMode(bool teacherSide)
{
    // Without the second test, another call would add another button.
    if (!teacherSide || m_prohibitButton)
        return;
    m_prohibitButton = new QPushButton(this);
    m_prohibitButton->setObjectName(QStringLiteral("ChatProhibitButton"));
    m_prohibitButton->setCheckable(true);
    m_prohibitButton->setFixedSize(26, 26);
    m_prohibitButton->setCursor(Qt::PointingHandCursor);
    m_prohibitButton->setToolTip(localText("IDS_GLOBAL_PROHIBIT_ON"));
    connect(m_prohibitButton, &QPushButton::clicked, this, &ChatToolbarView::prohibitButtonClicked);
    m_layout->addWidget(m_prohibitButton);
}

void ChatToolbarView::setProhibitChecked(bool checked)
{
    if (!m_prohibitButton)
        return;
    // setChecked does not emit clicked, so showing a state set elsewhere is not reported back as a
    // press. The tooltip takes the key opposite to the state.
    m_prohibitButton->setChecked(checked);
    m_prohibitButton->setToolTip(localText(checked ? "IDS_GLOBAL_PROHIBIT_OFF" : "IDS_GLOBAL_PROHIBIT_ON"));
}

void ChatToolbarView::setToolsDisabled(bool disabled)
{
    // Covers the table's buttons only; the mute button is not in m_tools and stays usable.
    for (QPushButton* button : qAsConst(m_tools))
        button->setDisabled(disabled);
}

void ChatToolbarView::releaseToolHover()
{
    // The button can keep its hover look if another widget takes the mouse before the pointer
    // leaves; the made-up leave event clears it.
    if (QPushButton* button = m_tools.value(kEmotionTool)) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
    }
}

ChatCountView::ChatCountView(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(26, 26);
}

void ChatCountView::clearCount()
{
    m_count = 0;
    update();
}

void ChatCountView::increaseCount()
{
    ++m_count;
    update();
}

QString ChatCountView::countText() const
{
    if (m_count <= 0)
        return {};
    // 100 unread messages still read 99, which keeps the text to two digits for the 26 pixel
    // circle.
    return QString::number(qMin(m_count, 99));
}

void ChatCountView::paintEvent(QPaintEvent*)
{
    if (m_count <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#e6ff4f4f")));
    const QRect area(0, 0, 26, 26);
    painter.drawEllipse(area);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter, countText());
}

} // namespace VX
