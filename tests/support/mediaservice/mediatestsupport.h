#pragma once

// What the media tests share: the log of the room library and its media engine, kept for
// failure messages and checks (librarylog.h), and a member's media grant read from a
// room-connect answer. Header-only; the including test links orvix_sdk.

#include "librarylog.h"

#include "sdk/orvix/mediaengine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <string>

namespace VX::Test {

// The engine's log callback, into the same log; `prefix` tells apart the lines of the test's
// own streams.
inline OrvixSdk::MediaLog testLog(const std::string& prefix = std::string())
{
    return [prefix](int level, const std::string& text) { captureLog(level, (prefix + text).c_str()); };
}

// The "media" object of a room-connect answer as the library's grant.
inline OrvixSdk::MediaGrant grantOf(const QJsonObject& answer)
{
    const QJsonObject media = answer.value(QLatin1String("media")).toObject();
    OrvixSdk::MediaGrant grant;
    grant.address = media.value(QLatin1String("address")).toString().toStdString();
    grant.room = quint64(media.value(QLatin1String("room")).toDouble());
    grant.token = media.value(QLatin1String("token")).toString().toStdString();
    for (const QJsonValue& server : media.value(QLatin1String("ice_servers")).toArray())
        grant.iceServers.push_back(server.toObject().value(QLatin1String("urls")).toString().toStdString());
    return grant;
}

} // namespace VX::Test
