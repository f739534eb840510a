// The device pop-up over devices the room test driver announces, and a last run over a
// private PulseAudio server whose null sink plays the speaker test.
#include "grabsupport.h"
#include "orvixdriver.h"
#include "pulseserver.h"
#include "testenvironment.h"

#include "tests/kevrin/devicetest/devicetestsupport.h"

#include "base/widgets/customroundedprogressbar.h"
#include "kevrin/classroomwindow/deviceselect/cameraselectionwidget.h"
#include "kevrin/classroomwindow/deviceselect/deviceseletionwidget.h"
#include "kevrin/classroomwindow/deviceselect/micselectionwidget.h"
#include "kevrin/classroomwindow/deviceselect/speakerselectionwidget.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/globalconfig.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <memory>

using namespace VX;
using OrvixSdk::DeviceKind;
using VX::Test::OrvixDriver;
using VX::Test::uiText;

// Drives the device pop-up against devices announced by OrvixDriver and checks each action in up
// to three places: what the widgets show, what the library's zone frame holds and what
// GlobalConfig has saved. A case announces devices and saves a name, shows the pop-up so that its
// rows refill, then acts on the combo box, slider or test button and reads the results back
// through the helpers. The driver and the initialised room object are shared by the whole run, so
// init() empties devices and saved names before each case. The metatype declaration lets
// DeviceKind be a test data column, and it has to stand outside any namespace.
Q_DECLARE_METATYPE(OrvixSdk::DeviceKind)

namespace {

// Texts come back in display order, so comparing them with an expected list checks order and
// duplicates as well as presence.
QStringList items(const QComboBox* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// The zone frame is fetched on every call instead of being kept, because pulseAudioNullSink()
// takes the wrapper through Uninit() and Init() during the run.
int deviceCount(DeviceKind kind)
{
    OrvixSdk::ZoneFrame* frame = OrvixDriver::zoneFrame();
    switch (kind) {
    case DeviceKind::Mic: return frame->GetMicCount();
    case DeviceKind::Speaker: return frame->GetSpeakerCount();
    case DeviceKind::Camera: return frame->GetCameraCount();
    }
    return 0;
}

QString firstDevice(DeviceKind kind)
{
    OrvixSdk::ZoneFrame* frame = OrvixDriver::zoneFrame();
    // The results of the name calls are not looked at; the zero fill makes the buffer read as an
    // empty string if a call writes nothing.
    char name[OrvixSdk::DEVICE_NAME_SIZE] = {};
    switch (kind) {
    case DeviceKind::Mic: frame->GetMicName(0, name); break;
    case DeviceKind::Speaker: frame->GetSpeakerName(0, name); break;
    case DeviceKind::Camera: frame->GetCameraName(0, name); break;
    }
    return QString::fromUtf8(name);
}

// Every device of the room object goes, so each case starts with its own set.
void clearDevices()
{
    for (DeviceKind kind : {DeviceKind::Mic, DeviceKind::Speaker, DeviceKind::Camera}) {
        // Index 0 is asked for again after each removal, since the remaining devices move up.
        // QVERIFY leaves the function when a removal fails, so the loop cannot spin on a device
        // that stays.
        while (deviceCount(kind) > 0)
            QVERIFY(OrvixDriver::removeDevice(kind, firstDevice(kind)));
    }
}

// Anything other than Mic or Speaker is treated as the camera, here and in saveName(). An unset
// name compares equal to QString(), as Qt treats null and empty strings as equal.
QString savedName(DeviceKind kind)
{
    GlobalConfig* config = GlobalConfig::GetInstance();
    return kind == DeviceKind::Mic ? config->GetMic() : kind == DeviceKind::Speaker ? config->GetSpeaker()
                                                                                    : config->GetCamera();
}

void saveName(DeviceKind kind, const QString& name)
{
    GlobalConfig* config = GlobalConfig::GetInstance();
    if (kind == DeviceKind::Mic)
        config->SetMic(name);
    else if (kind == DeviceKind::Speaker)
        config->SetSpeaker(name);
    else
        config->SetCamera(name);
}

// An empty result means that no device has been chosen in the library, even when the combo box
// shows one; several cases rest on that difference.
QString librarySelection(DeviceKind kind) { return QString::fromStdString(OrvixDriver::zoneFrame()->selectedDevice(kind)); }

// The row is found by its type and belongs to the pop-up, so the pointer lives no longer than the
// pop-up does. Pass only Mic or Speaker: any other kind yields the speaker row, which is why
// cameraList() looks up its row itself.
DeviceSelectionBaseWidget* audioRow(DeviceSeletionWidget& popup, DeviceKind kind)
{
    if (kind == DeviceKind::Mic)
        return popup.findChild<MicSelectionWidget*>();
    return popup.findChild<SpeakerSelectionWidget*>();
}

// Waiting for exposure runs the event loop until the window is really on screen, so the clicks and
// grabs that follow act on a shown pop-up.
void showPopup(DeviceSeletionWidget& popup)
{
    popup.move(200, 200);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
}

// Counts the objects of one type, as the short listing prints one per line. The closing newline
// would add an empty part, which is skipped, so two streams give 2 and an empty listing gives 0. A
// failed pactl call gives -1, to keep it apart from "none".
int pulseLines(const VX::Test::PulseServer& pulse, const QString& what)
{
    QString out;
    if (!pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), what}, &out))
        return -1;
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and pairs each function with the
// one of the same name ending in _data. pulseAudioNullSink() has to stay at the end because it
// re-initialises the shared room object over another source of devices.
class TstDeviceSelection : public QObject {
    Q_OBJECT

private:
    // Built in initTestCase() rather than with the test object, so that prepareDeviceTests() runs
    // before it.
    std::unique_ptr<OrvixDriver> m_driver;
    // Started only by pulseAudioNullSink(), but stopped in cleanupTestCase() so that the server
    // also ends when that case leaves early.
    VX::Test::PulseServer m_pulse;

private slots:
    void initTestCase()
    {
        QVERIFY(VX::Test::prepareDeviceTests());
        m_driver = std::make_unique<OrvixDriver>(4512);
        QVERIFY(ZoneFrameWrapper::getInstance()->Init());
        // The helpers use the zone frame without a null check, so the run stops here if Init() did
        // not provide one.
        QVERIFY(OrvixDriver::zoneFrame());
    }

    void cleanupTestCase()
    {
        // Teardown runs against the order of setup: the room object goes while the driver still
        // exists, then the driver, then the sound server.
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        m_driver.reset();
        m_pulse.stop();
    }

    // Qt Test calls this before every data row, not just once per function, so no row sees the
    // devices or saved names of the one before.
    void init()
    {
        clearDevices();
        for (DeviceKind kind : {DeviceKind::Mic, DeviceKind::Speaker, DeviceKind::Camera})
            saveName(kind, QString());
    }

    void audioListFill_data()
    {
        QTest::addColumn<DeviceKind>("kind");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("saved");
        // "current" is the text on screen and "selected" is the library's choice. They differ when
        // the list merely falls back to the default: with "gone" saved, the row shows "mic C"
        // while the library's choice stays empty.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("selected");
        const QString none = uiText("IDS_NO_DEVICE");
        for (DeviceKind kind : {DeviceKind::Mic, DeviceKind::Speaker}) {
            const QString k = kind == DeviceKind::Mic ? QStringLiteral("mic") : QStringLiteral("speaker");
            const QStringList three{k + " A", k + " B", k + " C"};
            // The default is the last one, so neither the first item nor the saved one.
            QTest::addRow("%s saved present", qPrintable(k)) << kind << three << k + " B" << k + " B" << k + " B";
            QTest::addRow("%s saved absent", qPrintable(k)) << kind << three << QStringLiteral("gone") << k + " C"
                                                            << QString();
            QTest::addRow("%s nothing saved", qPrintable(k)) << kind << three << QString() << k + " C" << QString();
            // Names are matched case-sensitively: "mic b" does not find "mic B", so the outcome is
            // the same as for a missing device.
            QTest::addRow("%s case differs", qPrintable(k)) << kind << three << k + " b" << k + " C" << QString();
            QTest::addRow("%s no device", qPrintable(k)) << kind << QStringList() << QStringLiteral("gone") << none
                                                         << QString();
        }
    }

    // Every show refills the list; the saved device is chosen in the library, a missing one
    // only falls back to the default on screen, and the saved name is never rewritten.
    void audioListFill()
    {
        QFETCH(DeviceKind, kind);
        QFETCH(QStringList, devices);
        QFETCH(QString, saved);
        QFETCH(QString, current);
        QFETCH(QString, selected);
        for (const QString& name : devices)
            QVERIFY(OrvixDriver::addDevice(kind, name));
        // With no devices there is no default to set, and last() must not be called on an empty
        // list.
        if (!devices.isEmpty())
            QVERIFY(OrvixDriver::setDefaultDevice(kind, devices.last()));
        saveName(kind, saved);

        DeviceSeletionWidget popup;
        DeviceSelectionBaseWidget* row = audioRow(popup, kind);
        QVERIFY(row);
        // The second round shows the same pop-up again after hiding it. Items added to the old
        // ones instead of replacing them would double the list, and a fallback written to the
        // settings would show up in the saved name.
        for (int round = 0; round < 2; ++round) {
            showPopup(popup);
            // An empty device set still gives one item, the no-device text, which is that row's
            // "current" value.
            QCOMPARE(items(row->deviceList()), devices.isEmpty() ? QStringList{current} : devices);
            QCOMPARE(row->deviceList()->currentText(), current);
            QCOMPARE(librarySelection(kind), selected);
            QCOMPARE(savedName(kind), saved);
            popup.hide();
        }
        // The no-device item is never chosen.
        row->onDeviceChanged(uiText("IDS_NO_DEVICE"));
        QCOMPARE(savedName(kind), saved);
        QCOMPARE(librarySelection(kind), selected);
    }

    // A pick goes to the library and the settings at once; a refill without it keeps the
    // saved name, and it is chosen again when it comes back.
    void pickSurvivesRefill()
    {
        for (const QString& name : {QStringLiteral("mic A"), QStringLiteral("mic B")})
            QVERIFY(OrvixDriver::addDevice(DeviceKind::Mic, name));
        QVERIFY(OrvixDriver::setDefaultDevice(DeviceKind::Mic, QStringLiteral("mic A")));
        DeviceSeletionWidget popup;
        DeviceSelectionBaseWidget* row = audioRow(popup, DeviceKind::Mic);
        showPopup(popup);
        // Nothing is saved yet, so "mic A" is on screen only because it is the default, and
        // showing it must not save it.
        QCOMPARE(row->deviceList()->currentText(), QStringLiteral("mic A"));
        QCOMPARE(savedName(DeviceKind::Mic), QString());

        // Changing the index from code emits the same change signal as a user's pick; index 1 is
        // "mic B" because the list keeps the order of announcement.
        row->deviceList()->setCurrentIndex(1);
        QCOMPARE(savedName(DeviceKind::Mic), QStringLiteral("mic B"));
        QCOMPARE(librarySelection(DeviceKind::Mic), QStringLiteral("mic B"));
        popup.hide();

        QVERIFY(OrvixDriver::removeDevice(DeviceKind::Mic, QStringLiteral("mic B")));
        showPopup(popup);
        QCOMPARE(items(row->deviceList()), QStringList{QStringLiteral("mic A")});
        QCOMPARE(savedName(DeviceKind::Mic), QStringLiteral("mic B"));
        // The removed device is no longer the library's choice, and "mic A", shown as the
        // fallback, does not take its place there.
        QCOMPARE(librarySelection(DeviceKind::Mic), QString());
        popup.hide();

        QVERIFY(OrvixDriver::addDevice(DeviceKind::Mic, QStringLiteral("mic B")));
        showPopup(popup);
        QCOMPARE(row->deviceList()->currentText(), QStringLiteral("mic B"));
        // The name kept in the settings is what brings the choice back, without another pick: "mic
        // A" is still the default.
        QCOMPARE(librarySelection(DeviceKind::Mic), QStringLiteral("mic B"));
    }

    void volumeSlider_data()
    {
        QTest::addColumn<DeviceKind>("kind");
        QTest::addColumn<int>("value");
        // The label is the share of 255 with the fraction cut off: 128 * 100 / 255 is 50.2 and
        // gives 50%. The 254 row tells cutting from rounding, as 99.6 has to show 99%; only 255
        // reaches 100%.
        QTest::addColumn<QString>("label");
        for (DeviceKind kind : {DeviceKind::Mic, DeviceKind::Speaker}) {
            const char* k = kind == DeviceKind::Mic ? "mic" : "speaker";
            QTest::addRow("%s 0", k) << kind << 0 << "0%";
            QTest::addRow("%s 1", k) << kind << 1 << "0%";
            QTest::addRow("%s 128", k) << kind << 128 << "50%";
            QTest::addRow("%s 254", k) << kind << 254 << "99%";
            QTest::addRow("%s 255", k) << kind << 255 << "100%";
        }
    }

    void volumeSlider()
    {
        QFETCH(DeviceKind, kind);
        QFETCH(int, value);
        QFETCH(QString, label);
        // The device has to come first, because the library has no volume to set or read without
        // one.
        QVERIFY(OrvixDriver::addDevice(kind, QStringLiteral("device")));
        OrvixSdk::ZoneFrame* frame = OrvixDriver::zoneFrame();
        // The slider starts where the library's volume is.
        constexpr int start = 100;
        // Zero is the success result. The start value 100 is in none of the rows, so the later
        // setValue() is a real change each time; a slider sends no signal when it is given the
        // value it already has.
        QCOMPARE(kind == DeviceKind::Mic ? frame->SetMicVolume(start) : frame->SetSpeakerVolume(start), 0);
        DeviceSeletionWidget popup;
        DeviceSelectionBaseWidget* row = audioRow(popup, kind);
        showPopup(popup);
        QCOMPARE(row->volumeSlider()->value(), start);
        QCOMPARE(row->volumeLabel()->text(), QStringLiteral("39%"));

        row->volumeSlider()->setValue(value);
        QCOMPARE(row->volumeLabel()->text(), label);
        // Reading the volume back from the library shows that the slider drives it and not just
        // the label.
        QCOMPARE(kind == DeviceKind::Mic ? frame->GetMicVolume() : frame->GetSpeakerVolume(), value);
    }

    // Without a device the library has no volume: the slider stays where it was.
    void noVolumeKeepsSlider()
    {
        DeviceSeletionWidget popup;
        DeviceSelectionBaseWidget* row = audioRow(popup, DeviceKind::Speaker);
        // Set before the pop-up is shown, so that the refresh on show has a value it could spoil.
        // If the library's -1 were passed on, the slider would clamp it to its minimum instead of
        // staying at 77, which is 30.2 and so 30%.
        row->volumeSlider()->setValue(77);
        showPopup(popup);
        QCOMPARE(OrvixDriver::zoneFrame()->GetSpeakerVolume(), -1);
        QCOMPARE(row->volumeSlider()->value(), 77);
        QCOMPARE(row->volumeLabel()->text(), QStringLiteral("30%"));
    }

    // Both tests run with the button pressed and the level read; a second click or hiding the
    // pop-up ends them in the library and resets the rows.
    void testsEndOnClickAndHide()
    {
        QVERIFY(OrvixDriver::addDevice(DeviceKind::Mic, QStringLiteral("mic")));
        QVERIFY(OrvixDriver::addDevice(DeviceKind::Speaker, QStringLiteral("speaker")));
        OrvixSdk::ZoneFrame* frame = OrvixDriver::zoneFrame();
        DeviceSeletionWidget popup;
        DeviceSelectionBaseWidget* mic = audioRow(popup, DeviceKind::Mic);
        DeviceSelectionBaseWidget* speaker = audioRow(popup, DeviceKind::Speaker);
        showPopup(popup);
        QCOMPARE(mic->testButton()->text(), uiText("IDS_TEST"));

        QTest::mouseClick(mic->testButton(), Qt::LeftButton);
        QVERIFY(mic->testButton()->isChecked());
        QCOMPARE(mic->testButton()->text(), uiText("IDS_STOP"));
        QVERIFY(mic->levelTimer()->isActive());
        QVERIFY(frame->isMicTesting());
        frame->setAudioLevel(0, 70);
        // The bar follows the library through a timer, so the level arrives some time after the
        // click and has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(mic->levelBar()->value(), 70, 10000);
        QTest::mouseClick(mic->testButton(), Qt::LeftButton);
        // The checks after a stop do not wait: the library's test, the timer and the bar must all
        // be reset by the time the click returns.
        QVERIFY(!frame->isMicTesting());
        QVERIFY(!mic->levelTimer()->isActive());
        QCOMPARE(mic->levelBar()->value(), 0);
        QCOMPARE(mic->testButton()->text(), uiText("IDS_TEST"));

        QTest::mouseClick(mic->testButton(), Qt::LeftButton);
        QTest::mouseClick(speaker->testButton(), Qt::LeftButton);
        QVERIFY(frame->isMicTesting() && frame->isSpeakerTesting());
        QVERIFY(speaker->levelTimer()->isActive());
        // The level of 70 is still set in the library, so the bar climbing back from 0 shows that
        // a second test really started after the first was stopped.
        QTRY_COMPARE_WITH_TIMEOUT(mic->levelBar()->value(), 70, 10000);

        // Both tests are still running here, so hiding alone has to end them, again before the
        // call returns.
        popup.hide();
        QVERIFY(!frame->isMicTesting());
        QVERIFY(!frame->isSpeakerTesting());
        for (DeviceSelectionBaseWidget* row : {mic, speaker}) {
            QVERIFY(!row->testButton()->isChecked());
            QCOMPARE(row->testButton()->text(), uiText("IDS_TEST"));
            QVERIFY(!row->levelTimer()->isActive());
            QCOMPARE(row->levelBar()->value(), 0);
        }
    }

    // A speaker test that cannot start (no sound file) keeps the button pressed with no level;
    // the next click ends it.
    void failedTestStart()
    {
        QVERIFY(OrvixDriver::addDevice(DeviceKind::Speaker, QStringLiteral("speaker")));
        const QString sound = QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound/Test.wav");
        // The sound file is moved aside to make the start fail; the speaker itself is present, so
        // the missing file is the only cause.
        QVERIFY(QFile::rename(sound, sound + QStringLiteral(".away")));
        DeviceSeletionWidget popup;
        DeviceSelectionBaseWidget* speaker = audioRow(popup, DeviceKind::Speaker);
        showPopup(popup);
        QTest::mouseClick(speaker->testButton(), Qt::LeftButton);
        // The state is copied into locals and checked only after the file is back. A failing check
        // leaves the function at once, which would keep the sound from the later PulseAudio case
        // that plays it.
        const bool pressed = speaker->testButton()->isChecked();
        const QString label = speaker->testButton()->text();
        const bool timer = speaker->levelTimer()->isActive();
        const bool testing = OrvixDriver::zoneFrame()->isSpeakerTesting();
        QTest::mouseClick(speaker->testButton(), Qt::LeftButton);
        QVERIFY(QFile::rename(sound + QStringLiteral(".away"), sound));
        QVERIFY(pressed);
        QCOMPARE(label, uiText("IDS_STOP"));
        QVERIFY(!timer);
        QVERIFY(!testing);
        QVERIFY(!speaker->testButton()->isChecked());
        QCOMPARE(speaker->testButton()->text(), uiText("IDS_TEST"));
    }

    void cameraList_data()
    {
        QTest::addColumn<QStringList>("cameras");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("current");
        const QString magic = uiText("IDS_MOLIXIU");
        // The hidden camera sits in the middle so that positions in the combo box and in the
        // library differ: "cam B" is at index 1 on screen but third among the announced cameras.
        const QStringList cameras{QStringLiteral("cam A"), magic, QStringLiteral("cam B")};
        const QStringList listed{QStringLiteral("cam A"), QStringLiteral("cam B")};
        QTest::newRow("saved present") << cameras << QStringLiteral("cam B") << listed << QStringLiteral("cam B");
        QTest::newRow("saved absent") << cameras << QStringLiteral("gone") << listed << QStringLiteral("cam A");
        // A saved name that matches the hidden camera counts as absent, so the first listed camera
        // is shown.
        QTest::newRow("saved is the hidden one") << cameras << magic << listed << QStringLiteral("cam A");
        QTest::newRow("no camera") << QStringList() << QStringLiteral("gone")
                                   << QStringList{uiText("IDS_NO_DEVICE")} << uiText("IDS_NO_DEVICE");
    }

    // The library's own virtual camera is left out; a restored camera is only marked, and the
    // library hears of one when the user picks it.
    void cameraList()
    {
        QFETCH(QStringList, cameras);
        QFETCH(QString, saved);
        QFETCH(QStringList, listed);
        QFETCH(QString, current);
        for (const QString& name : cameras)
            QVERIFY(OrvixDriver::addDevice(DeviceKind::Camera, name));
        saveName(DeviceKind::Camera, saved);
        DeviceSeletionWidget popup;
        auto* row = popup.findChild<CameraSelectionWidget*>();
        QVERIFY(row);
        showPopup(popup);
        QCOMPARE(items(row->deviceList()), listed);
        QCOMPARE(row->deviceList()->currentText(), current);
        // Empty in every row, even when the saved camera is present; the audio rows differ here,
        // as they hand a saved device to the library on show.
        QCOMPARE(librarySelection(DeviceKind::Camera), QString());
        QCOMPARE(savedName(DeviceKind::Camera), saved);

        // The no-camera row has a single item and nothing to switch to.
        if (listed.size() > 1) {
            // Takes the item that is not current, since choosing the current one again would send
            // no change. With "cam B" restored at index 1 the pick is "cam A"; in the other rows
            // it is "cam B", where passing on the bare screen index would reach the hidden camera.
            const int other = row->deviceList()->currentIndex() == 0 ? 1 : 0;
            row->deviceList()->setCurrentIndex(other);
            QCOMPARE(librarySelection(DeviceKind::Camera), listed.at(other));
            QCOMPARE(savedName(DeviceKind::Camera), listed.at(other));
        }
    }

    // Last: the library finds a private PulseAudio server's sinks and sources. The speaker
    // test plays into the saved null sink and the microphone test meters that sink's monitor,
    // so the level shows the test sound; hiding the pop-up ends both streams. Pictures of the
    // pop-up go to grabs/.
    void pulseAudioNullSink()
    {
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.lastError()));
        QVERIFY(m_pulse.addNullSink(QStringLiteral("secondsink")));
        // The room object was initialised before this server existed. It is brought up again only
        // after the server and its second sink are ready, so that the lists are filled from them.
        ZoneFrameWrapper::getInstance()->Uninit();
        QVERIFY(ZoneFrameWrapper::getInstance()->Init());
        // PulseAudio offers no cameras, so the driver announces one to fill the camera row for the
        // pictures.
        QVERIFY(OrvixDriver::addDevice(DeviceKind::Camera, QStringLiteral("Test pattern camera")));
        saveName(DeviceKind::Speaker, QStringLiteral("secondsink"));
        // A monitor source records what its sink plays, so this choice closes the loop from
        // speaker test to microphone level without any sound hardware.
        saveName(DeviceKind::Mic, QStringLiteral("secondsink.monitor"));
        QVERIFY(VX::Test::applySkin());

        DeviceSeletionWidget popup;
        DeviceSelectionBaseWidget* mic = audioRow(popup, DeviceKind::Mic);
        DeviceSelectionBaseWidget* speaker = audioRow(popup, DeviceKind::Speaker);
        showPopup(popup);
        const QStringList sinks = items(speaker->deviceList());
        QVERIFY2(sinks.contains(QStringLiteral("nullsink")) && sinks.contains(QStringLiteral("secondsink")),
                 qPrintable(sinks.join(',')));
        QCOMPARE(speaker->deviceList()->currentText(), QStringLiteral("secondsink"));
        QCOMPARE(librarySelection(DeviceKind::Speaker), QStringLiteral("secondsink"));
        const QStringList sources = items(mic->deviceList());
        QVERIFY2(sources.contains(QStringLiteral("nullsink.monitor")), qPrintable(sources.join(',')));
        QCOMPARE(mic->deviceList()->currentText(), QStringLiteral("secondsink.monitor"));
        VX::Test::saveGrab(&popup, VX::Test::grabFolder(), QStringLiteral("device_popup_pulseaudio.png"), 8, 2);

        // The counts before the tests are the baseline, so streams that already exist on the
        // server do not matter.
        const int inputs = pulseLines(m_pulse, QStringLiteral("sink-inputs"));
        const int outputs = pulseLines(m_pulse, QStringLiteral("source-outputs"));
        // A failed listing has to stop the case here: with -1 as the baseline, the later wait for
        // one more stream would expect 0 and pass with none open.
        QVERIFY(inputs >= 0 && outputs >= 0);
        QTest::mouseClick(speaker->testButton(), Qt::LeftButton);
        QTest::mouseClick(mic->testButton(), Qt::LeftButton);
        QVERIFY(speaker->levelTimer()->isActive() && mic->levelTimer()->isActive());
        // The count is taken anew on each try, as the streams appear on the server some time after
        // the click.
        QTRY_COMPARE_WITH_TIMEOUT(pulseLines(m_pulse, QStringLiteral("sink-inputs")), inputs + 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(pulseLines(m_pulse, QStringLiteral("source-outputs")), outputs + 1, 20000);
        // The level moves with the sound, so a low threshold is used instead of an exact value; it
        // still lies above the 0 of an idle bar.
        QTRY_VERIFY_WITH_TIMEOUT(mic->levelBar()->value() >= 5, 20000);
        VX::Test::saveGrab(&popup, VX::Test::grabFolder(), QStringLiteral("device_popup_testing.png"), 8, 2);

        popup.hide();
        // Returning to the baseline shows that the server itself has lost the streams, which the
        // library's own testing flags could not prove.
        QTRY_COMPARE_WITH_TIMEOUT(pulseLines(m_pulse, QStringLiteral("sink-inputs")), inputs, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(pulseLines(m_pulse, QStringLiteral("source-outputs")), outputs, 20000);
        // The style sheet belongs to the whole application, so it is cleared here rather than
        // going away with the pop-up.
        qApp->setStyleSheet(QString());
    }
};

// The Q_OBJECT class is defined in a source file and not in a header, so its generated moc code
// has to be included at the end, after the class.
VX_TEST_MAIN(TstDeviceSelection)
#include "tst_deviceselection.moc"
