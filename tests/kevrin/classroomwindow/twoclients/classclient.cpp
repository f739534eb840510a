// A client in a process of its own for the multi-client class tests: it signs in to the
// local service with the client's login helper, enters the course's class through the
// classroom launcher and window, and prints "members <uid,uid,...>" once the member list
// holds every uid it waits for. With --close-web it then opens and closes a web courseware.
// "quit" on stdin ends it.
//
// Arguments: phone password course-id uid,uid,... [--close-web]
// The service's address comes as VX_SERVER_OVERRIDE, as for the client program.

#include "base/locale.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/launcher/classroomlauncher.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kGiveUpMs = 60000;

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QList<uint> memberUids()
{
    QList<uint> uids;
    for (const auto& user : PUserManager::getInstance()->getUserList())
        uids << user->getInfo().uid;
    std::sort(uids.begin(), uids.end());
    return uids;
}

QString joined(const QList<uint>& uids)
{
    QStringList parts;
    for (uint uid : uids)
        parts << QString::number(uid);
    return parts.join(QLatin1Char(','));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("classroom"));
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        say(QStringLiteral("usage: classclient phone password course-id uid,uid,... [--close-web]"));
        return 2;
    }
    const QString phone = args.at(1);
    const QString password = args.at(2);
    const QString courseId = args.at(3);
    QSet<uint> awaited;
    for (const QString& uid : args.at(4).split(QLatin1Char(','), Qt::SkipEmptyParts))
        awaited.insert(uid.toUInt());
    const bool closeWeb = args.contains(QStringLiteral("--close-web"));

    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    VX::GlobalNetworkManager::instance()->startThread();
    if (!VX::ZoneFrameWrapper::getInstance()->Init()) {
        say(QStringLiteral("room library not initialised"));
        return 3;
    }
    // The web courseware stands in as a bare view.
    VX::classroomFactories().coursewareViews.insert(
        VX::CoursewareHtml, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
            return new VX::CoursewareBaseWidget(mode, info, parent);
        });

    int exitCode = 0;
    auto fail = [&exitCode](const QString& why) {
        say(QStringLiteral("failed ") + why);
        exitCode = 4;
        QCoreApplication::quit();
    };

    VX::ClassroomLauncher launcher;
    QObject::connect(&launcher, &VX::ClassroomLauncher::enterRoomRejected,
                     [&fail](const QString& detail) { fail(QStringLiteral("room refused: ") + detail); });
    QObject::connect(&launcher, &VX::ClassroomLauncher::fetchCourseInfoNetError,
                     [&fail] { fail(QStringLiteral("course not fetched")); });

    VX::LoginHttpHelper login;
    QObject::connect(&login, &VX::LoginHttpHelper::signal_loginResponse, [&](const VX::LoginResponse& answer) {
        if (answer.code != 0 || !VX::UserConfig::InitFromLogin(answer))
            return fail(QStringLiteral("sign-in refused"));
        say(QStringLiteral("signed in %1").arg(answer.uid));
        if (launcher.launchById(courseId) != VX::ClassroomLauncher::LaunchSent)
            fail(QStringLiteral("launch not sent"));
    });
    QObject::connect(&login, &VX::LoginHttpHelper::signal_loginNetworkError,
                     [&fail](int code, const QString&) { fail(QStringLiteral("sign-in failed %1").arg(code)); });
    login.Login(VX::LoginData(phone, password, false));

    bool reported = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        VX::ClassroomWindow* window = VX::ClassroomWindow::currentWindow();
        const QList<uint> uids = memberUids();
        if (reported || !window || !QSet<uint>(uids.begin(), uids.end()).contains(awaited))
            return;
        reported = true;
        say(QStringLiteral("members ") + joined(uids));
        if (closeWeb) {
            VX::CanvasView* canvas = window->canvasView();
            VX::CoursewareInfo web;
            web.id = VX::nextCoursewareId();
            web.type = VX::CoursewareHtml;
            web.file_name = QStringLiteral("game.html");
            if (canvas->createCoursewareView(web)) {
                canvas->closeCourseware(web.id);
                say(QStringLiteral("web courseware closed"));
            }
        }
    });
    poll.start(100);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0 || QByteArray(line, int(n)).startsWith("quit")) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(kGiveUpMs, [&fail] { fail(QStringLiteral("timed out")); });

    app.exec();
    if (VX::ClassroomWindow* window = VX::ClassroomWindow::currentWindow())
        delete window;
    VX::ZoneFrameWrapper::getInstance()->LeaveRoom();
    PUserManager::getInstance()->uninitialize();
    VX::ZoneFrameWrapper::getInstance()->Uninit();
    VX::ZoneFrameWrapper::destroyInstance();
    VX::GlobalNetworkManager::instance()->exitThread();
    return exitCode;
}
