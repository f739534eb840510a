#pragma once

#include <QByteArray>

namespace VX {

// Byte i of the result is data[i] ^ key[i % key.size()]; empty when key or data is empty.
QByteArray xorWithKey(const QByteArray& key, const QByteArray& data);

} // namespace VX
