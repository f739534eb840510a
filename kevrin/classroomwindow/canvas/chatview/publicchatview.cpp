/*
 * Ties the chat panel's child widgets to the room. A typed text goes out through sendChatEvent and
 * gets its row at once; later the room either sends it back, which confirms that row, or reports
 * it unsent, which marks it. Both look the row up by text and channel, so it has to hold the text
 * as it travelled. A personal mute and a room-wide prohibition are separate flags that
 * refreshInputState joins. Whether the panel has a parent decides its size, frame and dragging.
 */
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatemotionview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatgroupfilterview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatinputview.h"
#include "kevrin/classroomwindow/canvas/chatview/chattoolbarview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QMouseEvent>
#include <QRandomGenerator64>
#include <QRegularExpression>

namespace VX {

namespace {

QString localText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QLatin1String(key));
}

const char* const kDockedFrame = "QFrame#PublicChatView { border-image:url(:/Image/ChatView/PublicChatFrame2x.png) }";
const char* const kFloatingFrame =
    "QFrame#PublicChatView { border-image:url(:/Image/ChatView/PublicChatStandaloneFrame2x.png) }";

} // namespace

// The group bar exists only when the configuration has a group flag; without it m_groupBar stays
// null, and its users have to check that. The layout comes last because it moves the children made
// here.
PublicChatView::PublicChatView(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("PublicChatView"));
    m_display = new ChatDisplayView(this);
    m_input = new ChatInputView(this);
    m_toolbar = new ChatToolbarView(this);
    // The picker is a child of the message list, so its position counts from the list's corner and
    // needs no change when the panel floats.
    m_picker = new ChatEmotionView(m_display);
    m_picker->move(3, 127);
    m_picker->hide();
    const UserConfig* config = UserConfig::GetInstance();
    if (config && config->GetGroupFlag() != 0) {
        m_groupBar = new ChatGroupFilterView(this);
        connect(m_groupBar, &ChatGroupFilterView::sigGroupChanged, this, &PublicChatView::slotGroupChanged);
    }
    setFocusProxy(m_input);
    connect(m_toolbar, &ChatToolbarView::toolButtonClicked, this, &PublicChatView::onToolButtonClicked);
    connect(m_toolbar, &ChatToolbarView::prohibitButtonClicked, this, &PublicChatView::prohibitButtonClicked);
    connect(m_input, &ChatInputView::inputFast, this, &PublicChatView::onInputFast);
    connect(m_input, &ChatInputView::inputSent, this, &PublicChatView::onInputSent);
    connect(m_picker, &ChatEmotionView::emotionChosen, this, &PublicChatView::onEmotionChosen);
    connect(ZoneFrameWrapper::getInstance(), &ZoneFrameWrapper::signal_on_chat_unsent, this,
            [this](uint, uchar, QByteArray record, uint senderGroupId) { onChatUnsent(record, senderGroupId); });
    layoutChildren();
}

PublicChatView::~PublicChatView() = default;

// Having no parent means floating: the panel is then smaller and the children placed here shift by
// (-9, -10), so the list goes from (10, 65) to (1, 55). It must run again after a change of
// parent.
void PublicChatView::layoutChildren()
{
    const bool docked = parentWidget() != nullptr;
    const int dx = docked ? 0 : -9;
    const int dy = docked ? 0 : -10;
    setFixedSize(docked ? QSize(290, 442) : QSize(272, 412));
    if (m_groupBar)
        m_groupBar->move(10 + dx, 41 + dy);
    m_display->move(10 + dx, 65 + dy);
    m_toolbar->move(10 + dx, 322 + dy);
    m_input->move(23 + dx, 362 + dy);
    setStyleSheet(QLatin1String(docked ? kDockedFrame : kFloatingFrame));
}

void PublicChatView::attachTo(QWidget* parent)
{
    if (parent == parentWidget())
        return;
    // Qt hides a widget when its parent changes, so the visibility is read before and put back
    // after the new layout.
    const bool visible = isVisible();
    if (parent)
        setParent(parent);
    else
        setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    layoutChildren();
    setVisible(visible);
}

void PublicChatView::showPanel()
{
    show();
    m_display->refreshView();
}

quint32 PublicChatView::currentChannel() const
{
    return m_groupBar ? m_groupBar->currentGroupId() : 0;
}

bool PublicChatView::isBlocked() const
{
    return !m_teacherSide && (m_muted || m_prohibited);
}

void PublicChatView::setTeacherMode(bool teacherSide)
{
    m_teacherSide = teacherSide;
    m_input->setTeacherMode(teacherSide);
    m_toolbar->setTeacherMode(teacherSide);
    if (m_groupBar)
        m_groupBar->setTeacherMode(teacherSide);
    refreshInputState();
}

void PublicChatView::setChatAllowed(bool muted)
{
    m_muted = muted;
    refreshInputState();
}

// An initial report is applied even when it equals the stored flag, so the input and the teacher's
// button match the room, but an initial "not prohibited" gives no notice. Later reports act only
// on a change: a second true in a row does nothing.
void PublicChatView::setGlobalProhibit(bool prohibited, bool initial)
{
    if (!initial && prohibited == m_prohibited)
        return;
    m_prohibited = prohibited;
    refreshInputState();
    if (m_teacherSide)
        m_toolbar->setProhibitChecked(prohibited);
    if (initial && !prohibited)
        return;
    addNotice(localText(prohibited ? "IDS_PROHIBIT_ON" : "IDS_PROHIBIT_OFF"));
}

// Lifting one of the two bans leaves the other in force. While blocked, the panel has no focus
// proxy, so giving it focus does not lead to the input.
void PublicChatView::refreshInputState()
{
    if (m_teacherSide)
        return;
    const bool blocked = m_muted || m_prohibited;
    m_input->setProhibited(blocked);
    m_toolbar->setToolsDisabled(blocked);
    setFocusProxy(blocked ? nullptr : m_input);
}

void PublicChatView::addNotice(const QString& text)
{
    m_display->addMessage(0, ChatDisplayView::SystemChatMessage, text, static_cast<int>(currentChannel()), true);
}

void PublicChatView::onToolButtonClicked(int id)
{
    if (id != ChatToolbarView::kEmotionTool)
        return;
    m_picker->callQml("show");
    m_toolbar->releaseToolHover();
    m_pickerOpen = true;
}

// The open flag lets through one choice per opening; -1 closes the picker without inserting
// anything.
void PublicChatView::onEmotionChosen(int id)
{
    if (!m_pickerOpen)
        return;
    m_pickerOpen = false;
    m_picker->callQml("hide");
    if (id == -1)
        return;
    m_input->setFocus(Qt::OtherFocusReason);
    m_input->insertEmotion(id);
}

void PublicChatView::slotGroupChanged(uint32_t grpId, QString)
{
    m_display->showGroup(static_cast<int>(grpId));
}

void PublicChatView::onInputFast()
{
    addNotice(localText("IDS_SEND_TOO_FAST"));
}

quint64 PublicChatView::draw(quint64 bound)
{
    return m_random ? m_random(bound) : QRandomGenerator64::global()->bounded(static_cast<quint32>(bound));
}

// Besides the fixed phrase, a run of sixes or ones may open the game by chance: three or more
// sixes at 1 in 4, ones at 10 in 80. The number must fit an int, so ten ones (1,111,111,111) still
// count but ten sixes do not.
bool PublicChatView::opensGame(const QString& message)
{
    if (message == localText("IDS_HAVE_A_RELAX"))
        return true;
    bool isInt = false;
    message.toInt(&isInt);
    if (!isInt)
        return false;
    static const QRegularExpression sixes(QStringLiteral("^[6]{3,}$"));
    static const QRegularExpression ones(QStringLiteral("^[1]{1,}$"));
    if (sixes.match(message).hasMatch() && draw(4) == 0)
        return true;
    return ones.match(message).hasMatch() && draw(80) < 10;
}

// The channel is read once so that the record and its row agree. A failed send leaves a notice and
// no row; the game check uses the text as typed, and the row is added even when the game opens.
void PublicChatView::onInputSent(QString message)
{
    const quint32 channel = currentChannel();
    QString sent;
    if (!sendChatEvent(message, channel, &sent)) {
        addNotice(localText("IDS_SEND_FAILED"));
        return;
    }
    if (opensGame(message)) {
        QWidget* window = chatClassWindow();
        const ChatGameLauncher& launch = chatGameLauncher();
        if (window && launch) {
            launch(window);
            hide();
        }
    }
    // What the others see: the text as it travelled.
    m_display->addOwnMessage(chatLocalUid(), sent, static_cast<int>(channel), true);
}

void PublicChatView::onChatMessage(quint32 uid, const QString& text, quint32 senderGroupId)
{
    // The room sends own messages back in its order; one shown at send time just stays.
    if (uid == chatLocalUid()) {
        // When there is no row to confirm, the own message is added like a new one.
        if (!m_display->confirmOwnMessage(text, static_cast<int>(senderGroupId)))
            m_display->addMessage(uid, ChatDisplayView::MyChatMessage, text, static_cast<int>(senderGroupId),
                                  senderGroupId == currentChannel());
        return;
    }
    m_display->addMessage(uid, ChatDisplayView::PeerChatMessage, text, static_cast<int>(senderGroupId),
                          senderGroupId == currentChannel());
}

void PublicChatView::onChatUnsent(const QByteArray& record, quint32 senderGroupId)
{
    QString text;
    if (!chatRecordText(record, &text))
        return;
    // One that came back meanwhile went out after all: it stays as it is.
    if (!m_display->markOwnMessageUnsent(text, static_cast<int>(senderGroupId), localText("IDS_SEND_FAILED")))
        VXLOG_INFO("an unsent chat had no waiting row", senderGroupId);
}

void PublicChatView::mousePressEvent(QMouseEvent* event)
{
    // Only a floating panel is dragged, by its top 270 × 30 strip. The offset keeps the grabbed
    // point under the mouse: pressed at global (120, 110) with the panel at (100, 100) it is (-20,
    // -10), so a mouse at (220, 160) puts the panel at (200, 150).
    if (!parentWidget() && !m_dragging && QRect(0, 0, 270, 30).contains(event->pos())) {
        m_dragging = true;
        m_dragOffset = pos() - event->globalPos();
        return;
    }
    QFrame::mousePressEvent(event);
}

void PublicChatView::mouseMoveEvent(QMouseEvent* event)
{
    if (!parentWidget() && m_dragging) {
        move(event->globalPos() + m_dragOffset);
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void PublicChatView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!parentWidget() && m_dragging) {
        m_dragging = false;
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

} // namespace VX
