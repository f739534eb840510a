#pragma once

// What the device tester tests share: the texts, the test sound beside the program, a
// room object whose devices the test driver announces, and what a device list shows.

#include "testpaths.h"
#include "base/locale.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/globalconfig.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace VX::Test {

inline bool prepareDeviceTests()
{
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    // The speaker test plays the installed sound; installed as the program's build does.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound");
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/Test.wav");
    QFile::remove(target);
    return QFile::copy(VX::Test::built(VX_SOURCE_DIR "/kevrin/resources/Assets/Sound/Test.wav"), target);
}

inline QString uiText(const char* key) { return VX::Locale::GetInstance()->GetStringFromID(QLatin1String(key)); }

// A device list's entries, in order.
inline QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace VX::Test
