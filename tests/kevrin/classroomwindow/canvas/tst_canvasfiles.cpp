// Files through the canvas of a real class window with the client's real class parts and a
// real main board, the local teacher in our in-process room, under Xvfb: board data files saved and
// loaded through replaceable dialogs, board files of the cloud drive from the loopback
// server and the cache, drops, finished uploads and screenshots put on a board. The upload
// widget is a stand-in registered where the real one is.

#include "mousedrag.h"
#include "testenvironment.h"
#include "../classroomtestsupport.h"
#include "../windowtestsupport.h"

#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomparts/classpartsregistry.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/handler/boarddatafile.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/classroomwindow/canvas/screenshot/oescreenshot.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/filesystem/fileitem.h"
#include "kevrin/http/filesystem/filesystemrecords.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/userconfig.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsItem>
#include <QMimeData>
#include <QPushButton>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include <memory>

using ClassroomTest::settle;
using ClassroomTest::text;
using VX::CanvasView;
using VX::ClassroomWindow;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocalUid = 700;
constexpr uint kRoomId = 9393;
constexpr uint kStudent = 71;
// Milliseconds, as an upper limit only: the polling checks return as soon as their condition
// holds, so a generous value costs time only when a test fails.
constexpr int kWait = 20000;
// Holds a colon, a slash and angle brackets on purpose: saveAndLoadThroughTheDialogs expects each
// of them replaced in the default file name.
const QString kCourseName = QStringLiteral("Unit 3: a/b <draft>");

VX::CourseInfo course()
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("c-files");
    c.room_id = kRoomId;
    c.course_name = kCourseName;
    c.host_uid = kLocalUid;
    return c;
}

// The cloud-drive upload list as the canvas sees it: what it was asked to upload, and the
// signal of a finished upload.
class UploadStandIn : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
signals:
    // Nothing in this class emits it; uploadRoutes does so by hand with a made-up response, which
    // stands for an upload that has finished.
    void dragFileUploadDone(VX::FSFileResponse resp);
};

// One recorded request. "how" tells which of the two factory hooks was called: "dir" for
// uploadToDir, "tasks" for addUploadTasks.
struct Upload {
    QString how;
    QString folder;
    QStringList paths;
};

// The factory hooks append here and the tests read it. init() empties it before each row, which is
// why tests may check the size and index from 0.
QList<Upload>& uploads()
{
    static QList<Upload> all;
    return all;
}

// Scene items are no QObjects, so findChildren cannot find them; the whole scene is walked and
// each item tested by its dynamic type. The other counters below work the same way.
int texts(VX::BoardView* view)
{
    int count = 0;
    for (QGraphicsItem* item : view->scene()->items()) {
        if (dynamic_cast<VX::BoardTextObject*>(item))
            ++count;
    }
    return count;
}

int pictures(VX::BoardView* view)
{
    int count = 0;
    for (QGraphicsItem* item : view->scene()->items()) {
        if (dynamic_cast<VX::BoardPictureObject*>(item))
            ++count;
    }
    return count;
}

QList<VX::BoardPictureObject*> pictureObjects(VX::BoardView* view)
{
    QList<VX::BoardPictureObject*> found;
    for (QGraphicsItem* item : view->scene()->items()) {
        if (auto* picture = dynamic_cast<VX::BoardPictureObject*>(item))
            found << picture;
    }
    return found;
}

// The search goes through all descendants, so a toast counts wherever below the canvas it hangs.
// Toasts of earlier rows would count too; init() deletes them.
QStringList toastTexts(QWidget* canvas)
{
    QStringList texts;
    for (VX::ToastWidget* toast : canvas->findChildren<VX::ToastWidget*>())
        texts << toast->text();
    return texts;
}

int mediaObjects(VX::BoardView* view)
{
    int count = 0;
    for (QGraphicsItem* item : view->scene()->items()) {
        if (dynamic_cast<VX::BoardMediaObject*>(item))
            ++count;
    }
    return count;
}

// The tool in use is the one whose button is disabled.
int currentTool(VX::MainToolbarView* bar)
{
    // Ids without a button are skipped, and the lowest id with a disabled button wins. -1 means
    // that no tool is in use.
    for (int id = 0; id <= 6; ++id) {
        if (bar->toolButton(id) && !bar->toolButton(id)->isEnabled())
            return id;
    }
    return -1;
}

// The caller owns the result: drops() keeps it in a unique_ptr, innerDragIsIgnored() hands it to a
// QDrag, which takes it over.
QMimeData* uriList(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

class TstCanvasFiles : public QObject {
    Q_OBJECT

    ClassroomTest::Services m_services;
    // Bound to the server inside m_services, so m_services must stay declared above it: members
    // are initialised in the order of their declaration.
    VX::Test::HttpServer& m_server = m_services.server();
    std::unique_ptr<VX::Test::OrvixDriver> m_room;
    // A QPointer turns null by itself when the window is deleted, so a check of it never meets a
    // dangling address.
    QPointer<ClassroomWindow> m_window;
    QTemporaryDir m_dir;
    // One entry for each file dialog the canvas asked for, in the form "kind|title|path|filter",
    // written by the replacements from installDialogs().
    QStringList m_dialogCalls;
    // What the next dialog returns. Empty plays a cancelled dialog, and init() sets it back to
    // that before each row.
    QString m_dialogAnswer;

    CanvasView* canvas() const { return m_window->canvasView(); }

    // Returns the first courseware of the board kind, or null while there is none; initTestCase
    // polls it until the board has arrived. Looked up anew on each call, so no pointer is kept
    // across tests.
    VX::CoursewareBaseWidget* mainBoard() const
    {
        for (VX::CoursewareBaseWidget* view : canvas()->coursewares()) {
            if (view->coursewareType() == VX::CoursewareBoard)
                return view;
        }
        return nullptr;
    }

    QString picturePath(const QString& name, const QSize& size = QSize(60, 40))
    {
        const QString path = m_dir.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        return image.save(path, "PNG") ? path : QString();
    }

    // A board data file holding text objects, written as the board's object commands
    // write it.
    QString lessonFile(const QString& name, int objects = 1)
    {
        // The two literals are joined before fromHex sees them, so the place of the split has no
        // effect on the bytes.
        QByteArray bytes = QByteArray::fromHex("000000010000001" "0c4ca4238a0b923820dcc509a6f75849b");
        // Append places the records behind the header bytes already in the array; without it the
        // stream would start at the front and the header would be lost.
        QDataStream stream(&bytes, QIODevice::WriteOnly | QIODevice::Append);
        // Must be the version the reader of board files uses, as the encoding of streamed Qt types
        // may differ between versions.
        stream.setVersion(VX::BoardDataFile::StreamVersion);
        // The casts are the record layout: QDataStream writes each integer in the width of its
        // type with no marker between them, so one changed type shifts everything after it. Every
        // pass writes the same values, so tests can count the objects but not tell them apart.
        for (int i = 0; i < objects; ++i)
            stream << qint32(1) << quint32(0) << qint32(1) << qint32(5) << qint32(1) << qint32(3) << qint32(0) << qint8(1)
               << qint32(7) << qint16(0) << qint16(9) << quint32(kLocalUid) << qint32(100) << qint32(200) << qint16(0)
               << qint16(0) << qint8(2) << QStringLiteral("lesson") << qint8(50);
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // A short write counts as a failure too, and an empty path reports it to the caller.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return QString();
        // The QFile goes out of scope on return, which flushes and closes it, so the caller finds
        // the complete file under this path.
        return path;
    }

    // A screenshot put on the front board, as the canvas does it.
    void putScreenshot()
    {
        // Both sides are above the 15 pixels that screenshotPlacement shows to be the smallest
        // accepted, so this shot is placed and not refused.
        QPixmap shot(80, 50);
        shot.fill(QColor(30, 160, 90));
        canvas()->onScreenshotTaken(shot);
    }

    // The clearing question of a board-file load, answered.
    bool answerLoadQuestion(bool confirm)
    {
        // Polled, because the question may come late: in boardFileFromTheDrive it follows a
        // download. False means that it never came, was another question or did not go away.
        if (!QTest::qWaitFor([this] { return m_window->findChild<VX::CustomMsgBox*>() != nullptr; }, kWait))
            return false;
        VX::CustomMsgBox* box = m_window->findChild<VX::CustomMsgBox*>();
        // Checks the wording before clicking, so that some other message box is not answered by
        // mistake.
        if (box->contentLabel()->text() != text("IDS_LOAD_CLEAR_DATA_TOOLTIP"))
            return false;
        (confirm ? box->okButton() : box->cancelButton())->click();
        // Waits until the box object is gone, not just hidden; otherwise the next call could find
        // this one again and click it.
        if (!QTest::qWaitFor([this] { return m_window->findChild<VX::CustomMsgBox*>() == nullptr; }, kWait))
            return false;
        settle();
        return true;
    }

    void installDialogs()
    {
        // Builds a replacement dialog for one kind. It opens nothing: it notes the arguments and
        // returns m_dialogAnswer as it stands at the time of the call, so a test can change the
        // answer between two clicks. The lambdas hold "this" and must not be called after the
        // fixture is gone.
        auto dialog = [this](const QString& kind) {
            return [this, kind](QWidget*, const QString& title, const QString& path, const QString& filter) {
                // The four-argument arg() fills all places in one pass, so a percent sign in a
                // title or path is not taken for a placeholder. Tests take the entry apart at the
                // bars, so the parts themselves must hold none.
                m_dialogCalls << QStringLiteral("%1|%2|%3|%4").arg(kind, title, path, filter);
                return m_dialogAnswer;
            };
        };
        CanvasView::saveFileDialog() = dialog(QStringLiteral("save"));
        CanvasView::openFileDialog() = dialog(QStringLiteral("open"));
    }

    VX::CoursewareBaseWidget* openPdfInFront()
    {
        VX::CoursewareBaseWidget* pdf = canvas()->createCoursewareView(
            ClassroomTest::courseware(40, VX::CoursewarePdf, 200, QStringLiteral("notes.pdf")));
        canvas()->switchToCourseware(pdf);
        return pdf;
    }

    void closeCourseware(VX::CoursewareBaseWidget* view)
    {
        if (view)
            canvas()->closeCourseware(view->coursewareInfo().id);
        settle();
    }

private slots:
    // Order matters: the services answer before the sign-in, the class parts are registered before
    // some of them are replaced, and the replacements, dialogs and room are in place before
    // EnterRoom builds the window that uses them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_services.startAnsweringEmpty());
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000007"), QStringLiteral("Mr Qin")));
        // Comes before the replacements below, which overwrite single entries of what it
        // registers; called after them it could put the real parts back.
        VX::registerClassroomParts();
        // PDFs are stand-ins: only their kind matters here.
        VX::classroomFactories().coursewareViews.insert(
            VX::CoursewarePdf, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
                return new ClassroomTest::StandInView(mode, info, parent);
            });
        VX::ClassroomFactories& parts = VX::classroomFactories();
        parts.uploadWidget = [](QWidget* parent) -> QWidget* {
            auto* widget = new UploadStandIn(parent);
            // Starts hidden, so that drops() can tell from its visibility that the canvas has
            // shown it.
            widget->hide();
            return widget;
        };
        parts.uploadToDir = [](QWidget* widget, const QString& folder, const QStringList& paths) {
            if (qobject_cast<UploadStandIn*>(widget))
                uploads().append({QStringLiteral("dir"), folder, paths});
        };
        parts.addUploadTasks = [](QWidget* widget, const QString& folder, const QStringList& paths) {
            if (qobject_cast<UploadStandIn*>(widget))
                uploads().append({QStringLiteral("tasks"), folder, paths});
        };
        installDialogs();

        // The driver and the identities are set up before the window enters, so that the local
        // user comes in as the teacher and finds a student already present.
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, OrvixSdk::IDENTITY_TEACHER);
        QCOMPARE(m_room->join(kStudent, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Lin")), 0);
        ClassroomWindow::EnterRoom(course(), QStringLiteral("ticket-files"), false);
        m_window = ClassroomWindow::currentWindow();
        QVERIFY(m_window);
        m_window->resize(1280, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // Entering does not finish within EnterRoom: the board's tab and its view are polled for,
        // then the state in which the canvas may be operated. The tests rely on all three.
        QTRY_VERIFY_WITH_TIMEOUT(mainBoard() && mainBoard()->boardView(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->isOperable(), kWait);
        canvas()->switchToCourseware(mainBoard());
        settle();
    }

    void cleanupTestCase()
    {
        // The class ends first, while the configuration and the server it works with still exist;
        // those two go afterwards.
        ClassroomTest::endClass(m_room);
        VX::UserConfig::DestroyInstance();
        m_services.stop();
    }

    // Runs before every data row and clears the records, notices and log that tests count from
    // zero. It does not empty the board: pictures and texts stay from one test to the next, so
    // most tests compare with a count taken at their start.
    void init()
    {
        LogCapture::clear();
        uploads().clear();
        m_dialogCalls.clear();
        m_dialogAnswer.clear();
        // A notice left from an earlier row would satisfy the checks for a toast in the next one.
        qDeleteAll(canvas()->findChildren<VX::ToastWidget*>());
        QVERIFY(mainBoard());
        canvas()->switchToCourseware(mainBoard());
    }

    // The default save name comes from the course name: whatever that holds, it stays one
    // file name inside the dialog's folder.
    void defaultNamesAreOneComponent_data()
    {
        QTest::addColumn<QString>("course");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << QStringLiteral("Maths") << QStringLiteral("Maths");
        QTest::newRow("slashes") << QStringLiteral("a/b\\c") << QStringLiteral("a_b_c");
        // A leading dot and every slash become underscores, other dots stay: "../../etc/passwd"
        // turns into "_", ".", "_", "..", "_etc", "_passwd".
        QTest::newRow("climbing") << QStringLiteral("../../etc/passwd") << QStringLiteral("_._.._etc_passwd");
        QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("_.");
        // One underscore for each reserved character, with no merging: the question mark and the
        // quote after "c" give two.
        QTest::newRow("reserved") << QStringLiteral("a:b*c?\"d\"<e>|") << QStringLiteral("a_b_c__d__e__");
        QTest::newRow("control") << QStringLiteral("a\nb\tc") << QStringLiteral("a_b_c");
        // An empty course name leaves just the time part, so the file name starts with its
        // underscore.
        QTest::newRow("empty") << QString() << QString();
        // The course part is cut to 100 characters before the time is added: 300 become 100, and
        // with the 15 characters of "_20260304050607" the stem has 115. The time is never cut off.
        QTest::newRow("long") << QString(300, QLatin1Char('x')) << QString(100, QLatin1Char('x'));
    }
    void defaultNamesAreOneComponent()
    {
        QFETCH(QString, course);
        QFETCH(QString, stem);
        // A fixed time makes the whole name predictable: 4 March 2026, 05:06:07 gives
        // 20260304050607, each part padded with zeros.
        const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
        const QString name = CanvasView::boardFileStem(course, at);
        QCOMPARE(name, stem + QStringLiteral("_20260304050607"));
        const QString path = m_dir.path() + QLatin1Char('/') + name + QStringLiteral(".bs");
        // A separator left in the name would make the folder part longer, and a ".." between
        // separators would lead out of it; either way this comparison fails.
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
        QCOMPARE(QFileInfo(path).fileName(), name + QStringLiteral(".bs"));
    }

    // Tool 108 reads a file through the open dialog after the member agrees to clear the
    // board; tool 107 writes the front board through the save dialog.
    void saveAndLoadThroughTheDialogs()
    {
        VX::BoardView* board = mainBoard()->boardView();
        const QString lesson = lessonFile(QStringLiteral("lesson.bs"));
        QVERIFY(!lesson.isEmpty());
        putScreenshot();
        QVERIFY(pictures(board) > 0);

        m_dialogAnswer = lesson;
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::LoadBoardCode);
        QCOMPARE(m_dialogCalls.size(), 1);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // No folder is remembered yet, so the dialog starts in the documents folder. Further down,
        // after a save, it starts in the folder of the saved file.
        QCOMPARE(m_dialogCalls.at(0), QStringLiteral("open|%1|%2|Data (*.bs)").arg(text("IDS_LOAD_DATA"), documents));
        // Refused first: the board stays.
        QVERIFY(answerLoadQuestion(false));
        // An absolute count, which holds because no earlier test puts text on the shared board. A
        // test that does must be declared below this one, as Qt Test runs the slots in order of
        // declaration.
        QCOMPARE(texts(board), 0);
        QVERIFY(pictures(board) > 0);
        // A load empties the remembered folder.
        QVERIFY(canvas()->boardFileFolder().isEmpty());
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::LoadBoardCode);
        QVERIFY(answerLoadQuestion(true));
        QTRY_COMPARE_WITH_TIMEOUT(texts(board), 1, kWait);

        // Saving, cancelled: nothing written; the default name is the course's, made safe.
        m_dialogAnswer.clear();
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::SaveBoardCode);
        // Two open dialogs and now one save dialog, so the entry of the save is at index 2.
        QCOMPARE(m_dialogCalls.size(), 3);
        const QStringList asked = m_dialogCalls.at(2).split(QLatin1Char('|'));
        QCOMPARE(asked.at(0), QStringLiteral("save"));
        QCOMPARE(asked.at(1), text("IDS_SAVE_DATA"));
        QCOMPARE(asked.at(3), QStringLiteral("Data (*.bs)"));
        QCOMPARE(QFileInfo(asked.at(2)).absolutePath(), QFileInfo(documents).absoluteFilePath());
        QVERIFY2(QRegularExpression(QStringLiteral("^Unit 3_ a_b _draft__\\d{14}\\.bs$"))
                     .match(QFileInfo(asked.at(2)).fileName())
                     .hasMatch(),
                 qPrintable(asked.at(2)));

        // A subfolder of its own, so the remembered folder checked below can come only from this
        // save and not from the lesson file, which lies directly in m_dir.
        const QString saved = m_dir.filePath(QStringLiteral("saved/board.bs"));
        QVERIFY(QDir().mkpath(QFileInfo(saved).absolutePath()));
        m_dialogAnswer = saved;
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::SaveBoardCode);
        QCOMPARE(canvas()->boardFileFolder(), QFileInfo(saved).absolutePath());
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        VX::BoardDataFile::Content content;
        QCOMPARE(int(VX::BoardDataFile::parse(file.readAll(), &content)), int(VX::BoardDataFile::Error::None));
        // Exactly one: the confirmed load cleared the screenshot, so the text object is all that
        // was on the board to save.
        QCOMPARE(content.objectCount(), 1);

        // The saved file loads back into a board with more on it: cleared first.
        canvas()->loadDataIntoBoard(lessonFile(QStringLiteral("three.bs"), 3));
        // loadDataIntoBoard asks nothing and replaces what is there: three objects, not the one
        // before plus three.
        QTRY_COMPARE_WITH_TIMEOUT(texts(board), 3, kWait);
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::LoadBoardCode);
        // Section 2 is the path given to the dialog. The folder of the save is still remembered,
        // as loadDataIntoBoard in between has not touched it.
        QCOMPARE(m_dialogCalls.last().section(QLatin1Char('|'), 2, 2), QFileInfo(saved).absolutePath());
        QVERIFY(answerLoadQuestion(true));
        // Back from three objects to the single one in the saved file, which shows both the
        // clearing and the reading.
        QTRY_COMPARE_WITH_TIMEOUT(texts(board), 1, kWait);
    }

    // With a PDF in front the tools do nothing, and a loaded file goes to the first board,
    // which comes to the front.
    void loadWithAPdfInFront()
    {
        VX::BoardView* board = mainBoard()->boardView();
        VX::CoursewareBaseWidget* pdf = openPdfInFront();
        QCOMPARE(canvas()->currentCourseware(), pdf);
        m_dialogAnswer = lessonFile(QStringLiteral("pdf-front.bs"), 2);
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::SaveBoardCode);
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::LoadBoardCode);
        // The answer set above is a valid file, so the tools would have had something to work on;
        // that no dialog was asked for shows that they stopped before it.
        QVERIFY(m_dialogCalls.isEmpty());

        // Enters behind the dialog, with the path given directly; m_dialogAnswer serves only as a
        // variable here.
        canvas()->doLoadDataFromFile(m_dialogAnswer);
        QVERIFY(answerLoadQuestion(true));
        QCOMPARE(canvas()->currentCourseware(), mainBoard());
        QCOMPARE(LogCapture::count(QStringLiteral("switch board page")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(texts(board), 2, kWait);
        closeCourseware(pdf);
    }

    // A damaged file is refused whole: its failure shows, the board keeps what it had.
    void corruptBoardFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a board file") << QByteArray("this is not a board file at all");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header cut") << QByteArray::fromHex("0000000100000010c4ca4238a0b9");
    }
    void corruptBoardFile()
    {
        QFETCH(QByteArray, bytes);
        VX::BoardView* board = mainBoard()->boardView();
        putScreenshot();
        // Counted after the new screenshot, so there is at least one picture that a wrong clearing
        // would remove.
        const int kept = pictures(board);
        const int keptTexts = texts(board);
        const QString file = m_dir.filePath(QStringLiteral("bad.bs"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();

        canvas()->doLoadDataFromFile(file);
        // The member agrees to the clearing, and still nothing may go: the checks below hold only
        // if an unreadable file leaves the board uncleared.
        QVERIFY(answerLoadQuestion(true));
        // Only the presence of a notice is checked, not its wording, as the three kinds of damage
        // need not share one text.
        QTRY_VERIFY_WITH_TIMEOUT(!toastTexts(canvas()).isEmpty(), kWait);
        QVERIFY(!toastTexts(canvas()).first().isEmpty());
        QCOMPARE(pictures(board), kept);
        QCOMPARE(texts(board), keptTexts);
    }

    // Board files of the cloud drive: a miss downloads into the cache under the suffixed
    // name the lookup reads and loads it; a hit loads without a request; a cache folder that
    // cannot be made opens nothing.
    void boardFileFromTheDrive()
    {
        VX::BoardView* board = mainBoard()->boardView();
        QFile lesson(lessonFile(QStringLiteral("drive-source.bs"), 3));
        QVERIFY(lesson.open(QIODevice::ReadOnly));
        const QByteArray body = lesson.readAll();

        VX::GlobalConfig* config = VX::GlobalConfig::GetInstance();
        // The configuration is shared with later tests, so the old folder is kept here and put
        // back in the last line.
        const QString oldCache = config->GetNormalCacheDir();
        config->SetNormalCacheDir(m_dir.filePath(QStringLiteral("normal")));
        // Served without the suffix: the cached copy still ends in ".bs".
        m_server.setReply("/drive/lesson", VX::Test::HttpScript::text(200, body));
        VX::FileItem item;
        item.type = VX::FileTypeBs;
        item.name = QStringLiteral("lesson.bs");
        item.url = m_server.url(QStringLiteral("/drive/lesson"));
        // Asked for after the cache folder was changed, since the path lies inside that folder.
        const QString cached = CanvasView::boardFileCachePath(item.url);
        QVERIFY(cached.startsWith(m_dir.filePath(QStringLiteral("normal/"))));
        QVERIFY(cached.endsWith(QStringLiteral("_lesson.bs")));
        // The server serves the whole run, so requests are counted from here and not from zero.
        const int requestsBefore = m_server.requestCount();

        canvas()->OnOpenFileSysFile(&item);
        // Set as soon as the download starts. It marks the file asked for last, against which a
        // finished download is compared at the end of this test.
        QCOMPARE(canvas()->currentBoardFileDownload(), cached);
        QVERIFY(answerLoadQuestion(true));
        // Checked after the question, which appears only once the file has arrived: one request
        // for the whole download.
        QCOMPARE(m_server.requestCount(), requestsBefore + 1);
        QTRY_COMPARE_WITH_TIMEOUT(texts(board), 3, kWait);
        QVERIFY(QFileInfo::exists(cached));
        // No tab for a board file.
        QCOMPARE(canvas()->currentCourseware(), mainBoard());

        // Again, over another file: from the cache.
        canvas()->loadDataIntoBoard(lessonFile(QStringLiteral("one.bs")));
        // Brings the board down to one object first, so the three that follow must come from a new
        // load.
        QTRY_COMPARE_WITH_TIMEOUT(texts(board), 1, kWait);
        canvas()->OnOpenFileSysFile(&item);
        QVERIFY(answerLoadQuestion(true));
        QTRY_COMPARE_WITH_TIMEOUT(texts(board), 3, kWait);
        // The count has not moved since the first opening, so the second one was served from the
        // cached copy.
        QCOMPARE(m_server.requestCount(), requestsBefore + 1);

        // A file where the cache folder should be.
        QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
        // A plain file at this path makes it impossible to create "blocker/cache" below it,
        // whatever rights the test runs with.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        config->SetNormalCacheDir(m_dir.filePath(QStringLiteral("blocker/cache")));
        // Another address than before, so that no earlier cached copy can answer for it.
        item.url = m_server.url(QStringLiteral("/drive/other.bs"));
        canvas()->OnOpenFileSysFile(&item);
        QCOMPARE(LogCapture::count(QStringLiteral("cache path is not exists")), 1);
        // Leaves a wrongly started download 100 ms to reach the server before the count is read.
        QTest::qWait(100);
        QCOMPARE(m_server.requestCount(), requestsBefore + 1);
        QVERIFY(!m_window->findChild<VX::CustomMsgBox*>());

        // A download finishing for another file than the one asked for last loads nothing.
        canvas()->onDownloadFileSucceed(m_dir.filePath(QStringLiteral("other.bs")));
        QCOMPARE(LogCapture::count(QStringLiteral("file is different")), 1);
        QVERIFY(!m_window->findChild<VX::CustomMsgBox*>());
        config->SetNormalCacheDir(oldCache);
    }

    // Drags from the desktop: one local file at a time is accepted on entering; a drop of
    // local files goes to the upload list's root folder; too many are refused, other schemes
    // are ignored.
    void drops_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("enterAccepted");
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<bool>("tooMany");
        QTest::newRow("one file") << 1 << QStringLiteral("file") << true << 1 << false;
        // Refused on entering, yet the drop that follows is uploaded: the two events are judged
        // separately, and the test sends both whatever the first one returned.
        QTest::newRow("two files") << 2 << QStringLiteral("file") << false << 2 << false;
        QTest::newRow("ten files") << 10 << QStringLiteral("file") << false << 10 << false;
        // One above the limit of ten. The whole drop is refused; the first ten are not taken
        // either.
        QTest::newRow("eleven files") << 11 << QStringLiteral("file") << false << 0 << true;
        // Entering looks at the number of addresses and not at their scheme, so this one is
        // accepted there and ignored only by the drop.
        QTest::newRow("a web address") << 1 << QStringLiteral("https") << true << 0 << false;
    }
    void drops()
    {
        QFETCH(int, files);
        QFETCH(QString, scheme);
        QFETCH(bool, enterAccepted);
        QFETCH(int, uploaded);
        QFETCH(bool, tooMany);
        QList<QUrl> urls;
        for (int i = 0; i < files; ++i) {
            const QString path = m_dir.filePath(QStringLiteral("drop-%1.png").arg(i));
            urls << (scheme == QLatin1String("file") ? QUrl::fromLocalFile(path)
                                                      : QUrl(QStringLiteral("https://example.org/%1.png").arg(i)));
        }
        // The events only point to the data and do not own it, so it has to outlive both of them.
        std::unique_ptr<QMimeData> data(uriList(urls));
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // event() is protected in QWidget but public in QObject; the call through the base class
        // still reaches the canvas's own handler, with no real drag of the window system.
        static_cast<QObject*>(canvas())->event(&enter);
        QCOMPARE(enter.isAccepted(), enterAccepted);

        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(canvas())->event(&drop);
        if (uploaded) {
            QCOMPARE(uploads().size(), 1);
            QCOMPARE(uploads().at(0).how, QStringLiteral("tasks"));
            QCOMPARE(uploads().at(0).folder, QStringLiteral("/"));
            QCOMPARE(uploads().at(0).paths.size(), uploaded);
            QCOMPARE(uploads().at(0).paths.first(), urls.first().toLocalFile());
            // The drop has to bring up the upload list. Hiding it again gives the next row the
            // same start.
            QVERIFY(canvas()->uploadWidget()->isVisible());
            canvas()->uploadWidget()->hide();
        } else {
            QVERIFY(uploads().isEmpty());
        }
        // Compared in both directions, so the notice must come with eleven files and must be
        // absent in all other rows.
        QCOMPARE(toastTexts(canvas()).contains(text("IDS_OPEN_TOO_MUCH_FILES")), tooMany);
    }

    // A drag that started inside the program is no file drop: the drop arrives while the
    // program's own drag runs.
    void innerDragIsIgnored()
    {
        auto* source = new QWidget(canvas());
        // Qt deletes a QDrag by itself after it has run, hence the QPointer, which the timer's
        // function checks before using it.
        QPointer<QDrag> drag = new QDrag(source);
        drag->setMimeData(uriList({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("inner.png")))}));
        auto fromInside = std::make_shared<bool>(false);
        QPointer<CanvasView> target = canvas();
        QTimer during;
        during.setSingleShot(true);
        connect(&during, &QTimer::timeout, this, [drag, source, fromInside, target] {
            if (!drag || !target)
                return;
            QDropEvent drop(QPointF(100, 100), Qt::CopyAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            static_cast<QObject*>(target.data())->event(&drop);
            *fromInside = drop.source() == source;
            // Ends the drag, which would otherwise keep exec() waiting for a mouse button that
            // nobody releases.
            QDrag::cancel();
        });
        // The timer cannot fire here; it fires inside the event loop that exec() runs. Only while
        // that drag is active does QDropEvent::source() return the source widget.
        during.start(0);
        drag->exec(Qt::CopyAction);
        during.stop();
        delete source;
        // Checked first, since an empty upload list means nothing unless the drop did arrive with
        // the inner source.
        QVERIFY(*fromInside);
        QVERIFY(uploads().isEmpty());
    }

    // Finished uploads: files dropped by this member open as coursewares by kind, refused
    // kinds and media still converting give their notices; a picture this client placed
    // takes the uploaded address on its board, or is logged when its board is gone.
    void uploadRoutes()
    {
        // The widget is the one the factory hook made, so the cast succeeds and its signal can be
        // emitted as if an upload had ended.
        auto* upload = qobject_cast<UploadStandIn*>(canvas()->uploadWidget());
        QVERIFY(upload);
        const int tabs = canvas()->coursewares().size();
        auto finished = [](const QString& path, const QString& url, const QString& trans, quint32 status) {
            VX::FSFileResponse resp;
            resp.filepath = path;
            resp.fileurl = url;
            resp.transurl = trans;
            resp.trans_status = status;
            return resp;
        };

        emit upload->dragFileUploadDone(finished(QStringLiteral("/notes.xyz"), m_server.url("/f/notes.xyz"), {}, 0));
        QVERIFY(toastTexts(canvas()).contains(text("IDS_UNSUPPORTED_FILE_TYPE")));
        emit upload->dragFileUploadDone(finished(QStringLiteral("/clip.mp4"), m_server.url("/f/clip.mp4"), {}, 4));
        QVERIFY(toastTexts(canvas()).contains(text("IDS_CONVERTING_OPEN_TIP")));
        // Taken after both refused files: neither may have opened a tab.
        QCOMPARE(canvas()->coursewares().size(), tabs);

        // A PDF opens as a tab.
        emit upload->dragFileUploadDone(
            finished(QStringLiteral("/docs/notes.pdf"), m_server.url("/f/notes.pdf"), m_server.url("/f/t.pdf"), 0));
        QTRY_COMPARE_WITH_TIMEOUT(canvas()->coursewares().size(), tabs + 1, kWait);
        VX::CoursewareBaseWidget* opened = canvas()->currentCourseware();
        QVERIFY(opened);
        // The tab is named after the last part of the drive path, while net_path keeps the whole
        // of it.
        QCOMPARE(opened->coursewareInfo().file_name, QStringLiteral("notes.pdf"));
        QCOMPARE(opened->coursewareInfo().net_path, QStringLiteral("/docs/notes.pdf"));
        closeCourseware(opened);
        canvas()->switchToCourseware(mainBoard());

        // Two screenshots within a second: two files, each picture takes its own address.
        VX::BoardView* board = mainBoard()->boardView();
        QPixmap shot(60, 40);
        shot.fill(Qt::yellow);
        const int waiting = canvas()->snapshotUploads().size();
        canvas()->onScreenshotTaken(shot);
        canvas()->onScreenshotTaken(shot);
        QCOMPARE(uploads().size(), 2);
        const QString first = QFileInfo(uploads().at(0).paths.value(0)).fileName();
        const QString second = QFileInfo(uploads().at(1).paths.value(0)).fileName();
        // The waiting list is keyed by file name. With equal names the second entry would replace
        // the first, and one picture would never get its address.
        QVERIFY(first != second);
        QCOMPARE(canvas()->snapshotUploads().size(), waiting + 2);
        QStringList addresses;
        for (const QString& name : {first, second}) {
            addresses << m_server.url(QStringLiteral("/f/") + name);
            // The folder on the drive differs from the local one; the finished upload finds its
            // picture by the file name alone.
            emit upload->dragFileUploadDone(finished(QStringLiteral("/shots/") + name, addresses.last(), {}, 0));
        }
        QCOMPARE(LogCapture::count(QStringLiteral("UpdateLocalPicture succeed")), 2);
        QCOMPARE(canvas()->snapshotUploads().size(), waiting);
        QStringList taken;
        for (VX::BoardPictureObject* picture : pictureObjects(board))
            taken << picture->pictureUrl();
        // qAsConst keeps the loop from detaching the list, which a range-for over a non-const Qt
        // container may do.
        for (const QString& address : qAsConst(addresses))
            QVERIFY2(taken.contains(address), qPrintable(address));

        // Its board closed meanwhile.
        canvas()->uploadSnapshot(5, 77, m_dir.filePath(QStringLiteral("orphan.png")));
        // The entry just added names a board for which there is no courseware. The failure is
        // logged, and the entry must still leave the waiting list.
        emit upload->dragFileUploadDone(finished(QStringLiteral("/shots/orphan.png"), addresses.first(), {}, 0));
        QCOMPARE(LogCapture::count(QStringLiteral("UpdateLocalPicture failed, can't find the target cw")), 1);
        QVERIFY(!canvas()->snapshotUploads().contains(QStringLiteral("orphan.png")));
    }

    // Pictures from the screenshot tool: too small ones are refused; others are saved as PNG
    // in the member's temp folder, put on the answer sheet's board when a sheet is open,
    // else on the current board, and uploaded into the screenshot folder.
    void screenshotPlacement_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<bool>("placed");
        QTest::newRow("14 x 200") << QSize(14, 200) << false << false;
        QTest::newRow("200 x 14") << QSize(200, 14) << false << false;
        // The smallest size accepted. The two rows above show that 14 on either side is enough to
        // be refused, however long the other side is.
        QTest::newRow("15 x 15 on the board") << QSize(15, 15) << false << true;
        QTest::newRow("200 x 120 on the board") << QSize(200, 120) << false << true;
        QTest::newRow("200 x 120 on the answer sheet") << QSize(200, 120) << true << true;
    }
    void screenshotPlacement()
    {
        QFETCH(QSize, size);
        QFETCH(bool, sheet);
        QFETCH(bool, placed);
        VX::BoardView* board = mainBoard()->boardView();
        const int onBoard = pictures(board);
        VX::AnswerSheetView* answerSheet = nullptr;
        if (sheet) {
            emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::AnswerSheetCode);
            QTRY_VERIFY_WITH_TIMEOUT(canvas()->answerSheet(), kWait);
            answerSheet = canvas()->answerSheet();
            // The teacher starts it: the sheet's board exists from then on.
            answerSheet->onStartButtonClicked();
            QVERIFY(answerSheet->boardId() != -1);
        }
        QPixmap shot(size);
        shot.fill(QColor(20, 120, 220));
        canvas()->onScreenshotTaken(shot);
        settle();

        const QString tooSmall = text("IDS_SCREEN_SHOT_TOO_SMALL");
        // Refused and placed are opposites: the notice has to appear for small shots and has to be
        // absent for the others.
        QCOMPARE(toastTexts(canvas()).contains(tooSmall), !placed);
        if (!placed) {
            QVERIFY(uploads().isEmpty());
            QCOMPARE(pictures(board), onBoard);
            return;
        }
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(uploads().at(0).folder, QStringLiteral("/") + text("IDS_SCREEN_SHOT") + QStringLiteral("/"));
        const QString file = uploads().at(0).paths.value(0);
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(VX::UserConfig::GetInstance()->GetTempDir()).absoluteFilePath());
        QVERIFY(QFileInfo(file).fileName().startsWith(text("IDS_SCREEN_SHOT") + QLatin1Char('-')));
        // Read back from the saved file, so it shows that the picture was written complete and not
        // scaled.
        QCOMPARE(QImage(file).size(), size);
        const CanvasView::SnapshotUpload entry = canvas()->snapshotUploads().value(QFileInfo(file).fileName());
        QVERIFY(entry.objectId != -1);
        if (sheet) {
            QCOMPARE(entry.boardId, answerSheet->boardId());
            // The shot belongs to the sheet's board, so the main board must not have gained a
            // picture.
            QCOMPARE(pictures(board), onBoard);
            // While a sheet is open it draws the screenshots to itself; it is removed so that the
            // following tests find theirs on the main board.
            delete answerSheet;
            settle();
        } else {
            QCOMPARE(entry.boardId, int(mainBoard()->coursewareInfo().id));
            QCOMPARE(pictures(board), onBoard + 1);
        }
    }

    // The screenshot tool of the tool bar with the class window hidden: a dragged region
    // comes back as a picture on the front board, uploaded, and the window shows again.
    void screenshotFromTheTool()
    {
        VX::BoardView* board = mainBoard()->boardView();
        const int onBoard = pictures(board);
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::ScreenshotHideWindowCode);
        // Hidden by the time the click returns, whereas the tool itself comes up later and is
        // polled for.
        QVERIFY(!m_window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->screenshotTool() && canvas()->screenshotTool()->isVisible(), kWait);
        OEScreenshot* tool = canvas()->screenshotTool();
        // The drag spans 300 - 100 = 200 by 220 - 100 = 120 pixels, the size expected of the
        // uploaded picture below.
        VX::Test::dragWithin(tool, QPoint(100, 100), QPoint(300, 220));
        QVERIFY(tool->confirmButton()->isVisible());
        tool->confirmButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!canvas()->screenshotTool(), kWait);
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(QImage(uploads().at(0).paths.value(0)).size(), QSize(200, 120));
        QCOMPARE(pictures(board), onBoard + 1);
    }

    // Kept window, then Escape: nothing taken, nothing uploaded.
    void screenshotCancelled()
    {
        emit canvas()->toolBar()->buttonClicked(VX::MainToolbarView::ScreenshotShowWindowCode);
        QVERIFY(m_window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->screenshotTool() && canvas()->screenshotTool()->isVisible(), kWait);
        QTest::keyClick(canvas()->screenshotTool(), Qt::Key_Escape);
        // Waits until the tool is gone before looking at the uploads, so a picture handed over
        // while it closes would be noticed.
        QTRY_VERIFY_WITH_TIMEOUT(!canvas()->screenshotTool(), kWait);
        QVERIFY(m_window->isVisible());
        QVERIFY(uploads().isEmpty());
    }

    // A media file or a picture opened in class goes onto the current board, no tab opens,
    // and the select tool takes what was placed.
    void placedFilesTakeTheSelectTool_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("media");
        QTest::newRow("audio") << "song.mp3" << true;
        QTest::newRow("video") << "clip.mp4" << true;
        QTest::newRow("picture") << "photo.png" << false;
    }
    void placedFilesTakeTheSelectTool()
    {
        QFETCH(QString, name);
        QFETCH(bool, media);
        VX::MainToolbarView* bar = canvas()->toolBar();
        VX::BoardView* board = mainBoard()->boardView();
        const int tabs = canvas()->coursewares().size();
        const int mediaBefore = mediaObjects(board);
        const int picturesBefore = pictures(board);
        // Starts from another tool than the select tool, whose id is 1; otherwise the check after
        // opening would pass without any change.
        bar->selectTool(2);
        QCOMPARE(currentTool(bar), 2);
        VX::CoursewareInfo info;
        info.file_name = name;
        info.original_file_url = m_server.url(QStringLiteral("/f/") + name);
        QVERIFY(canvas()->HandleCWOpen(info));
        QCOMPARE(currentTool(bar), 1);
        QCOMPARE(canvas()->coursewares().size(), tabs);
        // Both kinds are counted in each row, so a file that lands on the board as the wrong kind
        // of object fails as well.
        QCOMPARE(mediaObjects(board), mediaBefore + (media ? 1 : 0));
        QCOMPARE(pictures(board), picturesBefore + (media ? 0 : 1));
        QVERIFY(toastTexts(canvas()).isEmpty());
    }

    // A picture for a courseware that takes none (web courseware here) is refused with its
    // notice: nothing is placed and the tool stays.
    void pictureRefusedWhereNoneGoes()
    {
        auto& views = VX::classroomFactories().coursewareViews;
        const auto web = views.value(VX::CoursewareHtml);
        views.insert(VX::CoursewareHtml, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
            return new ClassroomTest::StandInView(mode, info, parent);
        });
        VX::CoursewareBaseWidget* page = canvas()->createCoursewareView(
            ClassroomTest::courseware(41, VX::CoursewareHtml, 210, QStringLiteral("page")));
        views.insert(VX::CoursewareHtml, web);
        QVERIFY(page);
        canvas()->switchToCourseware(page);
        VX::MainToolbarView* bar = canvas()->toolBar();
        bar->selectTool(2);
        const int picturesBefore = pictures(mainBoard()->boardView());
        VX::CoursewareInfo info;
        info.file_name = QStringLiteral("photo.png");
        info.original_file_url = m_server.url(QStringLiteral("/f/photo.png"));
        // True although the picture is refused: the result says that the file was dealt with, not
        // that it was placed.
        QVERIFY(canvas()->HandleCWOpen(info));
        // Compares the whole list, so exactly one notice is allowed, and no second one about the
        // same file.
        QCOMPARE(toastTexts(canvas()), QStringList{text("IDS_CANNOT_ADD_PICTURE_ON_CURRENT_CW")});
        QCOMPARE(currentTool(bar), 2);
        QCOMPARE(pictures(mainBoard()->boardView()), picturesBefore);
        closeCourseware(page);
    }
};

VX_TEST_MAIN(TstCanvasFiles)
#include "tst_canvasfiles.moc"
