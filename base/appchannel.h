#pragma once

#include <QObject>
#include <QString>

namespace VX {

// Finds the program that owns a single-instance key and sends it a text message.
class AppChannel : public QObject {
    Q_OBJECT

public:
    // runtimeFolder: the runtime folder of the program's session; this process's when empty.
    static bool IsRunning(const QString& key, const QString& runtimeFolder = QString());
    static bool SendAppMsg(const QString& key, const QString& message, const QString& runtimeFolder = QString());
};

} // namespace VX
