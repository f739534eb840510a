#include "clientfixture.h"
#include "httpserver.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "kevrin/common/timecalibrator.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/globalfilesystemmodel.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using VX::FileItem;
using VX::FileSystemTableModel;
using VX::Test::HttpScript;
using VX::Test::j;
using Role = VX::FileSystemTableModel::ItemRole;

namespace {

// Both the scripted reply and the lookup of recorded requests go by this path.
const QByteArray kListPath = "/netdisk/cd_pc";

// Two folders (one shared) and three files, in the order the service sends them.
QByteArray listingOfA()
{
    return j("{'code':0,'msg':'','cd_dir':'/a/','public':false,"
             "'dirs':[{'dir':'/a/old/','create_time':1600000000,'public':false},"
             "{'dir':'/a/shared/','create_time':1500000000,'public':true}],"
             "'files':[{'filepath':'/a/lesson 1.pdf','fileurl':'http://h/l.pdf','trans_status':1,"
             "'upload_status':2,'file_size':2048,'create_time':1700000000},"
             "{'filepath':'/a/clip.mp4','trans_status':3,'upload_status':2,'trans_result_code':1002,"
             "'file_size':1049600,'create_time':1700000060},"
             "{'filepath':'/a/notes.txt','upload_status':1,'file_size':10,'create_time':0}]}");
}

// Going through QJsonDocument encodes any file name correctly, Chinese ones included. Times are
// left out, so the entries are undated.
QByteArray listingOf(const QString& folder, const QStringList& files)
{
    QJsonArray entries;
    for (const QString& name : files)
        entries.append(QJsonObject{{"filepath", folder + name}, {"file_size", 1}});
    return QJsonDocument(QJsonObject{{"code", 0}, {"cd_dir", folder}, {"files", entries}}).toJson(QJsonDocument::Compact);
}

// A parsed answer with `dirs` folders and `files` files (f0.pdf, f1.pdf, ...), of a few
// times, some undated, one folder in three shared; code 0 unless given.
QSharedPointer<VX::FSCDResponse> record(const QString& folder, int dirs, int files, int code = 0)
{
    auto out = QSharedPointer<VX::FSCDResponse>::create();
    out->code = code;
    out->cd_dir = folder;
    for (int i = 0; i < dirs; ++i) {
        VX::FSDirResponse dir;
        dir.dir = folder + QStringLiteral("d%1/").arg(i);
        dir.create_time = i % 4 == 0 ? 0 : 1600000000 + (i % 3) * 60;
        dir.is_public = i % 3 == 0;
        out->dirs.append(dir);
    }
    for (int i = 0; i < files; ++i) {
        VX::FSFileResponse file;
        file.filepath = folder + QStringLiteral("f%1.pdf").arg(i);
        file.create_time = i % 5 == 0 ? 0 : 1600000000 + (i * 7919 % 7) * 60;
        file.trans_status = 1;
        out->files.append(file);
    }
    return out;
}

// Rebuilds the names from the counts alone, folders first as the model lists them. It therefore
// fits only answers made by record().
QStringList namesOf(const VX::FSCDResponse& answer)
{
    QStringList out;
    for (int i = 0; i < answer.dirs.size(); ++i)
        out << QStringLiteral("d%1").arg(i);
    for (int i = 0; i < answer.files.size(); ++i)
        out << QStringLiteral("f%1.pdf").arg(i);
    return out;
}

QColor colour(const QVariant& value) { return value.value<QColor>(); }

} // namespace

// The members before the slots are helpers; Qt Test does not run them, as they are not slots.
class TestFileSystemTableModel : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    VX::Test::MainWindowStandIn m_window;
    std::unique_ptr<FileSystemTableModel> m_model;
    // Watches the model and reports broken model rules, such as wrong row signals, as test
    // failures. It refers to m_model and so has to go before it.
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    VX::Test::HttpServer& server() { return m_service.server(); }

    // The reply stays in force until the next call, so it must be set before the request it is
    // meant for.
    void script(const QByteArray& body, int status = 200) { server().setReply(kListPath, HttpScript::text(status, body)); }

    // Opens a folder and waits for the model to have taken the answer.
    bool open(const QString& folder, bool isPublic = false)
    {
        QSignalSpy done(m_model.get(), &FileSystemTableModel::pathChanged);
        QSignalSpy failed(m_model.get(), &FileSystemTableModel::netError);
        if (!m_model->cdDir(folder, isPublic))
            return false;
        return QTest::qWaitFor([&] { return done.count() + failed.count() > 0; }, 5000);
    }

    // A row or column outside the table gives an invalid index, which data() answers with an
    // invalid QVariant.
    QVariant at(int row, int column, int role) const { return m_model->data(m_model->index(row, column), role); }

    // The entries stay in the model's hands; nothing here deletes them. Only the rows shown are
    // returned, so a filter shortens the list.
    QVector<FileItem*> rows() const
    {
        QVector<FileItem*> out;
        for (int row = 0; row < m_model->rowCount(); ++row)
            out.append(m_model->itemAt(row));
        return out;
    }

    QStringList names() const
    {
        QStringList out;
        for (const FileItem* item : rows())
            out << item->name;
        return out;
    }

    // sortItems() puts the rows in lessThan's order.
    void checkSortedAsLessThan(QVector<FileItem*> expected)
    {
        std::sort(expected.begin(), expected.end(), [](const FileItem* a, const FileItem* b) { return a->lessThan(*b); });
        m_model->sortItems();
        QCOMPARE(rows(), expected);
    }

private slots:
    // With the window registered, the toasts and sign-outs that bad answers cause land on
    // m_window, where the checks can count them.
    void initTestCase()
    {
        QVERIFY(m_service.start());
        VX::TimeCalibrator::instance()->setUtc8Available(true);
        VX::registerResponseErrorWindow(&m_window);
    }

    // The window is a member of this object, so it is unregistered before it goes away.
    void cleanupTestCase()
    {
        VX::unregisterResponseErrorWindow(&m_window);
        m_service.stop();
    }

    // Runs before each check: the request log is emptied and the default listing set, so no check
    // sees what an earlier one left behind.
    void init()
    {
        server().clearRequests();
        script(listingOfA());
        m_model = std::make_unique<FileSystemTableModel>();
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // The tester goes first because it still points at the model. Toasts are children of the
    // window, which outlives the check, so they are deleted here; otherwise the next check would
    // count them too.
    void cleanup()
    {
        m_tester.reset();
        m_model.reset();
        qDeleteAll(m_window.findChildren<VX::ToastWidget*>());
        m_window.logouts.clear();
    }

    // An empty path is turned down at once, with no beginCdDir signal and no request. The two
    // calls that do go out, to the root and through cdRoot(), each give one signal and one
    // request.
    void requestsAndEmptyPath()
    {
        QSignalSpy begin(m_model.get(), &FileSystemTableModel::beginCdDir);
        QVERIFY(!m_model->cdDir(QString(), true));
        QCOMPARE(begin.count(), 0);
        // The root is never asked for as public.
        QVERIFY(open(QStringLiteral("/"), true));
        m_model->cdRoot();
        QVERIFY(server().waitForRequests(2, 5000));
        const auto requests = VX::Test::requestsTo(server(), kListPath);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].body, QByteArray("{\"cd_dir\":\"/\",\"public\":0}"));
        QCOMPARE(requests[1].body, QByteArray("{\"cd_dir\":\"/\",\"public\":0}"));
        QCOMPARE(begin.count(), 2);
    }

    // Rows come as the service sent them until sortItems() is called. The shared folder then moves
    // to the top although it is the older one, and clip.mp4 passes lesson 1.pdf because its time
    // is 60 seconds later.
    void rowsInReplyOrderThenSorted()
    {
        QSignalSpy changed(m_model.get(), &FileSystemTableModel::pathChanged);
        QVERIFY(open(QStringLiteral("/a/")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toString(), QStringLiteral("/a/"));
        QCOMPARE(changed.first().at(1).toBool(), false);
        QCOMPARE(m_model->currentPath, QStringLiteral("/a/"));
        QCOMPARE(m_model->rowCount(), 5);
        QCOMPARE(m_model->columnCount(), 7);
        QCOMPARE(names(), (QStringList{"old", "shared", "lesson 1.pdf", "clip.mp4", "notes.txt"}));
        m_model->sortItems();
        // The shared folder first, then folders, then files newest first, undated last.
        QCOMPARE(names(), (QStringList{"shared", "old", "clip.mp4", "lesson 1.pdf", "notes.txt"}));
        QVERIFY(!m_model->itemAt(5));
        QVERIFY(!m_model->itemAt(-1));
        QVERIFY(!m_model->index(5, 0).isValid());
        QVERIFY(!m_model->data(m_model->index(5, 1), Qt::DisplayRole).isValid());
    }

    // The sort reads each time text once; the order is the one lessThan gives, ties, undated
    // entries and texts of another shape included.
    void sortAgreesWithLessThan()
    {
        auto record = QSharedPointer<VX::FSCDResponse>::create();
        record->code = 0;
        record->cd_dir = QStringLiteral("/s/");
        for (int i = 0; i < 60; ++i) {
            VX::FSDirResponse dir;
            dir.dir = QStringLiteral("/s/d%1/").arg(i % 7);
            dir.create_time = i % 5 == 0 ? 0 : 1600000000 + (i % 9) * 60;
            dir.is_public = i % 4 == 0;
            record->dirs.append(dir);
        }
        for (int i = 0; i < 300; ++i) {
            VX::FSFileResponse file;
            file.filepath = QStringLiteral("/s/f%1.pdf").arg(i % 23);
            file.create_time = i % 11 == 0 ? 0 : 1600000000 + (i * 7919 % 13) * 30;
            record->files.append(file);
        }
        // The answer goes in without the server. Its 360 entries must be taken within this call,
        // as the next line already reads the rows.
        m_model->slotCdReply(record);
        const QVector<FileItem*> items = rows();
        // Texts the formatter never writes still sort as lessThan says.
        items[3]->createTimeText = QStringLiteral("2020/01/01 10:00 ");
        // This one has the usual length but dashes, the one before has a space too many, the next
        // is empty, and the last has the right shape but is no real date. Row 3 is a folder and
        // rows 70 to 72 are files, since the folders fill rows 0 to 59.
        items[70]->createTimeText = QStringLiteral("2021-01-01 10:00");
        items[71]->createTimeText = QString();
        items[72]->createTimeText = QStringLiteral("9999/99/99 99:99");
        checkSortedAsLessThan(items);
    }

    // Walks through what data() gives per column and role. Column 1 shows the name, 2 the status,
    // 4 the size and 5 the time; columns 0, 3 and 6 have no text.
    void roles()
    {
        QVERIFY(open(QStringLiteral("/a/")));
        // Rows in reply order: old/, shared/, lesson 1.pdf, clip.mp4, notes.txt.
        QCOMPARE(at(2, 1, Qt::DisplayRole).toString(), QStringLiteral("     lesson 1.pdf"));
        QCOMPARE(at(2, 2, Qt::DisplayRole).toString(), QStringLiteral("文件转码中"));
        QCOMPARE(at(3, 2, Qt::DisplayRole).toString(), QStringLiteral("文件转码失败"));
        QCOMPARE(at(4, 2, Qt::DisplayRole).toString(), QStringLiteral("文件处理中"));
        QCOMPARE(at(2, 4, Qt::DisplayRole).toString(), QStringLiteral("2.0KB"));
        QCOMPARE(at(3, 4, Qt::DisplayRole).toString(), QStringLiteral("1.0MB"));
        QCOMPARE(at(0, 4, Qt::DisplayRole).toString(), QStringLiteral("-"));
        QCOMPARE(at(2, 5, Qt::DisplayRole).toString(), QStringLiteral("2023/11/15 06:13"));
        QCOMPARE(at(4, 5, Qt::DisplayRole).toString(), QStringLiteral("-"));
        QVERIFY(!at(2, 0, Qt::DisplayRole).isValid());
        QVERIFY(!at(2, 3, Qt::DisplayRole).isValid());
        QVERIFY(!at(2, 6, Qt::DisplayRole).isValid());

        QVERIFY(!at(2, 1, Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!at(2, 2, Qt::DecorationRole).isValid());
        // IconRole is asked for in column 4, where the shared folder must give an icon that
        // differs from the private folder's. Images are compared because two QIcon objects cannot
        // be.
        const QIcon shared = at(1, 4, Role::IconRole).value<QIcon>();
        QCOMPARE(shared.availableSizes().value(0), QSize(22, 22));
        QVERIFY(shared.pixmap(22, 22).toImage() != at(0, 4, Role::IconRole).value<QIcon>().pixmap(22, 22).toImage());

        // Colours: folders and courseware by column, other files greyed everywhere.
        QCOMPARE(colour(at(2, 1, Qt::ForegroundRole)), QColor(46, 61, 75));
        QCOMPARE(colour(at(2, 2, Qt::ForegroundRole)), QColor(26, 165, 255));
        QCOMPARE(colour(at(3, 2, Qt::ForegroundRole)), QColor(255, 79, 79));
        QCOMPARE(colour(at(3, 5, Qt::ForegroundRole)), QColor(127, 137, 154));
        // A folder has no status and therefore no colour in column 2. Column 6 has none for
        // courseware either, yet the greyed file below is coloured even there.
        QVERIFY(!at(0, 2, Qt::ForegroundRole).isValid());
        QVERIFY(!at(2, 6, Qt::ForegroundRole).isValid());
        QCOMPARE(colour(at(4, 1, Qt::ForegroundRole)), QColor(198, 202, 207));
        QCOMPARE(colour(at(4, 6, Qt::ForegroundRole)), QColor(198, 202, 207));

        QVERIFY(!at(2, 3, Qt::BackgroundRole).isValid());
        // The hovered row is a plain field that data() reads on each call, so the next lookup
        // already has the highlight, and in this row alone.
        m_model->hoverRow = 2;
        QCOMPARE(at(2, 3, Qt::BackgroundRole).value<QBrush>().color(), QColor(238, 244, 252));
        QVERIFY(!at(3, 3, Qt::BackgroundRole).isValid());

        // The meaning of CheckRole depends on the column. In column 0 it is the check mark; in
        // column 1 it is true for the folder in row 0 and false for the file in row 2, though
        // nothing is checked.
        QCOMPARE(at(0, 0, Role::CheckRole).toBool(), false);
        QCOMPARE(at(0, 1, Role::CheckRole).toBool(), true);
        QCOMPARE(at(2, 1, Role::CheckRole).toBool(), false);
        QCOMPARE(at(3, 0, Role::TransStatusRole).toUInt(), 3u);
        QCOMPARE(at(4, 6, Role::UploadStatusRole).toUInt(), 1u);
        QCOMPARE(at(3, 1, Role::TransResultCodeRole).toInt(), 1002);
        QCOMPARE(at(1, 3, Role::PublicRole).toBool(), true);
        QCOMPARE(at(3, 3, Role::NameRole).toString(), QStringLiteral("clip.mp4"));
        // The private folder accepts a drop; the shared folder and the file do not.
        QCOMPARE(at(0, 5, Role::DropTargetRole).toBool(), true);
        QCOMPARE(at(1, 5, Role::DropTargetRole).toBool(), false);
        QCOMPARE(at(2, 5, Role::DropTargetRole).toBool(), false);
        QCOMPARE(at(2, 1, Role::NameElidedRole).toBool(), false);
        QVERIFY(!at(2, 1, Qt::UserRole + 99).isValid());

        QCOMPARE(m_model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("文件名"));
        QCOMPARE(m_model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("大小"));
        QCOMPARE(m_model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("创建时间"));
        QCOMPARE(m_model->headerData(0, Qt::Horizontal).toString(), QString());
        // 129 is Qt::AlignLeft (1) plus Qt::AlignVCenter (128).
        QCOMPARE(m_model->headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 129);
    }

    // The name is shortened inside, so the ending ".pdf" stays readable after the ellipsis. A
    // wider limit takes effect on the rows already there, without a new listing.
    void longNamesElided()
    {
        const QString name = QString(60, QChar(u'课')) + QStringLiteral(".pdf");
        script(listingOf(QStringLiteral("/long/"), {name, QStringLiteral("a.pdf")}));
        QVERIFY(open(QStringLiteral("/long/")));
        QVERIFY(at(0, 1, Role::NameElidedRole).toBool());
        const QString shown = at(0, 1, Qt::DisplayRole).toString();
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.endsWith(QStringLiteral(".pdf")));
        QVERIFY(!at(1, 1, Role::NameElidedRole).toBool());
        m_model->setNameElideWidth(5000);
        QVERIFY(!at(0, 1, Role::NameElidedRole).toBool());
    }

    // Greyed web pages say where they can be opened; other entries carry no such hint.
    void webPageHint_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hinted");
        QTest::newRow("html") << QStringLiteral("互动网页.html") << true;
        QTest::newRow("pdf") << QStringLiteral("lesson.pdf") << false;
        QTest::newRow("other file") << QStringLiteral("notes.txt") << false;
    }

    // The hint belongs to the name column; column 2 of the same row has no tooltip at all.
    void webPageHint()
    {
        QFETCH(QString, name);
        QFETCH(bool, hinted);
        script(listingOf(QStringLiteral("/web/"), {name}));
        QVERIFY(open(QStringLiteral("/web/")));
        QCOMPARE(at(0, 1, Role::NameRole).toString(), name);
        const QString hint = at(0, 1, Qt::ToolTipRole).toString();
        QCOMPARE(hint.contains(QStringLiteral("扩展资源")), hinted);
        QCOMPARE(hint.isEmpty(), !hinted);
        QVERIFY(!at(0, 2, Qt::ToolTipRole).isValid());
    }

    // The signals are recorded in one list because their order counts: the notice of an empty
    // result comes before the model reset, and filterChanged comes last, when the rows already
    // match the new text.
    void filter()
    {
        QVERIFY(open(QStringLiteral("/a/")));
        QStringList order;
        connect(m_model.get(), &QAbstractItemModel::modelReset, this, [&order] { order << "reset"; });
        connect(m_model.get(), &FileSystemTableModel::filterResultEmpty, this, [&order] { order << "empty"; });
        connect(m_model.get(), &FileSystemTableModel::filterChanged, this,
                [&order](const QString& text) { order << "changed:" + text; });
        // Case-sensitive: "Lesson" is not "lesson".
        m_model->setFilterText(QStringLiteral("Lesson"));
        QCOMPARE(m_model->rowCount(), 0);
        QCOMPARE(order, (QStringList{"empty", "reset", "changed:Lesson"}));
        order.clear();
        // "l" occurs in "old", "lesson 1.pdf" and "clip.mp4", and the rows left keep their order.
        m_model->setFilterText(QStringLiteral("l"));
        QCOMPARE(names(), (QStringList{"old", "lesson 1.pdf", "clip.mp4"}));
        QCOMPARE(order, (QStringList{"reset", "changed:l"}));
        // A new listing shows everything but keeps the filter's text.
        QVERIFY(open(QStringLiteral("/a/")));
        QCOMPARE(m_model->rowCount(), 5);
        QCOMPARE(m_model->filterText(), QStringLiteral("l"));
        m_model->setFilterText(QString());
        QCOMPARE(m_model->rowCount(), 5);
    }

    // Covers checking rows and writing through setData(), including which writes signal a change
    // and which are ignored.
    void checkBoxes()
    {
        QVERIFY(open(QStringLiteral("/a/")));
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        m_model->setAllChecked(true);
        // Four of five: the shared folder cannot be checked in bulk, so it stays unchecked and
        // gives no signal.
        QCOMPARE(m_model->checkableCount(), 4);
        QCOMPARE(m_model->checkedCount(), m_model->checkableCount());
        QCOMPARE(at(1, 0, Role::CheckRole).toBool(), false);
        // One signal per checked row, each spanning columns 0 to 6, because a check mark also
        // changes the background of the whole row.
        QCOMPARE(changed.count(), 4);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().column(), 0);
        QCOMPARE(changed.first().at(1).value<QModelIndex>().column(), 6);
        QVector<FileItem*> checked;
        m_model->checkedItems(checked);
        QCOMPARE(checked.size(), 4);
        QCOMPARE(checked.first()->name, QStringLiteral("old"));
        // A checked row has the same highlight colour as a hovered one.
        QCOMPARE(colour(at(2, 3, Qt::BackgroundRole).value<QBrush>().color()), QColor(238, 244, 252));

        changed.clear();
        // The same value again changes nothing.
        QVERIFY(m_model->setData(m_model->index(2, 0), true, Role::CheckRole));
        QCOMPARE(changed.count(), 0);
        // Statuses change through column 2 only.
        QVERIFY(m_model->setData(m_model->index(2, 1), 3, Role::TransStatusRole));
        QCOMPARE(at(2, 1, Role::TransStatusRole).toUInt(), 1u);
        QCOMPARE(changed.count(), 0);
        QVERIFY(m_model->setData(m_model->index(2, 2), 3, Role::TransStatusRole));
        QCOMPARE(at(2, 1, Role::TransStatusRole).toUInt(), 3u);
        // The entry already has upload status 2, yet the count below rises to 2: unlike a check
        // mark, a status write signals even when the value stays the same.
        QVERIFY(m_model->setData(m_model->index(2, 2), 2, Role::UploadStatusRole));
        QCOMPARE(at(2, 1, Role::UploadStatusRole).toUInt(), 2u);
        QCOMPARE(changed.count(), 2);
        // An unknown role on a valid index is also answered with true; only an invalid index gives
        // false.
        QVERIFY(m_model->setData(m_model->index(2, 2), 2, Qt::EditRole));
        QVERIFY(!m_model->setData(m_model->index(9, 0), true, Role::CheckRole));
        QVERIFY(!m_model->setData(QModelIndex(), true, Role::CheckRole));
        m_model->setAllChecked(false);
        QCOMPARE(m_model->checkedCount(), 0);
    }

    // A file or a row outside the table cannot be opened and gives false. Opening a folder passes
    // on its own public flag, so the shared folder in row 1 is asked for with "public":1.
    void openItemAndUpdateItem()
    {
        QVERIFY(open(QStringLiteral("/a/")));
        server().clearRequests();
        QVERIFY(!m_model->openItem(m_model->index(2, 0)));
        QVERIFY(!m_model->openItem(m_model->index(7, 0)));
        script(j("{'code':0,'cd_dir':'/a/shared/','public':true,'files':[{'filepath':'/a/shared/s.pdf','public':true}]}"));
        QSignalSpy changed(m_model.get(), &FileSystemTableModel::pathChanged);
        QVERIFY(m_model->openItem(m_model->index(1, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        QCOMPARE(server().requests().first().body, QByteArray("{\"cd_dir\":\"/a/shared/\",\"public\":1}"));
        QVERIFY(m_model->isPublic());
        QCOMPARE(changed.first().at(1).toBool(), true);
        // The single entry is public, so there is nothing to check in bulk.
        QCOMPARE(m_model->checkableCount(), 0);

        // The copy is taken while the row is still unchecked, and its public flag is then cleared.
        // After updateItem() the row has the new state but still its own check mark and flag.
        FileItem fresh = *m_model->itemAt(0);
        fresh.transStatus = 2;
        fresh.publicEntry = false;
        m_model->setData(m_model->index(0, 0), true, Role::CheckRole);
        m_model->updateItem(fresh);
        QCOMPARE(m_model->itemAt(0)->transStatus, 2);
        QVERIFY(m_model->itemAt(0)->checkState);
        QVERIFY(m_model->itemAt(0)->publicEntry);
    }

    // Sends notices through the dispatcher and reads the result on the next line, so they must
    // reach the model within the dispatch() call.
    void pushedStatus()
    {
        QVERIFY(open(QStringLiteral("/a/")));
        QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
        auto* dispatcher = VX::WebSocketJobDispatcher::instance();
        dispatcher->dispatch(119, QString::fromUtf8(j("{'filepath':'/a/lesson 1.pdf','trans_status':2,"
                                                      "'upload_status':2,'trans_result_code':0,'trans_url':'http://t'}")));
        QCOMPARE(changed.count(), 1);
        // One notice gives one signal that covers the whole table, from the first cell to the
        // last, and not just the row it concerns.
        QCOMPARE(changed.first().at(0).value<QModelIndex>(), m_model->index(0, 0));
        QCOMPARE(changed.first().at(1).value<QModelIndex>(), m_model->index(4, 6));
        QCOMPARE(at(2, 0, Role::TransStatusRole).toUInt(), 2u);
        QCOMPARE(at(2, 2, Qt::DisplayRole).toString(), QString());
        // Only the folder shown: another folder's notice is not even looked at.
        dispatcher->dispatch(119, QString::fromUtf8(j("{'filepath':'/b/lesson 1.pdf','trans_status':1}")));
        // A failure anywhere passes the notifier, but no entry has that path.
        dispatcher->dispatch(119, QString::fromUtf8(j("{'filepath':'/b/x.pdf','trans_status':3}")));
        QCOMPARE(changed.count(), 1);
        // While a filter hides every row the entry still takes the state.
        m_model->setFilterText(QStringLiteral("zzz"));
        dispatcher->dispatch(119, QString::fromUtf8(j("{'filepath':'/a/clip.mp4','trans_status':2,'upload_status':2}")));
        m_model->setFilterText(QString());
        QCOMPARE(at(3, 0, Role::TransStatusRole).toUInt(), 2u);
    }

    // A refusal is an answer with a code other than 0. The table and its path stay as they were,
    // the caller gets netError, and the user sees one toast.
    void refusedListingKeepsRows()
    {
        QVERIFY(open(QStringLiteral("/a/")));
        script(j("{'code':5,'msg':'busy'}"));
        QSignalSpy failed(m_model.get(), &FileSystemTableModel::netError);
        QSignalSpy changed(m_model.get(), &FileSystemTableModel::pathChanged);
        // True although the listing is refused, since open() also ends on netError. The short wait
        // after it leaves time for a second signal, which would break the counts.
        QVERIFY(open(QStringLiteral("/b/")));
        QTest::qWait(30);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_model->rowCount(), 5);
        QCOMPARE(m_model->currentPath, QStringLiteral("/a/"));
        QCOMPARE(VX::Test::toastTexts(&m_window).size(), 1);
        QVERIFY(m_window.logouts.isEmpty());
        // A lost sign-in signs out instead.
        script(j("{'code':7}"));
        QVERIFY(open(QStringLiteral("/b/")));
        QCOMPARE(m_window.logouts.size(), 1);
    }

    // Unlike a refusal, a failed request clears the rows, though currentPath stays. The body says
    // code 0, so it is the HTTP status 500 that decides.
    void failedListingEmptiesTable()
    {
        QVERIFY(open(QStringLiteral("/a/")));
        script(j("{'code':0}"), 500);
        QSignalSpy failed(m_model.get(), &FileSystemTableModel::netError);
        QVERIFY(open(QStringLiteral("/c/")));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(m_model->rowCount(), 0);
        QCOMPARE(m_model->currentPath, QStringLiteral("/a/"));
    }

    // An answer without cd_dir still has its rows taken, but path and public flag of the model
    // stay. The signal then carries the old path together with the answer's own public flag.
    void emptyFolderNameKeepsFolder()
    {
        QVERIFY(open(QStringLiteral("/a/")));
        script(j("{'code':0,'public':true,'files':[{'filepath':'/x.pdf'}]}"));
        QSignalSpy changed(m_model.get(), &FileSystemTableModel::pathChanged);
        QVERIFY(open(QStringLiteral("/x/")));
        QCOMPARE(m_model->currentPath, QStringLiteral("/a/"));
        QCOMPARE(m_model->isPublic(), false);
        QCOMPARE(changed.first().at(0).toString(), QStringLiteral("/a/"));
        QCOMPARE(changed.first().at(1).toBool(), true);
        QCOMPARE(m_model->rowCount(), 1);
    }

    void staleListingDropped_data()
    {
        QTest::addColumn<QByteArray>("olderAnswer");
        QTest::newRow("older listing") << listingOf(QStringLiteral("/slow/"), {QStringLiteral("s.pdf")});
        QTest::newRow("older refusal") << j("{'code':5,'msg':'late'}");
    }

    // Two requests overlap and the older is answered last. Its listing or refusal must leave no
    // trace: no signal, no rows and no toast.
    void staleListingDropped()
    {
        QFETCH(QByteArray, olderAnswer);
        // The first answer trickles out over about 300 ms.
        HttpScript slow = HttpScript::text(200, olderAnswer);
        // A fifth of the answer every 60 ms makes about 300 ms; qMax keeps the chunk from being
        // empty.
        slow.chunkSize = qMax(1, olderAnswer.size() / 5);
        slow.slowIntervalMs = 60;
        server().setReply(kListPath, slow);
        QSignalSpy changed(m_model.get(), &FileSystemTableModel::pathChanged);
        QSignalSpy failed(m_model.get(), &FileSystemTableModel::netError);
        QVERIFY(m_model->cdDir(QStringLiteral("/slow/"), false));
        // The first request must have reached the server before the reply is replaced, or it would
        // get the fast answer too.
        QVERIFY(server().waitForRequests(1, 5000));
        script(listingOf(QStringLiteral("/fast/"), {QStringLiteral("f1.pdf"), QStringLiteral("f2.pdf")}));
        QVERIFY(m_model->cdDir(QStringLiteral("/fast/"), false));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        // Long enough for the older answer to have arrived.
        QTest::qWait(600);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(m_model->currentPath, QStringLiteral("/fast/"));
        QCOMPARE(names(), (QStringList{"f1.pdf", "f2.pdf"}));
        QVERIFY(VX::Test::toastTexts(&m_window).isEmpty());
        QCOMPARE(server().requestCount(), 2);
    }

    // A large answer is made a slice per event-loop turn; the table keeps the previous listing
    // until the whole answer is in, then takes it in one reset, in reply order, and sorts as
    // lessThan says.
    void largeListingInSlices_data()
    {
        QTest::addColumn<int>("dirs");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("turns");
        // The first slice is made inside slotCdReply(), so the turns are the slices less one. With
        // 10 rows a slice, 12 + 33 = 45 entries take five slices and 4 turns; 30 entries take
        // three slices and 2 turns, with no empty turn at the end.
        QTest::newRow("within one slice") << 3 << 7 << 0;
        QTest::newRow("folders and files across slices") << 12 << 33 << 4;
        QTest::newRow("exact multiple of the slice") << 0 << 30 << 2;
    }

    void largeListingInSlices()
    {
        QFETCH(int, dirs);
        QFETCH(int, files);
        QFETCH(int, turns);
        QVERIFY(open(QStringLiteral("/a/")));
        const QStringList before = names();
        m_model->setRowsPerTurn(10);
        QSignalSpy changed(m_model.get(), &FileSystemTableModel::pathChanged);
        QSignalSpy resets(m_model.get(), &QAbstractItemModel::modelReset);
        const auto answer = record(QStringLiteral("/big/"), dirs, files);
        m_model->slotCdReply(answer);
        // In each turn before the last slice the old listing must be fully in place: same names,
        // same path and no reset. One processEvents() call makes one slice.
        for (int turn = 0; turn < turns; ++turn) {
            QVERIFY(m_model->isTakingListing());
            QCOMPARE(names(), before);
            QCOMPARE(m_model->currentPath, QStringLiteral("/a/"));
            QCOMPARE(resets.count(), 0);
            QCoreApplication::processEvents();
        }
        QVERIFY(!m_model->isTakingListing());
        QCOMPARE(resets.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toString(), QStringLiteral("/big/"));
        QCOMPARE(m_model->currentPath, QStringLiteral("/big/"));
        QCOMPARE(names(), namesOf(*answer));
        checkSortedAsLessThan(rows());
    }

    // What comes while an answer is still being made ends it: a newer answer, a refusal or a
    // failure, and the older answer's rows never show.
    void newerAnswerDropsOlderSlices_data()
    {
        QTest::addColumn<QString>("newer");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("changes");
        QTest::addColumn<int>("failures");
        const QStringList ofA{"old", "shared", "lesson 1.pdf", "clip.mp4", "notes.txt"};
        QTest::newRow("small listing") << "small" << QStringList{"f0.pdf", "f1.pdf"} << "/new/" << 1 << 0;
        // Only the counts matter to namesOf(), so the folder can be left empty.
        QTest::newRow("large listing") << "large" << namesOf(*record(QString(), 5, 20)) << "/new/" << 1 << 0;
        QTest::newRow("refusal") << "refusal" << ofA << "/a/" << 0 << 1;
        QTest::newRow("failure") << "failure" << QStringList() << "/a/" << 0 << 1;
    }

    // Of the older answer's 45 files, 20 are made by the first slice and one turn, so it is cut
    // off in the middle with 25 still to come.
    void newerAnswerDropsOlderSlices()
    {
        QFETCH(QString, newer);
        QFETCH(QStringList, shown);
        QFETCH(QString, path);
        QFETCH(int, changes);
        QFETCH(int, failures);
        QVERIFY(open(QStringLiteral("/a/")));
        m_model->setRowsPerTurn(10);
        QSignalSpy changed(m_model.get(), &FileSystemTableModel::pathChanged);
        QSignalSpy failed(m_model.get(), &FileSystemTableModel::netError);
        // The newer large listing needs several slices itself, which shows that the older answer's
        // rows do not get mixed into it.
        m_model->slotCdReply(record(QStringLiteral("/old/"), 0, 45));
        QCoreApplication::processEvents();
        QVERIFY(m_model->isTakingListing());
        if (newer == QLatin1String("small"))
            m_model->slotCdReply(record(QStringLiteral("/new/"), 0, 2));
        else if (newer == QLatin1String("large"))
            m_model->slotCdReply(record(QStringLiteral("/new/"), 5, 20));
        else if (newer == QLatin1String("refusal"))
            m_model->slotCdReply(record(QStringLiteral("/new/"), 0, 2, 5));
        else
            m_model->slotCDNetError(28, QStringLiteral("timed out"));
        QTRY_VERIFY(!m_model->isTakingListing());
        // Turns enough for the older answer's rest, had it been kept.
        for (int turn = 0; turn < 6; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(changed.count(), changes);
        QCOMPARE(failed.count(), failures);
        // A refusal leaves the rows of /a/ in place and a failure clears them, just as when no
        // answer is being made.
        QCOMPARE(names(), shown);
        QCOMPARE(m_model->currentPath, path);
    }

    // A state pushed while an answer is being made is newer than the answer.
    void pushedStateWhileTaking()
    {
        QVERIFY(open(QStringLiteral("/a/")));
        m_model->setRowsPerTurn(10);
        // The answer is for the folder already open, so the notices for its files concern the
        // folder shown.
        m_model->slotCdReply(record(QStringLiteral("/a/"), 0, 25));
        QVERIFY(m_model->isTakingListing());
        auto* dispatcher = VX::WebSocketJobDispatcher::instance();
        // One entry already made, one not yet made.
        dispatcher->dispatch(119, QString::fromUtf8(j("{'filepath':'/a/f3.pdf','trans_status':2,'upload_status':2}")));
        dispatcher->dispatch(119, QString::fromUtf8(j("{'filepath':'/a/f22.pdf','trans_status':3,'upload_status':2,"
                                                      "'trans_result_code':1002}")));
        QTRY_VERIFY(!m_model->isTakingListing());
        QCOMPARE(m_model->rowCount(), 25);
        QCOMPARE(m_model->itemAt(3)->transStatus, 2);
        QCOMPARE(m_model->itemAt(22)->transStatus, 3);
        QCOMPARE(m_model->itemAt(22)->transResultCode, 1002);
        QCOMPARE(m_model->itemAt(4)->transStatus, 1);
    }

    // Each call returns the same object. It has no QObject parent, so no parent deletes it. The
    // cast reaches QObject's own parent(), as item models have a parent() that takes an index.
    void sharedInstance()
    {
        VX::GlobalFileSystemModel* model = VX::GlobalFileSystemModel::instance();
        QVERIFY(model);
        QCOMPARE(VX::GlobalFileSystemModel::instance(), model);
        QVERIFY(!static_cast<QObject*>(model)->parent());
    }
};

VX_TEST_MAIN(TestFileSystemTableModel)
#include "tst_filesystemtablemodel.moc"
