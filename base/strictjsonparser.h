#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace VX {

// Reads JSON text from outside that must be exactly one object: RFC 8259 syntax, valid
// UTF-8, no repeated keys, bounded nesting. Qt's own parser leaks memory on some texts
// with repeated keys, and a repeated key means different things to different readers.
class StrictJsonParser {
public:
    static constexpr int kMaxDepth = 32;

    // True with the object in out; false with the reason (and the byte offset) in error.
    static bool parseObject(const QByteArray& text, QJsonObject* out, QString* error);
};

} // namespace VX
