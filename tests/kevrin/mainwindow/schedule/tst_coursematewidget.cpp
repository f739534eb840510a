/*
 * Drives the course file picker against a scripted HTTP server and checks which rows are handed on
 * with the owner id and which only raise a toast. The picker and its table model are single
 * instances that live through the whole class. So init() sets the owner id, shows the picker and
 * loads the full listing again before each test, and cleanup() closes it and removes the toasts. A
 * reply must be set on the server before the action that requests it.
 */
#include "drivetestsupport.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/uitext.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/filesystemtablemsgwidget.h"
#include "kevrin/filesystem/filesystemwidget.h"
#include "kevrin/filesystem/globalfilesystemmodel.h"
#include "kevrin/mainwindow/schedule/coursematewidget.h"

#include <QHeaderView>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using VX::CourseMateWidget;
using VX::FileSystemTableModel;
using VX::Test::HttpScript;
using VX::Test::j;

namespace {

// The root and the docs folder are both requested from this path, so setting a reply for it
// replaces the one before and decides what the next refresh or folder opening gets.
const QByteArray kListPath = "/netdisk/cd_pc";

// One entry for each rule of the picker.
QByteArray listing()
{
    // The names are repeated in entries_data() and have to change together. Statuses and type both
    // count: lesson.pdf and photo.png carry the same statuses, yet the picture is refused, while
    // uploading.pdf is refused although a finished pdf is accepted.
    return j("{'code':0,'cd_dir':'/','dirs':[{'dir':'/docs/','create_time':1600000300}],'files':["
             "{'filepath':'/converting.mp4','trans_status':1,'upload_status':2,'create_time':1700000900},"
             "{'filepath':'/uploading.pdf','trans_status':0,'upload_status':1,'create_time':1700000800},"
             "{'filepath':'/broken.pptx','trans_status':3,'upload_status':2,'create_time':1700000700},"
             "{'filepath':'/asked.docx','trans_status':4,'upload_status':2,'create_time':1700000600},"
             "{'filepath':'/photo.png','trans_status':2,'upload_status':2,'create_time':1700000500},"
             "{'filepath':'/notes.txt','trans_status':0,'upload_status':2,'create_time':1700000400},"
             "{'filepath':'/lesson.pdf','trans_status':2,'upload_status':2,'create_time':1700000300},"
             "{'filepath':'/deck.pptx','trans_status':2,'upload_status':2,'create_time':1700000200},"
             "{'filepath':'/essay.docx','trans_status':2,'upload_status':2,'create_time':1700000150},"
             "{'filepath':'/clip.mp4','trans_status':2,'upload_status':2,'create_time':1700000100},"
             "{'filepath':'/shared.pdf','trans_status':2,'upload_status':2,'public':true,'create_time':1700000050}]}");
}

} // namespace

class TestCourseMateWidget : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Parent of the picker and the window registered for response errors. It outlives the picker,
    // which cleanupTestCase() destroys.
    VX::Test::MainWindowStandIn m_window;

    VX::Test::HttpServer& server() { return m_service.server(); }
    // Looked up on each call, so no pointer is left over once the instance has been destroyed.
    CourseMateWidget* picker() const { return CourseMateWidget::instance(); }
    FileSystemTableModel* model() const { return VX::GlobalFileSystemModel::instance(); }

    // The row is found by name at the time of the call, so the tests do not depend on how the
    // table sorts. Look it up again after a reload, as rows may have moved.
    QModelIndex indexOf(const QString& name, int column = VX::FileSystemTableView::NameColumn) const
    {
        return model()->index(VX::Test::rowOfName(model(), name), column);
    }

    // Loads a listing and returns false if it does not arrive in time. The model emits pathChanged
    // after a reload of the same folder too, so waiting for it also works when the path stays at
    // the root.
    bool list(const QByteArray& body)
    {
        server().setReply(kListPath, HttpScript::text(200, body));
        // Made before the refresh so that the signal cannot be missed.
        QSignalSpy done(model(), &FileSystemTableModel::pathChanged);
        picker()->refreshFiles();
        return done.wait(VX::Test::scaledTimeout(5000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        VX::TimeCalibrator::instance()->setUtc8Available(true);
        VX::registerResponseErrorWindow(&m_window);
        m_window.resize(1000, 700);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        CourseMateWidget::createInstance(&m_window);
        // A second createInstance() must keep the first picker. The QPointer would turn null if
        // that picker were deleted, and the comparison would then fail.
        QPointer<CourseMateWidget> first = picker();
        CourseMateWidget::createInstance(&m_window);
        QCOMPARE(picker(), first.data());
        QVERIFY(picker()->isHidden());
        QCOMPARE(picker()->size(), QSize(730, 550));
    }

    void cleanupTestCase()
    {
        // The QPointer turns null when the picker is deleted, so the check right after
        // destroyInstance() shows that the deletion is immediate and not left to the event loop.
        QPointer<CourseMateWidget> last = picker();
        CourseMateWidget::destroyInstance();
        QVERIFY(last.isNull());
        QCOMPARE(CourseMateWidget::instance(), nullptr);
        VX::unregisterResponseErrorWindow(&m_window);
        m_service.stop();
    }

    void init()
    {
        // Closing clears the owner id, so it has to be set again for each test and each data row.
        picker()->setOwnerId(QStringLiteral("course-1"));
        picker()->show();
        // The clicks and cursor checks need real row positions, so the picker is on screen before
        // a test starts.
        QVERIFY(QTest::qWaitForWindowExposed(picker()));
        QVERIFY(list(listing()));
    }

    void cleanup()
    {
        picker()->close();
        // Toasts are children of the picker, which lives on. One left behind would show up in the
        // toast list of the next data row.
        qDeleteAll(picker()->findChildren<VX::ToastWidget*>());
    }

    void compactTable()
    {
        VX::FileSystemTableView* table = picker()->tableView();
        QCOMPARE(table, picker()->fileSystemWidget()->tableView());
        // The fixed widths checked here come to 20 + 300 + 80 + 130 = 530. Column 4 stretches over
        // whatever the other columns leave.
        QCOMPARE(table->horizontalHeader()->sectionSize(0), 20);
        QCOMPARE(table->horizontalHeader()->sectionSize(1), 300);
        QCOMPARE(table->horizontalHeader()->sectionSize(2), 80);
        QCOMPARE(table->horizontalHeader()->sectionSize(5), 130);
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(4), QHeaderView::Stretch);
        QCOMPARE(table->msgWidget()->geometry(), QRect(250, 100, 200, 200));
        // A press where the check box would be picks the row, checks nothing.
        QCOMPARE(model()->checkedCount(), 0);
    }

    // An empty toast marks a file that the picker accepts; a text marks a refusal with exactly
    // that message. A new refused row therefore needs a text, or entries() would expect it to be
    // chosen.
    void entries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("toast");
        QTest::newRow("converting video") << "converting.mp4" << VX::uiText("IDS_CONVERTING_OPEN_TIP");
        QTest::newRow("still uploading") << "uploading.pdf" << VX::uiText("IDS_COURSE_MATE_UPLOADING_ERROR");
        QTest::newRow("conversion failed") << "broken.pptx" << VX::uiText("IDS_COURSE_MATE_TRANS_FAILED_ERROR");
        QTest::newRow("conversion asked") << "asked.docx" << VX::uiText("IDS_TRANS_SERVICE_NOT_READY");
        QTest::newRow("picture") << "photo.png" << VX::uiText("IDS_ADD_MAIN_CW_IMAGE_TIP");
        QTest::newRow("not courseware") << "notes.txt" << VX::uiText("IDS_COURSE_MATE_NOT_CW_TYPE");
        QTest::newRow("pdf") << "lesson.pdf" << "";
        QTest::newRow("deck") << "deck.pptx" << "";
        QTest::newRow("word") << "essay.docx" << "";
        QTest::newRow("playable video") << "clip.mp4" << "";
        QTest::newRow("shared pdf") << "shared.pdf" << "";
    }

    void entries()
    {
        QFETCH(QString, name);
        QFETCH(QString, toast);
        QSignalSpy chosen(picker(), &CourseMateWidget::signal_fileSelected);
        const QModelIndex index = indexOf(name);
        QVERIFY(index.isValid());
        // An item view takes its mouse events on the viewport, and visualRect() is in viewport
        // coordinates, so the click goes there and not to the table itself.
        VX::FileSystemTableView* table = picker()->tableView();
        // One click on the row, the way the user picks.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(index).center());
        // A refused file raises one toast and changes nothing else: the picker stays open and
        // keeps its owner id, so another file can be picked for the same course.
        if (!toast.isEmpty()) {
            QVERIFY(!toast.isEmpty());
            QCOMPARE(VX::Test::toastTexts(picker()), QStringList{toast});
            QCOMPARE(chosen.count(), 0);
            QVERIFY(picker()->isVisible());
            QCOMPARE(picker()->ownerId(), QStringLiteral("course-1"));
            return;
        }
        // The signal carries course-1 although the owner id is empty afterwards, so the picker
        // must pass the id on before closing clears it.
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().at(0).toString(), QStringLiteral("course-1"));
        // The listing is that of the root folder, so lesson.pdf is handed on as /lesson.pdf.
        QCOMPARE(chosen.first().at(1).toString(), QStringLiteral("/") + name);
        // The third argument follows the public mark of the entry, which in this listing is set
        // for shared.pdf alone.
        QCOMPARE(chosen.first().at(2).toBool(), name == QLatin1String("shared.pdf"));
        QVERIFY(picker()->isHidden());
        QCOMPARE(picker()->ownerId(), QString());
    }

    void folderOpensAndStaysOpen()
    {
        // This reply stays in force until the next init() puts the full listing back.
        server().setReply(kListPath, HttpScript::text(200, j("{'code':0,'cd_dir':'/docs/','files':[]}")));
        QSignalSpy moved(model(), &FileSystemTableModel::pathChanged);
        QSignalSpy chosen(picker(), &CourseMateWidget::signal_fileSelected);
        // Calls the slot directly, as the click itself is covered by entries(). The folder row
        // starts a request, so the move has to be waited for, while a file is answered at once.
        picker()->slotFileSelected(indexOf("docs"));
        QVERIFY(moved.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(model()->currentPath, QStringLiteral("/docs/"));
        QVERIFY(picker()->isVisible());
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(VX::Test::toastTexts(picker()), QStringList());
        // Nothing at all for no row.
        picker()->slotFileSelected(QModelIndex());
        QVERIFY(picker()->isVisible());
    }

    void ownerIdClearedOnClose()
    {
        // The picker still has course-1 from init() at this point.
        picker()->close();
        QCOMPARE(picker()->ownerId(), QString());
        // The next card sets its own; the choice carries it.
        picker()->setOwnerId(QStringLiteral("course-2"));
        // Showing it again needs no reload here: the model still holds the listing loaded by
        // init().
        picker()->show();
        QSignalSpy chosen(picker(), &CourseMateWidget::signal_fileSelected);
        picker()->slotFileSelected(indexOf("lesson.pdf"));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().at(0).toString(), QStringLiteral("course-2"));
    }

    void handCursorOverNames()
    {
        VX::FileSystemTableView* table = picker()->tableView();
        // Sends a move with no button pressed straight to the viewport. The event is handled
        // before sendEvent() returns, so the checks need no wait and do not depend on where the
        // real pointer is.
        auto moveTo = [table](const QPoint& at) {
            QMouseEvent move(QEvent::MouseMove, at, table->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &move);
        };
        // The size column comes first: it marks the row as hovered but keeps the arrow. Moving to
        // the name in the same row then shows that the hand depends on the column, not on the row.
        moveTo(table->visualRect(indexOf("lesson.pdf", VX::FileSystemTableView::SizeColumn)).center());
        QCOMPARE(model()->hoverRow, indexOf("lesson.pdf").row());
        QCOMPARE(table->cursor().shape(), Qt::ArrowCursor);
        moveTo(table->visualRect(indexOf("lesson.pdf")).center());
        QCOMPARE(table->cursor().shape(), Qt::PointingHandCursor);
    }
};

VX_TEST_MAIN(TestCourseMateWidget)
#include "tst_coursematewidget.moc"
