/*
 * Drives the whole drive page against a local HTTP server whose replies each test scripts
 * beforehand. Every test starts from a fresh, visible page that has listed the same root folder,
 * with the request log emptied, so request counts begin at zero. Tests then act through slots,
 * button signals, keys or drag events, and read the result from the page's widgets, the shared
 * upload list and the requests the server received. The filter text, the upload list and the
 * remembered upload folder live in process-wide objects, so they outlast a single page.
 */
#include "drivetestsupport.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/uitext.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/custominputdlg.h"
#include "base/widgets/customlineedit.h"
#include "base/widgets/custommsgbox.h"
#include "kevrin/filesystem/filesystemoptionwidget.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/filesystemtracewidget.h"
#include "kevrin/filesystem/filesystemwidget.h"
#include "kevrin/filesystem/globalfilesystemmodel.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/filesystem/upload/filesystemuploadwidget.h"
#include "kevrin/settings/globalconfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHeaderView>
#include <QLabel>
#include <QFileDialog>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using VX::FileSystemTableModel;
using VX::FileSystemWidget;
using VX::Test::HttpScript;
using VX::Test::j;

namespace {

const QByteArray kListPath = "/netdisk/cd_pc";
const QByteArray kCreateDir = "/netdisk/dir/create";
const QByteArray kDelDir = "/netdisk/dir/del";
const QByteArray kDelFile = "/netdisk/file/del";
const QByteArray kRegister = "/netdisk/upload_file";

// Two folders, one of them shared, and two files: the four rows behind every count of 4 below. Of
// the four names only b.pdf contains a "b", which the filter test relies on.
QByteArray rootListing()
{
    return j("{'code':0,'cd_dir':'/','dirs':[{'dir':'/docs/','create_time':1600000300},"
             "{'dir':'/shared/','create_time':1600000100,'public':true}],"
             "'files':[{'filepath':'/b.pdf','trans_status':2,'upload_status':2,'create_time':1700000300},"
             "{'filepath':'/c.pdf','trans_status':2,'upload_status':2,'create_time':1700000200}]}");
}

} // namespace

class TestFileSystemWidget : public QObject {
    Q_OBJECT

private:
    VX::Test::DriveTestClient m_client;
    // Created anew for each test and dropped in cleanup() while the client is still running.
    std::unique_ptr<FileSystemWidget> m_page;

    VX::Test::HttpServer& server() { return m_client.server(); }
    VX::FileSystemTableView* table() const { return m_page->tableView(); }
    FileSystemTableModel* model() const { return table()->tableModel(); }
    VX::FileSystemOptionWidget* toolBar() const { return m_page->optionWidget(); }
    VX::FileSystemTraceWidget* trace() const { return m_page->traceWidget(); }

    bool list(const QByteArray& body, const QString& folder = QStringLiteral("/"), bool isPublic = false)
    {
        return VX::Test::listThrough(table(), server(), body, folder, isPublic);
    }

    int rowOf(const QString& name) const { return VX::Test::rowOfName(model(), name); }

    // The row is looked up by name, so tests do not depend on how the table sorts. A failed
    // QVERIFY leaves only this helper, not the calling test.
    void check(const QString& name)
    {
        QVERIFY(model()->setData(model()->index(rowOf(name), 0), true, FileSystemTableModel::CheckRole));
    }

    // Takes the last match because children are found in the order they were added, and a box
    // already answered may linger until it is deleted. Returns null when there is none.
    VX::CustomMsgBox* confirmation() const
    {
        const auto boxes = m_page->findChildren<VX::CustomMsgBox*>();
        return boxes.isEmpty() ? nullptr : boxes.last();
    }

    QString write(const QString& name) { return m_client.write(name); }

    // Marks a disabled button with "(off)", so one list comparison checks both the texts and which
    // crumb cannot be pressed.
    QStringList buttonTexts() const
    {
        QStringList texts;
        const auto buttons = trace()->traceButtons();
        for (const QPushButton* button : buttons)
            texts << button->text() + (button->isEnabled() ? "" : "(off)");
        return texts;
    }

    int requests(const QByteArray& path) { return m_client.requests(path); }

    // A drag that enters the page and drops there; the drop goes to where the drag entered.
    void drop(QMimeData* data)
    {
        // Events are sent straight to the page, so they are handled before sendEvent() returns and
        // no real mouse drag is needed.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_page.get(), &enter);
        // The page must accept a drag exactly when it carries a list of addresses, even if none of
        // them turns out to be a local file.
        QCOMPARE(enter.isAccepted(), data->hasFormat(QStringLiteral("text/uri-list")));
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_page.get(), &dropped);
    }

private slots:
    void initTestCase() { QVERIFY(m_client.start()); }
    void cleanupTestCase() { m_client.stop(); }

    void init()
    {
        m_page = std::make_unique<FileSystemWidget>();
        m_page->resize(1000, 600);
        m_page->show();
        // Later checks on isVisible() need the page itself to be on screen, as a child of a hidden
        // window never counts as visible.
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QVERIFY(list(rootListing()));
        // Drops the root listing made just above, so that a test expecting one listing counts only
        // those it causes.
        server().clearRequests();
    }

    // The filter text belongs to a singleton and would otherwise hide rows in the next test's
    // listing.
    void cleanup()
    {
        m_page.reset();
        m_client.reset();
        VX::GlobalFileSystemModel::instance()->setFilterText(QString());
    }

    // Each row gives a path, the crumb texts and the path each crumb should open. The last crumb
    // is the current folder and is switched off.
    void breadcrumb_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QStringList>("targets");
        const QString all = VX::uiText("IDS_ALL_FILES");
        QTest::newRow("root") << "/" << QStringList{all + "(off)"} << QStringList{"/"};
        QTest::newRow("two deep") << "/a/b/" << QStringList{all, "a", "b(off)"} << QStringList{"/", "/a/", "/a/b/"};
        // Empty parts are skipped: "/a//b/" gives the same crumbs and targets as "/a/b/", not a
        // nameless crumb between them.
        QTest::newRow("doubled slash") << "/a//b/" << QStringList{all, "a", "b(off)"} << QStringList{"/", "/a/", "/a/b/"};
        // Without a leading slash only the root crumb is left, and it stays enabled so that the
        // user can still get back to "/".
        QTest::newRow("no leading slash") << "a/b/" << QStringList{all} << QStringList{"/"};
        // Qt buttons read a single "&" as a shortcut mark, so the text needs "&&", while the
        // target path keeps the plain "R&D". The "<b>" has to come through unchanged.
        QTest::newRow("markup and ampersand") << "/<b>x/R&D/" << QStringList{all, "<b>x", "R&&D(off)"}
                                              << QStringList{"/", "/<b>x/", "/<b>x/R&D/"};
    }

    void breadcrumb()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, targets);
        VX::FileSystemTraceWidget crumbs;
        crumbs.setPath(path);
        QCOMPARE(buttonTexts(crumbs), buttons);
        QSignalSpy clicked(&crumbs, &VX::FileSystemTraceWidget::pathChanged);
        const auto all = crumbs.traceButtons();
        // Emitting the signal reaches the disabled last crumb too; a simulated mouse click on it
        // would do nothing.
        for (QPushButton* button : all)
            emit button->clicked();
        QStringList got;
        for (const auto& args : qAsConst(clicked))
            got << args.first().toString();
        QCOMPARE(got, targets);
        // Arrows stand only between crumbs: none for the root alone, two for "/a/b/".
        QCOMPARE(crumbs.findChildren<QLabel*>("FileSystemTrace_arrow").size(), buttons.size() - 1);
        // The same path again rebuilds nothing.
        crumbs.setPath(path);
        QCOMPARE(crumbs.traceButtons(), all);
    }

    // Checks that the breadcrumb and the count label follow what the server lists, and that a
    // click on a crumb leads back to a new listing.
    void pageFollowsListings()
    {
        QCOMPARE(buttonTexts(), QStringList{VX::uiText("IDS_ALL_FILES") + "(off)"});
        QCOMPARE(trace()->countLabel()->text(), VX::uiText("IDS_FILE_COUNT_TIP").arg(4));
        // A folder whose listing names it without the leading "/" shows the root alone.
        QVERIFY(list(j("{'code':0,'cd_dir':'odd/','files':[]}"), "/odd/"));
        QCOMPARE(buttonTexts(), QStringList{VX::uiText("IDS_ALL_FILES")});
        // The breadcrumb's root opens "/".
        server().setReply(kListPath, HttpScript::text(200, rootListing()));
        // The spy has to exist before the click, or a fast answer could be missed.
        QSignalSpy moved(model(), &FileSystemTableModel::pathChanged);
        emit trace()->traceButtons().first()->clicked();
        QVERIFY(moved.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(table()->currentPath(), QStringLiteral("/"));
    }

    // The count label has two wordings: the number of checked entries while there are any, and the
    // total otherwise. The delete button follows the same switch.
    void countsAndDeleteButton()
    {
        check("b.pdf");
        QCOMPARE(trace()->countLabel()->text(), VX::uiText("IDS_SELECT_FILE_COUNT_TIP").arg(1));
        QVERIFY(toolBar()->deleteButton()->isVisible());
        QVERIFY(model()->setData(model()->index(rowOf("b.pdf"), 0), false, FileSystemTableModel::CheckRole));
        QCOMPARE(trace()->countLabel()->text(), VX::uiText("IDS_FILE_COUNT_TIP").arg(4));
        // isHidden() asks whether the button itself was hidden, whatever the state of its parents.
        QVERIFY(toolBar()->deleteButton()->isHidden());
        // Delete with nothing checked asks nothing.
        QTest::keyClick(table(), Qt::Key_Delete);
        QCOMPARE(confirmation(), nullptr);
    }

    // Adding depends on two conditions, a private folder and no active filter. The test changes
    // each in turn and makes sure that lifting one does not switch adding back on while the other
    // still forbids it.
    void addingOffInSharedFoldersAndWhileFiltering()
    {
        QVERIFY(toolBar()->uploadButton()->isEnabled());
        toolBar()->searchBox()->setText(QStringLiteral("b"));
        // The slot is called by hand, so the rows are filtered by the next line without waiting
        // for the search box.
        m_page->slotFilterChanged(QStringLiteral("b"));
        QCOMPARE(table()->rowCount(), 1);
        QVERIFY(!toolBar()->uploadButton()->isEnabled());
        QVERIFY(!toolBar()->newDirButton()->isEnabled());
        m_page->slotFilterChanged(QString());
        QVERIFY(toolBar()->uploadButton()->isEnabled());
        QVERIFY(toolBar()->newDirButton()->isEnabled());

        toolBar()->searchBox()->setText(QStringLiteral("x"));
        QVERIFY(list(j("{'code':0,'cd_dir':'/shared/','public':true,"
                       "'files':[{'filepath':'/shared/s.pdf','public':true,'upload_status':2}]}"),
                     "/shared/", true));
        QVERIFY(table()->isPublic());
        QVERIFY(!toolBar()->uploadButton()->isEnabled());
        QVERIFY(!toolBar()->newDirButton()->isEnabled());
        // Entering another folder clears the "x" typed before the listing.
        QCOMPARE(toolBar()->searchBox()->text(), QString());
        // Clearing a filter there keeps adding off, and a drop adds nothing.
        m_page->slotFilterChanged(QString());
        QVERIFY(!toolBar()->uploadButton()->isEnabled());
        // The upload list is shared by the whole process, so the test compares with the count
        // before the drop and does not expect zero.
        const int before = VX::FileSystemUploadTableModel::instance()->rowCount();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(write("into-shared.pdf"))});
        drop(&data);
        QCOMPARE(VX::FileSystemUploadTableModel::instance()->rowCount(), before);
        QVERIFY(m_page->uploadWidget()->isHidden());
        // A new page on the shared folder starts with adding off.
        FileSystemWidget second;
        // This page has made no listing of its own, so it must pick up the shared state from what
        // the pages have in common.
        QVERIFY(!second.optionWidget()->uploadButton()->isEnabled());
        // Back to a private folder.
        QVERIFY(list(rootListing()));
        QVERIFY(toolBar()->uploadButton()->isEnabled());
        QVERIFY(toolBar()->newDirButton()->isEnabled());
    }

    // A mixed drop: the web address is ignored and the local file is uploaded into the current
    // folder, so drop.pdf in "/" becomes "/drop.pdf". The reply for the registration is set first
    // because the drop starts the upload.
    void dropUploadsLocalFiles()
    {
        server().setReply(kRegister, HttpScript::text(200, j("{'code':0,'msg':'','file_path':'/drop.pdf'}")));
        VX::FileSystemUploadWidget* uploads = m_page->uploadWidget();
        QVERIFY(uploads->isHidden());

        QMimeData data;
        const QString local = write("drop.pdf");
        data.setUrls({QUrl(QStringLiteral("http://example.com/remote.pdf")), QUrl::fromLocalFile(local)});
        QVERIFY(data.hasFormat(QStringLiteral("text/uri-list")));
        drop(&data);
        // From here on the local name "list" hides the helper list() of this class.
        VX::FileSystemUploadTableModel* list = VX::FileSystemUploadTableModel::instance();
        QVERIFY(list->findTaskByNetPath(QStringLiteral("/drop.pdf")));
        QVERIFY(!list->findTaskByNetPath(QStringLiteral("/remote.pdf")));
        QVERIFY(uploads->isVisible());
        // Once the service holds it, the list closes and the folder is listed again.
        QTRY_VERIFY_WITH_TIMEOUT(uploads->isHidden(), 10000);
        // At least one listing is asked for, since only the refresh matters here and not how often
        // it happens.
        QTRY_VERIFY(requests(kListPath) >= 1);

        // Only other addresses: nothing at all.
        QMimeData remote;
        remote.setUrls({QUrl(QStringLiteral("https://example.com/x.pdf"))});
        const int rows = list->rowCount();
        drop(&remote);
        QCOMPARE(list->rowCount(), rows);
        QVERIFY(uploads->isHidden());
    }

    // Follows the start folder of the file dialog through three states: nothing remembered, a
    // folder remembered after a pick, and a folder remembered although nothing was picked.
    void uploadFolderRemembered()
    {
        VX::GlobalConfig* config = VX::GlobalConfig::GetInstance();
        config->SetUploadOpenDir(QString());
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The documents folder may not exist for the test user, and the dialog would then open
        // somewhere else.
        QVERIFY(QDir().mkpath(documents));
        m_page->slotUpload();
        auto* dialog = m_page->findChild<QFileDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(dialog->directory().absolutePath(), QDir(documents).absolutePath());
        dialog->close();
        // The closed dialog must be gone before the next slotUpload(), or findChild() could return
        // the old one.
        QTRY_VERIFY(!m_page->findChild<QFileDialog*>());

        server().setReply(kRegister, HttpScript::text(200, j("{'code':0,'file_path':'/picked.pdf'}")));
        // Stands in for the user's choice, as the dialog's own picking is not driven here.
        m_page->onFilesSelected({write("picked.pdf")}, m_client.folder());
        QVERIFY(VX::FileSystemUploadTableModel::instance()->findTaskByNetPath(QStringLiteral("/picked.pdf")));
        QCOMPARE(config->GetUploadOpenDir(), m_client.folder());
        // Nothing picked: nothing uploaded, the folder still remembered.
        const int rows = VX::FileSystemUploadTableModel::instance()->rowCount();
        m_page->onFilesSelected({}, QDir::homePath());
        QCOMPARE(VX::FileSystemUploadTableModel::instance()->rowCount(), rows);

        m_page->slotUpload();
        dialog = m_page->findChild<QFileDialog*>();
        QVERIFY(dialog);
        // The empty pick above passed the home folder, so the dialog opening there shows that it
        // was stored.
        QCOMPARE(dialog->directory().absolutePath(), QDir::homePath());
        dialog->close();
    }

    // A start folder that is not there opens the dialog in the nearest folder that is, with no
    // name typed in.
    void uploadFolderThatIsGone_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("opened");
        const QString home = QDir::homePath();
        // Neither "gone" nor "deeper" exists, so the search has to climb two levels to reach home.
        QTest::newRow("remembered folder removed") << home + "/gone/deeper" << home;
        // With nothing remembered the start is the documents folder, which the test removes; the
        // nearest folder left is home.
        QTest::newRow("no documents folder") << QString() << home;
    }

    void uploadFolderThatIsGone()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, opened);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Also true when the folder is already gone, so each row can call it.
        QVERIFY(QDir(documents).removeRecursively());
        // Confirms the premise of the test: the folder the dialog would start in is really
        // missing.
        QVERIFY(!QDir(remembered.isEmpty() ? documents : remembered).exists());
        VX::GlobalConfig::GetInstance()->SetUploadOpenDir(remembered);
        m_page->slotUpload();
        auto* dialog = m_page->findChild<QFileDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->directory().absolutePath(), QDir(opened).absolutePath());
        // With no name typed in, the dialog reports at most its own folder, so whatever it returns
        // must be a directory. A leftover such as "deeper" would fail here.
        for (const QString& picked : dialog->selectedFiles())
            QVERIFY2(QFileInfo(picked).isDir(), qPrintable(picked));
        dialog->close();
        QTRY_VERIFY(!m_page->findChild<QFileDialog*>());
    }

    // The path sent is the current folder plus the name, with no slash at the end: "/docs/" and
    // "课件" give "/docs/课件". Success asks for one new listing and shows no message; a refusal shows
    // the server's text as it stands and lists nothing.
    void newFolderReplies_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("listings");
        QTest::newRow("made in the root") << "/" << j("{'code':0,'msg':''}") << "/课件" << "" << 1;
        QTest::newRow("made below") << "/docs/" << j("{'code':0}") << "/docs/课件" << "" << 1;
        QTest::newRow("refused") << "/" << j("{'code':23,'msg':'<i>exists</i>'}") << "/课件" << "<i>exists</i>" << 0;
    }

    void newFolderReplies()
    {
        QFETCH(QString, current);
        QFETCH(QByteArray, answer);
        QFETCH(QString, sent);
        QFETCH(QString, toast);
        QFETCH(int, listings);
        // init() has already listed the root, so only another folder needs opening. Its listing is
        // then cleared from the log so that it does not add to the expected count.
        if (current != QLatin1String("/")) {
            QVERIFY(list(j("{'code':0,'cd_dir':'/docs/','files':[]}"), current));
            server().clearRequests();
        }
        server().setReply(kCreateDir, HttpScript::text(200, answer));
        m_page->slotCreateNew(QStringLiteral("课件"));
        QVERIFY(server().waitForRequests(1, 5000));
        const auto made = VX::Test::requestsTo(server(), kCreateDir);
        QCOMPARE(made.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(made.first().body).object().value("create_dir").toString(), sent);
        if (!toast.isEmpty())
            QTRY_VERIFY(VX::Test::toastTexts(m_page.get()).contains(toast));
        QTRY_COMPARE(requests(kListPath), listings);
        // The comparison above passes at once when no listing is expected. The pause gives a late
        // or second request time to arrive before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(requests(kListPath), listings);
    }

    // Covers both halves of the dialog: which names its validator lets through, and that its ok
    // signal creates the folder in the current one.
    void newFolderDialog()
    {
        m_page->slotCreateNewBtnClicked();
        auto* dialog = m_page->findChild<VX::CustomInputDlg*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        const QValidator* validator = dialog->edit()->validator();
        QVERIFY(validator);
        const QStringList good{"课件", "Lesson1", "第3课"};
        const QStringList bad{"a/b", "<b>", "two words", "x.y", "课件！"};
        // The loop copies each name because validate() takes a reference it may change.
        for (QString name : good) {
            int pos = 0;
            QCOMPARE(validator->validate(name, pos), QValidator::Acceptable);
        }
        for (QString name : bad) {
            int pos = 0;
            // Invalid, not Intermediate, means the line edit refuses the character while typing.
            // The bad names cover a slash, markup, a space, a dot and a full-width exclamation
            // mark.
            QCOMPARE(validator->validate(name, pos), QValidator::Invalid);
        }
        server().setReply(kCreateDir, HttpScript::text(200, j("{'code':0}")));
        emit dialog->ok(QStringLiteral("Lesson1"));
        QVERIFY(server().waitForRequests(1, 5000));
        QCOMPARE(QJsonDocument::fromJson(VX::Test::requestsTo(server(), kCreateDir).first().body)
                     .object().value("create_dir").toString(),
                 QStringLiteral("/Lesson1"));
        dialog->close();
    }

    // The delete has to work from the paths taken when the question was asked. Row numbers, check
    // marks or entries read after the answer would be those of the new listing, where nothing is
    // checked.
    void deleteSurvivesModelReset()
    {
        check("b.pdf");
        check("docs");
        server().setReply(kDelFile, HttpScript::text(200, j("{'code':0}")));
        server().setReply(kDelDir, HttpScript::text(200, j("{'code':0}")));
        emit toolBar()->deleteButton()->clicked();
        VX::CustomMsgBox* box = confirmation();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        // A listing replaces every entry before the user answers.
        QVERIFY(list(rootListing()));
        QCOMPARE(model()->checkedCount(), 0);
        // Forgets the listing made while the box was open, so the one expected below can only be
        // the refresh after the delete.
        server().clearRequests();
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        QTRY_COMPARE(requests(kListPath), 1);
        const auto files = VX::Test::requestsTo(server(), kDelFile);
        const auto dirs = VX::Test::requestsTo(server(), kDelDir);
        QCOMPARE(files.size(), 1);
        QCOMPARE(dirs.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(files.first().body).object().value("file_path").toString(),
                 QStringLiteral("/b.pdf"));
        // A folder is sent with its closing slash and through its own address, a file without one.
        QCOMPARE(QJsonDocument::fromJson(dirs.first().body).object().value("del_dir").toString(),
                 QStringLiteral("/docs/"));
        QVERIFY(VX::Test::toastTexts(m_page.get()).isEmpty());
    }

    // Each row scripts one answer for the file and one for the folder, as a status and a body. The
    // last two columns give the message expected on the page and the number of sign-outs.
    void deleteOutcomes_data()
    {
        QTest::addColumn<int>("fileStatus");
        QTest::addColumn<QByteArray>("fileAnswer");
        QTest::addColumn<int>("dirStatus");
        QTest::addColumn<QByteArray>("dirAnswer");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("logouts");
        QTest::newRow("file refused") << 200 << j("{'code':9,'msg':'<b>gone</b>'}") << 200 << j("{'code':0}")
                                      << "<b>gone</b>" << 0;
        // The toast column is left empty because either refusal may come back first; the test
        // picks this row out by its tag.
        QTest::newRow("both refused") << 200 << j("{'code':9,'msg':'file says no'}") << 200
                                      << j("{'code':9,'msg':'folder says no'}") << "" << 0;
        QTest::newRow("transport failure") << 500 << QByteArray() << 200 << j("{'code':0}") << VX::uiText("IDS_NET_ERROR") << 0;
        // Code 7 signs the user out and shows no message, not even for the folder's failed request
        // beside it.
        QTest::newRow("signed out") << 200 << j("{'code':7,'msg':'x'}") << 500 << QByteArray() << "" << 1;
    }

    // Deletes one file and one folder together and checks that the batch ends as a unit: one
    // refresh, and at most one message however many requests failed.
    void deleteOutcomes()
    {
        QFETCH(int, fileStatus);
        QFETCH(QByteArray, fileAnswer);
        QFETCH(int, dirStatus);
        QFETCH(QByteArray, dirAnswer);
        QFETCH(QString, toast);
        QFETCH(int, logouts);
        server().setReply(kDelFile, HttpScript::text(fileStatus, fileAnswer));
        // Both replies must be in place before the OK click, which sends the two requests.
        server().setReply(kDelDir, HttpScript::text(dirStatus, dirAnswer));
        check("b.pdf");
        check("docs");
        QTest::keyClick(table(), Qt::Key_Delete);
        QVERIFY(confirmation());
        QTest::mouseClick(confirmation()->okButton(), Qt::LeftButton);
        // The folder is listed once, after both answers.
        QTRY_COMPARE(requests(kListPath), 1);
        QCOMPARE(requests(kDelFile), 1);
        QCOMPARE(requests(kDelDir), 1);
        const QStringList toasts = VX::Test::toastTexts(m_page.get());
        if (QTest::currentDataTag() == QByteArray("both refused")) {
            // One message for the batch: the first refusal that came back.
            QCOMPARE(toasts.size(), 1);
            QVERIFY(toasts.first() == "file says no" || toasts.first() == "folder says no");
        } else if (!toast.isEmpty()) {
            QCOMPARE(toasts, QStringList{toast});
        } else {
            QCOMPARE(toasts, QStringList());
        }
        QCOMPARE(m_client.window().logouts.size(), logouts);
        // Leaves time for a second refresh, which would appear if each answer listed the folder by
        // itself.
        QTest::qWait(100);
        QCOMPARE(requests(kListPath), 1);
    }

    // The row's own delete needs no check mark but asks the same question. Cancel must send
    // nothing; OK on the same row sends one folder request.
    void deleteRowAndCancel()
    {
        server().setReply(kDelDir, HttpScript::text(200, j("{'code':0}")));
        m_page->slotDeleteRow(rowOf("docs"));
        QVERIFY(confirmation());
        QTest::mouseClick(confirmation()->cancelButton(), Qt::LeftButton);
        // Waits for the cancelled box to be deleted, so the next confirmation() finds the new one.
        QTRY_COMPARE(confirmation(), nullptr);
        QTest::qWait(50);
        QCOMPARE(server().requestCount(), 0);
        m_page->slotDeleteRow(rowOf("docs"));
        QTest::mouseClick(confirmation()->okButton(), Qt::LeftButton);
        QTRY_COMPARE(requests(kListPath), 1);
        QCOMPARE(requests(kDelDir), 1);
        // A row that is not there asks nothing.
        m_page->slotDeleteRow(99);
        // Tries repeatedly because the box answered with OK may still be waiting for its deletion.
        QTRY_COMPARE(confirmation(), nullptr);
    }

    // Checks the changes a host can make to the page: a title, its own column widths and the
    // smaller in-class tool bar.
    void layouts()
    {
        m_page->addTitle();
        auto* title = m_page->findChild<QLabel*>("FileSystemTitle");
        QVERIFY(title);
        QCOMPARE(title->geometry(), QRect(20, 10, 112, 28));
        m_page->setColumnWidths({30, 200, 60, 20, 70, 90, 500, 600});
        // Widths are given by column index, so entry 1 of the list is 200 and entry 5 is 90.
        QCOMPARE(table()->horizontalHeader()->sectionSize(1), 200);
        QCOMPARE(table()->horizontalHeader()->sectionSize(5), 90);
        m_page->useInClassLayout();
        QCOMPARE(toolBar()->size(), QSize(650, 50));
        QVERIFY(toolBar()->uploadListButton()->isHidden());
        QCOMPARE(toolBar()->searchBox()->size(), QSize(180, 28));
        // The buttons still work in the new layout.
        QSignalSpy moved(model(), &FileSystemTableModel::beginCdDir);
        emit toolBar()->refreshButton()->clicked();
        // The signal must have come by the time the click returns, so no reply from the server is
        // needed.
        QCOMPARE(moved.count(), 1);
    }

private:
    // Same text form as the member version, but for a breadcrumb that stands alone without the
    // page. Keep the "(off)" mark alike in both.
    static QStringList buttonTexts(const VX::FileSystemTraceWidget& crumbs)
    {
        QStringList texts;
        const auto buttons = crumbs.traceButtons();
        for (const QPushButton* button : buttons)
            texts << button->text() + (button->isEnabled() ? "" : "(off)");
        return texts;
    }
};

VX_TEST_MAIN(TestFileSystemWidget)
#include "tst_filesystemwidget.moc"
