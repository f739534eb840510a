#pragma once

// One process of the class client program (classclient.cpp) against the local service, in
// a home of its own, with what it printed.

#include "testpaths.h"
#include "testtime.h"
#include "localservicefixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include "childprocess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace TwoClients {

const QString kCourse = QStringLiteral("demo-live-maths");

// A test whose cases share one local service, started before the first and stopped after the
// last.
class LocalServiceTest : public QObject {
    Q_OBJECT

protected:
    VX::Test::LocalServiceProcess m_service;

private slots:
    void initTestCase() { QVERIFY(m_service.start()); }
    void cleanupTestCase() { m_service.stop(); }
};

struct Client {
    QTemporaryDir home;
    VX::Test::ChildProcess process;
    QByteArray output;
    // "NAME=value" entries set for the process over the test's own (its sound server, say).
    QStringList environment;
    // A program and its arguments that start the client program (with its arguments after
    // them), as a wrapper that changes what the process runs as; empty: started directly.
    QStringList launcher;
    // What the process writes to its error channel goes into `output` too (else to the test's).
    bool mergeErrors = false;

    // A process still running when its test gives up prints into nothing: its output goes first.
    ~Client() { QObject::disconnect(&process, nullptr, nullptr, nullptr); }

    // platform: the Qt platform of the client, "offscreen" or the test's own (empty).
    void start(const VX::Test::LocalServiceProcess& service, const QString& phone, const QString& awaited,
               const QStringList& extra = QStringList(), const QString& platform = QStringLiteral("offscreen"),
               const QString& course = kCourse)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VX_SERVER_OVERRIDE"), service.httpAuthority());
        env.insert(QStringLiteral("VX_PUSH_OVERRIDE"), service.pushAuthority());
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // A home of its own, as two users on two machines.
        env.insert(QStringLiteral("HOME"), home.path());
        // The machine has no camera: each client has the generated test camera.
        env.insert(QStringLiteral("VX_TEST_CAMERA"), QStringLiteral("1"));
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(name), home.path() + QLatin1Char('/') + QString::fromLatin1(name));
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(mergeErrors ? QProcess::MergedChannels : QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { output += process.readAllStandardOutput(); });
        const QString password =
            VX::Test::LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString();
        const QStringList arguments = QStringList{phone, password, course, awaited} + extra;
        if (launcher.isEmpty())
            process.start(VX::Test::built(VX_CLASSCLIENT_PROGRAM), arguments);
        else
            process.start(launcher.first(),
                          launcher.mid(1) + QStringList{VX::Test::built(VX_CLASSCLIENT_PROGRAM)} + arguments);
    }

    bool has(const QByteArray& line) const { return output.contains(line + '\n'); }

    // The lines of the client's log (classclient.log in its home, each line after the time in
    // milliseconds since the epoch) that contain `text`.
    QByteArray logLines(const QByteArray& text) const
    {
        QByteArray out;
        QFile file(home.path() + QStringLiteral("/classclient.log"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.contains(text))
                out += line + '\n';
        }
        return out;
    }

    // The words after the last line that starts with `lead`; empty when there is none.
    QByteArray last(const QByteArray& lead) const
    {
        const QList<QByteArray> lines = output.split('\n');
        for (int i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).startsWith(lead + ' '))
                return lines.at(i).mid(lead.size() + 1);
        }
        return QByteArray();
    }

    void send(const QByteArray& command) { process.write(command + '\n'); }

    // A client whose last window closed (a forced logout, say) may have ended already.
    int quit()
    {
        if (process.state() == QProcess::NotRunning)
            return process.error() == QProcess::FailedToStart || process.exitStatus() != QProcess::NormalExit
                ? -1
                : process.exitCode();
        send("quit");
        if (!process.waitForFinished(VX::Test::scaledTimeout(15000))) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

// The courseware id a client printed for a tab's file name ("tabid <id> <name>"); empty when none.
inline QByteArray tabIdOf(const Client& client, const QByteArray& name)
{
    for (const QByteArray& line : client.output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 3 && words.at(0) == "tabid" && line.endsWith(' ' + name))
            return words.at(1);
    }
    return QByteArray();
}

inline quint32 uidOf(const QString& phone)
{
    return quint32(VX::Test::LocalServiceProcess::demoAccount(phone).value(QLatin1String("uid")).toDouble());
}

// The demo teacher and a student whose uid is above 2^31, both members of the demo course.
const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000013");

// Ends the course's class as its teacher does; the service's answer (its record's checksum).
inline QJsonObject classOver(VX::Test::LocalServiceProcess& service, const QString& course = kCourse)
{
    const QString password = VX::Test::LocalServiceProcess::demoAccount(kTeacherPhone).value(QLatin1String("password")).toString();
    const auto signedIn = service.signIn(kTeacherPhone, password);
    return service.post(QStringLiteral("/localservice/class_over"), QJsonObject{{QStringLiteral("course_id"), course}},
                        &signedIn);
}

// The member list the clients wait for: two uids, the smaller first.
inline QString memberList(quint32 a, quint32 b)
{
    return QStringLiteral("%1,%2").arg(qMin(a, b)).arg(qMax(a, b));
}

// For failure messages: how each client's output ends (all of it would bury the failure in a
// log that keeps only part of a test's output).
inline QByteArray tail(const Client& client) { return client.output.right(3000); }
inline QByteArray both(const Client& a, const Client& b) { return tail(a) + "\n|\n" + tail(b); }
inline QByteArray all(const QList<Client*>& clients)
{
    QByteArray out;
    for (const Client* client : clients)
        out += (out.isEmpty() ? "" : "\n|\n") + tail(*client);
    return out;
}
// Whether any of the clients printed `text` at any time.
inline bool anyPrinted(const QList<Client*>& clients, const QByteArray& text)
{
    for (const Client* client : clients) {
        if (client->output.contains(text))
            return true;
    }
    return false;
}

// The demo teacher's and student's clients on the test's own display, each waiting for the
// other.
struct TeacherAndStudent {
    Client teacher;
    Client student;

    // True once both entered with their identities (40 s at most). extra: the clients' options.
    bool start(const VX::Test::LocalServiceProcess& service, const QStringList& extra = QStringList())
    {
        const QString members = memberList(uidOf(kTeacherPhone), uidOf(kStudentPhone));
        teacher.start(service, kTeacherPhone, members, extra, QString());
        student.start(service, kStudentPhone, members, extra, QString());
        return QTest::qWaitFor([this] { return teacher.has("identity teacher") && student.has("identity student"); },
                               VX::Test::scaledTimeout(40000));
    }
    QByteArray outputs() const { return both(teacher, student); }
};

#ifdef VX_TEST_OUTPUT_DIR
// Has the client save a PNG of its window under the test's picture folder and checks it.
inline void grab(Client& client, const QString& name)
{
    QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
    const QString path = VX::Test::built(VX_TEST_OUTPUT_DIR) + QLatin1Char('/') + name;
    QFile::remove(path);
    client.send("grab " + path.toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(client.has("grabbed " + path.toUtf8()), 10000);
    QVERIFY(QImage(path).width() > 0);
}
#endif

// Whether the last state a client printed for the tile of `uid` ("tile <uid> stage 1 picture 1
// mic 1 praise 0 mode 0 meter 0") has `field` at `value`.
inline bool tileHas(const Client& client, quint32 uid, const QByteArray& field, int value)
{
    const QList<QByteArray> words = client.last("tile " + QByteArray::number(uid)).split(' ');
    const int at = words.indexOf(field);
    return at >= 0 && words.value(at + 1) == QByteArray::number(value);
}

// The state bits a client's last "rights" line gives a member; -1 when it names none.
inline qint64 rightsOf(const Client& client, quint32 uid)
{
    for (const QByteArray& entry : client.last("rights").split(',')) {
        if (entry.startsWith(QByteArray::number(uid) + ':'))
            return entry.mid(entry.indexOf(':') + 1).toLongLong();
    }
    return -1;
}

// Whether a client's last "rights" line gives a member all of `bits`.
inline bool hasRights(const Client& client, quint32 uid, uint bits)
{
    const qint64 held = rightsOf(client, uid);
    return held >= 0 && (uint(held) & bits) == bits;
}

// The strokes of a client's last "boardsum" line.
inline int strokesOf(const Client& client) { return client.last("boardsum").split(' ').value(0).toInt(); }

// Whether this machine can start a program with `group` as its group (how a test cuts one
// client's link alone).
inline bool canChangeGroup(unsigned group)
{
    QProcess probe;
    probe.start(QStringLiteral("setpriv"), {QStringLiteral("--regid"), QString::number(group),
                                            QStringLiteral("--clear-groups"), QStringLiteral("true")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

} // namespace TwoClients
