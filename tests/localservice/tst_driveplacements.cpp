// The drive placements of the local service: a placement is of one file (owner, path, content)
// and ends with it; the bounds per class and per owner, so that one owner at his bound leaves
// the others theirs; the kept file within what a start reads back, an older file taken in; and
// the rooms' thread never waiting for the kept file's write: with that write stalled, another
// class's strokes keep arriving.

#include "localservice/driveplacements.h"
#include "localservice/rooms/roomhost.h"
#include "driverecords.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <condition_variable>
#include <mutex>

using namespace LocalService;
using namespace OrvixSdk;

namespace {

constexpr uint32_t kBoardObject = 0x64000000u;

// A picture on the main board, as a board stores it, whose address names a file of `owner`'s drive.
std::string pictureOf(quint32 owner, const QString& path, int objectId = 1)
{
    return VX::Test::boardPictureRecord(quint16(objectId), owner,
                                        VX::Test::driveFileUrl(QStringLiteral("127.0.0.1:1"), owner, path));
}

// Drives as the placements see them: (owner, path) to content; any file when `anyFile`.
struct Drives {
    std::mutex mutex;
    QHash<QString, QString> files;
    bool anyFile = false;

    void set(quint32 owner, const QString& path, const QString& md5)
    {
        std::lock_guard<std::mutex> lock(mutex);
        files.insert(QString::number(owner) + QLatin1Char(':') + path, md5);
    }
    DrivePlacements::ContentLookup lookup()
    {
        return [this](quint32 owner, const QString& path, QString* md5) {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = files.constFind(QString::number(owner) + QLatin1Char(':') + path);
            if (it == files.constEnd()) {
                md5->clear();
                return anyFile;
            }
            *md5 = *it;
            return true;
        };
    }
};

bool inRoom(quint32 wanted, quint32 roomId) { return roomId == wanted; }

// A long path of Chinese names, `n` making it its own.
QString longPath(int n)
{
    return QStringLiteral("/") + QString(240, QChar(0x8BFE)) + QStringLiteral("/") + QString(240, QChar(0x4EF6))
           + QStringLiteral("/") + QString(240, QChar(0x8D44)) + QStringLiteral("/%1 ").arg(n)
           + QString(200, QChar(0x6599)) + QStringLiteral(".png");
}

// A kept-file write that waits until the test lets it go.
struct StalledDisk {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    int writes = 0;
    QByteArray last;

    DrivePlacements::Writer writer()
    {
        return [this](const QString& file, const QByteArray& bytes) {
            std::unique_lock<std::mutex> lock(mutex);
            ++writes;
            released.wait(lock, [this] { return open; });
            last = bytes;
            QFile out(file);
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        };
    }
    int writeCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return writes;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        released.notify_all();
    }
};

RoomTicket ticketFor(uint32_t roomId, uint32_t uid, uint32_t identity)
{
    RoomTicket ticket;
    ticket.roomId = roomId;
    ticket.uid = uid;
    ticket.identity = identity;
    ticket.nickName = "member " + std::to_string(uid);
    ticket.validUntil = std::chrono::system_clock::now() + std::chrono::hours(1);
    return ticket;
}

} // namespace

class TstDrivePlacements : public QObject {
    Q_OBJECT

private slots:
    // A placement is of the file as it was: replaced (another content at the path) or gone, it
    // ends; the same content at the path is the same file.
    void placementIsOfOneFile()
    {
        Drives drives;
        drives.set(10001, QStringLiteral("/pic.png"), QStringLiteral("aaaa"));
        DrivePlacements placements;
        placements.setContentLookup(drives.lookup());
        QCOMPARE(placements.noteWrite(880001, 10001, kBoardObject | 1, pictureOf(10001, QStringLiteral("/pic.png"))),
                 DrivePlacements::Noted::Placed);
        const auto room = [](quint32 roomId) { return inRoom(880001, roomId); };
        QVERIFY(placements.isPlacedFor(10001, QStringLiteral("/pic.png"), room));
        QVERIFY(!placements.isPlacedFor(10001, QStringLiteral("/pic.png"), [](quint32 r) { return inRoom(880002, r); }));
        // Someone else's file, named by a record of the writer's, places nothing.
        drives.set(20001, QStringLiteral("/mine.png"), QStringLiteral("bbbb"));
        QCOMPARE(placements.noteWrite(880001, 10001, kBoardObject | 2, pictureOf(20001, QStringLiteral("/mine.png"))),
                 DrivePlacements::Noted::Nothing);
        QVERIFY(!placements.isPlacedFor(20001, QStringLiteral("/mine.png"), room));

        // Another file under the same name: not placed, even before the drive tells of it.
        drives.set(10001, QStringLiteral("/pic.png"), QStringLiteral("cccc"));
        QVERIFY(!placements.isPlacedFor(10001, QStringLiteral("/pic.png"), room));
        placements.fileEnded(10001, QStringLiteral("/pic.png"));
        QCOMPARE(placements.count(), 0);
        // The first content back again is not the placement back: it ended.
        drives.set(10001, QStringLiteral("/pic.png"), QStringLiteral("aaaa"));
        QVERIFY(!placements.isPlacedFor(10001, QStringLiteral("/pic.png"), room));
        QCOMPARE(placements.noteWrite(880001, 10001, kBoardObject | 1, pictureOf(10001, QStringLiteral("/pic.png"))),
                 DrivePlacements::Noted::Placed);
        QVERIFY(placements.isPlacedFor(10001, QStringLiteral("/pic.png"), room));
    }

    // One owner at his bound, and one class at its own: the other owners still place files, in
    // the other classes; a file that ends gives its room back.
    void boundsPerOwnerAndClass()
    {
        Drives drives;
        drives.anyFile = true;
        DrivePlacements placements;
        placements.setContentLookup(drives.lookup());
        const quint32 greedy = 10001;
        int placed = 0;
        quint32 room = 1;
        for (int n = 0; n < DrivePlacements::kMaxPerOwner * 2; ++n) {
            const auto noted = placements.noteWrite(room, greedy, kBoardObject | 1, pictureOf(greedy, QStringLiteral("/f%1.png").arg(n)));
            if (noted == DrivePlacements::Noted::RoomFull) {
                ++room;
                --n;
                continue;
            }
            if (noted != DrivePlacements::Noted::Placed)
                break;
            ++placed;
        }
        QCOMPARE(placed, DrivePlacements::kMaxPerOwner);
        QCOMPARE(placements.countOf(greedy), DrivePlacements::kMaxPerOwner);
        // Told once, then quiet.
        QCOMPARE(placements.noteWrite(room + 1, greedy, kBoardObject | 1, pictureOf(greedy, QStringLiteral("/x.png"))),
                 DrivePlacements::Noted::Nothing);
        QVERIFY(!placements.isPlacedFor(greedy, QStringLiteral("/x.png"), [](quint32) { return true; }));

        // Another owner places in a class of his own; not in a class that is full.
        QCOMPARE(placements.noteWrite(room + 1, 10004, kBoardObject | 1, pictureOf(10004, QStringLiteral("/a.png"))),
                 DrivePlacements::Noted::Placed);
        QVERIFY(placements.isPlacedFor(10004, QStringLiteral("/a.png"), [&](quint32 r) { return inRoom(room + 1, r); }));
        // (The full class was told of already.)
        QCOMPARE(placements.noteWrite(1, 10004, kBoardObject | 1, pictureOf(10004, QStringLiteral("/b.png"))),
                 DrivePlacements::Noted::Nothing);
        QVERIFY(!placements.isPlacedFor(10004, QStringLiteral("/b.png"), [](quint32) { return true; }));
        // A file of the full class that ends makes room in it.
        placements.fileEnded(greedy, QStringLiteral("/f0.png"));
        QCOMPARE(placements.noteWrite(1, 10004, kBoardObject | 1, pictureOf(10004, QStringLiteral("/b.png"))),
                 DrivePlacements::Noted::Placed);
        QCOMPARE(placements.count(), DrivePlacements::kMaxPerOwner + 1);
    }

    // However long the paths, the kept file stays within what a start reads; what it holds is
    // taken in again. An older file, without contents, is taken in as of the files now.
    void keptFileWithinTheReadBound()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("driveplacements.json"));
        Drives drives;
        drives.anyFile = true;
        int placed = 0;
        {
            DrivePlacements placements;
            placements.setContentLookup(drives.lookup());
            QString warning, error;
            QVERIFY(placements.keepIn(file, &warning, &error));
            bool full = false;
            for (int n = 0; n < 40000 && !full; ++n) {
                const quint32 owner = 10001 + quint32(n / (DrivePlacements::kMaxPerOwner - 10));
                const quint32 room = 1 + quint32(n / (DrivePlacements::kMaxPerRoom - 10));
                switch (placements.noteWrite(room, owner, kBoardObject | 1, pictureOf(owner, longPath(n)))) {
                case DrivePlacements::Noted::Placed: ++placed; break;
                case DrivePlacements::Noted::FileFull: full = true; break;
                default: QFAIL("refused short of the file's bound");
                }
            }
            QVERIFY(full);
            placements.stop();
            QVERIFY(placements.written());
        }
        QVERIFY2(QFileInfo(file).size() <= DrivePlacements::kMaxKeptFile,
                 qPrintable(QStringLiteral("%1 bytes").arg(QFileInfo(file).size())));
        QVERIFY(QFileInfo(file).size() > DrivePlacements::kMaxKeptFile / 2);
        qInfo("%d placements of long paths fill %lld bytes of the kept file", placed, QFileInfo(file).size());
        DrivePlacements again;
        again.setContentLookup(drives.lookup());
        QString warning, error;
        QVERIFY(again.keepIn(file, &warning, &error));
        QVERIFY2(warning.isEmpty(), qPrintable(warning));
        QCOMPARE(again.count(), placed);
        again.stop();

        // As an older service kept it: the path, with the content the drive holds now.
        QFile older(file);
        QVERIFY(older.open(QIODevice::WriteOnly | QIODevice::Truncate));
        older.write(R"({"rooms":{"880001":["10001:/pic.png","10001:/gone.png"]}})");
        older.close();
        Drives now;
        now.set(10001, QStringLiteral("/pic.png"), QStringLiteral("aaaa"));
        DrivePlacements taken;
        taken.setContentLookup(now.lookup());
        QVERIFY(taken.keepIn(file, &warning, &error));
        QCOMPARE(taken.count(), 1);
        QVERIFY(taken.isPlacedFor(10001, QStringLiteral("/pic.png"), [](quint32 r) { return inRoom(880001, r); }));
    }

    // The kept file's write stalls (a slow disk) while a teacher places files: the other class's
    // strokes keep arriving within a second, and the placements are written once the disk
    // answers, before the writer ends.
    void slowDiskHoldsNoRoom()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("driveplacements.json"));
        Drives drives;
        drives.anyFile = true;
        StalledDisk disk;
        DrivePlacements placements;
        placements.setContentLookup(drives.lookup());
        placements.setWriter(disk.writer());
        QString warning, error;
        QVERIFY(placements.keepIn(file, &warning, &error));

        RoomHost host;
        // A failed check lets the disk answer before the host ends: none of its threads is left
        // in the stalled write.
        const auto releaseDisk = qScopeGuard([&] { disk.release(); });
        host.setKvHook([&placements](uint32_t roomId, uint32_t writer, uint32_t key, const std::string& value) {
            placements.noteWrite(roomId, writer, key, value);
        });
        std::string hostError;
        QVERIFY2(host.start("127.0.0.1", 0, &hostError), hostError.c_str());
        constexpr uint32_t kPlacing = 880001;
        constexpr uint32_t kDrawing = 880004;
        VX::Test::RoomClient placingTeacher;
        VX::Test::RoomClient drawingTeacher;
        VX::Test::RoomClient drawingStudent;
        const auto enter = [&host](VX::Test::RoomClient& member, uint32_t room, uint32_t uid, uint32_t identity) {
            const std::string connection = host.issueTicket(ticketFor(room, uid, identity));
            return member.enter(uid, room, QString::fromStdString(connection)) == RESULT_OK
                   && member.waitConnected() == RESULT_OK;
        };
        QVERIFY(enter(placingTeacher, kPlacing, 10001, IDENTITY_TEACHER));
        QVERIFY(enter(drawingTeacher, kDrawing, 10004, IDENTITY_TEACHER));
        QVERIFY(enter(drawingStudent, kDrawing, 20002, IDENTITY_STUDENT));

        // The first placement's write stalls on the disk.
        QCOMPARE(placingTeacher.transport().kvSet(kBoardObject | 1, pictureOf(10001, QStringLiteral("/a.png"))), int(RESULT_OK));
        QTRY_COMPARE_WITH_TIMEOUT(disk.writeCount(), 1, VX::Test::scaledTimeout(10000));

        QElapsedTimer held;
        held.start();
        for (int n = 0; held.elapsed() < 5000; ++n) {
            // The teacher goes on placing files while the disk is stalled.
            const int object = 2 + n % 50;
            QCOMPARE(placingTeacher.transport().kvSet(kBoardObject | uint32_t(object),
                                                     pictureOf(10001, QStringLiteral("/p%1.png").arg(n), object)),
                     int(RESULT_OK));
            const std::string stroke = "stroke " + std::to_string(n);
            QCOMPARE(drawingTeacher.transport().sendGraph(true, stroke), int(RESULT_OK));
            QVERIFY2(drawingStudent.waitForEvent(
                         [&stroke](const RoomEvent& e) { return e.kind == RoomEventKind::GraphData && e.bytes == stroke; },
                         1, 1000),
                     qPrintable(QStringLiteral("stroke %1 after %2 ms").arg(n).arg(held.elapsed())));
            QTest::qWait(200);
        }
        // The placements were noted meanwhile (the fetches would find them); one write waits.
        QVERIFY(placements.isPlacedFor(10001, QStringLiteral("/a.png"), [](quint32 r) { return inRoom(kPlacing, r); }));
        QTRY_VERIFY_WITH_TIMEOUT(placements.count() > 5, VX::Test::scaledTimeout(5000));
        QCOMPARE(disk.writeCount(), 1);

        // The disk answers: what was noted meanwhile goes in one more write, and the stop waits
        // for it.
        disk.release();
        host.stop();
        const int noted = placements.count();
        placements.stop();
        QVERIFY(placements.written());
        QVERIFY(disk.writeCount() <= 3);
        const QJsonObject kept = QJsonDocument::fromJson(disk.last).object();
        QCOMPARE(kept.value(QLatin1String("contents")).toObject().size(), noted);
    }
};

VX_TEST_CORE_MAIN(TstDrivePlacements)
#include "tst_driveplacements.moc"
