/*
 * Gives tests a running local service and clients to put against it. LocalServiceProcess starts
 * the service, learns its addresses from the line it prints when ready, and offers blocking HTTP
 * calls and searches in its output. A sign-in yields the user for a room connection string, which
 * goes to RoomClient, living in the test process, or to RoomClientProcess, a program of its own
 * that can be killed. ClientProcess starts the whole classroom client in a ClientHome holding a
 * remembered login, and takes the sign-in line in the service's log as proof that it came up.
 */
#include "localservicefixture.h"

#include "testpaths.h"

#include "keyringsession.h"
#include "tests/support/endprogram.h"
#include "tests/support/testenvironment.h"
#include "tests/support/testtime.h"

#include "base/appchannel.h"
#include "base/constants.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace VX::Test {

using namespace OrvixSdk;

namespace {

// The lower-case hex digest is the form of a password in both the login request and the settings
// file of a ClientHome.
QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

// Runs the event loop until `done` holds or the time is up.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(VX::Test::scaledTimeout(timeoutMs));
    // The condition is tested before the deadline, so it is checked at least once even with no
    // time left.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Events must run here: child process output and socket data arrive through them while the
        // test waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

} // namespace

LocalServiceProcess::~LocalServiceProcess()
{
    stop();
}

bool LocalServiceProcess::start(const QStringList& arguments)
{
    // Ends a service still running and moves its error output to m_log, which is not cleared, so
    // log() spans restarts.
    stop();
    // A start prints its own accounts and code: a banner of an earlier start would hide them.
    m_banner.clear();
    m_console.clear();
    m_process = std::make_unique<ChildProcess>();
    m_process->setProgram(VX::Test::built(VX_LOCALSERVICE_PROGRAM));
    // Media stays off unless a test asks for it: media runs only inside the tests' private
    // network namespaces, never over this machine's own interfaces.
    QStringList withMedia = arguments;
    // start({}) thus runs with "--media-interface off", while a list that names the option keeps
    // its own value.
    if (!arguments.contains(QStringLiteral("--media-interface")))
        withMedia << QStringLiteral("--media-interface") << QStringLiteral("off");
    // The service keeps classes, drives and uploads in its data folder across restarts: a start
    // that names none gets an empty one of its own, so nothing of a test before it comes back.
    m_dataFolder = std::make_unique<QTemporaryDir>();
    // The assignment above deleted the folder of the previous start, which is one more reason for
    // stop() to come first.
    if (!m_dataFolder->isValid())
        return false;
    m_process->setArguments(withDataFolder(withMedia, m_dataFolder->path()));
    m_process->start();
    if (!m_process->waitForStarted(VX::Test::scaledTimeout(10000)))
        return false;
    // The peek part is optional: "localservice ready http=A push=B room=C" matches too and leaves
    // m_peek empty.
    static const QRegularExpression ready(
        QStringLiteral("^localservice ready http=(\\S+) push=(\\S+) room=(\\S+)(?: peek=(\\S+))?$"));
    QByteArray out;
    QDeadlineTimer deadline(VX::Test::scaledTimeout(15000));
    while (!deadline.hasExpired()) {
        // Buffered lines are looked for first, since waitForReadyRead() reports only new data.
        // When it fails, the time is up or the process has ended.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            const QRegularExpressionMatch match = ready.match(line);
            if (match.hasMatch()) {
                m_http = match.captured(1);
                m_push = match.captured(2);
                m_room = match.captured(3);
                m_peek = match.captured(4);
                // Output after the ready line stays unread in the process, where newCodesFor()
                // picks it up.
                return true;
            }
            // Lines before the ready line make up the banner that demoCode() searches.
            m_banner += line + QLatin1Char('\n');
        }
    }
    return false;
}

// May be called repeatedly or without a start. Afterwards exitCode() gives -1, as the process
// object is gone, but log() still answers.
void LocalServiceProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(VX::Test::scaledTimeout(10000))) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Has to come before the reset, which destroys the process object along with its unread
    // output.
    m_log += m_process->readAllStandardError();
    m_process.reset();
}

// Waits up to 5 s for the service to end by itself. The result is -1 without a process, when it
// still runs, or when it crashed.
int LocalServiceProcess::exitCode()
{
    if (!m_process)
        return -1;
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(5000);
    if (m_process->state() != QProcess::NotRunning || m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

QByteArray LocalServiceProcess::log()
{
    // Reading takes the output out of the process, so it is gathered in m_log and each call
    // returns the whole log.
    if (m_process)
        m_log += m_process->readAllStandardError();
    return m_log;
}

bool LocalServiceProcess::waitForLog(const QByteArray& line, int count, int timeoutMs)
{
    // Counts occurrences in the whole log, older ones included. To wait for a new line, take the
    // count first and ask for one more, as ClientProcess::start() does.
    return waitUntil([&] { return log().count(line) >= count; }, timeoutMs);
}

QJsonObject LocalServiceProcess::demoData()
{
    QFile file(VX::Test::built(VX_LOCALSERVICE_DATA));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// An unknown phone, or a data file that can't be read, gives an empty object, from which uidOf()
// makes 0 and passwordOf() an empty string.
QJsonObject LocalServiceProcess::demoAccount(const QString& phone)
{
    const QJsonArray accounts = demoData().value(QLatin1String("accounts")).toArray();
    for (const QJsonValue& account : accounts) {
        if (account.toObject().value(QLatin1String("phone")).toString() == phone)
            return account.toObject();
    }
    return QJsonObject();
}

QString LocalServiceProcess::demoCode() const
{
    static const QRegularExpression code(QStringLiteral("with the code ([0-9]+)"));
    // Empty when the banner holds no such line, as before the first start.
    return code.match(m_banner).captured(1);
}

QStringList LocalServiceProcess::newCodesFor(const QString& phone)
{
    // Kept across calls for the same reason as the log, so the list holds the codes since the
    // start, oldest first.
    if (m_process)
        m_console += QString::fromUtf8(m_process->readAllStandardOutput());
    // The closing newline demands a complete line: if only ": 12" of ": 1234" has arrived, nothing
    // is found yet, rather than the code 12. Escaping keeps a "+" in a phone number literal.
    const QRegularExpression code(QStringLiteral("new code for %1: ([0-9]+)\\n").arg(QRegularExpression::escape(phone)));
    QStringList found;
    for (QRegularExpressionMatchIterator it = code.globalMatch(m_console); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

namespace {

// Waits for the reply (at most 10 s) and takes its body.
QByteArray finish(QNetworkReply* reply, int* httpStatus)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer still pending when the reply arrives goes
    // away with the loop.
    QTimer::singleShot(VX::Test::scaledTimeout(10000), &loop, &QEventLoop::quit);
    loop.exec();
    // If no answer came in time the attribute is missing and the status becomes 0.
    if (httpStatus)
        *httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

} // namespace

// Without a user the request carries no identity headers. An answer that is not a JSON object
// comes back empty, so callers read "code" with -1 as the default to tell it from success.
QJsonObject LocalServiceProcess::post(const QString& path, const QJsonObject& body, const SignedIn* user,
                                      int* httpStatus) const
{
    // Local to the call: finish() runs the event loop and deletes the reply while the manager
    // still exists.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://") + m_http + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (user) {
        request.setRawHeader("vx-uid", QByteArray::number(user->uid));
        request.setRawHeader("vx-token", user->token.toLatin1());
    }
    QNetworkReply* reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    return QJsonDocument::fromJson(finish(reply, httpStatus)).object();
}

QJsonObject LocalServiceProcess::postBytes(const QString& path, const QByteArray& body,
                                           const QList<QPair<QByteArray, QByteArray>>& headers,
                                           int* httpStatus) const
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://") + m_http + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    for (const auto& header : headers)
        request.setRawHeader(header.first, header.second);
    return QJsonDocument::fromJson(finish(manager.post(request, body), httpStatus)).object();
}

QByteArray LocalServiceProcess::get(const QByteArray& encodedPath, int* httpStatus) const
{
    QNetworkAccessManager manager;
    // The path must already be percent-encoded, as driveFilePath() returns it.
    return finish(manager.get(QNetworkRequest(QUrl::fromEncoded("http://" + m_http.toLatin1() + encodedPath))),
                  httpStatus);
}

QByteArray LocalServiceProcess::get(const QByteArray& encodedPath, const SignedIn& user, int* httpStatus) const
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl::fromEncoded("http://" + m_http.toLatin1() + encodedPath));
    request.setRawHeader("vx-uid", QByteArray::number(user.uid));
    request.setRawHeader("vx-token", user.token.toLatin1());
    return finish(manager.get(request), httpStatus);
}

SignedIn LocalServiceProcess::signIn(const QString& phone, const QString& password) const
{
    const QJsonObject answer = post(QStringLiteral("/user/auth/login"),
                                    {{QStringLiteral("phone"), phone}, {QStringLiteral("pwd"), md5Hex(password)}});
    SignedIn user;
    // A missing code counts as a failure, which returns a SignedIn as it is default-made.
    if (answer.value(QLatin1String("code")).toInt(-1) == 0) {
        // Read as a double because toInt() falls back to its default above 2147483647: a uid of
        // 3000000000 would be lost.
        user.uid = quint32(answer.value(QLatin1String("uid")).toDouble());
        user.token = answer.value(QLatin1String("token")).toString();
    }
    return user;
}

QString LocalServiceProcess::roomConnection(const SignedIn& user, quint32 roomId) const
{
    // "data" is a string holding an empty JSON object, not an object itself. Both ids go out as
    // doubles, which hold every quint32 exactly.
    const QJsonObject answer = post(QStringLiteral("/rtc/room/connect"),
                                    {{QStringLiteral("uid"), double(user.uid)},
                                     {QStringLiteral("roomid"), double(roomId)},
                                     {QStringLiteral("data"), QStringLiteral("{}")}},
                                    &user);
    return answer.value(QLatin1String("code")).toInt(-1) == 0 ? answer.value(QLatin1String("data")).toString()
                                                                : QString();
}

// ---------------------------------------------------------------------------

RoomClient::RoomClient(const NetworkRoomTransport::Options& options)
    : m_transport(options)
{
}

RoomClient::~RoomClient()
{
    // Done here, while the mutex, list and condition variable that deliver() uses still exist.
    m_transport.disconnect();
}

int RoomClient::enter(quint32 uid, quint32 roomId, const QString& connection)
{
    RoomParam param;
    param.uid = uid;
    param.room_id = roomId;
    param.connection_string = connection.toStdString();
    param.nick_name = "ignored by the service";
    // The transport reports back to this object through deliver(). The return value is that of the
    // call itself; the outcome in the Connect event is fetched with waitConnected().
    return m_transport.connect(param, this);
}

// Called by the transport. An event that is to end a wait must come from another thread, since
// waitFor() blocks its own without running an event loop.
void RoomClient::deliver(const RoomEvent& event)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(event);
    }
    // Notified after the lock is released, so that a woken waiter can take the mutex at once.
    m_changed.notify_all();
}

// The predicate runs with m_mutex held, so it must not call received() or clear(): they lock the
// same mutex and would deadlock. It sees all events since the last clear(), and none are consumed.
bool RoomClient::waitFor(const std::function<bool(const QList<RoomEvent>&)>& pred, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(VX::Test::scaledTimeout(timeoutMs)),
                              [&] { return pred(m_received); });
}

// Events that came before the call count as well: with two matches kept, a count of 2 returns at
// once and a count of 3 waits for one more.
bool RoomClient::waitForEvent(const std::function<bool(const RoomEvent&)>& match, int count, int timeoutMs)
{
    return waitFor(
        [&match, count](const QList<RoomEvent>& events) {
            int n = 0;
            for (const RoomEvent& ev : events)
                n += match(ev) ? 1 : 0;
            return n >= count;
        },
        timeoutMs);
}

// Returns the value carried by the first Connect event kept, or -1 when none came in time. Before
// a second enter(), call clear(), or the old result is returned again.
int RoomClient::waitConnected(int timeoutMs)
{
    const auto isConnect = [](const RoomEvent& ev) { return ev.kind == RoomEventKind::Connect; };
    if (!waitForEvent(isConnect, 1, timeoutMs))
        return -1;
    for (const RoomEvent& ev : received()) {
        if (isConnect(ev))
            return int(ev.a);
    }
    return -1;
}

bool RoomClient::waitForCount(RoomEventKind kind, int count, int timeoutMs)
{
    return waitForEvent([kind](const RoomEvent& ev) { return ev.kind == kind; }, count, timeoutMs);
}

QList<RoomEvent> RoomClient::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

QList<RoomEvent> RoomClient::received(RoomEventKind kind) const
{
    QList<RoomEvent> out;
    // Filters a copy, so the lock is held only while copying and deliver() is not held up.
    for (const RoomEvent& ev : received()) {
        if (ev.kind == kind)
            out.append(ev);
    }
    return out;
}

// Use it between the steps of a test, so that the next wait counts only what the next step causes.
void RoomClient::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

// ---------------------------------------------------------------------------

RoomClientProcess::~RoomClientProcess()
{
    kill();
}

// True once the program prints "entered". On failure the process may still run; kill() or the
// destructor ends it.
bool RoomClientProcess::start(quint32 uid, quint32 roomId, const QString& connection, int inkPerSecond)
{
    m_process.setProgram(VX::Test::built(VX_ROOMCLIENT_PROGRAM));
    m_process.setArguments({QString::number(uid), QString::number(roomId), QString::number(inkPerSecond)});
    m_process.start();
    if (!m_process.waitForStarted(VX::Test::scaledTimeout(10000)))
        return false;
    // The connection string goes through a pipe, never on a command line.
    m_process.write(connection.toLatin1() + '\n');
    QDeadlineTimer deadline(VX::Test::scaledTimeout(15000));
    while (!deadline.hasExpired()) {
        // No event loop runs here; this wait also sends the connection string written above, as
        // QProcess writes pending data while it waits.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        while (m_process.canReadLine()) {
            if (m_process.readLine().trimmed() == "entered")
                return true;
        }
    }
    return false;
}

// Kills outright instead of asking, so the program has no chance to run any leaving steps of its
// own.
void RoomClientProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

// ---------------------------------------------------------------------------

bool ClientHome::create(const QString& phone, const QString& password)
{
    if (!m_dir.isValid())
        return false;
    // Only the result counts here; the variable names and values passed to the callback are taken
    // up in environment().
    if (!makeOwnFolders(m_dir.path(), m_dir.path(), [](const QString&, const QString&) {})
        || !QDir(m_dir.path()).mkpath(QStringLiteral("data/Tovrel")))
        return false;
    // The remembered login, as the settings file of an older version held it.
    QFile settings(dataFolder() + QStringLiteral("/userdata.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("[user_info]\naccount=" + phone.toLatin1() + "\npwd=" + md5Hex(password).toLatin1() + "\nflag=2\n");
    // Flushing brings a failed write to light in the result, which closing the file in the
    // destructor would hide.
    return settings.flush();
}

QString ClientHome::runtimeFolder() const
{
    return m_dir.filePath(QStringLiteral("runtime"));
}

QString ClientHome::dataFolder() const
{
    return m_dir.filePath(QStringLiteral("data/Tovrel"));
}

// Later settings win: the system environment comes first, then the folders of this home, then the
// addresses of the test's bus and service.
QProcessEnvironment ClientHome::environment(const LocalServiceProcess& service, const KeyringSession& keyring) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test's own sound server, if it started one: the user's was dropped before the test ran.
    const QString testsSoundServer = qEnvironmentVariable("PULSE_SERVER");
    // An empty value means that the variable must be absent, not set to nothing.
    makeOwnFolders(m_dir.path(), m_dir.path(), [&env](const QString& name, const QString& value) {
        if (value.isEmpty())
            env.remove(name);
        else
            env.insert(name, value);
    });
    // Put back last, since the callback above may have removed or replaced it.
    if (!testsSoundServer.isEmpty())
        env.insert(QStringLiteral("PULSE_SERVER"), testsSoundServer);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    env.insert(QStringLiteral("VX_SERVER_OVERRIDE"), service.httpAuthority());
    env.insert(QStringLiteral("VX_PUSH_OVERRIDE"), service.pushAuthority());
    // A platform the test run has already chosen is kept; otherwise the client needs no display.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool ClientHome::isRunning(const QString& key) const
{
    // Asks in this home's runtime folder, so a client running elsewhere on the machine is not
    // mistaken for this one.
    return AppChannel::IsRunning(key, runtimeFolder());
}

bool ClientHome::sendMessage(const QString& key, const QString& message) const
{
    return AppChannel::SendAppMsg(key, message, runtimeFolder());
}

ClientProcess::~ClientProcess()
{
    stop();
}

bool ClientProcess::start(LocalServiceProcess& service, const KeyringSession& keyring, const QString& phone,
                          const QString& password, const QStringList& extraArguments)
{
    // One client at a time: replacing the home below would delete the folders under a running one.
    if (m_process.state() != QProcess::NotRunning)
        return false;
    m_home = std::make_unique<ClientHome>();
    // prepareHome runs when the folders and the login exist but before the client does, so it can
    // still change them. If it returns false, the start is given up.
    if (!m_home->create(phone, password) || (prepareHome && !prepareHome(m_home->path())))
        return false;
    m_process.setProcessEnvironment(m_home->environment(service, keyring));
    // What it says goes to its log file; see log().
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(errorOutputFile.isEmpty() ? QProcess::nullDevice() : errorOutputFile);
    // Local mode: no update check against the local service.
    m_process.setProgram(VX::Test::built(VX_CLASSROOM_PROGRAM));
    m_process.setArguments(QStringList{ClientArgNoCheckUpdate} + extraArguments);

    const QJsonObject account = LocalServiceProcess::demoAccount(phone);
    // Must match the service's log text exactly. The uid is turned into an integer first, because
    // number() would print the double 3000000000 as "3e+09".
    const QByteArray signedIn =
        "uid " + QByteArray::number(qint64(account.value(QLatin1String("uid")).toDouble())) + " signed in with a password";
    // Counted before the client starts, so a quick sign-in is not missed. With two such lines from
    // earlier starts, the wait below is for the third.
    const int before = service.log().count(signedIn);
    m_process.start();
    if (!m_process.waitForStarted(VX::Test::scaledTimeout(10000)))
        return false;
    return service.waitForLog(signedIn, before + 1, 30000) && isRunning();
}

// The uploader is ended even if the client has already quit, as it is a process of its own. The
// home stays, so log() can still be read.
void ClientProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(VX::Test::scaledTimeout(10000))) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The log uploader the client started keeps trying while its files wait.
    if (m_home && !endLogUploader(m_home->runtimeFolder()))
        qWarning("the client's log uploader did not end");
}

// Asks the client to exit through its message channel, so that its normal way out is tested,
// unlike stop(), which signals the process. On a timeout it gives -1 and leaves the client
// running.
int ClientProcess::quit(int timeoutMs)
{
    if (m_process.state() != QProcess::Running || !m_home)
        return -1;
    if (!m_home->sendMessage(ClientProcessName, AppExitMessage))
        return -1;
    if (!m_process.waitForFinished(VX::Test::scaledTimeout(timeoutMs)))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// For a client that ends without being asked to here. One that has already ended gives its code at
// once; a crash, a timeout or a client never started gives -1.
int ClientProcess::waitForExit(int timeoutMs)
{
    if (!m_home)
        return -1;
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(VX::Test::scaledTimeout(timeoutMs)))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// Has something to return only if errorOutputFile was set before start(); otherwise the error
// output was discarded.
QByteArray ClientProcess::errorOutput() const
{
    QFile file(errorOutputFile);
    return !errorOutputFile.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ClientProcess::log() const
{
    QByteArray out;
    if (!m_home)
        return out;
    // The files are joined in the order the folder lists them, which need not be by time, so
    // search the result for text and don't rely on order between files. Subfolders are not
    // entered.
    QDirIterator files(m_home->dataFolder() + QStringLiteral("/log"), {QStringLiteral("*.txt")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            out += file.readAll();
    }
    return out;
}

QString passwordOf(const QString& phone)
{
    return LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString();
}

// 0 for a phone that is not among the demo accounts.
quint32 uidOf(const QString& phone)
{
    return quint32(LocalServiceProcess::demoAccount(phone).value(QLatin1String("uid")).toDouble());
}

// Lets tests compare with, or send, the same form of a password that signIn() sends.
QString digestOf(const QString& password) { return md5Hex(password); }

} // namespace VX::Test
