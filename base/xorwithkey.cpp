/*
 * Combines data with a repeating key by XOR, so a second pass with the same non-empty key restores
 * the data.
 */
#include "base/xorwithkey.h"

namespace VX {

QByteArray xorWithKey(const QByteArray& key, const QByteArray& data)
{
    if (key.isEmpty() || data.isEmpty())
        return QByteArray();
    QByteArray result(data.size(), Qt::Uninitialized);
    const int keySize = key.size();
    for (int i = 0; i < data.size(); ++i)
        result[i] = static_cast<char>(data.at(i) ^ key.at(i % keySize));
    return result;
}

} // namespace VX
