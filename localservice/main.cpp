// The local classroom service: the HTTP API the client calls, its push peer
// and its rooms, on loopback, with the demo accounts and courses of a JSON file.

#include "base/tlsexit.h"
#include "localservice/api/apiserver.h"
#include "localservice/databudget.h"
#include "localservice/keptfile.h"
#include "localservice/peek/peekserver.h"
#include "localservice/demodata.h"
#include "localservice/descriptorlimit.h"
#include "localservice/driveplacements.h"
#include "localservice/media/mediaservice.h"
#include "localservice/push/pushserver.h"
#include "localservice/demomedia.h"
#include "localservice/recording/classrecordings.h"
#include "localservice/rooms/roomhost.h"
#include "localservice/servicestate.h"
#include "localservice/threadhandoff.h"
#include "localservice/updatestore.h"
#include "sdk/orvix/mediaengine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

using namespace LocalService;

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    (void)n;
}

void logLine(const QString& line)
{
    const QByteArray text = (QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + line + '\n').toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

int fail(const QString& text)
{
    std::fprintf(stderr, "localservice: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Its media and web threads may still run when it returns.
    VX::keepTlsStateUntilExit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("localservice"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local classroom service for development and tests."));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption httpOption(QStringLiteral("http-port"), QStringLiteral("HTTP port (0: any free)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption pushOption(QStringLiteral("push-port"), QStringLiteral("Push port (0: any free)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption roomOption(QStringLiteral("room-port"), QStringLiteral("Room port (0: any free)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Demo data JSON file."),
                                        QStringLiteral("file"),
                                        QCoreApplication::applicationDirPath() + QStringLiteral("/demodata.json"));
    const QCommandLineOption uploadOption(QStringLiteral("upload-dir"), QStringLiteral("Folder for uploaded files."),
                                          QStringLiteral("folder"));
    const QCommandLineOption inkOption(QStringLiteral("ink-rate"), QStringLiteral("Ink records per second and member."),
                                       QStringLiteral("n"));
    const QCommandLineOption queueOption(QStringLiteral("max-queue"),
                                         QStringLiteral("Bytes waiting for one member before it is dropped."),
                                         QStringLiteral("bytes"));
    const QCommandLineOption storeOption(QStringLiteral("update-store"),
                                         QStringLiteral("Folder of the update file store below /client/classroom-pc/."),
                                         QStringLiteral("folder"));
    const QCommandLineOption publishOption(
        QStringLiteral("update-publish"),
        QStringLiteral("What the update store offers: \"built\" (the built version) or \"next\" (also a demo next "
                       "version)."),
        QStringLiteral("release"), QStringLiteral("built"));
    const QCommandLineOption forceOption(QStringLiteral("update-force"),
                                         QStringLiteral("The newest published version is a forced update."));
    const QCommandLineOption convertOption(QStringLiteral("convert-ms"),
                                           QStringLiteral("How long the drive takes to convert a file."),
                                           QStringLiteral("ms"));
    const QCommandLineOption coursewareOption(QStringLiteral("courseware"),
                                              QStringLiteral("Folder of the demo courseware served below /courseware/."),
                                              QStringLiteral("folder"),
                                              QCoreApplication::applicationDirPath() + QStringLiteral("/courseware"));
    const QCommandLineOption sessionsOption(
        QStringLiteral("sessions"),
        QStringLiteral("File that keeps sign-ins across restarts (token hashes and uids)."), QStringLiteral("file"));
    const QCommandLineOption dataFolderOption(
        QStringLiteral("data-folder"),
        QStringLiteral("Folder for what the service keeps across restarts (classes held, their records and "
                       "replays, uploads, drives, praise, nick names, passwords set by users)."),
        QStringLiteral("folder"), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QCommandLineOption limitOption(
        QStringLiteral("data-folder-limit-mb"),
        QStringLiteral("The most the data folder (and the upload folder) may hold, in MiB: uploads and class "
                       "records beyond it are refused."),
        QStringLiteral("MiB"), QString::number(DataBudget::kDefaultLimitBytes / (1024 * 1024)));
    const QCommandLineOption turnOption(QStringLiteral("supervision-turn-ms"),
                                        QStringLiteral("How often a demo class starts or ends for supervisors (ms)."),
                                        QStringLiteral("ms"), QStringLiteral("20000"));
    const QCommandLineOption mediaInterfaceOption(
        QStringLiteral("media-interface"),
        QStringLiteral("Network interface the media server's ICE may use (\"off\": no media; default: the first "
                       "interface that is up and not loopback)."),
        QStringLiteral("name"));
    const QCommandLineOption janusOption(QStringLiteral("janus"), QStringLiteral("The Janus media server program."),
                                         QStringLiteral("program"), QStringLiteral("janus"));
    const QCommandLineOption janusLibOption(QStringLiteral("janus-lib"),
                                            QStringLiteral("Folder of Janus's plugins/ and transports/."),
                                            QStringLiteral("folder"), QStringLiteral(VX_JANUS_LIBRARY_FOLDER));
    const QCommandLineOption iceServerOption(QStringLiteral("media-ice-server"),
                                             QStringLiteral("An ICE server URL named to members (repeatable)."),
                                             QStringLiteral("url"));
    const QCommandLineOption graceOption(QStringLiteral("room-grace-ms"),
                                         QStringLiteral("How long the place of a member whose room link fell silent "
                                                        "is held for the link to come back (0: not held)."),
                                         QStringLiteral("ms"));
    parser.addOptions({hostOption, httpOption, pushOption, roomOption, dataOption, uploadOption, inkOption, queueOption,
                       storeOption, publishOption, forceOption, convertOption, coursewareOption, turnOption,
                       sessionsOption, dataFolderOption, limitOption, mediaInterfaceOption, janusOption,
                       janusLibOption, iceServerOption, graceOption});
    parser.process(app);

    const QString host = parser.value(hostOption);
    bool okHttp = false, okPush = false, okRoom = false;
    const int httpPort = parser.value(httpOption).toInt(&okHttp);
    const int pushPort = parser.value(pushOption).toInt(&okPush);
    const int roomPort = parser.value(roomOption).toInt(&okRoom);
    if (!okHttp || !okPush || !okRoom || httpPort < 0 || httpPort > 65535 || pushPort < 0 || pushPort > 65535
        || roomPort < 0 || roomPort > 65535)
        return fail(QStringLiteral("ports must be numbers from 0 to 65535"));
    if (!OrvixSdk::isLoopbackHost(host.toStdString()))
        logLine(QStringLiteral("warning: listening on %1, beyond this machine; traffic is not encrypted").arg(host));

    // Whatever of the data folder cannot be written or read, and where a damaged file went.
    KeptFile::setLogger([](const std::string& line) { logLine(QString::fromStdString(line)); });
    DemoData data;
    QString error;
    if (!data.load(parser.value(dataOption), &error))
        return fail(error);
    // What lasts goes to one data folder, the owner's only: a class ended in an earlier run stays
    // a past course, and its course is offered afresh.
    const QDir dataFolder(parser.value(dataFolderOption));
    {
        KeptFile::Failure failure;
        if (!KeptFile::makeFolder(dataFolder.absolutePath(), &failure))
            return fail(KeptFile::whatOf(failure));
    }
    const QString heldFile = dataFolder.filePath(QStringLiteral("heldclasses.json"));
    QString heldWarning;
    QJsonObject held;
    if (!ServiceState::readKeptObject(heldFile, &held, &heldWarning, &error))
        return fail(error);
    data.applyHeldClasses(held, &heldWarning);
    if (!heldWarning.isEmpty())
        logLine(QStringLiteral("warning: ") + heldWarning);
    qint64 limitBytes = 0;
    {
        bool ok = false;
        const qint64 mib = parser.value(limitOption).toLongLong(&ok);
        if (!ok || mib < 0 || mib > (qint64(1) << 40))
            return fail(QStringLiteral("--data-folder-limit-mb must be a number of MiB"));
        limitBytes = mib * 1024 * 1024;
    }

    RoomHostLimits limits;
    if (parser.isSet(inkOption)) {
        bool ok = false;
        const double rate = parser.value(inkOption).toDouble(&ok);
        if (!ok || rate <= 0)
            return fail(QStringLiteral("--ink-rate must be a positive number"));
        limits.inkPerSecond = rate;
        limits.inkBurst = rate * 2;
    }
    if (parser.isSet(queueOption)) {
        bool ok = false;
        const qulonglong bytes = parser.value(queueOption).toULongLong(&ok);
        if (!ok || bytes < 4096)
            return fail(QStringLiteral("--max-queue must be at least 4096"));
        limits.maxQueuedBytes = bytes;
    }
    if (parser.isSet(graceOption)) {
        bool ok = false;
        const int ms = parser.value(graceOption).toInt(&ok);
        if (!ok || ms < 0)
            return fail(QStringLiteral("--room-grace-ms must be a number of milliseconds"));
        limits.resumeGraceMs = ms;
    }

    ApiLimits apiLimits;
    fitDescriptorLimit(&apiLimits, &limits, logLine);
    const QString publish = parser.value(publishOption);
    if (publish != QLatin1String("built") && publish != QLatin1String("next"))
        return fail(QStringLiteral("--update-publish must be \"built\" or \"next\""));

    // Uploads, and below them the class records, last with the rest of the data folder.
    const QString uploadDir = parser.isSet(uploadOption) ? parser.value(uploadOption)
                                                         : dataFolder.filePath(QStringLiteral("uploads"));
    {
        KeptFile::Failure failure;
        if (!KeptFile::makeFolder(QDir(uploadDir).absolutePath(), &failure))
            return fail(QStringLiteral("cannot make the upload folder %1: %2").arg(uploadDir, KeptFile::whatOf(failure)));
    }
    // A killed run's temporaries are nobody's now, and would count against the bound for good.
    for (const QString& folder : QStringList{dataFolder.absolutePath(), QDir(uploadDir).absolutePath()}) {
        long long bytes = 0;
        if (const int removed = KeptFile::removeTemporaries(KeptFile::local(folder), &bytes))
            logLine(QStringLiteral("%1 temporary files (%2 bytes) of an earlier run removed below %3")
                        .arg(removed)
                        .arg(bytes)
                        .arg(folder));
    }
    const DataBudget budget({dataFolder.absolutePath(), QDir(uploadDir).absolutePath()}, limitBytes);
    QTemporaryDir storeScratch(QDir::tempPath() + QStringLiteral("/localservice-updates-XXXXXX"));
    const UpdateStore store(parser.isSet(storeOption) ? parser.value(storeOption) : storeScratch.path());
    if (!store.publish(publish == QLatin1String("next") ? UpdateStore::Release::Next : UpdateStore::Release::Built,
                       parser.isSet(forceOption), &error))
        return fail(error);

    // Each course's class is recorded from its first entry until it is over, beside the uploads.
    ClassRecordings recordings(uploadDir + QStringLiteral("/records"), [&data](quint32 roomId) {
        const DemoCourse* course = data.courseByRoom(roomId);
        return course ? course->courseId : QString();
    });
    recordings.setLogger([](const QString& line) { logLine(line); });
    recordings.setBudget(&budget);
    if (!recordings.prepare(&error))
        return fail(error);
    // The generated demo classes carry the loop made beside the program at build time.
    if (auto loop = readDemoMedia(QCoreApplication::applicationDirPath() + QLatin1Char('/') + kDemoMediaFileName, &error))
        recordings.setDemoMedia(std::move(loop));
    else
        logLine(QStringLiteral("demo classes without media: %1").arg(error));

    // Sound and pictures go through a Janus server of our own; without one, classes run without.
    MediaService media;
    // Display names in media come from the service's records, changed names included.
    std::atomic<const ServiceState*> nickNames{nullptr};
    media.setLogger([](const QString& line) { logLine(line); });
    QString mediaLine;
    bool mediaOn = false;
    {
        MediaSettings settings;
        settings.janus.program = parser.value(janusOption);
        settings.janus.libraryFolder = parser.value(janusLibOption);
        settings.janus.wantedInterface = parser.value(mediaInterfaceOption);
        settings.janus.logFolder = QDir(parser.value(dataFolderOption)).filePath(QStringLiteral("logs"));
        for (const QString& url : parser.values(iceServerOption))
            settings.iceServers.append(QJsonObject{{QStringLiteral("urls"), url}});
        // The server records what is sent in each class beside the class's room record.
        settings.recordFolder = recordings.folder() + QStringLiteral("/media");
        settings.recorded = [&data](quint32 roomId) { return data.courseByRoom(roomId) != nullptr; };
        settings.displayOf = [&data, &names = nickNames](quint32 uid) {
            const DemoAccount* account = data.accountByUid(uid);
            const ServiceState* state = names.load();
            return !account ? QString() : state ? state->nickNameOf(*account) : account->nickName;
        };
        QString why = QStringLiteral("turned off");
        mediaOn = settings.janus.wantedInterface != QLatin1String("off") && media.start(settings, &why);
        mediaLine = mediaOn ? QStringLiteral("Media: ") + media.description()
                            : QStringLiteral("Media: off (%1); classes run without sound or pictures").arg(why);
        if (mediaOn)
            recordings.setMediaSource([&media](quint32 roomId) { return media.finishRecording(roomId); });
    }

    // The drive files their owners placed in a class, as the rooms took them: the only files of a
    // drive that go to others.
    // They are noted on the rooms' thread and written by a thread of their own (kept in the
    // data folder once the drives are read).
    DrivePlacements placements;

    RoomHost rooms(limits);
    rooms.setLogger([](const std::string& line) { logLine(QString::fromStdString(line)); });
    // A ticket admits only while the sign-in that took it holds; none is issued before the
    // service's state is there.
    std::atomic<const ServiceState*> signIns{nullptr};
    rooms.setSignInCheck([&signIns](uint32_t uid, const std::string& signIn) {
        const ServiceState* state = signIns.load();
        return state
               && state->gate().identityOfSignIn(uid, QByteArray::fromHex(QByteArray::fromStdString(signIn))).live();
    });
    // A room's earlier record is read back on a thread of its own: the room waits for it, the
    // others go on.
    rooms.setRoomPreparer([&recordings](uint32_t roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room,
                                        std::function<void()> ready) {
        recordings.roomOpening(roomId, room, std::move(ready));
    });
    rooms.setKvHook([&placements, &data](uint32_t roomId, uint32_t writer, uint32_t key, const std::string& value) {
        if (!data.courseByRoom(roomId))
            return;
        switch (placements.noteWrite(roomId, writer, key, value)) {
        case DrivePlacements::Noted::Placed:
            logLine(QStringLiteral("uid %1 placed a file of its drive in room %2").arg(writer).arg(roomId));
            break;
        case DrivePlacements::Noted::RoomFull:
            logLine(QStringLiteral("room %1 holds the most drive files a class may place; uid %2's goes to its owner only")
                        .arg(roomId)
                        .arg(writer));
            break;
        case DrivePlacements::Noted::OwnerFull:
            logLine(QStringLiteral("uid %1 placed the most drive files an owner may; its file in room %2 goes to it only")
                        .arg(writer)
                        .arg(roomId));
            break;
        case DrivePlacements::Noted::FileFull:
            logLine(QStringLiteral("the placements file holds what it may; uid %1's file in room %2 goes to it only")
                        .arg(writer)
                        .arg(roomId));
            break;
        case DrivePlacements::Noted::Nothing:
            break;
        }
    });
    rooms.setRoomHooks(
        nullptr,
        [&recordings, &media, mediaOn](uint32_t roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room) {
            recordings.roomClosed(roomId, room);
            if (mediaOn)
                media.closeRoom(roomId);
        });
    // Who may publish is the room's decision, and members signal on their room connection.
    if (mediaOn)
        media.serve(rooms);
    std::string roomError;
    if (!rooms.start(host.toStdString(), static_cast<uint16_t>(roomPort), &roomError))
        return fail(QStringLiteral("cannot listen for rooms: %1").arg(QString::fromStdString(roomError)));

    ServiceState state(data, rooms, uploadDir, store.root());
    nickNames.store(&state);
    signIns.store(&state);
    // Forgotten before the state goes, on every way out.
    const std::shared_ptr<void> forgetSignIns(nullptr, [&signIns](void*) { signIns.store(nullptr); });
    state.recordings = &recordings;
    state.budget = &budget;
    // The rooms ask the drive for a file's content without waiting on its writes.
    placements.setContentLookup(
        [&state](quint32 owner, const QString& path, QString* md5) { return state.drive().contentOf(owner, path, md5); });
    state.placements = &placements;
    if (mediaOn)
        state.media = &media;
    {
        // Each kept file is taken in; one that cannot be is moved aside (the warning says where),
        // except the passwords: without them no account may sign in as it should.
        QString warning;
        if (!state.keepPasswordsIn(dataFolder.filePath(QStringLiteral("passwords.json")), &error))
            return fail(error);
        if (parser.isSet(sessionsOption) && !state.keepSessionsIn(parser.value(sessionsOption), &warning, &error))
            return fail(error);
        if (!state.keepNickNamesIn(dataFolder.filePath(QStringLiteral("nicknames.json")), &warning, &error)
            || !state.keepPraiseIn(dataFolder.filePath(QStringLiteral("praise.json")), &warning, &error)
            || !state.drive().keepIn(dataFolder.filePath(QStringLiteral("drives")),
                                     dataFolder.filePath(QStringLiteral("drive.json")), &warning, &error))
            return fail(error);
        // Placements are of the files the drives hold now; those of files gone since have ended.
        if (!placements.keepIn(dataFolder.filePath(QStringLiteral("driveplacements.json")), &warning, &error))
            return fail(error);
        state.drive().setFileEnded([&placements](quint32 uid, const QString& path) { placements.fileEnded(uid, path); });
        state.keepHeldClassesIn(heldFile, held);
        std::string ended, endedError;
        if (!rooms.keepClosedRoomsIn(dataFolder.filePath(QStringLiteral("closedrooms")).toStdString(), &ended,
                                     &endedError))
            return fail(QString::fromStdString(endedError));
        if (!ended.empty())
            warning += (warning.isEmpty() ? QString() : QStringLiteral("; ")) + QString::fromStdString(ended);
        if (!warning.isEmpty())
            logLine(QStringLiteral("warning: ") + warning);
    }
    if (parser.isSet(convertOption)) {
        bool ok = false;
        const int ms = parser.value(convertOption).toInt(&ok);
        if (!ok || ms < 0 || ms > 600000)
            return fail(QStringLiteral("--convert-ms must be a number from 0 to 600000"));
        state.convertMs = ms;
    }
    {
        bool ok = false;
        const int ms = parser.value(turnOption).toInt(&ok);
        if (!ok || ms < 100 || ms > 3600000)
            return fail(QStringLiteral("--supervision-turn-ms must be a number from 100 to 3600000"));
        state.supervisionTurnMs = ms;
    }
    if (!state.loadCourseware(parser.value(coursewareOption), &error))
        return fail(error);
    // A push session is of a live sign-in, as the gate tells.
    Push::PushServer push([&state](const QString& token) {
        const quint32 uid = state.tokenOwner(token);
        return uid != 0 && state.gate().mayPush(state.gate().identityOf(uid, token)) ? uid : 0u;
    });
    QObject::connect(&push, &Push::PushServer::logLine, [](const QString& line) { logLine(line); });
    // A client that signed off, or was signed out because its account signed in elsewhere, keeps
    // no working token.
    push.setTokenEnded([&state](quint32 uid, const QByteArray& tokenHash) { state.revokeToken(uid, tokenHash); });
    if (!push.listen(host, static_cast<quint16>(pushPort)))
        return fail(QStringLiteral("cannot listen for push on %1:%2").arg(host).arg(pushPort));
    // What the HTTP workers hand to this thread (pushes, sign-ins ended, work run later) goes
    // through one hand-off, closed before the workers are joined at the stop.
    ThreadHandOff handOff;
    state.runLater = [&handOff](int delayMs, std::function<void()> work) {
        handOff.post([delayMs, work = std::move(work)] { QTimer::singleShot(delayMs, QCoreApplication::instance(), work); });
    };
    state.pushToUser = [&push, &handOff](quint32 uid, int msgid, const QByteArray& body) {
        // Nobody is reached by a push the stop dropped.
        return handOff.call([&] { return push.pushTo(uid, quint16(msgid), body); }, false);
    };
    state.endPushSessionsOf = [&push, &handOff](quint32 uid) {
        handOff.call([&] {
            push.endSessionsOf(uid);
            return true;
        });
    };

    ApiServer api(state, [](const QString& line) { logLine(line); }, apiLimits);
    if (!api.start(host, httpPort, &error))
        return fail(error);
    // The supervision peek service, on any free port beside the others.
    PeekServer peek([&state](quint32 uid) { return state.supervisedRoomOf ? state.supervisedRoomOf(uid) : 0u; });
    QObject::connect(&peek, &PeekServer::logLine, [](const QString& line) { logLine(line); });
    peek.setAdmission([&state](quint32 selfId, const std::string& ticket) {
        const AccessGate& gate = state.gate();
        return gate.mayPeek(gate.identityOfPeeker(selfId, QString::fromStdString(ticket)));
    });
    if (!peek.listen(host, 0))
        return fail(QStringLiteral("cannot listen for peekers on %1").arg(host));
    state.peekAddress = QStringLiteral("%1:%2").arg(host).arg(peek.port());
    // The thumbnails are the small pictures the hosts' cameras send to their classes' media
    // rooms, received by the service itself. The engine is loaded away from this thread (a
    // fresh GStreamer registry takes seconds); until then the peekers get plain pictures.
    std::thread engineLoad;
    if (mediaOn) {
        engineLoad = std::thread([] {
            std::string why;
            if (!OrvixSdk::mediaEngine(&why))
                logLine(QStringLiteral("peek: no media engine, thumbnails stay plain: %1").arg(QString::fromStdString(why)));
        });
        peek.setPictureSource([&media](quint32 uid, quint32 room, OrvixSdk::PictureSink sink) -> std::shared_ptr<void> {
            OrvixSdk::IMediaEngine* engine = OrvixSdk::loadedMediaEngine();
            MediaGrant grant;
            if (!engine || !media.watchGrant(room, &grant))
                return nullptr;
            OrvixSdk::MediaGrant watching;
            watching.address = grant.address.toStdString();
            watching.room = grant.room;
            watching.token = grant.token.toStdString();
            for (const QJsonValue& server : grant.iceServers)
                watching.iceServers.push_back(server.toObject().value(QStringLiteral("urls")).toString().toStdString());
            const QString prefix = QStringLiteral("peek: host %1: ").arg(uid);
            return std::shared_ptr<void>(engine->playVideo(watching,
                                                           OrvixSdk::pictureFeed(uid, OrvixSdk::kThumbnailPicture),
                                                           std::move(sink),
                                                           [prefix](int, const std::string& text) {
                                                               logLine(prefix + QString::fromStdString(text));
                                                           }));
        });
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return fail(QStringLiteral("no signal pipe"));
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    QTextStream out(stdout);
    out << "Demo accounts (phone / password / role / uid):\n";
    for (const DemoAccount& a : data.accounts())
        out << "  " << a.phone << " / " << a.password << " / " << roleName(a.role) << " / " << a.uid << "\n";
    out << "Code login: any demo phone with the code " << state.demoCode() << "\n";
    for (const DemoCourse& c : data.courses()) {
        out << "Course " << c.courseId << " (room " << c.roomId << "): "
            << QDateTime::fromSecsSinceEpoch(data.startOf(c)).toString(QStringLiteral("yyyy-MM-dd hh:mm")) << ", "
            << c.durationMinutes << " min" << (data.isLive(c, QDateTime::currentSecsSinceEpoch()) ? ", live now" : "")
            << "\n";
    }
    out << "Class records: " << recordings.folder() << " (POST /localservice/class_over ends a class)\n";
    out << "Kept across restarts: " << dataFolder.absolutePath() << " (remove it to start from clean; at most "
        << budget.limit() / (1024 * 1024) << " MiB)\n";
    out << "Update store: " << store.root() << " (version " << UpdateStore::builtVersion();
    if (publish == QLatin1String("next"))
        out << ", then " << UpdateStore::nextVersion(UpdateStore::builtVersion());
    out << (parser.isSet(forceOption) ? ", forced" : "") << ")\n";
    out << mediaLine << "\n";
    out << "localservice ready http=" << host << ":" << api.port() << " push=" << host << ":" << push.port()
        << " room=" << host << ":" << rooms.port() << " peek=" << host << ":" << peek.port() << "\n";
    out.flush();

    const int rc = app.exec();
    logLine(QStringLiteral("stopping"));
    if (engineLoad.joinable())
        engineLoad.join();
    // The small pictures received are let go while the media server still answers.
    peek.close();
    // A worker waiting for a push call would never be joined: what waits is dropped, and so is
    // what comes after.
    handOff.close();
    api.stop();
    rooms.stop();
    // What was placed is written before the service ends.
    placements.stop();
    state.media = nullptr;
    // A class still running when the service stops is kept as far as it went, its media
    // recordings closed by the media server first.
    recordings.finishAll();
    nickNames.store(nullptr);
    media.stop();
    return rc;
}
