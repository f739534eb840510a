#pragma once

#include <QByteArray>
#include <QJsonDocument>

namespace VX::Test {

// JSON written with single quotes, for readability in tables of cases.
inline QByteArray j(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

// The compact form Qt writes, keys in its order: the bytes a request body carries.
inline QByteArray compact(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact);
}

} // namespace VX::Test
