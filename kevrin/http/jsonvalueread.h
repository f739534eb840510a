#pragma once

#include <QJsonValue>
#include <QString>
#include <QtGlobal>

namespace VX {

// Readers of reply fields: a value of the wrong kind gives the fallback, never a guess.

// True when the value is a finite whole JSON number within low .. high; it goes to *out.
bool jsonWholeNumber(const QJsonValue& value, double low, double high, double* out);
// An integral number within int range, else 0.
int jsonInt(const QJsonValue& value);
// An integral number within 0 .. 2^32-1, else 0.
quint32 jsonUid(const QJsonValue& value);
// A string, else empty.
QString jsonString(const QJsonValue& value);

} // namespace VX
