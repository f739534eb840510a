#pragma once

#include <QString>
#include <QtGlobal>

namespace VX {

// A student who reached his target gift, as the banner names him.
struct CongratulationInfo {
    quint32 uid = 0;
    QString userName;
    QString itemUrl;
};

} // namespace VX
