#pragma once

// JSON form of the sync commands: {"data":{...},"to_uid":n,"type":n,"ver":n}, compact UTF-8.

#include "kevrin/room/basecmd.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace VX {

// The compact JSON text of a record. Empty, with a log line, when the record cannot be
// sent as it is: a two-point shape without exactly two points, a code no receiver
// accepts (type, cw_cmd_type or object_type), or a class that does not fit its codes.
QByteArray serializeSyncCmd(const BaseCmd& cmd);

// The record coded in the bytes, or null (with one log line) when they are not a
// well-formed sync command. Absent keys take their defaults.
std::shared_ptr<BaseCmd> parseSyncCmd(QByteArray bytes);

// Moves a URL on one of the service's older host names to the current one; only the
// host component is touched.
void replaceUrl(QString& url);

// Puts text into a chat record: at most 255 bytes of UTF-8, cut after the last whole
// character, zero-terminated.
void setChatMsg(ChatEvent& event, const QString& text);

// The text held in a chat record's msg (up to its terminating zero).
QString chatMsg(const ChatEvent& event);

// The longest prefix of UTF-8 bytes of at most maxBytes that ends on a whole character.
QByteArray cutUtf8(const QByteArray& bytes, int maxBytes);

} // namespace VX
