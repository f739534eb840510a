#pragma once

// What the parts of the chat panel share: who a sender is, the display form of a message,
// sending a chat record and taking one in from the room.

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

namespace VX {

class PublicChatView;

// Message kinds and sender badges of the chat list.
enum ChatMessageKind { kMyChatMessage = 1, kPeerChatMessage = 2, kSystemChatMessage = 3 };
enum ChatIdentityKind { kStudentIdentity = 1, kTeacherIdentity = 2, kAssistantIdentity = 3 };

// The member's nick name, white space simplified; "UID:<uid>" for a member the room does
// not know.
QString chatSenderName(quint32 uid);
// The badge of a member: teacher, assistant, else student (unknown members too).
int chatSenderIdentity(quint32 uid);

// The local member's uid as the room library reports it; 0 without a room.
quint32 chatLocalUid();

// Sends one chat record with `text` (cut to 255 UTF-8 bytes on a character boundary) into
// channel `groupId`. `sentText`, when given, receives the text as it travelled.
bool sendChatEvent(const QString& text, quint32 groupId, QString* sentText = nullptr);

// The text of a chat record as it travelled; false when the record is no chat record.
bool chatRecordText(const QByteArray& record, QString* text);

// The HTML the list shows for a message: every character escaped, line breaks as <br>,
// and only whole markers "[:n:]" with n from 1 to 48 turned into emotion images.
QString chatDisplayHtml(const QString& text);

// The emotion number of a marker body ("1" to "48"), or 0.
int chatEmotionNumber(const QString& digits);

// A chat record received from the room: `senderId` and `senderGroupId` as the room reports
// them. It reaches the panel only when it parses as a chat record, names its sender as its
// uid, comes from a member the room knows, is for a channel the room lists (or 0), and, from
// a student, is for channel 0 or the student's own group. Anything else is dropped with a
// log line. True when the panel got it.
bool deliverChatRecord(PublicChatView* panel, quint32 senderId, const QByteArray& record, quint32 senderGroupId);

// The hidden mini-game: the game registers how it shows itself in a class window. While
// nothing is registered, opening it does nothing.
using ChatGameLauncher = std::function<void(QWidget* classWindow)>;
void setChatGameLauncher(ChatGameLauncher launcher);
const ChatGameLauncher& chatGameLauncher();
// The open class window, null when none is open; the program registers the lookup.
void setChatClassWindowFinder(std::function<QWidget*()> finder);
QWidget* chatClassWindow();

} // namespace VX
