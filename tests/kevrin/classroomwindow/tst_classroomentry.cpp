#include "testpaths.h"
#include "apitestserver.h"
#include "testenvironment.h"

#include "windowtestsupport.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/canvas/canvasbgview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabview.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/classroomwindow/deviceselect/deviceseletionwidget.h"
#include "kevrin/classroomwindow/deviceselect/micselectionwidget.h"
#include "kevrin/classroomwindow/launcher/classroomlauncher.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <memory>

using ClassroomTest::settle;
using VX::ClassroomWindow;

namespace {

constexpr uint kTeacher = 8100;
constexpr uint kRoomId = 7070;
// Used both to build the strip and to predict the window's size, so the two cannot drift apart.
constexpr int kStripHeight = 120;
constexpr int kTitleBarHeight = 26;

// The camera strip stands in as a dark band of the strip's height.
QWidget* darkStrip(QWidget* parent)
{
    auto* strip = new QWidget(parent);
    strip->setFixedHeight(kStripHeight);
    // A plain QWidget paints its palette's Window colour only with this set, and the strip's pixel
    // is read back as #1f2a3c.
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, QColor(0x1f, 0x2a, 0x3c));
    strip->setPalette(pal);
    return strip;
}

// Returns the path of the written file, or an empty string when saving fails, which is also how a
// folder that could not be created shows up.
QString savePicture(const QImage& image, const QString& name)
{
    const QString dir = VX::Test::built(VX_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    return image.save(path, "PNG") ? path : QString();
}

} // namespace

class TestClassroomEntry : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    // Bound to the server inside m_services, so it has to stay declared after it: members are
    // initialised in declaration order.
    VX::Test::HttpServer& m_server = m_services.server();
    std::unique_ptr<VX::Test::OrvixDriver> m_room;

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.start());
        // The program's skin, as it applies it at start.
        QFile skin(QStringLiteral(":/skin.css"));
        QVERIFY(skin.open(QIODevice::ReadOnly));
        // Applied before the class window exists, so the window is laid out and painted with the
        // skin from the start.
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
        QVERIFY(ClassroomTest::signIn(kTeacher, QStringLiteral("13700000000"), QStringLiteral("Teacher")));
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kTeacher, OrvixSdk::IDENTITY_TEACHER);
        // The student is in the room before the teacher enters, so finding him in PUserManager
        // later shows that entering picks up members already present.
        QCOMPARE(m_room->join(8200, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Student")), 0);

        VX::ClassroomFactories& f = VX::classroomFactories();
        f.cameraStrip = darkStrip;
        for (int kind : {1, 2}) {
            f.coursewareViews.insert(kind, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
                auto* view = new ClassroomTest::StandInView(mode, info, parent);
                // White sets the view apart from the grey bars beside the canvas when pixels are
                // compared.
                QPalette pal = view->palette();
                pal.setColor(QPalette::Window, Qt::white);
                view->setPalette(pal);
                return view;
            });
        }
    }

    void cleanupTestCase()
    {
        // The class ends while the server and the factories are still there; they go after it.
        ClassroomTest::endClass(m_room);
        m_services.stop();
        ClassroomTest::clearFactories();
    }

    void entersAClass()
    {
        // Has to be set before launch(), which requests the ticket from this path.
        m_server.setReply(VX::Test::apiPath(0),
                          VX::Test::HttpScript::text(200, "{\"code\":0,\"msg\":\"\",\"data\":\"loopback-ticket\"}"));
        VX::CourseInfo course;
        course.course_id = QStringLiteral("entry-1");
        course.room_id = kRoomId;
        course.course_name = QString::fromUtf8("三年级数学");
        course.host_uid = kTeacher;

        VX::ClassroomLauncher launcher;
        launcher.enableNameCheck();
        // LaunchSent says only that the request went out. The window follows with the reply, hence
        // the wait on the next line.
        QCOMPARE(launcher.launch(course), VX::ClassroomLauncher::LaunchSent);
        QTRY_VERIFY(ClassroomWindow::currentWindow());
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(PUserManager::getInstance()->getUser(8200));
        settle();

        // The window at its first size: 16:9 canvas under the title bar and the strip, centred
        // on the screen.
        const QRect available = window->screen()->availableGeometry();
        // With 1920 x 1040 available, the height is 1020. The canvas gets 1020 - 26 - 120 = 874,
        // so the width is 874 * 19200 / 10800 = 1553 in whole numbers, and the window sits at 183,
        // 10 from the corner of the available area.
        const int height = available.height() - 20;
        const int width = (height - kTitleBarHeight - kStripHeight) * 19200 / 10800;
        QCOMPARE(window->size(), QSize(width, height));
        QCOMPARE(window->pos(), QPoint(available.x() + (available.width() - width) / 2,
                                       available.y() + (available.height() - height) / 2));

        // The teacher's tab bar with the board in its tab.
        VX::CanvasView* canvas = window->canvasView();
        QTRY_VERIFY(canvas->tabBar()->isVisible());
        QVERIFY(canvas->tabBar()->isEditable());
        VX::CoursewareInfo board = ClassroomTest::courseware(1, VX::CoursewareBoard, 1, QString::fromUtf8("白板"), 1);
        canvas->switchToCourseware(canvas->createCoursewareView(board));
        // A document behind it, in a tab that can be closed.
        canvas->createCoursewareView(ClassroomTest::courseware(11, VX::CoursewarePdf, 0, QString::fromUtf8("一次函数.pdf")));
        QCOMPARE(canvas->tabBar()->tabCount(), 2);
        QCOMPARE(canvas->tabBar()->currentId(), quint16(1));
        // tab() counts by index, so this is the document's tab, while the id 1 above belongs to
        // the board.
        QTRY_VERIFY(canvas->tabBar()->tab(1)->tabButton()->isVisible());
        // Gives pending layout and painting time to finish, since grab() takes the window as it is
        // at that moment.
        QTest::qWait(300);
        const QImage entered = window->grab().toImage();
        QVERIFY(!savePicture(entered, QStringLiteral("classroomentry.png")).isEmpty());

        // A wider window letterboxes the canvas.
        window->resize(1800, 900);
        QTRY_COMPARE(window->size(), QSize(1800, 900));
        // The canvas is laid out again after the resize, so its position is awaited before any
        // geometry is read.
        QTRY_VERIFY(canvas->x() > 0);
        const QRect frame = window->canvasFrame()->geometry();
        const QRect rect = canvas->geometry();
        QCOMPARE(rect.height(), frame.height());
        // If the frame fills the 1800 x 900 window below the title bar and strip, it is 754 high.
        // The canvas is then 1340 wide, with a bar of 230 on each side.
        QCOMPARE(rect.width(), frame.height() * 19200 / 10800);
        QCOMPARE(rect.x(), (frame.width() - rect.width()) / 2);
        QTest::qWait(100);
        const QImage letterboxed = window->grab().toImage();
        const QString path = savePicture(letterboxed, QStringLiteral("classroomentry-letterbox.png"));
        QVERIFY(!path.isEmpty());
        qInfo("pictures in %s", qPrintable(QFileInfo(path).absolutePath()));

        const QPoint frameOrigin = window->canvasFrame()->mapTo(window, QPoint(0, 0));
        const qreal dpr = letterboxed.devicePixelRatio();
        // The picture is in device pixels while widget coordinates are logical: at a ratio of 1.5,
        // x 100 is read at 150.
        auto pixel = [&](int x, int y) { return letterboxed.pixelColor(int(x * dpr), int(y * dpr)).name(); };
        // The bars beside the canvas, the board view inside it, the strip above.
        QCOMPARE(pixel(frameOrigin.x() + rect.x() / 2, frameOrigin.y() + frame.height() / 2), QStringLiteral("#eeeeee"));
        QCOMPARE(pixel(frameOrigin.x() + rect.center().x(), frameOrigin.y() + rect.bottom() - 20),
                 QStringLiteral("#ffffff"));
        QCOMPARE(pixel(width / 2, kTitleBarHeight + kStripHeight / 2), QStringLiteral("#1f2a3c"));
    }

    // The title bar's device button opens the pop-up under it, on screen over the window,
    // listing the devices the library announces.
    void devicePopupOverTheWindow()
    {
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        QVERIFY(window);
        // The devices are announced before the click, so the pop-up already has them to list when
        // it opens.
        QVERIFY(VX::Test::OrvixDriver::addDevice(OrvixSdk::DeviceKind::Mic, QStringLiteral("Desk microphone")));
        QVERIFY(VX::Test::OrvixDriver::addDevice(OrvixSdk::DeviceKind::Speaker, QStringLiteral("Desk speaker")));
        QVERIFY(VX::Test::OrvixDriver::addDevice(OrvixSdk::DeviceKind::Camera, QStringLiteral("Test pattern")));
        // Wholly on screen, so the picture shows the window's edge beside the pop-up.
        const QRect available = window->screen()->availableGeometry();
        window->move(available.topLeft());
        QTRY_COMPARE(window->pos(), available.topLeft());
        QPushButton* button = window->titleBar()->deviceButton();
        QTest::mouseClick(button, Qt::LeftButton);
        // Looked up only after the click, as a descendant of the window.
        auto* popup = window->findChild<VX::DeviceSeletionWidget*>();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QCOMPARE(popup->findChild<VX::MicSelectionWidget*>()->deviceList()->currentText(),
                 QStringLiteral("Desk microphone"));
        QTest::qWait(200);

        // The screen around the button: the pop-up hangs below it, over the canvas.
        const QPoint at = button->mapToGlobal(QPoint(0, 0));
        const QRect area(at.x() - 400, at.y() - 20, 600, 420);
        // The pop-up is a window of its own and would be missing from window->grab(), so the
        // screen is captured instead, in global coordinates.
        const QImage shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        QVERIFY(!shot.isNull());
        QVERIFY(!savePicture(shot, QStringLiteral("classroomentry-devices.png")).isEmpty());
        const QPoint body = popup->geometry().center() - area.topLeft();
        // Subtracting the corner of the captured area turns the pop-up's screen position into a
        // position in the picture. The point lies five pixels above its bottom edge.
        QCOMPARE(shot.pixelColor(body.x(), popup->geometry().bottom() - 5 - area.y()).name(), QStringLiteral("#36455f"));
        popup->hide();
    }
};

VX_TEST_MAIN(TestClassroomEntry)
#include "tst_classroomentry.moc"
