// Strict JSON reader, sync command decoder and encoder, URL rewriting and key plan on
// arbitrary bytes.

#include "base/logfront.h"
#include "base/strictjsonparser.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <typeinfo>

// Feeds one fuzz input to several independent checks, each of which stops the process with a trap
// when a property fails, so the fuzzer records that input. The parsers may reject the bytes
// freely; only what they accept is checked further, mostly by a round trip. All checks read the
// same input and share no results, so their order does not matter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer runs on the first call only, so the log level is set once per
    // process.
    static const bool quiet = [] {
        VX::setLogMinLevel(VX::LOG_LEVEL_FATAL + 1);
        return true;
    }();
    (void)quiet;
    // The cap bounds the work per input and keeps the size within int for the cast below.
    if (size > 64 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    // An accepted text written out by Qt reads back as the same object.
    QJsonObject object;
    if (VX::StrictJsonParser::parseObject(bytes, &object, nullptr)) {
        QJsonObject again;
        const QByteArray written = QJsonDocument(object).toJson(QJsonDocument::Compact);
        if (!VX::StrictJsonParser::parseObject(written, &again, nullptr) || again != object)
            __builtin_trap();
    }

    // Whatever decodes encodes again, and the encoded form is a fixed point.
    if (const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(bytes)) {
        const QByteArray first = VX::serializeSyncCmd(*cmd);
        if (first.isEmpty())
            __builtin_trap();
        const std::shared_ptr<VX::BaseCmd> again = VX::parseSyncCmd(first);
        if (!again)
            __builtin_trap();
        const VX::BaseCmd& decoded = *cmd;
        const VX::BaseCmd& redecoded = *again;
        if (typeid(redecoded) != typeid(decoded) || redecoded.type != decoded.type)
            __builtin_trap();
        // The comparison is with the first encoding, not the input, whose spacing or key order may
        // differ.
        if (VX::serializeSyncCmd(*again) != first)
            __builtin_trap();
        if (auto* chat = dynamic_cast<VX::ChatEvent*>(cmd.get())) {
            if (chat->msg[255] != '\0')
                __builtin_trap();
        }
        if (auto* shape = dynamic_cast<VX::BoardShapeSyncEvent*>(cmd.get())) {
            if (shape->object_type == 3 && shape->points.size() != 2)
                __builtin_trap();
        }
    }

    // Rewriting touches the host only, so a second pass changes nothing.
    QString url = QString::fromUtf8(bytes);
    VX::replaceUrl(url);
    const QString once = url;
    VX::replaceUrl(url);
    if (url != once)
        __builtin_trap();

    // A cut never grows and always ends on a whole character of valid input.
    const int limit = size > 0 ? data[0] : 0;
    const QByteArray cut = VX::cutUtf8(bytes, limit);
    if (cut.size() > limit || !bytes.startsWith(cut))
        __builtin_trap();
    const QByteArray valid = QString::fromUtf8(bytes).toUtf8();
    const QByteArray validCut = VX::cutUtf8(valid, limit);
    // A cut inside a character would not survive decoding: C3 A9 cut after C3 decodes to U+FFFD
    // and comes back as EF BF BD.
    if (QString::fromUtf8(validCut).toUtf8() != validCut)
        __builtin_trap();

    if (size >= 4) {
        quint32 key = 0;
        std::memcpy(&key, data, sizeof(key));
        const VX::KVKeyPlan::Kind kind = VX::KVKeyPlan::kind(key);
        const VX::KVKeyPlan::Deletion deletion = VX::KVKeyPlan::deletion(key);
        // Only keys with bits 16 to 23 clear must rebuild exactly: 0x12003456 passes this mask,
        // 0x12013456 does not.
        if (kind == VX::KVKeyPlan::Kind::BoardObject && (key & 0xFF0000u) == 0) {
            if (VX::KVKeyPlan::boardObjectKey(VX::KVKeyPlan::objectId(key)) != key
                || deletion.objectId != VX::KVKeyPlan::objectId(key))
                __builtin_trap();
        }
        if (kind == VX::KVKeyPlan::Kind::CoursewareState && (key & 0xFF0000u) == 0) {
            if (VX::KVKeyPlan::coursewareStateKey(VX::KVKeyPlan::coursewareId(key)) != key
                || deletion.coursewareId != VX::KVKeyPlan::coursewareId(key))
                __builtin_trap();
        }
        if (kind == VX::KVKeyPlan::Kind::Unused
            && deletion.action != VX::KVKeyPlan::DeleteAction::None)
            __builtin_trap();
    }
    return 0;
}
