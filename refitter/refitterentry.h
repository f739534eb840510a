#pragma once

#include <QMap>
#include <QString>

class QApplication;

namespace VX {

// The updater program: one instance per user ("refitter"); with "appDir" and
// "updateInfoPath" it installs a hotfix ("ut" = 1) or shows the update window, otherwise
// it starts the client beside it. Returns the process's exit code.
int RunRefitter(QApplication& app);

// True when the command line (as main gets it) asks for the usage text: "--help" or "-h".
// Answered before the application object, which needs a display.
bool RefitterWantsHelp(int argc, char** argv);
// The usage text that "--help" prints.
const char* RefitterUsage();

// Window mode: the updater's texts, font and skin, then the update window.
void startUpdaterUi(QApplication& app, const QMap<QString, QString>& arguments);

} // namespace VX
