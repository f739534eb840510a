#pragma once

#include "base/locale.h"

#include <QString>

namespace VX {

// The interface text of a string id.
inline QString uiText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

inline QString uiText(const QString& key)
{
    return Locale::GetInstance()->GetStringFromID(key);
}

} // namespace VX
