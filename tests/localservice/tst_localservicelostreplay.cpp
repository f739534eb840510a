// A class whose replay was lost on a full disk (the service's record folder a small volume with
// no room left) is over without a replay after a restart on the still-full disk: its course
// shows no replay and why, never a replay being made, whether the reason could be marked on the
// full disk or not even that.

#include "localservicefixture.h"
#include "smallvolume.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/roomevent.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace OrvixSdk;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;
using VX::Test::passwordOf;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
// The id is also the stem of the record's file name, so the "demo-live-maths.rec" literals below
// must change along with it.
const QString kMaths = QStringLiteral("demo-live-maths");

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Every course record of an answer with the id, wherever it sits.
void courseRecordsIn(const QJsonValue& value, const QString& courseId, QList<QJsonObject>* out)
{
    // Descends through arrays and objects alike and appends matches to `out` without clearing it,
    // so a caller can gather several answers in one list.
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            courseRecordsIn(v, courseId, out);
    } else if (value.isObject()) {
        const QJsonObject o = value.toObject();
        // Both keys are required: an object that merely names the course, without `isrecord`, is
        // not counted as a record. A match is still searched for further records inside it.
        if (o.value(QLatin1String("course_id")).toString() == courseId && o.contains(QLatin1String("isrecord")))
            out->append(o);
        for (const QJsonValue& v : o)
            courseRecordsIn(v, courseId, out);
    }
}

} // namespace

// Runs the service twice over one data folder: the first run holds the class and fails to save its
// replay, the second has only what the first left on disk to report from.
class TstLocalServiceLostReplay : public QObject {
    Q_OBJECT

private slots:
    void lostReplaySaysWhyAfterRestart_data()
    {
        QTest::addColumn<bool>("markGone");
        QTest::addColumn<QString>("shown");
        // The expected text holds the cause only when the first run's leftover files stay; in the
        // other row they are deleted, so the bare sentence must appear, without a cause.
        QTest::newRow("reason marked") << false
                                       << QStringLiteral("本节课的回放未能保存：磁盘空间不足（No space left on device）");
        QTest::newRow("nothing kept") << true << QStringLiteral("本节课的回放未能保存");
    }

    void lostReplaySaysWhyAfterRestart()
    {
        VX_SKIP_WITHOUT_MOUNTS();
        QFETCH(bool, markGone);
        QFETCH(QString, shown);
        QTemporaryDir data;
        const QString records = data.filePath(QStringLiteral("uploads/records"));
        QVERIFY(QDir().mkpath(records));
        // Mounted before the service starts, so that its first write into the folder already meets
        // the full volume.
        QVERIFY(VX::Test::mountSmallVolume(records, "64k", VX::Test::VolumeStart::KeptAndFull));
        // A failing check returns early, so the unmount hangs on scope. Its place matters: locals
        // go in reverse order, so the service is destroyed first, then the volume is unmounted,
        // and only then does `data` remove its folder.
        const auto unmount = qScopeGuard([&] { VX::Test::unmountSmallVolume(records); });
        LocalServiceProcess service;
        QVERIFY(service.start({QStringLiteral("--data-folder"), data.path()}));
        SignedIn teacher = service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        QVERIFY(teacher.uid);
        {
            // The class is held, and its record cannot be written.
            const quint32 room = quint32(service
                                             .post(QStringLiteral("/course/record_info"),
                                                   {{QStringLiteral("course_id"), kMaths}}, &teacher)
                                             .value(QLatin1String("info")).toObject()
                                             .value(QLatin1String("course_info")).toObject()
                                             .value(QLatin1String("room_id")).toDouble());
            // A field missing at any level of the answer reads as 0, so this one check covers the
            // whole chain.
            QVERIFY(room != 0);
            RoomClient member;
            QCOMPARE(member.enter(teacher.uid, room, service.roomConnection(teacher, room)), int(RESULT_OK));
            QCOMPARE(member.waitConnected(), int(RESULT_OK));
            QCOMPARE(member.transport().sendGraph(true, "a stroke nobody keeps"), int(RESULT_OK));
            const QJsonObject over = service.post(QStringLiteral("/localservice/class_over"),
                                                  {{QStringLiteral("course_id"), kMaths}}, &teacher);
            // A missing code reads as -1, so it cannot pass for an answer.
            QCOMPARE(over.value(QLatin1String("code")).toInt(-1), 41);
            QVERIFY2(over.value(QLatin1String("msg")).toString().contains(QStringLiteral("磁盘空间不足")),
                     json(over).constData());
        }
        service.stop();
        // Only the exact name is forbidden; files with a further suffix may exist and are what the
        // next step deals with.
        QVERIFY(!QDir(records).entryList({QStringLiteral("demo-live-maths.rec*")}, QDir::Files).contains(
            QStringLiteral("demo-live-maths.rec")));
        if (markGone) {
            // The dot after "rec" limits the match to the suffixed files, which are all removed
            // while the service is stopped.
            for (const QString& name : QDir(records).entryList({QStringLiteral("demo-live-maths.rec.*")}, QDir::Files))
                QVERIFY(QFile::remove(QDir(records).filePath(name)));
        }

        // The disk is still full.
        QVERIFY(service.start({QStringLiteral("--data-folder"), data.path()}));
        teacher = service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        QList<QJsonObject> seen;
        courseRecordsIn(service.post(QStringLiteral("/course/record_info"), {{QStringLiteral("course_id"), kMaths}},
                                     &teacher),
                        kMaths, &seen);
        courseRecordsIn(service.post(QStringLiteral("/course/search_meta"),
                                     {{QStringLiteral("course_name"), QStringLiteral("Maths")}}, &teacher),
                        kMaths, &seen);
        // One record is expected from each of the two requests. Without this check an empty list
        // would skip the loop and pass.
        QCOMPARE(seen.size(), 2);
        for (const QJsonObject& info : qAsConst(seen)) {
            QCOMPARE(info.value(QLatin1String("flag")).toInt(), 1);
            // The default of -1 keeps a value that is not a number from reading as the expected 0.
            QVERIFY2(info.value(QLatin1String("isrecord")).toInt(-1) == 0, json(info).constData());
            QVERIFY(info.value(QLatin1String("recordurl")).toString().isEmpty());
            // Compared whole, so a cause shown after its files were deleted fails as much as a
            // missing one.
            QCOMPARE(info.value(QLatin1String("record_fail_msg")).toString(), shown);
        }
        service.stop();
    }
};

VX_MOUNT_TEST_MAIN(QCoreApplication, TstLocalServiceLostReplay)
#include "tst_localservicelostreplay.moc"
