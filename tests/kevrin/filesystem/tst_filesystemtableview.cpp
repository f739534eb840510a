/*
 * Drives the file system table view with mouse and key events and compares what it does with a
 * scripted HTTP server's record of requests, the model's state, emitted signals and toast texts.
 * Before a test, a fresh view is shown and filled from one canned root listing, then the request
 * log is emptied so later counts cover the test's own actions. Helpers turn entry names into rows
 * and cell rectangles, which the tests use as pointer positions. The view works on the global
 * model instance, so a filter or a check mark lives there and not in the view.
 */
#include "drivetestsupport.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/uitext.h"
#include "kevrin/common/convertingpanel.h"
#include "kevrin/common/commonloadingview.h"
#include "kevrin/filesystem/filesystemtabledelegate.h"
#include "kevrin/filesystem/filesystemtabledragdelegate.h"
#include "kevrin/filesystem/filesystemtableheaderview.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtablemsgwidget.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/filesystemtooltip.h"
#include "kevrin/filesystem/globalfilesystemmodel.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

using VX::FileSystemTableModel;
using VX::FileSystemTableView;
using VX::Test::HttpScript;
using VX::Test::j;

namespace {

const QByteArray kListPath = "/netdisk/cd_pc";
const QByteArray kMovePath = "/netdisk/file/move";

// Two private folders, a shared one, a converted PDF, a deck whose conversion failed on
// page 3 and a shared file.
QByteArray rootListing()
{
    // The times are chosen to test the order: '/shared/' is the oldest folder yet must be listed
    // first, so sharing has to outrank age. Entries without 'public' count as private ones.
    return j("{'code':0,'cd_dir':'/','public':false,"
             "'dirs':[{'dir':'/docs/','create_time':1600000300},"
             "{'dir':'/old/','create_time':1600000200},"
             "{'dir':'/shared/','create_time':1600000100,'public':true}],"
             "'files':[{'filepath':'/b.pdf','trans_status':2,'upload_status':2,'file_size':2048,"
             "'create_time':1700000300},"
             "{'filepath':'/a.pptx','trans_status':3,'trans_result_code':1003,'upload_status':2,"
             "'file_size':4096,'create_time':1700000200},"
             "{'filepath':'/s.pdf','trans_status':2,'upload_status':2,'public':true,'create_time':1700000100}]}");
}

} // namespace

// Qt Test runs init() and cleanup() around each data row as well as each plain test, so no row
// sees the clicks or replies of the view before it.
class TestFileSystemTableView : public QObject {
    Q_OBJECT

private:
    // Started once for the whole run and reset between tests. Declared before m_view, so it is
    // destroyed after it.
    VX::Test::DriveTestClient m_client;
    std::unique_ptr<FileSystemTableView> m_view;

    VX::Test::HttpServer& server() { return m_client.server(); }
    FileSystemTableModel* model() const { return m_view->tableModel(); }
    QWidget* viewport() const { return m_view->viewport(); }

    // Lists a folder and waits until the view took it.
    bool list(const QByteArray& body, const QString& folder = QStringLiteral("/"), int status = 200)
    {
        // The result tells that the view has dealt with the answer, not that the answer was good:
        // messages() expects true for a status of 500 too.
        return VX::Test::listThrough(m_view.get(), server(), body, folder, false, status);
    }

    // Looked up afresh at each use, because a filter or a new listing shifts the rows.
    int rowOf(const QString& name) const { return VX::Test::rowOfName(model(), name); }

    QRect cell(const QString& name, int column) const
    {
        // visualRect() answers in viewport coordinates, so a centre taken from it can go straight
        // into mouse events sent to viewport(). An invalid index gives an empty rectangle.
        return m_view->visualRect(model()->index(rowOf(name), column));
    }

    QRect checkRect(const QString& name) const
    {
        // Asks the delegate for the box's place, so the clicks follow its geometry instead of
        // repeating it here.
        return VX::FileSystemTableDelegate::checkBoxRect(cell(name, FileSystemTableView::CheckColumn));
    }

    QStringList movesSent() const
    {
        QStringList bodies;
        // server() is not const, hence the cast. The test object itself is not const, so casting
        // it away is well defined.
        const auto requests = VX::Test::requestsTo(const_cast<TestFileSystemTableView*>(this)->server(), kMovePath);
        for (const auto& request : requests)
            bodies << QString::fromUtf8(request.body);
        return bodies;
    }

    // A move with the left button held (QTest's own moves carry no buttons on widgets).
    void moveHeld(const QPoint& to)
    {
        // A move is caused by no button, so the first button argument is NoButton; the held one
        // belongs in the second, the button state. sendEvent() delivers before it returns, so
        // callers can check the outcome on the next line.
        QMouseEvent move(QEvent::MouseMove, to, viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
    }

    void drag(const QPoint& from, const QPoint& to)
    {
        // Press, moves and release have to come in this order: the press fixes the point from
        // which the distance is measured.
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // Through the middle, so the view sees the pointer enter the cells on the way.
        moveHeld((from + to) / 2);
        moveHeld(to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, to);
    }

private slots:
    void initTestCase() { QVERIFY(m_client.start()); }
    void cleanupTestCase() { m_client.stop(); }

    void init()
    {
        // The window must be exposed before cells are measured or clicked. Six rows of 42 px take
        // 252 px, so a height of 400 shows them all and leaves free space below, which
        // hoverAndDeleteCursor() needs.
        m_view = std::make_unique<FileSystemTableView>();
        m_view->resize(1000, 400);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QVERIFY(list(rootListing()));
        // The listing above was a request to kListPath itself. Left in the log, it would make the
        // tests that count listings one too high.
        server().clearRequests();
    }

    void cleanup()
    {
        // The view goes first, so the client is reset with no view left to react to it.
        m_view.reset();
        m_client.reset();
    }

    void sharedModelAndLayout()
    {
        QCOMPARE(model(), VX::GlobalFileSystemModel::instance());
        QCOMPARE(model()->columnCount(), 7);
        QCOMPARE(m_view->horizontalHeader()->sectionSize(FileSystemTableView::NameColumn), 400);
        QCOMPARE(m_view->horizontalHeader()->sectionSize(FileSystemTableView::StatusIconColumn), 20);
        QCOMPARE(m_view->verticalHeader()->defaultSectionSize(), 42);
        // Shared folders first, then folders, then files; newest first within each.
        QStringList names;
        for (int row = 0; row < model()->rowCount(); ++row)
            names << model()->itemAt(row)->name;
        QCOMPARE(names, (QStringList{"shared", "docs", "old", "b.pdf", "a.pptx", "s.pdf"}));
        // The loading view may go a little after the rows arrive, so it is given time if it still
        // shows.
        QVERIFY(m_view->loadingView()->isHidden() || QTest::qWaitFor([&] { return m_view->loadingView()->isHidden(); }));
        // Any other model leaves the view without one.
        QStandardItemModel other;
        m_view->setModel(&other);
        QCOMPARE(m_view->model(), nullptr);
        QCOMPARE(m_view->rowCount(), 0);
        // Nothing is compared here: the call only has to survive a view that has no model.
        m_view->refresh();
        m_view->setModel(VX::GlobalFileSystemModel::instance());
        QCOMPARE(m_view->tableModel(), VX::GlobalFileSystemModel::instance());
    }

    void headline_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        // The page is the code less 1000: 1003 gives page 3.
        QTest::newRow("page 3 of a deck") << 1003 << "a.pptx" << VX::uiText("IDS_FS_TOOL_TIP_LINE1").arg(3);
        // 1000 would give page 0, so the text without a page number is expected. The capitals
        // check that the suffix is matched in either case.
        QTest::newRow("1000 is no page") << 1000 << "A.PPTX" << VX::uiText("IDS_FS_TOOL_TIP_LINE1_V2");
        QTest::newRow("zip package") << 0 << "pack.zip" << VX::uiText("IDS_FS_TOOL_TIP_LINE1_V2");
        QTest::newRow("a document") << 0 << "a.pdf" << VX::uiText("IDS_FS_TOOL_TIP_LINE1_V3");
        // A code other than 0 does not matter here: without a deck or zip suffix the general text
        // is used.
        QTest::newRow("no suffix") << 7 << "readme" << VX::uiText("IDS_FS_TOOL_TIP_LINE1_V3");
    }

    void headline()
    {
        QFETCH(int, code);
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        // Guards the comparison below: a missing text would be empty on both sides and pass
        // unnoticed.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(VX::conversionFailureHeadline(code, fileName), expected);
    }

    void failureToolTipWindow()
    {
        VX::FileSystemToolTip* tip = m_view->toolTipWindow();
        // Calls the slot directly, so the test does not depend on hover timing.
        m_view->slotShowToolTip(model()->index(rowOf("a.pptx"), FileSystemTableView::StatusIconColumn));
        QVERIFY(tip->isVisible());
        const QString expected = VX::uiText("IDS_FS_TOOL_TIP_LINE1").arg(3) + "\n\n" + VX::conversionFailureTooltip();
        QCOMPARE(tip->text(), expected);
        // Pins the second part as well: conversionFailureTooltip() has to begin with this line,
        // straight after the blank one.
        QVERIFY(tip->text().contains("\n\n" + VX::uiText("IDS_FS_TOOL_TIP_LINE2")));
        QCOMPARE(tip->findChild<QLabel*>("FileSystemToolTip_msg")->textFormat(), Qt::PlainText);
        // A converted file hides it again.
        m_view->slotShowToolTip(model()->index(rowOf("b.pdf"), FileSystemTableView::StatusColumn));
        QVERIFY(tip->isHidden());
    }

    void dragMove_data()
    {
        // An empty body means that no move may be sent. Otherwise the text is compared exactly,
        // key order and spacing included; dest_path is the folder's path with the file's name
        // added, '/docs/' and 'b.pdf' giving '/docs/b.pdf'.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("body");
        QTest::newRow("file onto folder") << "b.pdf" << "docs"
                                          << R"({"dest_path":"/docs/b.pdf","src_path":"/b.pdf"})";
        QTest::newRow("file onto shared folder") << "b.pdf" << "shared" << "";
        QTest::newRow("file onto file") << "b.pdf" << "a.pptx" << "";
        QTest::newRow("folder onto folder") << "old" << "docs" << "";
        QTest::newRow("shared file onto folder") << "s.pdf" << "docs" << "";
    }

    void dragMove()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, body);
        // Set for the forbidden drops too, so that a move sent by mistake would be answered and
        // recorded like a proper one.
        server().setReply(kMovePath, HttpScript::text(200, j("{'code':0,'msg':''}")));
        auto* dragger = m_view->dragDelegate();
        drag(cell(from, FileSystemTableView::NameColumn).center(), cell(to, FileSystemTableView::NameColumn).center());
        // The drag widget may not exist yet when nothing was ever shown, hence the null check
        // first.
        QVERIFY(!dragger->dragWidget() || dragger->dragWidget()->isHidden());
        if (body.isEmpty()) {
            // That nothing is sent can only be seen by giving a request time to arrive.
            QTest::qWait(100);
            QCOMPARE(movesSent(), QStringList());
            return;
        }
        QTRY_COMPARE(movesSent(), QStringList{body});
        // A move of any kind lists the folder again.
        QTRY_COMPARE(VX::Test::requestsTo(server(), kListPath).size(), 1);
    }

    void dragWidgetFollowsRules()
    {
        auto* dragger = m_view->dragDelegate();
        // A folder is pressed but never shows the picture.
        const QPoint folder = cell("old", FileSystemTableView::NameColumn).center();
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, folder);
        // 60 px is far beyond the distance a file needs, so the picture stays away because this is
        // a folder and not because the move was short.
        moveHeld(folder + QPoint(0, 60));
        QVERIFY(!dragger->dragWidget() || dragger->dragWidget()->isHidden());
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, folder + QPoint(0, 60));

        // A file shows its name once it moved more than 5 px; over a shared folder the sign
        // says no.
        const QPoint file = cell("b.pdf", FileSystemTableView::NameColumn).center();
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, file);
        moveHeld(file + QPoint(5, 5));
        // The distance counts per axis: (5, 5) is about 7 px along the diagonal but no more than 5
        // on either axis, so nothing shows yet. (6, 0) passes on x alone.
        QVERIFY(dragger->dragWidget() && dragger->dragWidget()->isHidden());
        moveHeld(file + QPoint(6, 0));
        QVERIFY(dragger->dragWidget()->isVisible());
        // dragWidget() is cast without a check, so this relies on the delegate creating exactly
        // this type.
        auto* display = static_cast<VX::FileSystemTableDragDelegate::FileSystemDragDisplayWidget*>(dragger->dragWidget());
        QCOMPARE(display->nameLabel()->text(), QStringLiteral("b.pdf"));
        QCOMPARE(display->nameLabel()->textFormat(), Qt::PlainText);
        // Kept for two comparisons: the sign over a shared folder must differ from it, and over a
        // private folder this very icon must come back.
        const QImage own = display->iconLabel()->pixmap(Qt::ReturnByValue).toImage();
        dragger->procMouseEntered(model()->index(rowOf("shared"), FileSystemTableView::NameColumn));
        const QImage forbid = display->iconLabel()->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(forbid.size(), QSize(22, 22));
        QVERIFY(forbid != own);
        dragger->procMouseEntered(model()->index(rowOf("docs"), FileSystemTableView::NameColumn));
        QCOMPARE(display->iconLabel()->pixmap(Qt::ReturnByValue).toImage(), own);
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, file + QPoint(6, 0));
        QVERIFY(dragger->dragWidget()->isHidden());
    }

    void shortMove_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("moves");
        // The same limit as for the picture: 5 px is still a click, 6 px is a drag.
        QTest::newRow("5 px") << 5 << 0;
        QTest::newRow("6 px") << 6 << 1;
    }

    void shortMove()
    {
        QFETCH(int, distance);
        QFETCH(int, moves);
        server().setReply(kMovePath, HttpScript::text(200, j("{'code':0}")));
        // The file's row right below a folder's: pressed at its top edge, released in the folder.
        QCOMPARE(rowOf("b.pdf"), rowOf("old") + 1);
        const QRect file = cell("b.pdf", FileSystemTableView::NameColumn);
        // Starting 2 px below the row's top, 5 px up ends 3 px above it and 6 px up ends 4 px
        // above it. Both points lie in the folder's row, so only the distance decides.
        const QPoint from(file.center().x(), file.top() + 2);
        QCOMPARE(m_view->indexAt(from - QPoint(0, distance)).row(), rowOf("old"));
        drag(from, from - QPoint(0, distance));
        // Without the wait, an expected count of 0 would match at once, before an unwanted request
        // could arrive.
        QTest::qWait(100);
        QTRY_COMPARE(movesSent().size(), moves);
    }

    void moveRefusedOrFailed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("listings");
        // The server answered but said no: its own message becomes the toast, with the tags kept
        // as plain characters, and the folder is listed again. A failed request shows a local text
        // and lists nothing.
        QTest::newRow("refused") << 200 << j("{'code':9,'msg':'<b>no</b> such file'}") << "<b>no</b> such file" << 1;
        QTest::newRow("failed") << 500 << QByteArray() << VX::uiText("IDS_MOVE_FILE_NET_ERROR") << 0;
    }

    void moveRefusedOrFailed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, toast);
        QFETCH(int, listings);
        server().setReply(kMovePath, HttpScript::text(status, answer));
        drag(cell("b.pdf", 1).center(), cell("docs", 1).center());
        QTRY_VERIFY(VX::Test::allToastTexts(m_view.get()).contains(toast));
        // Leaves time for a listing after the toast, so that both 0 and 1 are real results.
        QTest::qWait(100);
        QCOMPARE(VX::Test::requestsTo(server(), kListPath).size(), listings);
        // Neither a refused nor a failed move may log the user out.
        QCOMPARE(m_client.window().logouts, QStringList());
    }

    void hoverAndDeleteCursor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("cursor");
        QTest::newRow("on the delete button") << "b.pdf" << QPoint(0, 0) << int(Qt::PointingHandCursor);
        // The button is 18 px wide around the cell's centre, reaching 9 px to the side, so 12 px
        // is just outside it.
        QTest::newRow("beside it") << "b.pdf" << QPoint(12, 0) << int(Qt::ArrowCursor);
        QTest::newRow("shared entry") << "s.pdf" << QPoint(0, 0) << int(Qt::ArrowCursor);
    }

    void hoverAndDeleteCursor()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, offset);
        QFETCH(int, cursor);
        const QRect deleteCell = cell(name, FileSystemTableView::DeleteColumn);
        // The index is in column 0 while the rectangle lies in the delete column: only the row
        // matters.
        const QRect button = m_view->delegate()->deleteRect(model()->index(rowOf(name), 0));
        if (name == QLatin1String("s.pdf"))
            QVERIFY(button.isEmpty());
        else
            QCOMPARE(button, QRect(deleteCell.x() + deleteCell.width() / 2 - 9,
                                   deleteCell.y() + deleteCell.height() / 2 - 9, 18, 18));
        QTest::mouseMove(viewport(), deleteCell.center() + offset);
        QCOMPARE(model()->hoverRow, rowOf(name));
        QCOMPARE(int(m_view->cursor().shape()), cursor);
        // Off the rows the hover goes.
        QTest::mouseMove(viewport(), QPoint(5, viewport()->height() - 2));
        // -1 stands for no hovered row. The point used is 2 px above the viewport's bottom, below
        // the last row.
        QCOMPARE(model()->hoverRow, -1);
    }

    void deleteRowClick()
    {
        QSignalSpy deleted(m_view.get(), &FileSystemTableView::deleteRowClicked);
        QSignalSpy clicked(m_view.get(), &FileSystemTableView::rowClicked);
        const QRect deleteCell = cell("b.pdf", FileSystemTableView::DeleteColumn);
        QTest::mouseMove(viewport(), deleteCell.center());
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, deleteCell.center());
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.first().first().toInt(), rowOf("b.pdf"));
        // A press on the delete button is not reported as a click on the row as well.
        QCOMPARE(clicked.count(), 0);
        // A shared entry has no button to press.
        const QRect shared = cell("s.pdf", FileSystemTableView::DeleteColumn);
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, shared.center());
        QCOMPARE(deleted.count(), 1);
        // Other columns report the click.
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell("b.pdf", 4).center());
        QCOMPARE(clicked.count(), 1);
    }

    void checkBoxes()
    {
        QSignalSpy counts(m_view.get(), &FileSystemTableView::selectedCountChanged);
        QCheckBox* all = m_view->header()->checkAllBox();
        // The four entries that can be checked, out of six. The box in the header counts as full
        // at 4, since shared entries are left out.
        const QStringList own{"docs", "old", "b.pdf", "a.pptx"};
        // One by one: the last one checks the box over the column.
        for (const QString& name : own) {
            QVERIFY(!all->isChecked());
            QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, checkRect(name).center());
            QVERIFY(model()->index(rowOf(name), 0).data(FileSystemTableModel::CheckRole).toBool());
        }
        QVERIFY(all->isChecked());
        QCOMPARE(counts.last().first().toInt(), 4);
        QCOMPARE(m_view->checkedItems().size(), 4);
        // Unchecking any one unchecks it.
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, checkRect("old").center());
        QVERIFY(!all->isChecked());
        QCOMPARE(counts.last().first().toInt(), 3);
        // A press beside the box toggles nothing.
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, checkRect("old").center() + QPoint(-12, 0));
        QVERIFY(!model()->index(rowOf("old"), 0).data(FileSystemTableModel::CheckRole).toBool());

        // Shared entries cannot be checked, and say so.
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, checkRect("s.pdf").center());
        QVERIFY(!model()->index(rowOf("s.pdf"), 0).data(FileSystemTableModel::CheckRole).toBool());
        QVERIFY(VX::Test::toastTexts(m_view.get()).contains(VX::uiText("IDS_PUBLIC_FILE_CANNOT_OPERATE")));

        // Check-all takes every own entry and no shared one, and back.
        QTest::mouseClick(all, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
        // Three entries were still checked before this click, so check-all has to complete a
        // partial selection, from 3 to 4, and not clear it.
        QVERIFY(all->isChecked());
        QCOMPARE(model()->checkedCount(), 4);
        QCOMPARE(counts.last().first().toInt(), 4);
        QTest::mouseClick(all, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
        QCOMPARE(model()->checkedCount(), 0);
        QCOMPARE(counts.last().first().toInt(), 0);
    }

    void singleSelectMode()
    {
        // Taken before the mode changes, because the columns move and the same call would give
        // another place afterwards.
        const QRect box = checkRect("b.pdf");
        m_view->setSingleSelectMode(true);
        QCOMPARE(m_view->horizontalHeader()->sectionSize(0), 20);
        QVERIFY(m_view->header()->checkAllHolder()->isHidden());
        QVERIFY(!m_view->delegate()->showCheckBoxes());
        // The old box's place is in the name column now: a click there picks the row.
        QSignalSpy clicked(m_view.get(), &FileSystemTableView::rowClicked);
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        QCOMPARE(model()->checkedCount(), 0);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toModelIndex().row(), rowOf("b.pdf"));
        // Nothing in column 0 reaches a box either.
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell("b.pdf", 0).center());
        QCOMPARE(model()->checkedCount(), 0);
        // Off again changes nothing.
        m_view->setSingleSelectMode(false);
        QCOMPARE(m_view->horizontalHeader()->sectionSize(0), 20);
    }

    void messages()
    {
        QVERIFY(m_view->msgWidget());
        QVERIFY(m_view->msgWidget()->isHidden());
        QVERIFY(list(j("{'code':0,'cd_dir':'/empty/','dirs':[],'files':[]}"), "/empty/"));
        QVERIFY(m_view->msgWidget()->isVisible());
        QCOMPARE(m_view->msgWidget()->messageLabel()->text(), VX::uiText("IDS_EMPTY_FOLDER"));
        QCOMPARE(m_view->msgWidget()->iconLabel()->objectName(), QStringLiteral("FileSystemTableMsgWidget_emptyIcon"));

        QVERIFY(list(QByteArray("oops"), "/", 500));
        QVERIFY(m_view->msgWidget()->isVisible());
        QCOMPARE(m_view->msgWidget()->messageLabel()->text(), VX::uiText("IDS_FS_LOAD_FAILED"));
        QCOMPARE(m_view->msgWidget()->iconLabel()->objectName(), QStringLiteral("FileSystemTableMsgWidget_errorIcon"));
        // A failed listing has to end the loading state too, or the error would stay covered.
        QVERIFY(m_view->loadingView()->isHidden());

        // Rows hide it; a filter matching nothing shows the empty message, clearing it hides it.
        QVERIFY(list(rootListing()));
        QTRY_VERIFY(m_view->msgWidget()->isHidden());
        m_view->setFilter(QStringLiteral("nothing like it"));
        QCOMPARE(m_view->rowCount(), 0);
        QVERIFY(m_view->msgWidget()->isVisible());
        QCOMPARE(m_view->msgWidget()->messageLabel()->text(), VX::uiText("IDS_EMPTY_FOLDER"));
        m_view->setFilter(QString());
        QVERIFY(m_view->msgWidget()->isHidden());
    }

    void keys()
    {
        QSignalSpy deleteKey(m_view.get(), &FileSystemTableView::deleteKeyPressed);
        QTest::keyClick(m_view.get(), Qt::Key_Delete);
        QCOMPARE(deleteKey.count(), 1);

        // Return on a file does nothing; on a folder it opens it, the filter kept.
        m_view->selectRow(rowOf("b.pdf"));
        QTest::keyClick(m_view.get(), Qt::Key_Return);
        // Time for a listing request that must not come.
        QTest::qWait(50);
        QCOMPARE(VX::Test::requestsTo(server(), kListPath).size(), 0);

        // Set before the row is looked up, since filtering renumbers the rows. The name 'docs'
        // contains an 'o' and so stays listed.
        m_view->setFilter(QStringLiteral("o"));
        m_view->selectRow(rowOf("docs"));
        server().setReply(kListPath, HttpScript::text(200, j("{'code':0,'cd_dir':'/docs/','files':[]}")));
        // Created before the key press, so the signal is caught however soon the reply arrives.
        QSignalSpy moved(m_view.get(), &FileSystemTableView::currentDirChanged);
        QTest::keyClick(m_view.get(), Qt::Key_Enter);
        QVERIFY(moved.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(moved.first().first().toString(), QStringLiteral("/docs/"));
        QCOMPARE(model()->filterText(), QStringLiteral("o"));
        // The filter belongs to the global model, so it is cleared here and not left for the next
        // test.
        m_view->setFilter(QString());
    }

    void doubleClickClearsFilterAndOpens()
    {
        m_view->setFilter(QStringLiteral("d"));
        const int row = rowOf("docs");
        QVERIFY(row >= 0);
        server().setReply(kListPath, HttpScript::text(200, j("{'code':0,'cd_dir':'/docs/','files':[]}")));
        QSignalSpy moved(m_view.get(), &FileSystemTableView::currentDirChanged);
        // The index comes from the filtered list, yet the slot clears that filter: the folder
        // opened must be the one clicked, whatever row it has afterwards.
        m_view->slotDoubleClickItem(model()->index(row, FileSystemTableView::NameColumn));
        // Checked before waiting: the filter goes at once, not with the reply. Opening by key, as
        // in keys(), keeps it.
        QCOMPARE(model()->filterText(), QString());
        QVERIFY(moved.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(m_view->currentPath(), QStringLiteral("/docs/"));
        // openPath goes back to the root, never as shared.
        server().setReply(kListPath, HttpScript::text(200, rootListing()));
        m_view->openPath(QStringLiteral("/"));
        QVERIFY(moved.wait(VX::Test::scaledTimeout(5000)));
        const auto requests = VX::Test::requestsTo(server(), kListPath);
        // The last request is the one from openPath(); the earlier one opened '/docs/'. The body
        // is compared byte for byte, so 'public' has to be sent as the number 0.
        QCOMPARE(requests.last().body, QByteArray("{\"cd_dir\":\"/\",\"public\":0}"));
    }
};

// The class is declared in a .cpp file, so its moc output has to be included at the end, after the
// class is known.
VX_TEST_MAIN(TestFileSystemTableView)
#include "tst_filesystemtableview.moc"
