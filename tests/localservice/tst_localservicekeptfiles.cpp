// Each file the local service keeps in its data folder against what a disk and its owner do to
// it: the disk full when the file is written (a small full tmpfs laid over its folder), the file
// damaged before a start, and the file unreadable (a folder standing in its place). A change
// that cannot be written is refused with its reason and leaves the file as it was, and after a
// restart the service still holds what it held; a file that cannot be taken in is kept aside
// under a name that says so, never written over (the passwords stop the start instead); nothing
// is answered "ok" that is not on disk. And the bounds of a demo service's data folder.

#include "localservicefixture.h"
#include "smallvolume.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/replayfile.h"
#include "sdk/orvix/roomevent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

using namespace OrvixSdk;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;
using VX::Test::passwordOf;
using VX::Test::uidOf;
using VX::Test::digestOf;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000013");
const QString kResetPhone = QStringLiteral("13800000012");
const QString kMaths = QStringLiteral("demo-live-maths");
const QString kMathsName = QStringLiteral("Maths, live now");
// The other live class, of another teacher: the one ended or recorded by the changes.
const QString kRewards = QStringLiteral("demo-live-rewards");
const QString kRewardsTeacherPhone = QStringLiteral("13800000004");
const QString kDiskFull = QStringLiteral("磁盘空间不足");

enum class Kept { RoomState, Praise, Drive, Passwords, HeldClasses, ClosedRooms, Sessions, Records, NickNames };
enum class Fault { DiskFull, Damaged, Unreadable };

std::string inkRecord(int n) { return "segment " + std::to_string(n) + std::string(24, char('a' + n % 26)); }

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// What was kept aside of `path` under `label` ("<path>.<label>-<time>"); empty when nothing.
QString asideOf(const QString& path, const QString& label)
{
    const QFileInfo file(path);
    const QStringList found = file.dir().entryList({file.fileName() + QLatin1Char('.') + label + QStringLiteral("-*")},
                                                   QDir::AllEntries | QDir::System | QDir::Hidden);
    return found.size() == 1 ? file.dir().filePath(found.first()) : QString();
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

Q_DECLARE_METATYPE(Kept)
Q_DECLARE_METATYPE(Fault)

class TstLocalServiceKeptFiles : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    QString m_data;
    SignedIn m_seededSignIn;

    static QString fileOf(Kept kept)
    {
        switch (kept) {
        case Kept::RoomState: return QStringLiteral("uploads/records/demo-live-maths.rec.part");
        case Kept::Praise: return QStringLiteral("praise.json");
        case Kept::Drive: return QStringLiteral("drives/%1.json").arg(uidOf(kTeacherPhone));
        case Kept::Passwords: return QStringLiteral("passwords.json");
        case Kept::HeldClasses: return QStringLiteral("heldclasses.json");
        case Kept::ClosedRooms: return QStringLiteral("closedrooms");
        case Kept::Sessions: return QStringLiteral("sessions.json");
        case Kept::Records: return QStringLiteral("uploads/records/demo-live-maths.rec");
        case Kept::NickNames: return QStringLiteral("nicknames.json");
        }
        return QString();
    }

    QString path(Kept kept) const { return QDir(m_data).filePath(fileOf(kept)); }

    // The records live in a folder of their own: only that folder is full for their rows.
    QString fullFolderOf(Kept kept) const
    {
        return kept == Kept::RoomState || kept == Kept::Records ? QDir(m_data).filePath(QStringLiteral("uploads/records"))
                                                                : m_data;
    }

    bool start(Kept kept, const QStringList& more = QStringList())
    {
        QStringList arguments{QStringLiteral("--data-folder"), m_data};
        if (kept == Kept::Sessions)
            arguments << QStringLiteral("--sessions") << path(Kept::Sessions);
        return m_service.start(arguments + more);
    }

    SignedIn signIn(const QString& phone) const { return m_service.signIn(phone, passwordOf(phone)); }

    int code(const QJsonObject& answer) const { return answer.value(QLatin1String("code")).toInt(-1); }

    QJsonObject courseInfo(const SignedIn& user, const QString& courseId) const
    {
        return m_service.post(QStringLiteral("/course/record_info"), {{QStringLiteral("course_id"), courseId}}, &user)
            .value(QLatin1String("info"))
            .toObject()
            .value(QLatin1String("course_info"))
            .toObject();
    }

    quint32 roomOf(const SignedIn& user, const QString& courseId) const
    {
        return quint32(courseInfo(user, courseId).value(QLatin1String("room_id")).toDouble());
    }

    // The live maths course as the schedule offers it now (a fresh one once a class ended).
    QString liveMaths(const SignedIn& teacher) const
    {
        const QJsonArray list = m_service.post(QStringLiteral("/course/user_courses"), {{QStringLiteral("kind"), 1}}, &teacher)
                                    .value(QLatin1String("course_list"))
                                    .toArray();
        for (const QJsonValue& entry : list) {
            const QJsonObject course = entry.toObject().value(QLatin1String("course_info")).toObject();
            if (course.value(QLatin1String("course_name")).toString() == kMathsName)
                return course.value(QLatin1String("course_id")).toString();
        }
        return QString();
    }

    QJsonObject classOver(const SignedIn& teacher, const QString& courseId) const
    {
        return m_service.post(QStringLiteral("/localservice/class_over"), {{QStringLiteral("course_id"), courseId}},
                              &teacher);
    }

    // The teacher enters the course's room and draws ink `n` (and the `more` after it); false
    // when a student of the class did not see it.
    bool drawIn(const QString& teacherPhone, const QString& courseId, int n, int more = 0)
    {
        const SignedIn teacher = signIn(teacherPhone);
        const SignedIn student = signIn(courseId == kRewards ? kResetPhone : kStudentPhone);
        const quint32 room = roomOf(teacher, courseId);
        RoomClient member;
        RoomClient watcher;
        if (room == 0 || member.enter(teacher.uid, room, m_service.roomConnection(teacher, room)) != RESULT_OK
            || member.waitConnected() != RESULT_OK
            || watcher.enter(student.uid, room, m_service.roomConnection(student, room)) != RESULT_OK
            || watcher.waitConnected() != RESULT_OK)
            return false;
        for (int i = n; i <= n + more; ++i) {
            if (member.transport().sendGraph(true, inkRecord(i)) != RESULT_OK)
                return false;
        }
        const int last = n + more;
        return watcher.waitForEvent(
            [last](const RoomEvent& e) { return e.kind == RoomEventKind::GraphData && e.bytes == inkRecord(last); });
    }

    // Whether the maths room gives its entering teacher the ink drawn before ("ink yes").
    QString roomInk()
    {
        const SignedIn teacher = signIn(kTeacherPhone);
        const quint32 room = roomOf(teacher, kMaths);
        RoomClient member;
        if (member.enter(teacher.uid, room, m_service.roomConnection(teacher, room)) != RESULT_OK
            || member.waitConnected() != RESULT_OK || !member.waitForCount(RoomEventKind::GraphSync, 1))
            return QStringLiteral("not entered");
        for (const RoomEvent& e : member.received(RoomEventKind::GraphSync)) {
            if (e.bytes == inkRecord(1))
                return QStringLiteral("ink yes");
        }
        return QStringLiteral("ink no");
    }

    void endService(bool killed)
    {
        if (killed && m_service.pid() > 0)
            ::kill(pid_t(m_service.pid()), SIGKILL);
        m_service.stop();
    }

    // Makes the service write the file with a first content of its own.
    void seed(Kept kept)
    {
        const SignedIn teacher = signIn(kTeacherPhone);
        switch (kept) {
        case Kept::RoomState:
            QVERIFY(drawIn(kTeacherPhone, kMaths, 1));
            break;
        case Kept::Praise:
            QCOMPARE(code(m_service.post(QStringLiteral("/course/praise/give"),
                                         {{QStringLiteral("course_id"), kMaths},
                                          {QStringLiteral("uid"), double(uidOf(kStudentPhone))}},
                                         &teacher)),
                     0);
            break;
        case Kept::Drive:
            QCOMPARE(code(m_service.post(QStringLiteral("/netdisk/dir/create"),
                                         {{QStringLiteral("create_dir"), QStringLiteral("/seeded")}}, &teacher)),
                     0);
            break;
        case Kept::Passwords:
            QCOMPARE(code(resetPassword(QStringLiteral("fresh2024"))), 0);
            break;
        case Kept::HeldClasses:
        case Kept::ClosedRooms:
            QCOMPARE(code(classOver(teacher, kMaths)), 0);
            break;
        case Kept::Sessions:
            m_seededSignIn = teacher;
            break;
        case Kept::Records:
            QVERIFY(drawIn(kTeacherPhone, kMaths, 1));
            QCOMPARE(code(classOver(teacher, kMaths)), 0);
            break;
        case Kept::NickNames:
            QCOMPARE(code(rename(QStringLiteral("阿明"))), 0);
            break;
        }
    }

    QJsonObject resetPassword(const QString& password) const
    {
        return m_service.post(QStringLiteral("/user/auth/reset_password"),
                              {{QStringLiteral("phoneno"), kResetPhone},
                               {QStringLiteral("code"), m_service.demoCode()},
                               {QStringLiteral("password"), digestOf(password)}});
    }

    QJsonObject rename(const QString& name) const
    {
        const SignedIn student = signIn(kStudentPhone);
        return m_service.post(QStringLiteral("/user/nickname"), {{QStringLiteral("nick_name"), name}}, &student);
    }

    // What the service tells now of what the file holds.
    QString state(Kept kept)
    {
        const SignedIn teacher = signIn(kTeacherPhone);
        switch (kept) {
        case Kept::RoomState:
            return roomInk();
        case Kept::Praise: {
            const QJsonArray praises = m_service.post(QStringLiteral("/course/praise"),
                                                      {{QStringLiteral("course_id"), kMaths}}, &teacher)
                                           .value(QLatin1String("praises"))
                                           .toArray();
            return QStringLiteral("praises %1").arg(praises.size());
        }
        case Kept::Drive: {
            const QJsonArray dirs = m_service.post(QStringLiteral("/netdisk/cd"), {{QStringLiteral("cd_dir"), QStringLiteral("/")}},
                                                   &teacher)
                                        .value(QLatin1String("dirs"))
                                        .toArray();
            QStringList names;
            for (const QJsonValue& dir : dirs)
                names << dir.toObject().value(QLatin1String("dir")).toString();
            return names.join(QLatin1Char(' '));
        }
        case Kept::Passwords:
            return m_service.signIn(kResetPhone, QStringLiteral("fresh2024")).uid ? QStringLiteral("fresh")
                   : signIn(kResetPhone).uid                                       ? QStringLiteral("demo")
                                                                                   : QStringLiteral("neither");
        case Kept::HeldClasses: {
            // A class ended early is kept as held: its course is offered afresh after a restart.
            const QString live = liveMaths(teacher);
            return QStringLiteral("fresh %1").arg(!live.isEmpty() && live != kMaths ? QStringLiteral("yes") : QStringLiteral("no"));
        }
        case Kept::ClosedRooms:
            return m_service.roomConnection(teacher, roomOf(teacher, kMaths)).isEmpty() ? QStringLiteral("closed")
                                                                                        : QStringLiteral("open");
        case Kept::Sessions:
            return QStringLiteral("keepalive %1")
                .arg(code(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &m_seededSignIn)));
        case Kept::Records: {
            const QJsonObject info = courseInfo(teacher, kMaths);
            return QStringLiteral("replay %1").arg(info.value(QLatin1String("recordurl")).toString().isEmpty()
                                                       ? QStringLiteral("none")
                                                       : info.value(QLatin1String("record_md5")).toString());
        }
        case Kept::NickNames: {
            const QJsonObject infos = m_service.post(QStringLiteral("/user/user_info"),
                                                     {{QStringLiteral("uids"), QJsonArray{double(uidOf(kStudentPhone))}}},
                                                     &teacher);
            return infos.value(QLatin1String("infos")).toArray().first().toObject().value(QLatin1String("nick_name")).toString();
        }
        }
        return QString();
    }

    // The change that writes the file again; its answer.
    QJsonObject change(Kept kept)
    {
        const SignedIn teacher = signIn(kTeacherPhone);
        switch (kept) {
        case Kept::RoomState:
            // More than the last page of the record file has room for.
            if (!drawIn(kTeacherPhone, kMaths, 2, 200))
                return QJsonObject{{QStringLiteral("code"), -2}, {QStringLiteral("msg"), QStringLiteral("no ink")}};
            return classOver(teacher, kMaths);
        case Kept::Praise:
            return m_service.post(QStringLiteral("/course/praise/give"),
                                  {{QStringLiteral("course_id"), kMaths}, {QStringLiteral("uid"), double(uidOf(kStudentPhone))}},
                                  &teacher);
        case Kept::Drive:
            return m_service.post(QStringLiteral("/netdisk/dir/create"), {{QStringLiteral("create_dir"), QStringLiteral("/more")}},
                                  &teacher);
        case Kept::Passwords:
            return resetPassword(QStringLiteral("other2024"));
        case Kept::HeldClasses:
        case Kept::ClosedRooms:
        case Kept::Records:
            // The other live class, recorded or not, ends early.
            if (kept == Kept::Records && !drawIn(kRewardsTeacherPhone, kRewards, 3))
                return QJsonObject{{QStringLiteral("code"), -2}, {QStringLiteral("msg"), QStringLiteral("no ink")}};
            return classOver(signIn(kRewardsTeacherPhone), kRewards);
        case Kept::Sessions: {
            const QJsonObject answer = m_service.post(
                QStringLiteral("/user/auth/login"),
                {{QStringLiteral("phone"), kStudentPhone}, {QStringLiteral("pwd"), digestOf(passwordOf(kStudentPhone))},
                 {QStringLiteral("ver"), QStringLiteral("1.5.0.11")}, {QStringLiteral("ctype"), QStringLiteral("10")}});
            return answer;
        }
        case Kept::NickNames:
            return rename(QStringLiteral("小明"));
        }
        return QJsonObject();
    }

private slots:
    void keptFiles_data()
    {
        QTest::addColumn<Kept>("kept");
        QTest::addColumn<Fault>("fault");
        const QList<QPair<const char*, Kept>> files{
            {"room state", Kept::RoomState},     {"praise", Kept::Praise},       {"drive", Kept::Drive},
            {"passwords", Kept::Passwords},      {"held classes", Kept::HeldClasses},
            {"closed classes", Kept::ClosedRooms}, {"sessions", Kept::Sessions}, {"records", Kept::Records},
            {"nick names", Kept::NickNames},
        };
        const QList<QPair<const char*, Fault>> faults{
            {"disk full at the write", Fault::DiskFull},
            {"damaged before the start", Fault::Damaged},
            {"unreadable", Fault::Unreadable},
        };
        for (const auto& file : files) {
            for (const auto& fault : faults)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(file.first), QLatin1String(fault.first))))
                    << file.second << fault.second;
        }
    }

    void keptFiles()
    {
        QFETCH(Kept, kept);
        QFETCH(Fault, fault);
        if (fault == Fault::DiskFull)
            VX_SKIP_WITHOUT_MOUNTS();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        m_data = folder.path();
        QVERIFY(start(kept));
        seed(kept);
        const QString file = path(kept);
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        QString before;
        if (kept == Kept::RoomState) {
            // Told by the room itself, whose record a service that dies leaves unfinished.
            before = state(kept);
            endService(true);
        } else {
            // As a restart takes it in.
            m_service.stop();
            QVERIFY(start(kept));
            before = state(kept);
            m_service.stop();
        }
        const QByteArray bytes = readAll(file);
        QVERIFY(!bytes.isEmpty());

        if (fault == Fault::DiskFull) {
            const QString full = fullFolderOf(kept);
            QVERIFY(VX::Test::mountSmallVolume(full, "1m", VX::Test::VolumeStart::KeptAndFull));
            const auto unmount = qScopeGuard([&] { VX::Test::unmountSmallVolume(full); });
            QVERIFY2(start(kept), m_service.log().right(3000).constData());
            QCOMPARE(state(kept), before);
            const QJsonObject answer = change(kept);
            const QString msg = answer.value(QLatin1String("msg")).toString();
            QVERIFY2(code(answer) > 0 && msg.contains(kDiskFull), json(answer).constData());
            if (kept == Kept::RoomState) {
                // The class's earlier part is kept aside whole, the failed rest after it.
                const QString aside = asideOf(file, QStringLiteral("unfinished"));
                QVERIFY2(!aside.isEmpty(), m_service.log().right(3000).constData());
                QVERIFY(readAll(aside).startsWith(bytes));
                ReplayContent content;
                size_t wholeEnd = 0;
                std::string why;
                QVERIFY(recoverReplayFile(QFile::encodeName(aside).toStdString(), &content, &wholeEnd, &why));
                QVERIFY(std::any_of(content.records.begin(), content.records.end(),
                                    [](const ReplayRecord& r) { return r.event.bytes == inkRecord(1); }));
                // The course says why it has no replay.
                QVERIFY(courseInfo(signIn(kTeacherPhone), kMaths).value(QLatin1String("record_fail_msg")).toString().contains(kDiskFull));
                m_service.stop();
                return;
            }
            QCOMPARE(readAll(file), bytes);
            QVERIFY(asideOf(file, QStringLiteral("unreadable")).isEmpty());
            if (kept == Kept::Records)
                QVERIFY(!QFile::exists(QDir(fullFolderOf(kept)).filePath(kRewards + QStringLiteral(".rec"))));
            m_service.stop();
            QVERIFY(start(kept));
            QCOMPARE(state(kept), before);
            QCOMPARE(readAll(file), bytes);
            m_service.stop();
            return;
        }

        // Damaged or unreadable before the next start.
        // A record with a broken head; any other file cut short with something else after it.
        const QByteArray damaged = fault != Fault::Damaged   ? QByteArray()
                                   : kept == Kept::RoomState ? QByteArray("XXXX") + bytes.mid(4)
                                                             : bytes.left(bytes.size() / 2) + "\x01not what was kept";
        if (fault == Fault::Damaged) {
            QVERIFY(writeAll(file, damaged));
        } else {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
        }
        if (kept == Kept::Passwords) {
            // No account may fall back to its demo password: the service does not start.
            QVERIFY(!start(kept));
            QTRY_VERIFY(m_service.exitCode() > 0);
            QVERIFY2(m_service.log().contains(QFile::encodeName(file)), m_service.log().constData());
            QVERIFY(fault == Fault::Damaged ? readAll(file) == damaged : QFileInfo(file).isDir());
            QVERIFY(asideOf(file, QStringLiteral("unreadable")).isEmpty());
            return;
        }
        QVERIFY2(start(kept), m_service.log().right(3000).constData());
        const QString after = state(kept);
        if (kept != Kept::ClosedRooms)
            QVERIFY2(after != before, qPrintable(after));
        // Kept aside, never written over, and the log says where.
        const QString aside = asideOf(file, QStringLiteral("unreadable"));
        QVERIFY2(!aside.isEmpty(), m_service.log().right(3000).constData());
        QVERIFY(fault == Fault::Damaged ? readAll(aside) == damaged : QFileInfo(aside).isDir());
        QVERIFY2(m_service.waitForLog("kept aside as " + QFile::encodeName(aside)), m_service.log().right(3000).constData());
        // The next change is written as ever, beside it.
        const QJsonObject answer = change(kept);
        QVERIFY2(code(answer) == 0, json(answer).constData());
        if (kept != Kept::RoomState && kept != Kept::Records)
            QVERIFY(QFileInfo(file).isFile());
        QVERIFY(fault == Fault::Damaged ? readAll(aside) == damaged : QFileInfo(aside).isDir());
        m_service.stop();
    }

    // A record that cannot be written (its folder full) is reported to whoever ends the class,
    // and the class shows no replay but why, before and after a restart.
    void lostRecordReported()
    {
        VX_SKIP_WITHOUT_MOUNTS();
        QTemporaryDir folder;
        m_data = folder.path();
        const QString records = QDir(m_data).filePath(QStringLiteral("uploads/records"));
        QVERIFY(QDir().mkpath(records));
        QVERIFY(VX::Test::mountSmallVolume(records, "64k", VX::Test::VolumeStart::KeptAndFull));
        const auto unmount = qScopeGuard([&] { VX::Test::unmountSmallVolume(records); });
        QVERIFY(start(Kept::Records));
        QVERIFY(drawIn(kTeacherPhone, kMaths, 1));
        SignedIn teacher = signIn(kTeacherPhone);
        const QJsonObject over = classOver(teacher, kMaths);
        QCOMPARE(code(over), 41);
        QVERIFY2(over.value(QLatin1String("msg")).toString().contains(QStringLiteral("No space left on device")), json(over).constData());
        QVERIFY(over.value(QLatin1String("record_md5")).toString().isEmpty());
        QJsonObject info = courseInfo(teacher, kMaths);
        QCOMPARE(info.value(QLatin1String("flag")).toInt(), 1);
        QCOMPARE(info.value(QLatin1String("isrecord")).toInt(-1), 0);
        QVERIFY(info.value(QLatin1String("recordurl")).toString().isEmpty());
        QVERIFY2(info.value(QLatin1String("record_fail_msg")).toString().startsWith(QStringLiteral("本节课的回放未能保存：磁盘空间不足")),
                 json(info).constData());
        m_service.stop();
        QVERIFY(start(Kept::Records));
        teacher = signIn(kTeacherPhone);
        info = courseInfo(teacher, kMaths);
        QCOMPARE(info.value(QLatin1String("flag")).toInt(), 1);
        QVERIFY(info.value(QLatin1String("recordurl")).toString().isEmpty());
        m_service.stop();
    }

    // The upload of a body the full disk cannot hold is not answered "ok", and its slot holds
    // nothing.
    void uploadOnFullDisk()
    {
        VX_SKIP_WITHOUT_MOUNTS();
        QTemporaryDir folder;
        m_data = folder.path();
        QVERIFY(QDir().mkpath(QDir(m_data).filePath(QStringLiteral("uploads"))));
        const QString uploads = QDir(m_data).filePath(QStringLiteral("uploads"));
        QVERIFY(VX::Test::mountSmallVolume(uploads, "64k", VX::Test::VolumeStart::KeptAndFull));
        const auto unmount = qScopeGuard([&] { VX::Test::unmountSmallVolume(uploads); });
        QVERIFY(start(Kept::Praise));
        const SignedIn teacher = signIn(kTeacherPhone);
        const QByteArray body(1000, 'u');
        const QJsonObject slot = m_service.postBytes(
            QStringLiteral("/filesys/ask_auth"),
            json({{QStringLiteral("uid"), double(teacher.uid)},
                  {QStringLiteral("file_key"), QStringLiteral("a.pdf")},
                  {QStringLiteral("size"), double(body.size())}}),
            {{"vx-uid", QByteArray::number(teacher.uid)}, {"vx-token", teacher.token.toLatin1()}});
        const QByteArray token = slot.value(QLatin1String("token")).toString().toLatin1();
        QVERIFY2(!token.isEmpty(), json(slot).constData());
        const QJsonObject stored = m_service.postBytes(QStringLiteral("/upload"), body, {{"X-Upload-Token", token}});
        QVERIFY2(code(stored) == 25 && stored.value(QLatin1String("msg")).toString().contains(kDiskFull),
                 json(stored).constData());
        QCOMPARE(code(m_service.postBytes(QStringLiteral("/filesys/fetch_meta"), QByteArray(),
                                          {{"X-Upload-Token", token}})),
                 26);
        // Nothing of it stays on the volume.
        QDirIterator files(uploads, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList left;
        while (files.hasNext())
            left << files.next();
        QCOMPARE(left, QStringList{QDir(uploads).filePath(QStringLiteral("filler"))});
        m_service.stop();
    }

    // The data folder is its owner's only, and so is every file the service keeps in it.
    void keptForTheOwnerOnly()
    {
        QTemporaryDir parent;
        m_data = QDir(parent.path()).filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(m_data));
        // Made as a usual mask makes folders: the service makes it the owner's.
        QCOMPARE(::chmod(QFile::encodeName(m_data).constData(), 0755), 0);
        QVERIFY(start(Kept::Sessions));
        for (Kept kept : {Kept::Praise, Kept::Drive, Kept::Passwords, Kept::NickNames, Kept::Sessions, Kept::Records})
            seed(kept);
        m_service.stop();
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(m_data).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0700);
        int files = 0;
        QDirIterator entries(m_data, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString entry = entries.next();
            QCOMPARE(::lstat(QFile::encodeName(entry).constData(), &info), 0);
            QVERIFY2((info.st_mode & 077) == 0, qPrintable(QStringLiteral("%1 %2").arg(entry).arg(info.st_mode & 0777, 0, 8)));
            files += S_ISREG(info.st_mode) ? 1 : 0;
        }
        // The passwords, praise, drive, names, sessions, ended classes, a record and its sum.
        QVERIFY2(files >= 8, qPrintable(QString::number(files)));
    }

    // A demo service's bounds: uploads and a new record beyond the data folder's limit are
    // refused with the reason; a user's drive takes so many entries and no more.
    void boundsOfADemoService()
    {
        QTemporaryDir folder;
        m_data = folder.path();
        // A megabyte of the bound is taken already.
        QVERIFY(writeAll(QDir(m_data).filePath(QStringLiteral("uploads/earlier.bin")), QByteArray(1100 * 1024, 'e')));
        QVERIFY(start(Kept::Praise, {QStringLiteral("--data-folder-limit-mb"), QStringLiteral("1")}));
        const SignedIn teacher = signIn(kTeacherPhone);
        const QJsonObject slot = m_service.post(QStringLiteral("/filesys/ask_auth"),
                                                {{QStringLiteral("uid"), double(teacher.uid)},
                                                 {QStringLiteral("file_key"), QStringLiteral("b.pdf")},
                                                 {QStringLiteral("size"), 1000}},
                                                &teacher);
        QVERIFY2(code(slot) == 25 && slot.value(QLatin1String("msg")).toString().contains(QStringLiteral("数据目录已达上限")),
                 json(slot).constData());
        // A class begun now is not recorded, and its teacher is told why at class over.
        QVERIFY(drawIn(kTeacherPhone, kMaths, 1));
        const QJsonObject over = classOver(teacher, kMaths);
        QVERIFY2(code(over) == 41 && over.value(QLatin1String("msg")).toString().contains(QStringLiteral("数据目录已达上限")),
                 json(over).constData());
        m_service.stop();

        // A drive one entry short of the most it may hold.
        QTemporaryDir other;
        m_data = other.path();
        QJsonArray entries;
        for (int i = 1; i < 2000; ++i)
            entries.append(QJsonObject{{QStringLiteral("path"), QStringLiteral("/f%1/").arg(i)}, {QStringLiteral("folder"), true}});
        QVERIFY(writeAll(path(Kept::Drive), json({{QStringLiteral("uid"), double(uidOf(kTeacherPhone))},
                                                  {QStringLiteral("entries"), entries}})));
        QVERIFY(start(Kept::Drive));
        const SignedIn again = signIn(kTeacherPhone);
        QCOMPARE(code(m_service.post(QStringLiteral("/netdisk/dir/create"), {{QStringLiteral("create_dir"), QStringLiteral("/last")}},
                                     &again)),
                 0);
        const QJsonObject refused = m_service.post(QStringLiteral("/netdisk/dir/create"),
                                                   {{QStringLiteral("create_dir"), QStringLiteral("/beyond")}}, &again);
        QCOMPARE(code(refused), 61);
        QVERIFY2(refused.value(QLatin1String("msg")).toString().contains(QStringLiteral("2000")), json(refused).constData());
        m_service.stop();
    }

    // The single drive file of an older service is split into one file a user, and a change to
    // one user's drive writes that user's file only.
    void oneDriveOneFile()
    {
        QTemporaryDir folder;
        m_data = folder.path();
        const quint32 teacher = uidOf(kTeacherPhone);
        const quint32 student = uidOf(kStudentPhone);
        const QJsonObject drives{
            {QString::number(teacher), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("/old-teacher/")},
                                                              {QStringLiteral("folder"), true}}}},
            {QString::number(student), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("/old-student/")},
                                                              {QStringLiteral("folder"), true}}}}};
        QVERIFY(writeAll(QDir(m_data).filePath(QStringLiteral("drive.json")), json({{QStringLiteral("drives"), drives}})));
        QVERIFY(start(Kept::Drive));
        QVERIFY(!QFile::exists(QDir(m_data).filePath(QStringLiteral("drive.json"))));
        const QString studentFile = QDir(m_data).filePath(QStringLiteral("drives/%1.json").arg(student));
        const QByteArray studentBytes = readAll(studentFile);
        QVERIFY(studentBytes.contains("/old-student/"));
        QVERIFY(state(Kept::Drive).contains(QStringLiteral("/old-teacher/")));
        const QDateTime modified = QFileInfo(studentFile).lastModified();
        QTest::qWait(20);
        QCOMPARE(code(change(Kept::Drive)), 0);
        QVERIFY(state(Kept::Drive).contains(QStringLiteral("/more/")));
        QCOMPARE(readAll(studentFile), studentBytes);
        QCOMPARE(QFileInfo(studentFile).lastModified(), modified);
        m_service.stop();
        QVERIFY(start(Kept::Drive));
        QVERIFY(state(Kept::Drive).contains(QStringLiteral("/old-teacher/")));
    }

    // A finished record is summed once, when it is published: a start takes its sum from the
    // file beside it and does not read it; without that file it is read (and a damaged one kept
    // aside).
    void recordsSummedOnce()
    {
        QTemporaryDir folder;
        m_data = folder.path();
        QVERIFY(start(Kept::Records));
        seed(Kept::Records);
        const QString published = state(Kept::Records);
        QVERIFY(published != QStringLiteral("replay none"));
        m_service.stop();
        const QString record = path(Kept::Records);
        QVERIFY(QFile::exists(record + QStringLiteral(".info")));
        // The same length of something else: read whole, no start would take it.
        const QByteArray bytes = readAll(record);
        QVERIFY(writeAll(record, QByteArray(bytes.size(), 'x')));
        QVERIFY(start(Kept::Records));
        QCOMPARE(state(Kept::Records), published);
        m_service.stop();
        QVERIFY(QFile::remove(record + QStringLiteral(".info")));
        QVERIFY(start(Kept::Records));
        QCOMPARE(state(Kept::Records), QStringLiteral("replay none"));
        QVERIFY(!asideOf(record, QStringLiteral("unreadable")).isEmpty());
        m_service.stop();
        // A whole record without its sum is summed again, once.
        QTemporaryDir again;
        m_data = again.path();
        QVERIFY(start(Kept::Records));
        seed(Kept::Records);
        const QString second = state(Kept::Records);
        m_service.stop();
        QVERIFY(QFile::remove(path(Kept::Records) + QStringLiteral(".info")));
        QVERIFY(start(Kept::Records));
        QCOMPARE(state(Kept::Records), second);
        QVERIFY(QFile::exists(path(Kept::Records) + QStringLiteral(".info")));
        m_service.stop();
    }
};

VX_MOUNT_TEST_MAIN(QCoreApplication, TstLocalServiceKeptFiles)
#include "tst_localservicekeptfiles.moc"
