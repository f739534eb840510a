// What the class window tells a member, in our in-process room: the title bar's notice of a
// microphone or speaker the room library could not find, until one comes, and the boxes that
// close the window when a member is removed from the class and refused when entering again.
#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"
#include "windowtestsupport.h"

#include "base/widgets/custommsgbox.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <memory>

using ClassroomTest::settle;
using ClassroomTest::text;
using VX::ClassroomWindow;
using VX::Test::OrvixDriver;

namespace {

constexpr uint kLocalUid = 700;
constexpr uint kRoomId = 9494;
constexpr uint kTeacher = 9;
const QString kSpeaker = QStringLiteral("Test speaker");
const QString kCamera = QStringLiteral("Test camera");

VX::CourseInfo course()
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("c-notices");
    c.room_id = kRoomId;
    c.course_name = QStringLiteral("Notices");
    c.host_uid = kTeacher;
    return c;
}

// The title bar's device notice as shown: empty while hidden.
QString shownNotice(ClassroomWindow* window)
{
    QLabel* notice = window->titleBar()->deviceNotice();
    return notice->isVisibleTo(window) ? notice->text() : QString();
}

} // namespace

class TestClassroomNotices : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    std::unique_ptr<OrvixDriver> m_room;

    // A student's entry into the room as it stands (a new room when there is none, with the
    // teacher in it when asked: his sound is then played, or not).
    ClassroomWindow* enter(bool withTeacher)
    {
        if (!m_room) {
            m_room = std::make_unique<OrvixDriver>(kRoomId);
            m_room->setIdentity(kLocalUid, OrvixSdk::IDENTITY_STUDENT);
            if (withTeacher && m_room->join(kTeacher, OrvixSdk::IDENTITY_TEACHER) != 0)
                return nullptr;
        }
        ClassroomWindow::EnterRoom(course(), QStringLiteral("ticket-notices"), false);
        settle();
        return ClassroomWindow::currentWindow();
    }

    static void fireDevice(std::function<void(OrvixSdk::IEndpointDevEventCB*)> call)
    {
        QVERIFY(OrvixDriver::fireDeviceEvent(std::move(call)));
        settle();
    }

    static QString closingText(QWidget* window)
    {
        const auto boxes = window->findChildren<VX::CustomMsgBox*>();
        return boxes.size() == 1 ? boxes.first()->contentLabel()->text() : QString();
    }

private slots:
    void initTestCase() { QVERIFY(m_services.startAnsweringEmpty()); }

    void cleanupTestCase() { m_services.stop(); }

    void init()
    {
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000000"), QStringLiteral("Amy")));
        ClassroomTest::installStandInViews();
    }

    void cleanup()
    {
        ClassroomTest::endClass(m_room);
        m_room.reset();
        ClassroomTest::clearFactories();
        OrvixDriver::removeDevice(OrvixSdk::DeviceKind::Speaker, kSpeaker);
        OrvixDriver::removeDevice(OrvixSdk::DeviceKind::Camera, kCamera);
        VX::UserConfig::DestroyInstance();
    }

    void deviceNotice_data()
    {
        // Steps, in order: "mic" / "speaker" (the library could not open one), "+speaker" /
        // "+camera" (that device came).
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing missing") << QStringList() << QString();
        QTest::newRow("no microphone") << QStringList{"mic"} << text("IDS_MIC") + QString::fromUtf8("：") + text("IDS_NO_DEVICE");
        QTest::newRow("no speaker") << QStringList{"speaker"}
                                    << text("IDS_SPEAKER") + QString::fromUtf8("：") + text("IDS_NO_DEVICE");
        QTest::newRow("neither, told twice") << QStringList{"speaker", "mic", "speaker"}
                                             << text("IDS_MIC") + QString::fromUtf8("、") + text("IDS_SPEAKER")
                                                    + QString::fromUtf8("：") + text("IDS_NO_DEVICE");
        QTest::newRow("a speaker came") << QStringList{"speaker", "+speaker"} << QString();
        QTest::newRow("a camera came, no speaker yet")
            << QStringList{"speaker", "+camera"} << text("IDS_SPEAKER") + QString::fromUtf8("：") + text("IDS_NO_DEVICE");
        QTest::newRow("a speaker came, no microphone yet")
            << QStringList{"mic", "speaker", "+speaker"} << text("IDS_MIC") + QString::fromUtf8("：") + text("IDS_NO_DEVICE");
    }

    void deviceNotice()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QPointer<ClassroomWindow> window = enter(false);
        QVERIFY(window);
        window->show();
        QVERIFY(OrvixDriver::removeDevice(OrvixSdk::DeviceKind::Speaker, kSpeaker));
        for (const QString& step : steps) {
            if (step == QLatin1String("mic"))
                fireDevice([](OrvixSdk::IEndpointDevEventCB* e) { e->on_open_mic_failed(); });
            else if (step == QLatin1String("speaker"))
                fireDevice([](OrvixSdk::IEndpointDevEventCB* e) { e->on_open_speaker_failed(); });
            else if (step == QLatin1String("+speaker"))
                QVERIFY(OrvixDriver::addDevice(OrvixSdk::DeviceKind::Speaker, kSpeaker));
            else if (step == QLatin1String("+camera"))
                QVERIFY(OrvixDriver::addDevice(OrvixSdk::DeviceKind::Camera, kCamera));
            settle();
        }
        QTRY_COMPARE(shownNotice(window), shown);
        // The title bar's icons keep their places beside it.
        QVERIFY(window->titleBar()->deviceButton()->geometry().left() >= window->titleBar()->deviceNotice()->geometry().right()
                || shown.isEmpty());
    }

    void removedMemberComingBackIsRefused()
    {
        QPointer<ClassroomWindow> window = enter(true);
        QVERIFY(window);
        QCOMPARE(m_room->userControl(kTeacher, OrvixSdk::USER_CONTROL_SET_STATE, kLocalUid, OrvixSdk::USER_STATE_KICK), 0);
        QTRY_COMPARE(closingText(window), text("IDS_KICKED_OUT_ROOM"));
        QTest::mouseClick(window->findChild<VX::CustomMsgBox*>()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!window);

        // The same room again: it refuses the member it removed, and the box gives the room's
        // result as the room library's error text.
        window = enter(true);
        QVERIFY(window);
        QTRY_COMPARE(closingText(window),
                     text("IDS_ENTER_CLASSROOM_FAILED") + QStringLiteral(", ") + text("IDS_FORBIDDEN_REQUEST"));
        QTest::mouseClick(window->findChild<VX::CustomMsgBox*>()->okButton(), Qt::LeftButton);
        QTRY_VERIFY(!window);
    }
};

VX_TEST_MAIN(TestClassroomNotices)
#include "tst_classroomnotices.moc"
