/*
 * Reads typed values out of QJsonValue without coercion; both integer readers hand their target
 * type's limits to one shared check before they cast.
 */
#include "kevrin/http/jsonvalueread.h"

#include <cmath>
#include <limits>

namespace VX {

bool jsonWholeNumber(const QJsonValue& value, double low, double high, double* out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range test protects the callers' casts, since converting an out-of-range double to an
    // integer is undefined. 3.0 passes, 3.5 does not.
    if (!std::isfinite(d) || d < low || d > high || std::floor(d) != d)
        return false;
    *out = d;
    return true;
}

int jsonInt(const QJsonValue& value)
{
    double d = 0;
    if (!jsonWholeNumber(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &d))
        return 0;
    return static_cast<int>(d);
}

quint32 jsonUid(const QJsonValue& value)
{
    double d = 0;
    if (!jsonWholeNumber(value, 0, std::numeric_limits<quint32>::max(), &d))
        return 0;
    return static_cast<quint32>(d);
}

QString jsonString(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace VX
