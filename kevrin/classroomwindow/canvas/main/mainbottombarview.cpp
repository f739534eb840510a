/*
 * Builds a row of checkable buttons from a table and reports each click as buttonClicked() with
 * the button's id. The bar listens to its own signal first: a raised hand locks its button until a
 * timer ends, and opening the chat clears the unread badge. Callers add to the badge one message
 * at a time and can look up, check or locate a button by id.
 */
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"

#include "base/locale.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "sdk/orvix/orvixsdk.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace VX {

namespace {

struct BottomRow {
    int id;
    const char* lightName;
    const char* darkName;
    const char* tooltip;
};

const BottomRow kBottomRows[] = {
    {MainBottombarView::HandUpButton, "BottomHandUpButton", "BottomHandUpButtonBlack", "IDS_HANDUP"},
    {MainBottombarView::ChatButton, "BottomChatRoomButton", "BottomChatRoomButtonBlack", "IDS_CHAT"},
    {MainBottombarView::UserListButton, "BottomUserListButton", "BottomUserListButtonBlack", "IDS_USER_LIST"},
};

constexpr int kButtonSize = 44;

} // namespace

MainBottombarView::MainBottombarView(QWidget* parent) : QFrame(parent), m_handUpTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("MainBottombarView"));
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(16, 20, 16, 20);

    // Board 0 picks the light object names, any other value the black ones. The board is read
    // once, while the bar is built.
    const bool dark = PCourseManager::getInstance()->getCurrentCourse()->getInfo().board != 0;
    Locale* text = Locale::GetInstance();
    for (const BottomRow& row : kBottomRows) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        button->setToolTip(text->GetStringFromID(QLatin1String(row.tooltip)));
        button->setObjectName(QLatin1String(dark ? row.darkName : row.lightName));
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedSize(kButtonSize, kButtonSize);
        // Lays the button out by its real 44 by 44 rectangle, not by the smaller or larger one
        // that a style such as the macOS one may report.
        button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        const int id = row.id;
        // clicked() comes from the user or click(), not from setChecked(), so setButtonChecked()
        // does not emit buttonClicked().
        connect(button, &QPushButton::clicked, this, [this, id] { emit buttonClicked(id); });
        layout->addWidget(button);
        m_buttons.insert(id, button);
        // The last branch takes any other id, so a new row in the table needs a branch of its own.
        if (id == HandUpButton)
            m_handUpButton = button;
        else if (id == ChatButton)
            m_chatButton = button;
        else
            m_userListButton = button;
    }

    // A child of the chat button, so it must be made after the loop, and its position is in the
    // button's coordinates.
    m_chatCount = new QLabel(m_chatButton);
    m_chatCount->hide();
    m_chatCount->setAlignment(Qt::AlignCenter);
    m_chatCount->setObjectName(dark ? QStringLiteral("ChatCountLabelBlack") : QStringLiteral("ChatCountLabel"));

    m_handUpTimer->setSingleShot(true);
    m_handUpTimer->setInterval(kHandUpBlockMs);
    connect(m_handUpTimer, &QTimer::timeout, this, [this] {
        m_handUpButton->setChecked(false);
        m_handUpButton->setEnabled(true);
    });
    // Connected before any outside listener can be, so the count is already 0 when a listener
    // hears of a chat click.
    connect(this, &MainBottombarView::buttonClicked, this, &MainBottombarView::onButtonClicked);
}

void MainBottombarView::onButtonClicked(int id)
{
    if (id == HandUpButton) {
        // The disabled button stops further clicks; this guard stops direct calls to the slot,
        // which would restart the five seconds.
        if (m_handUpTimer->isActive())
            return;
        m_handUpTimer->start();
        // The click has already toggled the button, so it is set outright to show as raised until
        // the timer clears it.
        m_handUpButton->setChecked(true);
        m_handUpButton->setEnabled(false);
    } else if (id == ChatButton) {
        resetChatCount();
    }
}

void MainBottombarView::increaseChatCount()
{
    ++m_unreadChatCount;
    m_chatCount->show();
    // Two digits need a wider badge. On the 44-pixel button a count of 9 gives 20 wide at x 24,
    // and 10 gives 28 wide at x 16.
    m_chatCount->resize(m_unreadChatCount > 9 ? 28 : 20, 20);
    m_chatCount->move(m_chatButton->width() - m_chatCount->width(), 0);
    m_chatCount->setText(QString::number(m_unreadChatCount));
}

void MainBottombarView::resetChatCount()
{
    m_unreadChatCount = 0;
    m_chatCount->hide();
    m_chatCount->setText(QStringLiteral("0"));
}

QPoint MainBottombarView::buttonPos(int id, QWidget* relativeTo) const
{
    QAbstractButton* button = m_buttons.value(id);
    if (!button)
        return QPoint(0, 0);
    QWidget* target = relativeTo ? relativeTo : window();
    // Through the screen, so that a target outside the bar's ancestors works too.
    return target->mapFromGlobal(button->mapToGlobal(QPoint(0, 0)));
}

void MainBottombarView::setButtonChecked(int id, bool checked)
{
    if (QAbstractButton* button = m_buttons.value(id))
        button->setChecked(checked);
}

void MainBottombarView::setHandUpVisibleFor(int identity)
{
    m_handUpButton->setVisible(identity == OrvixSdk::IDENTITY_STUDENT);
}

} // namespace VX
