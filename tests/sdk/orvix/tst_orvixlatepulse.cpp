// The room library leaves libpulse out of the process until a call needs the sound devices.
#include "libraryloaded.h"
#include "orvixeventrecorder.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"

#include <QtTest>

using namespace OrvixSdk;
using VX::Test::OrvixEventRecorder;

using VX::Test::libraryLoaded;

class TstOrvixLatePulse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No sound server answers here: the listing finds nothing, whatever runs on the machine.
        qputenv("PULSE_SERVER", QFile::encodeName(QDir::temp().filePath(QStringLiteral("no-pulse-server"))));
        QVERIFY(!libraryLoaded("libpulse.so.0"));
    }

    // One order of calls per process run: Init and Uninit, then a device call after Init.
    void initAloneLeavesLibpulseOut()
    {
        OrvixEventRecorder events;
        IZoneFrame* frame = create_zone_frame();
        QVERIFY(frame);
        QCOMPARE(frame->Init(&events, nullptr, &events, 1), int(RESULT_OK));
        QCOMPARE(frame->GetCameraCount(), 0);
        frame->Uninit();
        destroy_zone_frame();
        QVERIFY(!libraryLoaded("libpulse.so.0"));
        QVERIFY(!libraryLoaded("libpulse-simple.so.0"));
    }

    void firstDeviceCallLoadsIt()
    {
        OrvixEventRecorder events;
        IZoneFrame* frame = create_zone_frame();
        QVERIFY(frame);
        QCOMPARE(frame->Init(&events, nullptr, &events, 1), int(RESULT_OK));
        QVERIFY(!libraryLoaded("libpulse.so.0"));
        QCOMPARE(frame->GetMicCount(), 0);
        QVERIFY(libraryLoaded("libpulse.so.0"));
        QVERIFY(libraryLoaded("libpulse-simple.so.0"));
        QCOMPARE(frame->GetSpeakerCount(), 0);
        char name[DEVICE_NAME_SIZE] = {};
        QVERIFY(frame->GetMicName(0, name) != RESULT_OK);
        frame->Uninit();
        destroy_zone_frame();
    }
};

VX_TEST_CORE_MAIN(TstOrvixLatePulse)
#include "tst_orvixlatepulse.moc"
