/*
 * Decides what one run of the program does and gives its exit code. RunRefitter() first claims the
 * single-instance key; if another run holds it, that one is told to show itself and this one ends.
 * The arguments then choose between starting the client, running a HotfixUpdater without a window
 * and showing the Updater window, and the last two live in the event loop. The returns after the
 * key is claimed go through finish(), which destroys the instance object first.
 */
#include "refitter/refitterentry.h"

#include "base/argumentparser.h"
#include "base/constants.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "base/processhelper.h"
#include "base/singleapplication.h"
#include "refitter/hotfixupdater.h"
#include "refitter/updater.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QTimer>

namespace VX {

namespace {

const QString kLocaleFile = QStringLiteral(":/Updater/Resources/Locales/zh-CN.txt");
const QString kSkinFile = QStringLiteral(":/Updater/Resources/skin.css");

// The client's folder as given, ending with "/"; empty unless it is an existing absolute folder.
QString usableAppDir(const QString& given)
{
    // The tests run on the cleaned value, without enclosing quotes and with a final "/", and that
    // value is what callers get.
    const QString dir = Updater::AppDirFromArgument(given);
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir) || !QFileInfo(dir).isDir())
        return QString();
    return dir;
}

const char* const kUsage =
    "Usage: refitter appDir=<client folder>&&updateInfoPath=<manifest file>[&&ut=1][&&env=<rd|pd>]\n"
    "       refitter [--help]\n"
    "\n"
    "The classroom client's updater. The client starts a copy of it with one argument of\n"
    "key=value pairs joined by \"&&\":\n"
    "  appDir          the client's installation folder (an existing absolute folder)\n"
    "  updateInfoPath  the update manifest the client downloaded\n"
    "  ut              1: install a hotfix package silently; otherwise the update window shows\n"
    "  env             the service environment, rd (test) or pd (production)\n"
    "It installs the update into appDir and starts the client again. Started without those\n"
    "keys it only starts the client beside it.\n"
    "\n"
    "  -h, --help      print this text and exit\n";

int finish(int code)
{
    SingleApplication::destroyInstance();
    return code;
}

} // namespace

bool RefitterWantsHelp(int argc, char** argv)
{
    // Starts at 1 to pass over the program name. An argument must match as a whole, so "--help"
    // inside a longer one does not count.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && (qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0))
            return true;
    }
    return false;
}

const char* RefitterUsage() { return kUsage; }

void startUpdaterUi(QApplication& app, const QMap<QString, QString>& arguments)
{
    // Loaded first, because the name, the font and the window's captions are looked up in these
    // texts.
    Locale::GetInstance()->LoadFromFile(kLocaleFile);
    app.setApplicationName(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_APP_NAME_EN")));
    app.setFont(QFont(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_MICROSOFT_YAHEI"))));
    // If the skin cannot be opened, the window still comes up, just without its style sheet.
    QFile skin(kSkinFile);
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(skin.readAll()));
    Updater::StartRecord record;
    record.appDir = arguments.value(UpdaterArgAppDir);
    record.env = arguments.value(UpdaterArgEnv);
    record.updateInfoPath = arguments.value(UpdaterArgUpdateInfoPath);
    // Nobody holds this pointer: the window sets WA_DeleteOnClose and deletes itself.
    auto* window = new Updater(record);
    window->show();
    window->activateWindow();
}

int RunRefitter(QApplication& app)
{
    // Set first, so that messages from the steps below already go to this sink.
    setLogSink(&qtMessageSink);
    SingleApplication* single = SingleApplication::createInstance(UpdaterProcessName);
    if (single->isRunning()) {
        single->sendMessage(AppShowMessage);
        return finish(0);
    }
    QMap<QString, QString> arguments;
    CArgumentParser::ParseArguments(app.arguments().mid(1), arguments);
    if (!arguments.contains(UpdaterArgAppDir) || !arguments.contains(UpdaterArgUpdateInfoPath)) {
        // Started by hand: the client beside the updater.
        const QString folder = QCoreApplication::applicationDirPath();
        RunAsMediumIntegrity(folder + QLatin1Char('/') + ClientProcessName, {}, folder);
        return finish(0);
    }
    const QString appDir = usableAppDir(arguments.value(UpdaterArgAppDir));
    if (appDir.isEmpty()) {
        VXLOG_CRITICAL("appDir refused, not an existing absolute folder", arguments.value(UpdaterArgAppDir));
        return finish(0);
    }
    bool isNumber = false;
    // toInt() gives 0 for a missing or non-numeric value, so "ut=abc", "ut=2" and no "ut" at all
    // lead to the window.
    const int updateType = arguments.value(UpdaterArgUpdateType).toInt(&isNumber);
    if (arguments.contains(UpdaterArgUpdateType) && isNumber && updateType == 1) {
        // Lives on the stack while exec() runs below, so the reference in the timer's lambda stays
        // valid.
        HotfixUpdater hotfix(appDir);
        QObject::connect(&hotfix, &HotfixUpdater::finished, &app, [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        const QString infoPath = arguments.value(UpdaterArgUpdateInfoPath);
        // Started from the loop, so that an early end reaches it.
        QTimer::singleShot(0, &hotfix, [&hotfix, infoPath] { hotfix.start(infoPath); });
        const int code = app.exec();
        return finish(code);
    }
    // Replaces the raw argument, so the window works with the very path that was checked.
    arguments.insert(UpdaterArgAppDir, appDir);
    startUpdaterUi(app, arguments);
    // Returns once the window is closed, as Qt quits by default with the last window.
    const int code = app.exec();
    return finish(code);
}

} // namespace VX
