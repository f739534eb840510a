// The device testers over devices the room test driver announces: the list and its choice,
// the test cycle with the user's answer, the detected flag, the microphone meter, the speaker
// volume, the camera preview fed from a thread of its own, and no room library at all.
#include "devicetestsupport.h"
#include "orvixdriver.h"
#include "testenvironment.h"

#include "base/widgets/customroundedprogressbar.h"
#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/devicetest/devicedetectcamerawidget.h"
#include "kevrin/devicetest/devicedetectmicwidget.h"
#include "kevrin/devicetest/devicedetectspeakerwidget.h"
#include "kevrin/devicetest/devicedetectview.h"
#include "sdk/orvix/zoneframe.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

using namespace VX;
using OrvixSdk::DeviceKind;
using VX::Test::OrvixDriver;
using VX::Test::comboItems;
using VX::Test::uiText;

namespace {

constexpr uint32_t kRoom = 7711;

// Looked up at each call and not kept, because the object ends with ZoneFrameWrapper's Uninit,
// which noZoneFrame calls in the middle of the run.
OrvixSdk::ZoneFrame* frame() { return OrvixSdk::ZoneFrame::current(); }

GlobalConfig* config() { return GlobalConfig::GetInstance(); }

// A solid I420 picture of one colour, fed to the room library's local filters.
struct SolidFrame {
    // Declared before the planes on purpose: members are initialised in declaration order and the
    // constructor sizes the planes from these. With 64 x 48, y holds 3072 bytes and u and v hold
    // 768 each, a quarter, as I420 halves the chroma both ways.
    int width = 64;
    int height = 48;
    std::vector<uint8_t> y, u, v;
    SolidFrame(uint8_t yy, uint8_t uu, uint8_t vv)
        : y(size_t(width * height), yy), u(size_t(width * height / 4), uu), v(size_t(width * height / 4), vv)
    {
    }
    // The result points into this object's vectors and copies nothing, so it must not be used once
    // the SolidFrame is gone.
    OrvixSdk::VideoFrame frame() const
    {
        OrvixSdk::VideoFrame f;
        f.y_plane = y.data();
        f.u_plane = u.data();
        f.v_plane = v.data();
        f.width = width;
        f.height = height;
        f.y_stride = width;
        f.u_stride = width / 2;
        f.v_stride = width / 2;
        return f;
    }
};

// Delivers frames from a thread of its own until stopped.
class FrameFeeder {
public:
    // Takes a copy of the picture, so a temporary may be passed. The thread starts in the
    // constructor body, when the members it reads are already initialised.
    explicit FrameFeeder(const SolidFrame& picture) : m_picture(picture)
    {
        m_thread = std::thread([this] {
            // One frame description serves the whole run. Its plane pointers lead into m_picture,
            // which stays alive until stop() has joined the thread.
            const OrvixSdk::VideoFrame f = m_picture.frame();
            while (!m_stop.load()) {
                // Asked anew in each round, as the room object can be missing. Such a round
                // delivers nothing but is still counted.
                if (OrvixSdk::ZoneFrame* zone = OrvixSdk::ZoneFrame::current())
                    zone->deliverLocalVideo(OrvixSdk::PICTURE_CAMERA, f);
                // Counted after the delivery has returned, so a test that sees the number grow
                // knows that those calls are over.
                ++m_sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // Joins the thread if the test has not done so, for instance when a failed check returned
    // early. Destroying a joinable std::thread would end the program.
    ~FrameFeeder() { stop(); }
    // May be called more than once: after the first join the thread is no longer joinable. On
    // return no delivery is running and none will follow.
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    int sent() const { return m_sent.load(); }

private:
    SolidFrame m_picture;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a row from a _data slot is a
// run of its own with init() before and cleanup() after. The tests share one driver, one room
// library and one global configuration, so what a test leaves in them is seen by the next.
class TstDeviceDetect : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<OrvixDriver> m_driver;
    // Names announced by the running test, indexed by the integer value of DeviceKind. cleanup()
    // casts the index back, so the kinds used must have the values 0 to 2.
    QStringList m_announced[3];

    // A name is noted after the driver has taken it, so cleanup() removes just what was added. A
    // failing QVERIFY leaves this helper, not the test that called it; that test is marked failed
    // but runs on.
    void announce(DeviceKind kind, const QStringList& names)
    {
        for (const QString& name : names) {
            QVERIFY(OrvixDriver::addDevice(kind, name));
            m_announced[int(kind)] << name;
        }
    }

private slots:
    void initTestCase()
    {
        // If the sound cannot be put in place, this slot fails and Qt Test runs none of the test
        // functions.
        QVERIFY(VX::Test::prepareDeviceTests());
        // The driver comes before Init and goes after Uninit, so it is there for the library's
        // whole life.
        m_driver = std::make_unique<OrvixDriver>(kRoom);
        QVERIFY(ZoneFrameWrapper::getInstance()->Init());
    }

    void cleanupTestCase()
    {
        // After a full run this is the second Uninit in a row, since noZoneFrame has already
        // called it. It must therefore bear being repeated.
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        m_driver.reset();
    }

    // The configuration is one object for the whole run, so a saved device or a detected bit would
    // reach the next test. Mirroring and beautify are not reset here; the tests that check them
    // set them first.
    void init()
    {
        config()->SetDeviceDetectedFlag(0);
        config()->SetMic(QString());
        config()->SetSpeaker(QString());
        config()->SetCamera(QString());
    }

    void cleanup()
    {
        // Runs after a failed test too, so its devices do not turn up in the next test's lists.
        // qAsConst keeps the range loop from detaching the shared list.
        for (int kind = 0; kind < 3; ++kind) {
            for (const QString& name : qAsConst(m_announced[kind]))
                OrvixDriver::removeDevice(DeviceKind(kind), name);
            m_announced[kind].clear();
        }
    }

    // What the microphone tester shows over the devices the library lists.
    void listAndChoice_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("defaultDevice");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("selectedInLibrary");

        // Neither a saved name nor a default: the first entry is shown.
        QTest::newRow("one") << QStringList{"Mic A"} << QString() << QString() << "Mic A" << QString();
        QTest::newRow("saved one listed") << QStringList{"Mic A", "Mic B"} << "Mic B" << "Mic A" << "Mic A"
                                          << "Mic A";
        // Saved names are compared exactly. "mic a" does not match "Mic A", so the default is
        // shown; as that is the other microphone, the two outcomes can be told apart.
        QTest::newRow("saved name differs in case") << QStringList{"Mic A", "Mic B"} << "Mic B" << "mic a"
                                                    << "Mic B" << QString();
        // A saved name that is not listed also falls back to the default, and the library is not
        // told to select anything.
        QTest::newRow("saved one gone") << QStringList{"Mic A", "Mic B"} << "Mic B" << "Mic C" << "Mic B"
                                        << QString();
    }

    // The combo is narrow: the chosen device's whole name is its tool tip, whatever its length.
    void deviceNameInToolTip_data()
    {
        QTest::addColumn<QStringList>("devices");
        // A row needs two devices: the first is chosen through the saved name, the second by
        // changing the index.
        QTest::newRow("long name") << QStringList{"Test picture (generated)", "Mic"};
        QTest::newRow("short name") << QStringList{"Mic", "Test picture (generated)"};
        QTest::newRow("CJK name") << QStringList{QStringLiteral("麦克风阵列（英特尔® 智音技术）"), "Mic"};
    }

    void deviceNameInToolTip()
    {
        QFETCH(QStringList, devices);
        announce(DeviceKind::Mic, devices);
        // Saved before the refill, so that the refill chooses this entry and has to set the tool
        // tip itself.
        config()->SetMic(devices.first());
        DeviceDetectMicWidget mic;
        mic.refreshDevices(0);
        QCOMPARE(mic.deviceCombo()->currentText(), devices.first());
        QCOMPARE(mic.deviceCombo()->toolTip(), devices.first());
        // A change of index after the refill must replace the tool tip as well, or it would go on
        // naming the first device.
        mic.deviceCombo()->setCurrentIndex(1);
        QCOMPARE(mic.deviceCombo()->toolTip(), devices.at(1));
    }

    void listAndChoice()
    {
        QFETCH(QStringList, devices);
        QFETCH(QString, defaultDevice);
        QFETCH(QString, saved);
        QFETCH(QString, current);
        QFETCH(QString, selectedInLibrary);
        announce(DeviceKind::Mic, devices);
        // The first row has no default, and the driver is then left without one.
        if (!defaultDevice.isEmpty())
            QVERIFY(OrvixDriver::setDefaultDevice(DeviceKind::Mic, defaultDevice));
        config()->SetMic(saved);
        DeviceDetectMicWidget mic;
        mic.refreshDevices(0);
        QCOMPARE(comboItems(mic.deviceCombo()), devices);
        QCOMPARE(mic.deviceCombo()->currentText(), current);
        // A selection is expected just where the saved name is listed; showing the default selects
        // nothing. The row after "saved one listed" expects an empty selection again, so "Mic A"
        // must be gone from the library by then.
        QCOMPARE(QString::fromStdString(frame()->selectedDevice(DeviceKind::Mic)), selectedInLibrary);
        // The refill saved nothing.
        QCOMPARE(config()->GetMic(), saved);
        QCOMPARE(mic.detectButton()->text(), uiText("IDS_START_DETECT"));
        QVERIFY(mic.detectButton()->isEnabled());
        QCOMPARE(mic.stateWidget()->messageText(), uiText("IDS_DEVICE_UNDETECTED"));
        QVERIFY(!mic.searchTimer()->isActive());
    }

    // A name longer than the library's buffer arrives cut between two characters.
    void longNameIsCutBetweenCharacters()
    {
        const QString name = QString(40, QChar(0x97F3)) + QStringLiteral("x"); // 121 bytes + 1
        // This character takes three bytes in UTF-8, so the name has 2 + 50 * 3 = 152. The two
        // letters in front shift the characters so that the limit falls inside one of them.
        const QString longer = QStringLiteral("ab") + QString(50, QChar(0x97F3));   // 152 bytes
        announce(DeviceKind::Speaker, {name, longer});
        DeviceDetectSpeakerWidget speaker;
        speaker.refreshDevices(0);
        const QStringList items = comboItems(speaker.deviceCombo());
        QCOMPARE(items.size(), 2);
        // At 121 bytes the first name fits and must arrive unchanged.
        QCOMPARE(items.at(0), name);
        QVERIFY(items.at(1).toUtf8().size() <= 127);
        // 41 characters make 2 + 41 * 3 = 125 bytes. One more would make 128, over the 127 checked
        // above, so the whole character is dropped and the last two bytes stay unused.
        QCOMPARE(items.at(1), QStringLiteral("ab") + QString(41, QChar(0x97F3)));
    }

    // No device: the searching look after the given delay, then the no-device look; the
    // bit goes.
    void noDevice_data()
    {
        QTest::addColumn<int>("delay");
        // The number picks the path: 0 checks the refill alone, anything else goes on to a search
        // begun with the button.
        QTest::newRow("page refill") << 0;
        QTest::newRow("button refill") << 1000;
    }

    void noDevice()
    {
        QFETCH(int, delay);
        // Bit 1 stands for the microphone, 2 for the speaker and 4 for the camera. From 7, losing
        // the microphone leaves the 6 expected below.
        config()->SetDeviceDetectedFlag(7);
        DeviceDetectMicWidget mic;
        QSignalSpy changed(&mic, &DeviceDetectBase::detectedFlagChanged);
        if (delay == 0) {
            mic.refreshDevices(0);
        } else {
            mic.refreshDevices(0);
            // The no-device look has to be reached first, because the same button starts a test
            // while a device is listed and searches only when there is none.
            QTRY_COMPARE(mic.stateWidget()->messageText(), uiText("IDS_NO_DEVICE"));
            mic.onClickDetect();
            QCOMPARE(mic.stateWidget()->messageText(), uiText("IDS_DEV_DETECT_SEARCHING"));
            QVERIFY(!mic.detectButton()->isEnabled());
            QCOMPARE(mic.searchTimer()->interval(), 1000);
            QVERIFY(mic.searchTimer()->isActive());
        }
        // The time allowed must stay well above the search timer's 1000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(mic.stateWidget()->messageText(), uiText("IDS_NO_DEVICE"), 3000);
        QCOMPARE(mic.detectButton()->text(), uiText("IDS_DEV_DETECT_SEARCH"));
        QVERIFY(mic.detectButton()->isEnabled());
        QVERIFY(!mic.detectButton()->isCheckable());
        QVERIFY(!mic.searchTimer()->isActive());
        QCOMPARE(config()->GetDeviceDetectedFlag(), 6);
        // One signal in both rows, although the button row ends without a device twice: the first
        // time takes the flag from 7 to 6, the second finds the bit already clear.
        QCOMPARE(changed.size(), 1);
    }

    // A device that appears while nothing is listed is found by the button.
    void buttonFindsANewDevice()
    {
        DeviceDetectMicWidget mic;
        mic.refreshDevices(0);
        mic.show();
        QTRY_COMPARE(mic.stateWidget()->messageText(), uiText("IDS_NO_DEVICE"));
        // Announced after the empty list has settled. The list is not expected to change until the
        // button is clicked.
        announce(DeviceKind::Mic, {"Late Mic"});
        QTest::mouseClick(mic.detectButton(), Qt::LeftButton);
        // Checked without waiting: a search that finds a device fills the list within the click
        // and does not run out the search timer.
        QCOMPARE(comboItems(mic.deviceCombo()), QStringList{"Late Mic"});
        QCOMPARE(mic.detectButton()->text(), uiText("IDS_START_DETECT"));
        QVERIFY(mic.detectButton()->isEnabled());
        QVERIFY(!mic.searchTimer()->isActive());
    }

    // Only the user's own choice selects and saves.
    void userChoiceSelectsAndSaves()
    {
        announce(DeviceKind::Speaker, {"Left", "Right"});
        DeviceDetectSpeakerWidget speaker;
        speaker.refreshDevices(0);
        // The second refill works on a list that is already filled, where emptying and filling it
        // moves the combo's index. That must not pass for a choice by the user.
        speaker.refreshDevices(0);
        QVERIFY(frame()->selectedDevice(DeviceKind::Speaker).empty());
        QVERIFY(config()->GetSpeaker().isEmpty());
        // Outside a refill a change of index counts as the user's choice, so it reaches both the
        // library and the configuration.
        speaker.deviceCombo()->setCurrentIndex(1);
        QCOMPARE(QString::fromStdString(frame()->selectedDevice(DeviceKind::Speaker)), QStringLiteral("Right"));
        QCOMPARE(config()->GetSpeaker(), QStringLiteral("Right"));
    }

    // The answer decides the bit; a pass emits every time, a fail only when the bit goes.
    void answers_data()
    {
        QTest::addColumn<QString>("tester");
        QTest::addColumn<int>("flagBefore");
        QTest::addColumn<bool>("heard");
        QTest::addColumn<int>("flagAfter");
        QTest::addColumn<int>("emitted");

        // 5 is microphone and camera without the speaker; a pass adds 2 and gives 7. A fail takes
        // 2 away, so 7 becomes 5, while 5 stays 5 and emits nothing.
        QTest::newRow("speaker passes") << "speaker" << 5 << true << 7 << 1;
        QTest::newRow("speaker passes again") << "speaker" << 7 << true << 7 << 1;
        QTest::newRow("speaker fails, bit set") << "speaker" << 7 << false << 5 << 1;
        QTest::newRow("speaker fails, bit clear") << "speaker" << 5 << false << 5 << 0;
        QTest::newRow("microphone passes") << "mic" << 0 << true << 1 << 1;
        // Here the microphone's bit goes and the speaker's stays: 3 becomes 2.
        QTest::newRow("microphone fails") << "mic" << 3 << false << 2 << 1;
    }

    void answers()
    {
        QFETCH(QString, tester);
        QFETCH(int, flagBefore);
        QFETCH(bool, heard);
        QFETCH(int, flagAfter);
        QFETCH(int, emitted);
        const bool isMic = tester == QLatin1String("mic");
        announce(isMic ? DeviceKind::Mic : DeviceKind::Speaker, {"Device"});
        config()->SetDeviceDetectedFlag(flagBefore);
        std::unique_ptr<DeviceDetectSelectableWidget> widget;
        if (isMic)
            widget.reset(new DeviceDetectMicWidget);
        else
            widget.reset(new DeviceDetectSpeakerWidget);
        widget->refreshDevices(0);
        // Needed for the isVisible() checks below, which are false for the children of a window
        // that is not shown.
        widget->show();
        QSignalSpy changed(widget.get(), &DeviceDetectBase::detectedFlagChanged);

        QTest::mouseClick(widget->detectButton(), Qt::LeftButton);
        QVERIFY(widget->isDetecting());
        QCOMPARE(widget->stateWidget()->messageState(), QStringLiteral("custom"));
        QCOMPARE(widget->stateWidget()->messageText(),
                 uiText(isMic ? "IDS_MIC_ENSURE_MSG" : "IDS_SPEAKER_ENSURE_MSG"));
        QVERIFY(widget->detectButton()->isHidden());
        QVERIFY(widget->okButton()->isVisible() && widget->failButton()->isVisible());
        QCOMPARE(widget->okButton()->text(), uiText(isMic ? "IDS_HAS_SOUND" : "ID_SPEAKER_OK"));
        QVERIFY(!widget->deviceCombo()->isEnabled());
        // Starting a test settles nothing: the flag and the signal wait for the user's answer.
        QCOMPARE(config()->GetDeviceDetectedFlag(), flagBefore);
        QVERIFY(changed.isEmpty());

        // The answer ends the test and is stored within the click, so the checks that follow need
        // no waiting.
        QTest::mouseClick(heard ? widget->okButton() : widget->failButton(), Qt::LeftButton);
        QVERIFY(!widget->isDetecting());
        QCOMPARE(config()->GetDeviceDetectedFlag(), flagAfter);
        QCOMPARE(changed.size(), emitted);
        QCOMPARE(widget->stateWidget()->messageText(), uiText(heard ? "IDS_DETECT_SUC" : "IDS_DETECT_FAILED"));
        QVERIFY(widget->detectButton()->isVisible());
        QVERIFY(!widget->okButton()->isVisible());
        QCOMPARE(widget->detectButton()->text(), uiText("IDS_START_DETECT"));
        QVERIFY(widget->deviceCombo()->isEnabled());
        if (isMic) {
            auto* mic = static_cast<DeviceDetectMicWidget*>(widget.get());
            // The tip belongs to a failed microphone test and must stay hidden after a pass.
            QCOMPARE(mic->errorTipLabel()->isVisible(), !heard);
        }
    }

    // A start the library refuses fails at once; the microphone's error tip shows and goes
    // with the next test.
    void refusedStart()
    {
        announce(DeviceKind::Mic, {"Mic"});
        config()->SetDeviceDetectedFlag(1);
        DeviceDetectMicWidget mic;
        mic.refreshDevices(0);
        mic.show();
        QSignalSpy changed(&mic, &DeviceDetectBase::detectedFlagChanged);
        // Gone under the listed name: the library refuses the test.
        QVERIFY(OrvixDriver::removeDevice(DeviceKind::Mic, QStringLiteral("Mic")));
        // The device is already removed, so its name is dropped here too. Otherwise cleanup()
        // would try to remove it again.
        m_announced[int(DeviceKind::Mic)].clear();
        // The widget is not refilled, so it still lists "Mic" and tries to start with it. The
        // refusal must take the same way as the user's "no": bit cleared, one signal, error tip
        // shown.
        mic.startDetect();
        QVERIFY(!mic.isDetecting());
        QCOMPARE(mic.stateWidget()->messageText(), uiText("IDS_DETECT_FAILED"));
        QCOMPARE(config()->GetDeviceDetectedFlag(), 0);
        QCOMPARE(changed.size(), 1);
        QVERIFY(mic.errorTipLabel()->isVisible());
        QCOMPARE(mic.detectButton()->text(), uiText("IDS_START_DETECT"));
        QVERIFY(!mic.levelTimer()->isActive());

        // Back under the same name, so the entry still listed works again without a refill.
        announce(DeviceKind::Mic, {"Mic"});
        mic.startDetect();
        QVERIFY(mic.isDetecting());
        QVERIFY(!mic.errorTipLabel()->isVisible());
        QVERIFY(mic.tipLabel()->isVisible());
        mic.slotOkBtnClicked();
        QVERIFY(!mic.errorTipLabel()->isVisible());
        QVERIFY(!mic.tipLabel()->isVisible());
    }

    // The meter shows the level while the test runs, at most full, and empties on a stop.
    void micMeter_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("shown");
        QTest::newRow("silence") << 0 << 0;
        QTest::newRow("half") << 50 << 50;
        // The library may report more than full scale: 150 has to show as 100.
        QTest::newRow("over full scale") << 150 << 100;
    }

    void micMeter()
    {
        QFETCH(int, level);
        QFETCH(int, shown);
        announce(DeviceKind::Mic, {"Mic"});
        DeviceDetectMicWidget mic;
        mic.refreshDevices(0);
        // A value that no row expects. In the silent row the 0 must be written by the widget; a
        // meter that was never touched would still show 77.
        mic.levelMeter()->setValue(77);
        frame()->setAudioLevel(0, level);
        mic.startDetect();
        QVERIFY(mic.levelTimer()->isActive());
        QCOMPARE(mic.levelTimer()->interval(), 200);
        // The level is read by a timer every 200 ms, so the meter is waited for.
        QTRY_COMPARE(mic.levelMeter()->value(), shown);
        // A second level shows that the timer keeps reading during the test and does not stop
        // after one look.
        frame()->setAudioLevel(0, 30);
        QTRY_COMPARE(mic.levelMeter()->value(), 30);
        mic.stopDetect();
        QVERIFY(!mic.levelTimer()->isActive());
        QCOMPARE(mic.levelMeter()->value(), 0);
        // The level is held by the library, which outlives this widget, so it is put back for the
        // tests that follow.
        frame()->setAudioLevel(0, 0);
    }

    // The slider follows the library's volume unless it has none, and sets it.
    void speakerVolume()
    {
        DeviceDetectSpeakerWidget speaker;
        // A value set by hand, to show that a refill without a speaker leaves the slider alone and
        // does not pass on the -1.
        speaker.volumeSlider()->setValue(17);
        // No speaker: the library answers -1 and the slider stays.
        speaker.refreshDevices(0);
        QCOMPARE(frame()->GetSpeakerVolume(), -1);
        QCOMPARE(speaker.volumeSlider()->value(), 17);
        announce(DeviceKind::Speaker, {"Speaker"});
        // Set in the library behind the widget's back; the slider has to pick it up at the next
        // refill. Moving the slider further down checks the other direction.
        QVERIFY(frame()->SetSpeakerVolume(123) == 0);
        speaker.refreshDevices(0);
        QCOMPARE(speaker.volumeSlider()->value(), 123);
        speaker.volumeSlider()->setValue(250);
        QCOMPARE(frame()->GetSpeakerVolume(), 250);
    }

    // Frames from the library's thread reach the preview; mirror and beautify are switches.
    void cameraPreview()
    {
        // The device in the middle carries a name taken from the program's texts. The camera
        // tester leaves it out of its list, as the two entries expected below show.
        announce(DeviceKind::Camera, {"Front Camera", uiText("IDS_MOLIXIU"), "Back Camera"});
        // The page holds all three testers, and one without a device loses its bit. With these two
        // present the flag stays 3 until the camera adds its 4.
        announce(DeviceKind::Mic, {"Mic"});
        announce(DeviceKind::Speaker, {"Speaker"});
        config()->SetCamera(QStringLiteral("Back Camera"));
        config()->SetDeviceDetectedFlag(3);
        // No refresh is called here, as the page fills its lists itself. Devices, saved camera and
        // flag must therefore be set before this line.
        DeviceDetectView page;
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        DeviceDetectCameraWidget* camera = page.cameraWidget();
        QCOMPARE(comboItems(camera->deviceCombo()), (QStringList{"Front Camera", "Back Camera"}));
        QCOMPARE(camera->deviceCombo()->currentText(), QStringLiteral("Back Camera"));
        QSignalSpy pageChanged(&page, &DeviceDetectView::deviceDetectedFlagChanged);

        FrameFeeder feeder(SolidFrame(81, 90, 240)); // red
        // The camera asks no question: a start that is accepted counts as a pass at once, so
        // success and flag 7 appear while the test is still running.
        QTest::mouseClick(camera->detectButton(), Qt::LeftButton);
        QVERIFY(camera->isDetecting());
        QCOMPARE(camera->stateWidget()->messageText(), uiText("IDS_DETECT_SUC"));
        QCOMPARE(config()->GetDeviceDetectedFlag(), 7);
        QCOMPARE(pageChanged.size(), 1);
        QCOMPARE(camera->detectButton()->text(), uiText("IDS_STOP_DETECT"));
        QVERIFY(camera->preview()->isVisible());
        QVERIFY(camera->placeholder()->isHidden());
        // The library's own camera pictures come between the feeder's, so a look that saw the
        // feeder's picture counts even if the next one catches the camera's.
        bool sized = false;
        QTRY_VERIFY((sized = sized || camera->preview()->frameSize() == QSize(64, 48)));
        bool red = false;
        QTRY_VERIFY_WITH_TIMEOUT((red = red || [&] {
            // The picture is taken from the drawn widget, so this covers the colour conversion and
            // the painting, not just the arrival. The limits leave room for rounding in the
            // conversion.
            const QColor centre = camera->preview()->grab().toImage().pixelColor(80, 60);
            return centre.red() > 200 && centre.green() < 60 && centre.blue() < 60;
        }()), 5000);

        // Stopped while frames stream: the placeholder is back, no frame arrives any more.
        page.stopAll();
        QVERIFY(!camera->isDetecting());
        QVERIFY(camera->placeholder()->isVisible());
        QVERIFY(camera->preview()->isHidden());
        QVERIFY(camera->mirrorButton()->isHidden());
        QCOMPARE(camera->preview()->frameSize(), QSize(0, 0));
        const int sentAtStop = feeder.sent();
        // Waits until the feeder has delivered more than five further frames. Without that, a size
        // still at 0 x 0 could merely mean that nothing had been sent since the stop.
        QTRY_VERIFY(feeder.sent() > sentAtStop + 5);
        QCOMPARE(camera->preview()->frameSize(), QSize(0, 0));
        feeder.stop();
    }

    // A tester destroyed while frames stream takes no frame afterwards.
    void cameraDestroyedWhileStreaming()
    {
        announce(DeviceKind::Camera, {"Cam"});
        // Declared outside the loop, so frames keep coming while each camera widget is built and
        // destroyed.
        FrameFeeder feeder(SolidFrame(41, 240, 110));
        // Repeated because the moment at which a frame meets the destruction differs from round to
        // round.
        for (int round = 0; round < 5; ++round) {
            auto camera = std::make_unique<DeviceDetectCameraWidget>();
            camera->refreshDevices(0);
            camera->startDetect();
            QVERIFY(camera->isDetecting());
            bool sized = false; // latched: the library's camera pictures come between the feeder's
            QTRY_VERIFY_WITH_TIMEOUT((sized = sized || camera->preview()->frameSize() == QSize(64, 48)), 15000);
            // Destroyed in the middle of a test, without stopDetect(): the widget's own
            // destruction has to end the delivery.
            camera.reset();
        }
        const int sent = feeder.sent();
        // Keeps frames flowing after the last widget is gone, so that a receiver left behind would
        // be called while the test still runs.
        QTRY_VERIFY(feeder.sent() > sent + 5);
        feeder.stop();
    }

    // A listed camera that shows no picture (busy, or failing to open after the test started)
    // ends the test as failed, rather than leaving a success over an empty preview.
    void cameraWithoutPictureFails()
    {
        announce(DeviceKind::Camera, {"Cam"});
        // Listed, but its device cannot be opened.
        OrvixSdk::ZoneFrame::setCameraSourceFactory(
            [](const std::string&) { return std::string("v4l2src device=/dev/vx-no-camera"); });
        // The factory is static and would stay in force for later tests. The guard resets it even
        // when a check returns early, and as it is declared before the camera, the widget is
        // destroyed first.
        const auto noStandIn = qScopeGuard([] { OrvixSdk::ZoneFrame::setCameraSourceFactory({}); });
        DeviceDetectCameraWidget camera;
        camera.refreshDevices(0);
        camera.show();
        camera.startDetect();
        // The start itself succeeds and even shows success; that the device cannot be opened comes
        // out later, which is why the end of the test is waited for.
        QVERIFY(camera.isDetecting());
        QCOMPARE(camera.stateWidget()->messageText(), uiText("IDS_DETECT_SUC"));
        QTRY_VERIFY_WITH_TIMEOUT(!camera.isDetecting(), 15000);
        QCOMPARE(camera.stateWidget()->messageText(), uiText("IDS_DETECT_FAILED"));
        QVERIFY(camera.placeholder()->isVisible());
        QCOMPARE(config()->GetDeviceDetectedFlag() & 4, 0);
    }

    // Two clicks leave the stored mirroring and the library's where they were.
    void mirrorTwice_data()
    {
        QTest::addColumn<bool>("initially");
        QTest::newRow("not mirrored") << false;
        QTest::newRow("mirrored") << true;
    }

    void mirrorTwice()
    {
        QFETCH(bool, initially);
        announce(DeviceKind::Camera, {"Cam"});
        // The setting and the library's state are separate and are checked separately, so both are
        // given the same start.
        config()->SetFaceMirror(initially);
        frame()->SetFaceMirror(initially);
        DeviceDetectCameraWidget camera;
        camera.refreshDevices(0);
        camera.show();
        camera.startDetect();
        QVERIFY(camera.mirrorButton());
        QTest::mouseClick(camera.mirrorButton(), Qt::LeftButton);
        // Checked after the first click as well: a button that does nothing would pass a check
        // made only after two.
        QCOMPARE(config()->GetFaceMirror(), !initially);
        QCOMPARE(frame()->isFaceMirrored(), !initially);
        QTest::mouseClick(camera.mirrorButton(), Qt::LeftButton);
        QCOMPARE(config()->GetFaceMirror(), initially);
        QCOMPARE(frame()->isFaceMirrored(), initially);
        camera.stopDetect();
    }

    // The mirror button stays on the preview's bottom-right corner through resizes.
    void mirrorButtonFollowsResize()
    {
        announce(DeviceKind::Camera, {"Cam"});
        DeviceDetectCameraWidget camera;
        // Lifts the widget's own minimum size, which could otherwise keep it from the sizes asked
        // for here.
        camera.setMinimumSize(0, 0);
        camera.refreshDevices(0);
        camera.resize(270, 568);
        camera.show();
        QVERIFY(QTest::qWaitForWindowExposed(&camera));
        camera.startDetect();
        // Widens and then narrows, so the button has to follow the corner in both directions.
        for (int width : {270, 400, 300}) {
            camera.setFixedWidth(width);
            QTRY_COMPARE(camera.width(), width);
            // Lets pending layout and resize events run before the two corners are compared.
            QCoreApplication::processEvents();
            QCOMPARE(camera.mirrorButton()->geometry().bottomRight(), camera.preview()->geometry().bottomRight());
        }
        camera.stopDetect();
    }

    // The beautify switch stores its state and tells the library, test or no test.
    void beautySwitch()
    {
        // Set before the widget is built, since the button takes its checked state on
        // construction.
        config()->SetFaceBeautyEnabled(true);
        DeviceDetectCameraWidget camera;
        QVERIFY(camera.beautyButton()->isChecked());
        QSignalSpy changed(&camera, &DeviceDetectCameraWidget::beautyOpenStateChanged);
        QTest::mouseClick(camera.beautyButton(), Qt::LeftButton);
        QCOMPARE(config()->GetFaceBeautyEnabled(), false);
        QCOMPARE(frame()->isBeautyEnabled(), false);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toBool(), false);
        // The second click covers switching on again and leaves the setting as the test began.
        QTest::mouseClick(camera.beautyButton(), Qt::LeftButton);
        QCOMPARE(config()->GetFaceBeautyEnabled(), true);
        QCOMPARE(frame()->isBeautyEnabled(), true);
    }

    // Without the room library: nothing listed, the buttons stay disabled, a start fails.
    // Last, as it ends the library.
    void noZoneFrame()
    {
        // A microphone is announced while the library still runs, so the empty lists below come
        // from the missing library and not from a lack of devices.
        announce(DeviceKind::Mic, {"Mic"});
        ZoneFrameWrapper::getInstance()->Uninit();
        QVERIFY(!ZoneFrameWrapper::getInstance()->getZoneFrame());
        DeviceDetectView page;
        for (DeviceDetectBase* tester : std::initializer_list<DeviceDetectBase*>{
                 page.micWidget(), page.speakerWidget(), page.cameraWidget()}) {
            QCOMPARE(tester->deviceCombo()->count(), 0);
            QTRY_COMPARE(tester->stateWidget()->messageText(), uiText("IDS_NO_DEVICE"));
            // Differs from an empty list with the library present, where the button is enabled for
            // a search.
            QVERIFY(!tester->detectButton()->isEnabled());
            // Called directly, as a disabled button takes no click. The tester has to refuse by
            // itself when there is no room object.
            tester->startDetect();
            QVERIFY(!tester->isDetecting());
        }
        // Refilling and stopping must also get through without a room object, and must not enable
        // the button.
        page.refreshAll();
        page.stopAll();
        QTRY_VERIFY(!page.micWidget()->detectButton()->isEnabled());
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VX_TEST_MAIN(TstDeviceDetect)
#include "tst_devicedetect.moc"
