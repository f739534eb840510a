/*
 * Drives CScreenAudioRecord with fakes of the writer, the screen grabber and the two audio
 * captures, so a test can choose which part fails. A Rig hands the fakes to the recorder and keeps
 * plain pointers to them; a test sets startResult or initResult before the call that should meet
 * the failure. The fakes write their starts, stops and deletions into one shared Journal, and the
 * tests compare it with return codes, CurrentState, the fakes' flags and counters, and the
 * collected log. Deliveries are plain calls made by the test itself, so nothing has to be waited
 * for.
 */
#include "screenaudiorecord.h"
#include "screentaperlog.h"
#include "recorderlog.h"
#include "testenvironment.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace MediaFileRecorder;
using VX::Test::RecorderLog;

namespace {

// What the fakes were asked to do, in order.
struct Journal {
    // One list shared by the four fakes, so it also shows the order between devices and writer,
    // not just within one of them.
    QStringList events;
    void add(const QString& event) { events << event; }
    // Matches whole entries, not parts of them: "mic start" is not counted for "start". The cast
    // is there because the list's own count may be wider than int.
    int count(const QString& event) const { return int(events.count(event)); }
};

// Keeps the two states a writer can be in: inited from Init to Uninit, and running from Start to
// Pause or Uninit. A call made in the wrong state is still journaled but returns -1, so a recorder
// that calls out of order shows up both in the journal and in its own result.
class FakeWriter : public IMediaFileRecorder {
public:
    explicit FakeWriter(Journal& journal) : m_journal(journal) {}
    ~FakeWriter() override { m_journal.add("writer deleted"); }
    int Init(const RecordInfo* info) override
    {
        m_journal.add("writer init");
        // A refused Init leaves inited false and lastInfo as it was, all zeros on a fresh fake, so
        // a later Start is refused too.
        if (initResult == 0) {
            inited = true;
            // The whole struct is copied so that tests can read what the recorder passed even
            // after the caller's struct has changed or gone.
            std::memcpy(&lastInfo, info, sizeof lastInfo);
        }
        return initResult;
    }
    int Uninit() override
    {
        m_journal.add("writer uninit");
        running = false;
        // The old value is read before it is cleared, so the first Uninit after an Init returns 0
        // and a second one returns -1.
        const bool was = inited;
        inited = false;
        return was ? 0 : -1;
    }
    int Start() override
    {
        m_journal.add("writer start");
        // Start is refused without a prior Init as well as on request. Whatever nonzero
        // startResult was set, the caller sees -1.
        if (!inited || startResult != 0)
            return -1;
        running = true;
        return 0;
    }
    int Pause() override
    {
        m_journal.add("writer pause");
        const bool was = running;
        running = false;
        return was ? 0 : -1;
    }
    // The comma operator counts the call and then returns 0. Deliveries are counted rather than
    // journaled, which keeps the exact journal comparisons free of them.
    int WriteVideo(const uint8_t*, const VideoFormat*) override { return ++pictures, 0; }
    int WriteMicAudio(const uint8_t*, int, const AudioFormat*) override { return ++micBlocks, 0; }
    int WriteSpeakerAudio(const uint8_t*, int, const AudioFormat*) override { return ++speakerBlocks, 0; }

    // Zero means success. Init passes this value on unchanged, and tests may alter it between
    // calls, as resumeWithWriterFailure does with startResult.
    int initResult = 0;
    int startResult = 0;
    bool inited = false;
    bool running = false;
    RecordInfo lastInfo{};
    int pictures = 0;
    int micBlocks = 0;
    int speakerBlocks = 0;

private:
    Journal& m_journal;
};

// Holds a single receiver: a second AddDataCb simply replaces the first. Starting and delivering
// are independent here, so the test decides when a picture arrives, even at moments when a stopped
// grabber would be silent.
class FakeGrabber : public IScreenGrabber {
public:
    explicit FakeGrabber(Journal& journal) : m_journal(journal) {}
    ~FakeGrabber() override { m_journal.add("grabber deleted"); }
    int AddDataCb(IScreenGrabberDataCb* receiver) override { return receiver_ = receiver, 0; }
    int RemoveDataCb(IScreenGrabberDataCb* receiver) override
    {
        // A receiver that is not the registered one is refused without a journal entry, so
        // "grabber receiver removed" proves that the right one was taken out.
        if (receiver != receiver_)
            return -1;
        m_journal.add("grabber receiver removed");
        receiver_ = nullptr;
        return 0;
    }
    int SetCaptureRect(const int* rect) override
    {
        // The four numbers are journaled in the order given, which is left, right, top, bottom: a
        // 1280 by 720 area reads "grabber rect 0 1280 0 720".
        m_journal.add(QString("grabber rect %1 %2 %3 %4").arg(rect[0]).arg(rect[1]).arg(rect[2]).arg(rect[3]));
        return 0;
    }
    int SetFrameRate(int rate) override
    {
        m_journal.add(QString("grabber rate %1").arg(rate));
        return 0;
    }
    int StartGrab() override
    {
        m_journal.add("grabber start");
        // A failing start leaves started false, so a StopGrab after it returns -1.
        started = startResult == 0;
        return startResult;
    }
    int StopGrab() override
    {
        m_journal.add("grabber stop");
        const bool was = started;
        started = false;
        return was ? 0 : -1;
    }
    // Does not look at started. A picture delivered before the start or after a stop still reaches
    // the receiver, so if the writer's count stays put, it is the recorder that dropped it.
    void deliver()
    {
        // Pixel and format live on this stack frame, so the receiver may use them only until
        // OnScreenData returns.
        const uint8_t pixel[4] = {};
        const VideoFormat format{1, 1, 4};
        if (receiver_)
            receiver_->OnScreenData(pixel, &format);
    }

    int startResult = 0;
    bool started = false;
    IScreenGrabberDataCb* receiver_ = nullptr;

private:
    Journal& m_journal;
};

// Serves as microphone and as speaker. The name only prefixes the journal entries; which kind of
// sound a block is comes from the type passed to deliver.
class FakeCapture : public IAudioCapture {
public:
    FakeCapture(Journal& journal, const QString& name) : m_journal(journal), m_name(name) {}
    ~FakeCapture() override { m_journal.add(m_name + " deleted"); }
    int AddDataCb(IAudioCaptureDataCb* receiver) override { return receiver_ = receiver, 0; }
    int RemoveDataCb(IAudioCaptureDataCb* receiver) override
    {
        // Unlike the grabber, a removed receiver is not journaled here, so the list expected in
        // destroyWhileRecording has no entry for it.
        if (receiver != receiver_)
            return -1;
        receiver_ = nullptr;
        return 0;
    }
    int SetDevice(int) override { return 0; }
    int StartCapture() override
    {
        m_journal.add(m_name + " start");
        started = startResult == 0;
        return startResult;
    }
    int StopCapture() override
    {
        m_journal.add(m_name + " stop");
        const bool was = started;
        started = false;
        return was ? 0 : -1;
    }
    void deliver(DEV_TYPE type)
    {
        // Two floats, valid only during the call, and passed on whether or not the capture was
        // started.
        const float samples[2] = {};
        const AudioFormat format{48000, 4, 2};
        if (receiver_)
            receiver_->OnAudioData(reinterpret_cast<const uint8_t*>(samples), 1, type, &format);
    }

    int startResult = 0;
    bool started = false;
    IAudioCaptureDataCb* receiver_ = nullptr;

private:
    Journal& m_journal;
    QString m_name;
};

// Settings that StartRecord accepts with all three sources switched on. Tests change single
// fields, so a refusal can be traced to the field that was changed. The braces zero everything
// that is not set here.
RecordInfo goodInfo()
{
    RecordInfo info{};
    std::strcpy(info.file_name, "/tmp/class.mp4");
    info.record_video = 1;
    info.record_mic = 1;
    info.record_speaker = 1;
    // Left, right, top, bottom, not x, y, width, height: the area is 1280 - 0 wide and 720 - 0
    // high.
    const int rect[4] = {0, 1280, 0, 720};
    std::copy(rect, rect + 4, info.capture_rect);
    info.dst_width = 1280;
    info.dst_height = 720;
    info.frame_rate = 15;
    info.quality = 2;
    return info;
}

// A recorder over fakes the test keeps pointers to.
struct Rig {
    // Must stay the first member. Members are destroyed in reverse order, so the recorder goes
    // first and the fakes it deletes can still write their "deleted" entries here.
    Journal journal;
    // Owned by the recorder once that is built; this pointer and the three below only observe.
    // After recorder.reset() they dangle and must not be used.
    FakeWriter* writer = new FakeWriter(journal);
    FakeGrabber* grabber = new FakeGrabber(journal);
    FakeCapture* mic = new FakeCapture(journal, "mic");
    FakeCapture* speaker = new FakeCapture(journal, "speaker");
    // Must stay below the four pointers, since members are initialised in declaration order and
    // this initialiser reads them.
    std::unique_ptr<CScreenAudioRecord> recorder{new CScreenAudioRecord(
        std::unique_ptr<IMediaFileRecorder>(writer), std::unique_ptr<IScreenGrabber>(grabber),
        std::unique_ptr<IAudioCapture>(mic), std::unique_ptr<IAudioCapture>(speaker))};
};

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once for each row of its
// _data function. A test builds its own Rig, so no recorder state passes between rows; the log is
// the one thing they share.
class TestScreenAudioRecord : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetLogCallback(RecorderLog::collect); }
    void cleanupTestCase() { SetLogCallback(nullptr); }
    // Runs before each test function and again before each data row. The check in parameters() for
    // exactly one matching log line relies on this emptying.
    void init() { RecorderLog::clear(); }

    void parameters_data();
    void parameters();
    void resultBits_data();
    void resultBits();
    void startAndStopOrder();
    void stateTable();
    void routing();
    void resumeWithWriterFailure();
    void destroyWhileRecording();
};

// A result of 0 means recording started and 2 that the settings were refused. The column dstStored
// is read only for accepted rows and logged only for refused ones, where part of the message is
// enough.
void TestScreenAudioRecord::parameters_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("mic");
    QTest::addColumn<QVector<int>>("rect");
    QTest::addColumn<int>("dstWidth");
    QTest::addColumn<int>("dstHeight");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("result");
    QTest::addColumn<QSize>("dstStored");
    QTest::addColumn<QString>("logged");
    const QVector<int> rect{0, 1280, 0, 720};
    const QSize fine(1280, 720);
    // The shortest name that is accepted: one character before the ending. The next row, with the
    // ending alone, is refused.
    QTest::newRow("five bytes") << QByteArray("a.mp4") << true << true << rect << 1280 << 720 << 15 << 0 << fine << "";
    QTest::newRow(".mp4 alone") << QByteArray(".mp4") << true << true << rect << 1280 << 720 << 15 << 2 << QSize() << "File name not invalid, file name: .mp4";
    QTest::newRow("capital MP4") << QByteArray("a.MP4") << true << true << rect << 1280 << 720 << 15 << 2 << QSize() << "File name not invalid";
    QTest::newRow("other ending") << QByteArray("a.mp4.txt") << true << true << rect << 1280 << 720 << 15 << 2 << QSize() << "File name not invalid";
    // The stored size is cut down to a multiple of 4, but not below 4: 1366 becomes 341 * 4 =
    // 1364, while 2 would become 0 and is raised to 4. In the next row 7 goes down to 4, not up to
    // 8.
    QTest::newRow("1366 x 2 rounded") << QByteArray("a.mp4") << true << false << rect << 1366 << 2 << 15 << 0 << QSize(1364, 4) << "";
    QTest::newRow("1 x 7 rounded") << QByteArray("a.mp4") << true << false << rect << 1 << 7 << 15 << 0 << QSize(4, 4) << "";
    QTest::newRow("right equals left") << QByteArray("a.mp4") << true << true << QVector<int>{100, 100, 0, 720} << 1280 << 720 << 15 << 2 << QSize() << "Capture rect not right, left: 100, right: 100, top: 0, bottom: 720";
    // The same empty rectangle as in the row above, accepted because the screen is not recorded.
    QTest::newRow("right equals left, no screen") << QByteArray("a.mp4") << false << true << QVector<int>{100, 100, 0, 720} << 1280 << 720 << 15 << 0 << fine << "";
    QTest::newRow("bottom above top") << QByteArray("a.mp4") << true << true << QVector<int>{0, 100, 50, 10} << 1280 << 720 << 15 << 2 << QSize() << "Capture rect not right";
    // The width is what counts: 8190 - (-10) = 8200 is over 8192 although the right edge alone is
    // not.
    QTest::newRow("wider than 8192") << QByteArray("a.mp4") << true << true << QVector<int>{-10, 8190, 0, 10} << 1280 << 720 << 15 << 2 << QSize() << "Capture rect not right";
    QTest::newRow("rate 0") << QByteArray("a.mp4") << true << true << rect << 1280 << 720 << 0 << 2 << QSize() << "Capture framerate not right, frame_rate: 0";
    QTest::newRow("rate -5") << QByteArray("a.mp4") << true << true << rect << 1280 << 720 << -5 << 2 << QSize() << "Capture framerate not right";
    QTest::newRow("dst width 0") << QByteArray("a.mp4") << true << true << rect << 0 << 720 << 15 << 2 << QSize() << "Destination size not right";
    QTest::newRow("dst height 8193") << QByteArray("a.mp4") << true << true << rect << 1280 << 8193 << 15 << 2 << QSize() << "Destination size not right";
    QTest::newRow("no source") << QByteArray("a.mp4") << false << false << rect << 1280 << 720 << 15 << 2 << QSize() << "Nothing to record";
    // 1020 + 4 = 1024 bytes fill file_name to its last byte. The ending is right, but no
    // terminating zero follows it.
    QTest::newRow("no end in 1024 bytes") << QByteArray(1020, 'x') + ".mp4" << true << true << rect << 1280 << 720 << 15 << 2 << QSize() << "no end within 1024";
}

void TestScreenAudioRecord::parameters()
{
    QFETCH(QByteArray, fileName);
    QFETCH(bool, video);
    QFETCH(bool, mic);
    QFETCH(QVector<int>, rect);
    QFETCH(int, dstWidth);
    QFETCH(int, dstHeight);
    QFETCH(int, rate);
    QFETCH(int, result);
    QFETCH(QSize, dstStored);
    QFETCH(QString, logged);
    Rig rig;
    RecordInfo info = goodInfo();
    // file_name is copied whole: a 1024-byte name leaves no room for its end.
    std::memset(info.file_name, 0, sizeof info.file_name);
    // The limit keeps a long name inside the array. For a shorter one, the zeros written before
    // serve as its end.
    std::memcpy(info.file_name, fileName.constData(), std::min<size_t>(fileName.size(), sizeof info.file_name));
    info.record_video = video;
    info.record_mic = mic;
    // With the speaker off, the row "no source" needs just video and mic to be false.
    info.record_speaker = 0;
    std::copy(rect.begin(), rect.end(), info.capture_rect);
    info.dst_width = dstWidth;
    info.dst_height = dstHeight;
    info.frame_rate = rate;
    // Setting the values succeeds even in rows that are refused later: they are checked in
    // StartRecord, not here.
    QCOMPARE(rig.recorder->SetRecordInfo(&info), 0);
    QCOMPARE(rig.recorder->StartRecord(), result);
    if (result == 2) {
        // A refusal comes before any device or the writer is touched. The recorder is still alive
        // here, so no "deleted" entries are in the list either.
        QCOMPARE(rig.journal.events, QStringList());
        QCOMPARE(rig.recorder->CurrentState(), 0);
        QVERIFY2(RecorderLog::lines().filter(logged).size() == 1, qPrintable(RecorderLog::lines().join('|')));
        QCOMPARE(RecorderLog::lines().last(), QString("Parameter invalid"));
        return;
    }
    QCOMPARE(rig.recorder->CurrentState(), 1);
    QCOMPARE(rig.writer->lastInfo.dst_width, dstStored.width());
    QCOMPARE(rig.writer->lastInfo.dst_height, dstStored.height());
    // The recorder reports the rounded size too, not the one it was given.
    QCOMPARE(rig.recorder->Info().dst_width, dstStored.width());
    QCOMPARE(rig.journal.count("grabber start"), video ? 1 : 0);
    QCOMPARE(rig.journal.count("mic start"), mic ? 1 : 0);
    QCOMPARE(rig.journal.count("speaker start"), 0);
}

// Each failing part adds its own bit to the result: 0x04 screen, 0x08 mic, 0x10 speaker, 0x20
// writer init, 0x40 writer start. A nonzero result does not mean that nothing runs: with a device
// lost the state can still be 1, while a writer failure leaves it at 0.
void TestScreenAudioRecord::resultBits_data()
{
    QTest::addColumn<bool>("screenFails");
    QTest::addColumn<bool>("micFails");
    QTest::addColumn<bool>("speakerFails");
    QTest::addColumn<bool>("initFails");
    QTest::addColumn<bool>("startFails");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("asked"); // 1 screen, 2 mic, 4 speaker
    QTest::newRow("all started") << false << false << false << false << false << 0 << 1 << 7;
    QTest::newRow("screen") << true << false << false << false << false << 0x04 << 1 << 7;
    QTest::newRow("mic") << false << true << false << false << false << 0x08 << 1 << 7;
    QTest::newRow("speaker") << false << false << true << false << false << 0x10 << 1 << 7;
    QTest::newRow("mic and speaker") << false << true << true << false << false << 0x18 << 1 << 7;
    QTest::newRow("writer init") << false << false << false << true << false << 0x20 << 0 << 7;
    // Both failures are reported together: 0x20 | 0x08 = 0x28. The mic was tried before the
    // writer, so its bit is already set when Init fails.
    QTest::newRow("writer init and mic") << false << true << false << true << false << 0x28 << 0 << 7;
    QTest::newRow("writer start") << false << false << false << false << true << 0x40 << 0 << 7;
    QTest::newRow("writer start and screen") << true << false << false << false << true << 0x44 << 0 << 7;
    // Nothing that was asked for started: no file is begun.
    QTest::newRow("every device") << true << true << true << false << false << 0x1C << 0 << 7;
    // One source asked for and none started, so the state stays 0. In the next row asked is 1 | 2
    // = 3; the mic starts, and recording goes on with the same result, 0x04.
    QTest::newRow("screen alone asked") << true << false << false << false << false << 0x04 << 0 << 1;
    QTest::newRow("screen fails, mic asked") << true << false << false << false << false << 0x04 << 1 << 3;
}

void TestScreenAudioRecord::resultBits()
{
    QFETCH(bool, screenFails);
    QFETCH(bool, micFails);
    QFETCH(bool, speakerFails);
    QFETCH(bool, initFails);
    QFETCH(bool, startFails);
    QFETCH(int, result);
    QFETCH(int, state);
    QFETCH(int, asked);
    Rig rig;
    // The failures have to be in place before StartRecord, which is when the recorder calls the
    // fakes.
    rig.grabber->startResult = screenFails ? -1 : 0;
    rig.mic->startResult = micFails ? -1 : 0;
    rig.speaker->startResult = speakerFails ? -1 : 0;
    rig.writer->initResult = initFails ? -1 : 0;
    rig.writer->startResult = startFails ? -1 : 0;
    RecordInfo info = goodInfo();
    info.record_video = (asked & 1) != 0;
    info.record_mic = (asked & 2) != 0;
    info.record_speaker = (asked & 4) != 0;
    QCOMPARE(rig.recorder->SetRecordInfo(&info), 0);
    QCOMPARE(rig.recorder->StartRecord(), result);
    QCOMPARE(rig.recorder->CurrentState(), state);
    // The log is compared both ways, so a message about a part that did start fails the row as
    // well.
    QCOMPARE(RecorderLog::lines().contains("Start screen capture failed"), screenFails);
    QCOMPARE(RecorderLog::lines().contains("Start mic capture failed"), micFails);
    QCOMPARE(RecorderLog::lines().contains("Start speaker capture failed"), speakerFails);
    QCOMPARE(RecorderLog::lines().contains("Init media file recorder failed"), initFails);
    QCOMPARE(RecorderLog::lines().contains("Start media file recorder failed"), startFails);
    if (state == 0) {
        // A refused start leaves nothing running and no file open.
        QVERIFY(!rig.grabber->started && !rig.mic->started && !rig.speaker->started);
        QVERIFY(!rig.writer->inited && !rig.writer->running);
        QCOMPARE(rig.recorder->StopRecord(), -1);
        // A source counts as not started if it was not asked for or if it failed. With asked 7 and
        // just the screen failing, mic and speaker make this false, and the writer must have been
        // tried once.
        const bool nothingStarted = (!(asked & 1) || screenFails) && (!(asked & 2) || micFails)
            && (!(asked & 4) || speakerFails);
        QCOMPARE(rig.journal.count("writer init"), nothingStarted ? 0 : 1);
        QCOMPARE(RecorderLog::lines().contains("No device started, nothing is recorded"), nothingStarted);
    } else {
        // The rows that reach this branch all ask for screen and mic, so the fail flags alone tell
        // whether those two ran.
        QCOMPARE(rig.grabber->started, !screenFails);
        QVERIFY(rig.writer->running);
        // The file has a track only for what started.
        QCOMPARE(rig.writer->lastInfo.record_video != 0, !screenFails);
        QCOMPARE(rig.writer->lastInfo.record_mic != 0, (asked & 2) && !micFails);
        QCOMPARE(rig.writer->lastInfo.record_speaker != 0, (asked & 4) && !speakerFails);
        // Only what started is stopped.
        QCOMPARE(rig.recorder->StopRecord(), 0);
        QCOMPARE(rig.journal.count("grabber stop"), screenFails ? 0 : 1);
        QCOMPARE(rig.journal.count("mic stop"), micFails ? 0 : 1);
    }
}

void TestScreenAudioRecord::startAndStopOrder()
{
    Rig rig;
    const RecordInfo info = goodInfo();
    rig.recorder->SetRecordInfo(&info);
    QCOMPARE(rig.recorder->StartRecord(), 0);
    QCOMPARE(rig.recorder->StopRecord(), 0);
    // The whole list is compared, so an extra call fails the test as much as a missing one.
    // Devices start before the writer is opened, which lets the recorder leave out tracks for
    // those that failed, and they stop before the writer is paused and closed.
    QCOMPARE(rig.journal.events,
             (QStringList{"mic start", "speaker start", "grabber rate 15", "grabber rect 0 1280 0 720",
                          "grabber start", "writer init", "writer start", "mic stop", "speaker stop",
                          "grabber stop", "writer pause", "writer uninit"}));
}

// Walks one recorder through its states: 0 idle, 1 recording, 2 suspended. Each step starts from
// the state the one before left, so steps cannot be reordered or removed singly.
void TestScreenAudioRecord::stateTable()
{
    Rig rig;
    RecordInfo info = goodInfo();
    RecordInfo other = goodInfo();
    std::strcpy(other.file_name, "/tmp/other.mp4");
    struct Step {
        const char* operation;
        int result;
        int state;
    };
    // Operation, expected result, state afterwards. Out of place, start and resume return 1,
    // whereas set, suspend and stop return -1; in either case the state stays as it was.
    const Step steps[] = {
        {"set", 0, 0},     {"suspend", -1, 0}, {"resume", 1, 0},  {"stop", -1, 0},
        {"start", 0, 1},   {"set other", -1, 1}, {"start", 1, 1}, {"resume", 1, 1},
        {"suspend", 0, 2}, {"suspend", -1, 2}, {"set other", -1, 2}, {"start", 1, 2},
        {"resume", 0, 1},  {"suspend", 0, 2},  {"stop", 0, 0},    {"stop", -1, 0},
        {"set other", 0, 0}, {"start", 0, 1},  {"stop", 0, 0},
    };
    for (const Step& step : steps) {
        const QByteArray operation(step.operation);
        // No step expects 99, so a misspelt operation fails instead of passing unnoticed.
        int result = 99;
        if (operation == "set")
            result = rig.recorder->SetRecordInfo(&info);
        else if (operation == "set other")
            result = rig.recorder->SetRecordInfo(&other);
        else if (operation == "start")
            result = rig.recorder->StartRecord();
        else if (operation == "suspend")
            result = rig.recorder->SuspendRecord();
        else if (operation == "resume")
            result = rig.recorder->ResumeRecord();
        else if (operation == "stop")
            result = rig.recorder->StopRecord();
        QVERIFY2(result == step.result, qPrintable(operation + ": " + QByteArray::number(result)));
        QVERIFY2(rig.recorder->CurrentState() == step.state, step.operation);
        // Devices run exactly while recording.
        QCOMPARE(rig.grabber->started, step.state == 1);
        QCOMPARE(rig.mic->started, step.state == 1);
        QCOMPARE(rig.writer->running, step.state == 1);
        // While suspended the writer stays inited though not running, so a resume carries on with
        // the same file. That is why the count below is 2, one for each start from idle.
        QCOMPARE(rig.writer->inited, step.state != 0);
    }
    // The refused change while recording kept the first file; the second start wrote the other.
    QCOMPARE(rig.journal.count("writer init"), 2);
    QCOMPARE(QByteArray(rig.writer->lastInfo.file_name), QByteArray("/tmp/other.mp4"));
    // Looked up as complete lines, so the spacing after the comma has to match the recorder's
    // text, and it differs between messages.
    QVERIFY(RecorderLog::lines().contains("SetRecordInfo: State not right,state: 1"));
    QVERIFY(RecorderLog::lines().contains("StartRecord: State not right, state: 2"));
    QVERIFY(RecorderLog::lines().contains("ResumeRecord: State not right,state: 1"));
    QVERIFY(RecorderLog::lines().contains("SuspendRecord: State not right, state: 2"));
    QVERIFY(RecorderLog::lines().contains("StopRecord: State not right,state: 0"));
}

void TestScreenAudioRecord::routing()
{
    Rig rig;
    const RecordInfo info = goodInfo();
    rig.recorder->SetRecordInfo(&info);
    // Delivered before the start: nothing may reach the writer yet.
    rig.grabber->deliver();
    rig.mic->deliver(DEV_MIC);
    QCOMPARE(rig.writer->pictures + rig.writer->micBlocks, 0);
    QCOMPARE(rig.recorder->StartRecord(), 0);
    rig.grabber->deliver();
    rig.mic->deliver(DEV_MIC);
    rig.speaker->deliver(DEV_SPEAKER);
    // Two speaker blocks against one mic block, so swapped routes would show in the counts.
    rig.speaker->deliver(DEV_SPEAKER);
    // A type that is neither microphone nor speaker is dropped although it comes from the mic
    // capture: the type decides the route, not the sender.
    rig.mic->deliver(DEV_TYPE(7));
    QCOMPARE(rig.writer->pictures, 1);
    QCOMPARE(rig.writer->micBlocks, 1);
    QCOMPARE(rig.writer->speakerBlocks, 2);
    QCOMPARE(rig.recorder->SuspendRecord(), 0);
    // The fakes still deliver after being stopped, so the unchanged counts show the recorder
    // holding blocks back while suspended.
    rig.grabber->deliver();
    rig.mic->deliver(DEV_MIC);
    QCOMPARE(rig.writer->pictures, 1);
    QCOMPARE(rig.writer->micBlocks, 1);
}

void TestScreenAudioRecord::resumeWithWriterFailure()
{
    Rig rig;
    const RecordInfo info = goodInfo();
    rig.recorder->SetRecordInfo(&info);
    QCOMPARE(rig.recorder->StartRecord(), 0);
    QCOMPARE(rig.recorder->SuspendRecord(), 0);
    // Set after the first start succeeded, so that just the resume meets them. The expected result
    // is 0x08 | 0x40 = 0x48, mic and writer start.
    rig.writer->startResult = -1;
    rig.mic->startResult = -1;
    QCOMPARE(rig.recorder->ResumeRecord(), 0x08 | 0x40);
    // Still suspended with nothing running; a later resume works.
    QCOMPARE(rig.recorder->CurrentState(), 2);
    // Screen and speaker did start during the failed resume and had to be stopped again because
    // the writer did not run.
    QVERIFY(!rig.grabber->started && !rig.speaker->started);
    rig.grabber->deliver();
    QCOMPARE(rig.writer->pictures, 0);
    rig.writer->startResult = 0;
    rig.mic->startResult = 0;
    QCOMPARE(rig.recorder->ResumeRecord(), 0);
    QCOMPARE(rig.recorder->CurrentState(), 1);
    QVERIFY(rig.grabber->started && rig.mic->started);
    QCOMPARE(rig.recorder->StopRecord(), 0);
    QVERIFY(!rig.writer->inited);
}

void TestScreenAudioRecord::destroyWhileRecording()
{
    Rig rig;
    const RecordInfo info = goodInfo();
    rig.recorder->SetRecordInfo(&info);
    QCOMPARE(rig.recorder->StartRecord(), 0);
    // Leaves only what the destructor causes in the journal.
    rig.journal.events.clear();
    // The fakes are deleted here, so from now on only the journal may be read.
    rig.recorder.reset();
    // The destructor stops things in the same order as StopRecord. The recorder is taken off the
    // grabber before any part is deleted, so no picture can be sent to a recorder that is going
    // away.
    QCOMPARE(rig.journal.events,
             (QStringList{"mic stop", "speaker stop", "grabber stop", "writer pause", "writer uninit",
                          "grabber receiver removed", "writer deleted", "grabber deleted",
                          "mic deleted", "speaker deleted"}));
}

VX_TEST_CORE_MAIN(TestScreenAudioRecord)
#include "tst_screenaudiorecord.moc"
