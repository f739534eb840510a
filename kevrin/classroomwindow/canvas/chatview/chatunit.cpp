/*
 * Links the chat panels with the room: looks up senders, sends text, turns message text into HTML
 * and lets incoming records through to a panel after a row of checks. chatDisplayHtml escapes the
 * message text and makes images from emotion markers alone. Two process-wide slots hold functions
 * set from outside, the game launcher and the class window finder, and both are empty until set.
 */
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QRegularExpression>

#include <map>
#include <string>

namespace VX {

namespace {

constexpr int kEmotionCount = 48;

ChatGameLauncher& launcherSlot()
{
    // Created on the first call, so it is ready even if a static object elsewhere sets it during
    // start-up.
    static ChatGameLauncher launcher;
    return launcher;
}

QString escapeAll(const QString& text)
{
    QString out = text.toHtmlEscaped();
    // toHtmlEscaped leaves the single quote alone. Line feeds are replaced after the escaping,
    // which would otherwise spoil the inserted tags.
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

} // namespace

QString chatSenderName(quint32 uid)
{
    OrvixSdk::UserInfo info;
    if (!ZoneFrameWrapper::getInstance()->GetUserInfo(uid, &info))
        return QStringLiteral("UID:%1").arg(uid);
    return QString::fromStdString(info.nick_name).simplified();
}

// A sender the room does not know counts as a student, and so does one with any other identity.
int chatSenderIdentity(quint32 uid)
{
    OrvixSdk::UserInfo info;
    if (!ZoneFrameWrapper::getInstance()->GetUserInfo(uid, &info))
        return kStudentIdentity;
    if (info.identity == OrvixSdk::IDENTITY_TEACHER)
        return kTeacherIdentity;
    if (info.identity == OrvixSdk::IDENTITY_ASSISTANT)
        return kAssistantIdentity;
    return kStudentIdentity;
}

quint32 chatLocalUid()
{
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    if (!frame)
        return 0;
    OrvixSdk::UserInfo info;
    if (frame->GetLocalUserInfo(&info) != 0)
        return 0;
    return info.uid;
}

bool sendChatEvent(const QString& text, quint32 groupId, QString* sentText)
{
    ChatEvent event;
    event.to_uid = 0;
    event.uid = chatLocalUid();
    setChatMsg(event, text);
    // Read back from the event, so the caller gets the text as the event carries it, even if the
    // room then refuses it.
    if (sentText)
        *sentText = chatMsg(event);
    // The room answers 0 when it took the message; any other code is a refusal.
    const int result = ZoneFrameWrapper::getInstance()->SendChatMsg(0, 0, &event, groupId);
    return result == 0;
}

int chatEmotionNumber(const QString& digits)
{
    // A leading zero is refused, so each emotion has one spelling: 5 gives 5, while 05, 0 and 49
    // give 0.
    if (digits.isEmpty() || digits.size() > 2 || digits.at(0) == QLatin1Char('0'))
        return 0;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 1 && n <= kEmotionCount ? n : 0;
}

QString chatDisplayHtml(const QString& text)
{
    static const QRegularExpression marker(QStringLiteral("\\[:([0-9]{1,2}):\\]"));
    QString html;
    int from = 0;
    QRegularExpressionMatchIterator it = marker.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int n = chatEmotionNumber(match.captured(1));
        // The variable from stays put, so a marker with a bad number comes out as text with the
        // next piece: a[:5:]b[:99:] gives a, image 5, then b[:99:].
        if (n == 0)
            continue;
        html += escapeAll(text.mid(from, match.capturedStart() - from));
        html += QStringLiteral("<img src=\"qrc:/Emotion/%1.png\" width=\"24\" height=\"24\">").arg(n);
        from = match.capturedEnd();
    }
    html += escapeAll(text.mid(from));
    return html;
}

bool chatRecordText(const QByteArray& record, QString* text)
{
    const std::shared_ptr<BaseCmd> cmd = parseSyncCmd(record);
    const auto* chat = cmd && cmd->type == 1 ? dynamic_cast<const ChatEvent*>(cmd.get()) : nullptr;
    if (!chat)
        return false;
    if (text)
        *text = chatMsg(*chat);
    return true;
}

bool deliverChatRecord(PublicChatView* panel, quint32 senderId, const QByteArray& record, quint32 senderGroupId)
{
    const std::shared_ptr<BaseCmd> cmd = parseSyncCmd(record);
    if (!cmd || cmd->type != 1) {
        VXLOG_INFO("chat record dropped, not a chat record", senderId, record.size());
        return false;
    }
    const auto* chat = dynamic_cast<const ChatEvent*>(cmd.get());
    if (!chat) {
        VXLOG_INFO("chat record dropped, not a chat record", senderId, record.size());
        return false;
    }
    // The uid in the record has to equal the id the caller gives as its sender, or a message could
    // appear under another user's name.
    if (chat->uid != senderId) {
        VXLOG_INFO("chat record dropped, uid is not the sender", senderId, chat->uid, record.size());
        return false;
    }
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    OrvixSdk::UserInfo sender;
    if (!room->GetUserInfo(senderId, &sender)) {
        VXLOG_INFO("chat record dropped, unknown sender", senderId, record.size());
        return false;
    }
    if (senderGroupId != 0) {
        std::map<int, std::string> groups;
        room->GetGroups(groups);
        if (groups.find(static_cast<int>(senderGroupId)) == groups.end()) {
            VXLOG_INFO("chat record dropped, unknown channel", senderId, senderGroupId, record.size());
            return false;
        }
        // Teachers and assistants may write to any existing channel, others just to their own
        // group: a student of group 3 is dropped on channel 5. Channel 0 skips both checks.
        const bool host = sender.identity == OrvixSdk::IDENTITY_TEACHER
                          || sender.identity == OrvixSdk::IDENTITY_ASSISTANT;
        if (!host && sender.group_id != senderGroupId) {
            VXLOG_INFO("chat record dropped, channel of another group", senderId, senderGroupId, record.size());
            return false;
        }
    }
    if (panel)
        panel->onChatMessage(senderId, chatMsg(*chat), senderGroupId);
    // Without a panel, a record that passed the checks is still reported as not delivered.
    return panel != nullptr;
}

void setChatGameLauncher(ChatGameLauncher launcher)
{
    launcherSlot() = std::move(launcher);
}

const ChatGameLauncher& chatGameLauncher()
{
    return launcherSlot();
}

namespace {
std::function<QWidget*()>& windowFinderSlot()
{
    static std::function<QWidget*()> finder;
    return finder;
}
} // namespace

void setChatClassWindowFinder(std::function<QWidget*()> finder)
{
    windowFinderSlot() = std::move(finder);
}

QWidget* chatClassWindow()
{
    // Calling an empty std::function throws, hence the test.
    return windowFinderSlot() ? windowFinderSlot()() : nullptr;
}

} // namespace VX
