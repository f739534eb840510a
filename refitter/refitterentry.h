#pragma once

#include <QMap>
#include <QString>

class QApplication;

namespace VX {

// The updater program: one instance per user ("refitter"); with "appDir" and
// "updateInfoPath" it installs a hotfix ("ut" = 1) or shows the update window, otherwise
// it starts the client beside it. Returns the process's exit code.
int RunRefitter(QApplication& app);

// Window mode: the updater's texts, font and skin, then the update window.
void startUpdaterUi(QApplication& app, const QMap<QString, QString>& arguments);

} // namespace VX
