// The ".bs" board data file: its header, saving and loading through a board, and files
// that are refused whole, leaving the board and the room as they were.

#include "boardsynctestsupport.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/handler/boarddatafile.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using BoardSyncTest::BoardClass;
using BoardSyncTest::hex;
using BoardSyncTest::kLocal;
using BoardSyncTest::kPeer;
using VX::BoardDataFile;
using VX::Test::LogCapture;

namespace {

VX::BoardGlobalData* global() { return VX::BoardGlobalData::getInstance(); }

// These 24 bytes open every saved file and are compared whole, so a change of the header's layout
// shows here first. The size sums below count on the length, and one refused file alters byte 3.
const QByteArray kHeader = hex("00 00 00 01 00 00 00 10 c4 ca 42 38 a0 b9 23 82 0d cc 50 9a 6f 75 84 9b");

// A file that cannot be opened and an empty one both give an empty array, which the callers notice
// because they compare with content that is not empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    // Truncating matters because the rows of a test reuse one file name: a shorter file would
    // otherwise keep the tail of the one before. A short write counts as a failure.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The file's strokes with their board and unit ids taken out; each stroke's records must
// share one unit id, and all one board id.
QList<QList<QByteArray>> strokesOf(const QByteArray& file, bool* consistent)
{
    BoardDataFile::Content content;
    *consistent = BoardDataFile::parse(file, &content) == BoardDataFile::Error::None;
    QList<QList<QByteArray>> strokes;
    // Taken from the first stroke and then required of all the others. The list of results is
    // still empty only at the first stroke, so the id is not replaced later.
    qint16 boardId = 0;
    for (const BoardDataFile::Item& item : qAsConst(content.items)) {
        // Objects are left out, so only the order of the strokes among themselves is compared.
        if (item.object)
            continue;
        const QList<VX::GraphRawWritingWriteEventV2>& stroke = item.stroke;
        if (strokes.isEmpty() && !stroke.isEmpty())
            boardId = stroke.first().boardId;
        QList<QByteArray> records;
        // The record is copied on purpose: its ids are checked against the stroke and then set to
        // 0 before it is encoded again. Loading gives strokes new ids, so two files with the same
        // drawing become equal only in this form.
        for (VX::GraphRawWritingWriteEventV2 record : stroke) {
            *consistent = *consistent && record.unitId == stroke.first().unitId && record.boardId == boardId;
            record.unitId = 0;
            record.boardId = 0;
            records << record.encode();
        }
        strokes << records;
    }
    return strokes;
}

// One stroke item of `count` records, the records as given.
QByteArray strokeItem(qint32 count, const QByteArray& records)
{
    QByteArray item;
    QDataStream stream(&item, QIODevice::WriteOnly);
    // Kind 0 marks a stroke, followed by the number of records. The count is given apart from the
    // records, so a test can write one that does not match the bytes behind it.
    stream << qint32(0) << count;
    return item + records;
}

// A segment record in the file's byte order.
QByteArray fileRecord(quint8 type = 11, quint8 version = 2)
{
    // Two bytes of type and version and 28 more make 30 bytes, the record size that the file size
    // sums use. The defaults give a record that is accepted, while other values give one that must
    // be refused.
    return QByteArray(1, char(type)) + QByteArray(1, char(version))
        + hex("00 03 04 00 00 02 00 00 00 07 00 00 03 E8 00 00 01 F4 00 00 04 4C 00 00 02 58 02 00");
}

// A text item as the object commands write it.
QByteArray textItem(bool whole, const QString& value = QStringLiteral("text"))
{
    QByteArray item;
    QDataStream stream(&item, QIODevice::WriteOnly);
    // The version is fixed to the file format's own, so the bytes do not depend on the default of
    // the Qt in use.
    stream.setVersion(BoardDataFile::StreamVersion);
    // The leading 1 is the kind that marks an object. A QString is streamed as its length in
    // bytes, 4 bytes long, and then two bytes for each of these characters.
    stream << qint32(1) << quint32(0) << qint32(1) << qint32(5) << qint32(1) << qint32(3) << qint32(0) << qint8(1)
           << qint32(7) << qint16(0) << qint16(9) << quint32(kLocal) << qint32(100) << qint32(200) << qint16(0)
           << qint16(0) << qint8(2) << value << qint8(50);
    // The cut takes the last byte and the 8 bytes of the default text "text". The length field
    // stays and still promises 8 bytes, so the reader runs out in the middle of the item. With
    // another text the cut would fall elsewhere.
    return whole ? item : item.left(item.size() - 9);
}

} // namespace

class TestBoardDataFile : public QObject {
    Q_OBJECT
private:
    // Shared by all tests of the class and removed with its files when the test object goes. Tests
    // use different file names, so none reads what another has left.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        // Several tests compare the reported failure with a text of the locale, so it has to be
        // loaded before the first of them.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(m_dir.isValid());
        QVERIFY(BoardSyncTest::startSyncTest());
    }
    void cleanupTestCase() { BoardSyncTest::stopSyncTest(); }
    // Runs before every test and every data row. The tests compare exact numbers of log lines,
    // which lines from an earlier row would spoil.
    void init() { LogCapture::clear(); }

    void emptyBoardIsTheHeader()
    {
        BoardClass board;
        QVERIFY(board.start());
        QString failure;
        QVERIFY(board.view().doSaveDataToFile(path(QStringLiteral("empty.bs")), &failure));
        QVERIFY(failure.isEmpty());
        // Saving an empty board succeeds and writes no items. Such a file is not accepted for
        // loading, as the header-only row of the refused files shows.
        QCOMPARE(readAll(path(QStringLiteral("empty.bs"))), kHeader);
    }

    void saveLoadSave()
    {
        BoardClass board;
        QVERIFY(board.start());
        const QList<QList<QPointF>> strokes{
            {{10, 10}, {20, 30}, {35, 40}},
            {{500, 500}, {520, 480}},
            {{900, 1200}, {950, 1300}, {990, 1350}, {1000, 1400}},
            {{40, 700}, {80, 720}},
        };
        // A stroke of n points is kept as n - 1 segment records, so these four have 2, 1, 3 and 1.
        QList<qint32> units;
        for (int i = 0; i < 3; ++i) {
            units << global()->nextUnitId();
            board.draw(units.last(), strokes.at(i));
        }
        // The second is erased, the fourth undone: neither is saved.
        emit board.writing().erased(VX::strokeUniqueId(units.at(1), kLocal));
        // The fourth stroke is drawn only after the erase, so the one undo below takes back this
        // drawing and not the erase.
        units << global()->nextUnitId();
        board.draw(units.last(), strokes.at(3));
        emit board.view().boardScene()->sigUndoRequested(true);
        QVERIFY(board.view().doSaveDataToFile(path(QStringLiteral("first.bs"))));
        const QByteArray first = readAll(path(QStringLiteral("first.bs")));
        QVERIFY(first.startsWith(kHeader));
        // The header's 24 bytes, then for each of the two strokes left an 8-byte item head and 30
        // bytes per record: 24 + 68 + 98 = 190.
        QCOMPARE(first.size(), 24 + (8 + 2 * 30) + (8 + 3 * 30));

        // Into an empty board of another id: drawn and sent as the local member's new strokes.
        board.clearPeer();
        // The new board has id 4, unlike the one the file was saved from, so the checks can tell
        // whether the loaded records were rewritten for the board they are loaded into.
        board.replaceView(4);
        QString failure;
        QVERIFY(board.view().doLoadDataFromFile(path(QStringLiteral("first.bs")), &failure));
        QVERIFY(failure.isEmpty());
        // The two strokes have 2 + 3 segments. Each segment is drawn here and also sent to the
        // room, so both lists have five entries.
        QCOMPARE(board.writing().drawn.size(), 5);
        for (const BoardWritingData& segment : qAsConst(board.writing().drawn))
            QCOMPARE(segment.userId, kLocal);
        const QList<QByteArray> sent = board.ink();
        QCOMPARE(sent.size(), 5);
        for (const QByteArray& record : sent) {
            const auto decoded = VX::GraphRawWritingWriteEventV2::decode(record.constData(), record.size());
            QCOMPARE(decoded->boardId, qint16(4));
            // The ids must be newly handed out, beyond the last one used before. Reusing the
            // file's ids would let a loaded stroke clash with one already known in the room.
            QVERIFY(decoded->unitId > units.last());
        }
        // One command for each stroke, not for each segment, so a single undo takes back a whole
        // stroke.
        QCOMPARE(board.handler().undoStack()->count(), 2);

        QVERIFY(board.view().doSaveDataToFile(path(QStringLiteral("second.bs"))));
        const QByteArray second = readAll(path(QStringLiteral("second.bs")));
        QCOMPARE(second.size(), first.size());
        bool firstSound = false;
        bool secondSound = false;
        // The contents match once the ids are taken out, while the raw bytes compared below must
        // differ, because board and unit ids are new.
        QCOMPARE(strokesOf(second, &secondSound), strokesOf(first, &firstSound));
        QVERIFY(firstSound && secondSound);
        QVERIFY(second != first);

        // Loaded strokes are the member's own: they undo like drawn ones.
        board.clearPeer();
        emit board.view().boardScene()->sigUndoRequested(true);
        // One undo takes back the last loaded stroke and tells the room with a single erase,
        // although that stroke had three segments.
        QCOMPARE(board.ink().size(), 1);
        QCOMPARE(board.ink().first().at(0), char(VX::GraphEventErase));
    }

    void loadingClearsWhatTheHistoryHolds()
    {
        BoardClass board;
        QVERIFY(board.start());
        QByteArray file = kHeader + strokeItem(1, fileRecord());
        QVERIFY(writeAll(path(QStringLiteral("one.bs")), file));
        const qint32 own = global()->nextUnitId();
        // Two points make one segment. This stroke goes through the undo history, so loading knows
        // of it and can remove it.
        board.draw(own, {{1, 1}, {2, 2}});
        // Another member's stroke has no command: it stays.
        VX::GraphWritingWriteEvent theirs;
        theirs.boardId = BoardSyncTest::kBoard;
        theirs.unitId = 3;
        theirs.creatorId = kPeer;
        board.view().handleGraphEvent(theirs.encode());
        board.clearPeer();
        QVERIFY(board.view().doLoadDataFromFile(path(QStringLiteral("one.bs"))));
        // Exactly one stroke is removed, the member's own. The other member's stroke came in as an
        // event from the room and has no entry in the history.
        QCOMPARE(board.writing().removed, QList<qint64>{VX::strokeUniqueId(own, kLocal)});
        const QList<QByteArray> sent = board.ink();
        QCOMPARE(sent.size(), 2);
        // The order matters to the room: the old stroke is erased before the new one is written.
        QCOMPARE(sent.at(0).left(1), QByteArray(1, char(VX::GraphEventErase)));
        QCOMPARE(sent.at(1).left(1), QByteArray(1, char(VX::GraphEventWrite)));
        // The history is started again with the loaded stroke alone, so an undo cannot bring back
        // what the load has cleared.
        QCOMPARE(board.handler().undoStack()->count(), 1);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        const QByteArray record = fileRecord();
        // Byte 3 is changed while the rest of the header stays, so the stored digest no longer
        // fits what it was made from.
        QByteArray version2 = kHeader;
        version2[3] = 2;
        QTest::newRow("wrong digest") << version2 + strokeItem(1, record) << QStringLiteral("md5 is invalid");
        // Two records need 60 bytes and only 50 follow. The count is held against the bytes left,
        // so the first, complete record is not used either.
        QTest::newRow("truncated stroke") << kHeader + strokeItem(2, record + record.left(20))
                                          << QStringLiteral("record count beyond the file");
        QTest::newRow("truncated record at the end") << kHeader + strokeItem(1, record.left(29))
                                                     << QStringLiteral("record count beyond the file");
        // A million records would need 30 million bytes where 30 are left. The refusal names the
        // count, not a record.
        QTest::newRow("count beyond the file") << kHeader + strokeItem(1000000, record)
                                               << QStringLiteral("record count beyond the file");
        QTest::newRow("negative count") << kHeader + strokeItem(-1, record) << QStringLiteral("record count beyond the file");
        // The first item is sound and the next has only 2 of the 4 bytes of its kind. A sound
        // beginning must not be applied when a later item fails.
        QTest::newRow("kind cut short") << kHeader + strokeItem(1, record) + hex("00 00") << QStringLiteral("truncated item");
        QTest::newRow("count cut short") << kHeader + hex("00 00 00 00 00 00") << QStringLiteral("truncated item");
        QTest::newRow("erase inside a stroke") << kHeader + strokeItem(1, fileRecord(12, 1))
                                               << QStringLiteral("not a segment record");
        QTest::newRow("segment of version 0") << kHeader + strokeItem(1, fileRecord(11, 0))
                                              << QStringLiteral("not a segment record");
        // A kind other than stroke or object cannot be skipped, since nothing tells its length, so
        // the whole file is refused.
        QTest::newRow("unknown kind after a stroke") << kHeader + strokeItem(1, record) + hex("00 00 00 07")
                                                     << QStringLiteral("type is no support");
        QTest::newRow("truncated object") << kHeader + textItem(false) << QStringLiteral("truncated item");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("no header");
        QTest::newRow("cut in the header") << kHeader.left(20) << QStringLiteral("no header");
        QTest::newRow("header only") << kHeader << QStringLiteral("no items");
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        BoardClass board;
        QVERIFY(board.start());
        // The board gets a stroke of its own first, so there is something that a wrongly applied
        // file would destroy. The records of drawing it are then cleared, and whatever shows up
        // afterwards comes from the load.
        board.draw(global()->nextUnitId(), {{1, 1}, {2, 2}, {3, 3}});
        board.clearPeer();
        board.writing().drawn.clear();
        QVERIFY(writeAll(path(QStringLiteral("bad.bs")), file));

        QString failure;
        QVERIFY(!board.view().doLoadDataFromFile(path(QStringLiteral("bad.bs")), &failure));
        QVERIFY(!failure.isEmpty());
        // The log must name the reason exactly once. The caller's failure text is only required
        // not to be empty.
        QCOMPARE(LogCapture::count(reason), 1);
        // Board, history and room as they were.
        QVERIFY(board.writing().removed.isEmpty());
        QVERIFY(board.writing().drawn.isEmpty());
        // The one command is the member's own stroke from before the load, still there to be
        // undone.
        QCOMPARE(board.handler().undoStack()->count(), 1);
        QVERIFY(board.ink().isEmpty());
        QVERIFY(board.kv().isEmpty());
    }

    // Each object of a file becomes a new object of this member under an id the room
    // granted; without an id for every one the file is refused whole.
    void objectsTakeGrantedIds_data()
    {
        QTest::addColumn<int>("granted"); // ids left in the granted range; -1: no range yet
        QTest::addColumn<bool>("loaded");
        QTest::newRow("more than enough") << 5 << true;
        QTest::newRow("exactly enough") << 2 << true;
        QTest::newRow("one short") << 1 << false;
        QTest::newRow("no range granted") << -1 << false;
    }
    void objectsTakeGrantedIds()
    {
        QFETCH(int, granted);
        QFETCH(bool, loaded);
        BoardClass board;
        QVERIFY(board.start());
        // The first id handed out is the one after the base, so (100, 105) leaves five: 101 to
        // 105. For -1 the range is not set at all, which counts as 0 ids left.
        if (granted >= 0)
            global()->setIdRange(100, 100 + granted);
        QCOMPARE(global()->remainingObjectIds(), qMax(granted, 0));
        // Strokes take unit ids from a counter of their own, so this one uses up none of the
        // granted object ids.
        board.draw(global()->nextUnitId(), {{1, 1}, {2, 2}, {3, 3}});
        board.clearPeer();
        board.writing().drawn.clear();
        const QString file = path(QStringLiteral("objects.bs"));
        // A stroke stands between two objects, so the file shows both that only objects need ids
        // and that the order of mixed items is kept.
        QVERIFY(writeAll(file, kHeader + textItem(true, QStringLiteral("first")) + strokeItem(1, fileRecord())
                                   + textItem(true, QStringLiteral("second"))));

        QString failure;
        QCOMPARE(board.view().doLoadDataFromFile(file, &failure), loaded);
        if (!loaded) {
            QCOMPARE(failure, VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_BOARD_FILE_NO_OBJECT_IDS")));
            QCOMPARE(LogCapture::count(QStringLiteral("no object ids for its objects")), 1);
            QVERIFY(board.writing().removed.isEmpty());
            QVERIFY(board.writing().drawn.isEmpty());
            QCOMPARE(board.handler().undoStack()->count(), 1);
            QVERIFY(board.ink().isEmpty());
            QVERIFY(board.kv().isEmpty());
            // The check comes before any id is taken: with one id for two objects, that one is
            // still free after the refusal.
            QCOMPARE(global()->remainingObjectIds(), qMax(granted, 0));
            return;
        }
        QVERIFY(failure.isEmpty());
        // Two objects take two ids and the stroke none, so 5 leaves 3 and 2 leaves 0.
        QCOMPARE(global()->remainingObjectIds(), granted - 2);
        const auto records = board.records();
        QCOMPARE(records.size(), 2);
        // The ids handed out follow the granted base, in file order.
        const QStringList values{QStringLiteral("first"), QStringLiteral("second")};
        for (int i = 0; i < 2; ++i) {
            // The objects are sent to the room as records keyed by their new ids: 101 for the
            // first text and 102 for the second.
            QCOMPARE(records.at(i).first, VX::KVKeyPlan::boardObjectKey(101 + i));
            const auto text = std::dynamic_pointer_cast<VX::BoardTextSyncEvent>(records.at(i).second);
            QVERIFY(text);
            QCOMPARE(text->object_id, qint16(101 + i));
            QCOMPARE(text->creator_id, quint32(kLocal));
            QCOMPARE(text->value, values.at(i));
            QCOMPARE(QPoint(text->pos_x, text->pos_y), QPoint(100, 200));
        }
        // The member's own stroke is erased, the file's one drawn.
        const QList<QByteArray> sent = board.ink();
        // Two ink records only, the erase of the old stroke and the one segment from the file. The
        // texts travel as the key-value records checked above.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).left(1), QByteArray(1, char(VX::GraphEventErase)));
        QCOMPARE(sent.at(1).left(1), QByteArray(1, char(VX::GraphEventWrite)));

        // Saved again, the board holds the same items in the same order.
        const QString again = path(QStringLiteral("again.bs"));
        QVERIFY(board.view().doSaveDataToFile(again));
        BoardDataFile::Content content;
        // The saved file is read back without a board, so this checks what was written and not
        // what the board shows.
        QCOMPARE(BoardDataFile::read(again, &content), BoardDataFile::Error::None);
        QCOMPARE(content.objectCount(), 2);
        QStringList kinds;
        for (const BoardDataFile::Item& item : qAsConst(content.items)) {
            const auto text = std::dynamic_pointer_cast<VX::BoardTextSyncEvent>(item.object);
            kinds << (text ? text->value : QStringLiteral("stroke of %1").arg(item.stroke.size()));
        }
        // The stroke is still between the two texts, so saving follows one common order and does
        // not group the items by kind.
        QCOMPARE(kinds, (QStringList{QStringLiteral("first"), QStringLiteral("stroke of 1"), QStringLiteral("second")}));
    }

    // Texts longer than the editor lets anyone type are read and applied whole; a text that
    // says it is longer than the file is still refused.
    void longTextsAreRead()
    {
        // The limit is counted in UTF-8 bytes, where this character takes three. The 300
        // characters are therefore over it, and so are the 5000 Latin letters, being still more
        // bytes.
        const QString chinese = QString(300, QChar(0x6587));  // 900 UTF-8 bytes
        const QString latin = QString(5000, QLatin1Char('x'));
        QVERIFY(chinese.toUtf8().size() > VX::MaxBoardTextBytes);
        BoardClass board;
        QVERIFY(board.start());
        global()->setIdRange(100, 110);
        const QString file = path(QStringLiteral("long.bs"));
        QVERIFY(writeAll(file, kHeader + textItem(true, chinese) + textItem(true, latin)));
        QString failure;
        QVERIFY2(board.view().doLoadDataFromFile(file, &failure), qPrintable(failure));
        const auto records = board.records();
        QCOMPARE(records.size(), 2);
        QCOMPARE(std::dynamic_pointer_cast<VX::BoardTextSyncEvent>(records.at(0).second)->value, chinese);
        QCOMPARE(std::dynamic_pointer_cast<VX::BoardTextSyncEvent>(records.at(1).second)->value, latin);

        // The length field of the text claims more than the file holds: it follows the 54
        // bytes of the kind, the head and the text's place, size and colour.
        QByteArray overrun = textItem(true, latin);
        // Read and write on the same array lets the length be checked and replaced in place. The
        // check makes sure that offset 54 still is the length field: 5000 characters at two bytes
        // give 10000.
        QDataStream patch(&overrun, QIODevice::ReadWrite);
        patch.device()->seek(54);
        quint32 length = 0;
        patch >> length;
        QCOMPARE(length, quint32(latin.size() * 2));
        // Reading moved the position on by four bytes, so it is set back. Without this the new
        // value would overwrite the beginning of the text.
        patch.device()->seek(54);
        patch << quint32(0x7FFFFFF0);
        // The claimed length is far more than the bytes left, and the answer has to be Truncated.
        // No content is wanted here, so a null pointer is passed for it.
        QCOMPARE(BoardDataFile::parse(kHeader + overrun, nullptr), BoardDataFile::Error::Truncated);
    }

    void tooLargeIsRefusedUnread()
    {
        BoardClass board;
        QVERIFY(board.start());
        QFile file(path(QStringLiteral("huge.bs")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(kHeader + strokeItem(1, fileRecord())) > 0);
        // The file begins with a sound header and stroke and is then stretched to one byte over
        // the limit, the smallest size that must be refused.
        QVERIFY(file.resize(BoardDataFile::MaxFileBytes + 1));
        file.close();
        QString failure;
        QVERIFY(!board.view().doLoadDataFromFile(file.fileName(), &failure));
        // The message tells the size apart from other faults, and a file that does not exist gets
        // one of its own below.
        QCOMPARE(failure, VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_BOARD_FILE_TOO_LARGE")));
        QVERIFY(board.writing().drawn.isEmpty());
        QVERIFY(!board.view().doLoadDataFromFile(path(QStringLiteral("missing.bs")), &failure));
        QCOMPARE(failure, VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_OPEN_FILE_FAILED")));
    }

    void failedSaveKeepsTheOldFile()
    {
        BoardClass board;
        QVERIFY(board.start());
        // Each stroke has 3 records, so the board needs 24 + 20 * (8 + 90) = 1984 bytes, well over
        // the limit set below. The old file has only 62.
        for (int i = 0; i < 20; ++i)
            board.draw(global()->nextUnitId(), {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
        const QString target = path(QStringLiteral("kept.bs"));
        const QByteArray old = kHeader + strokeItem(1, fileRecord());
        QVERIFY(writeAll(target, old));

        // The disk takes no more than 200 bytes of any file (root is held to it as well).
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with an error that the save can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays, so the old value can be put back
        // without special rights.
        small.rlim_cur = 200;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString failure;
        // The result is kept and checked later, because a failing QVERIFY returns at once and
        // would leave the limit and the ignored signal in force for the rest of the program.
        const bool saved200 = board.view().doSaveDataToFile(target, &failure);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!saved200);
        QCOMPARE(failure, VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_BOARD_FILE_SAVE_FAILED")));
        QVERIFY(!failure.isEmpty());
        // The old content is whole, not cut to 200 bytes or emptied, so a failed save must not
        // have written into the target itself.
        QCOMPARE(readAll(target), old);

        // A path that cannot be made: its folder is a file.
        QVERIFY(!board.view().doSaveDataToFile(target + QStringLiteral("/inside.bs"), &failure));
        QCOMPARE(readAll(target), old);
        // Both failed saves, the one at the limit and the one under the impossible path, log this
        // line once each.
        QCOMPARE(LogCapture::count(QStringLiteral("board file not saved, the old one is kept")), 2);
    }
};

VX_TEST_MAIN(TestBoardDataFile)
#include "tst_boarddatafile.moc"
