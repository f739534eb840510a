// Sound and pictures through the media server: the media engine sends one
// member's microphone (a private PulseAudio server's source fed a 440 Hz tone)
// to the class's VideoRoom on the local service's own Janus, and plays it for
// another member on a second sink, whose monitor is recorded; and it sends a
// member's pictures of a known colour that another member receives decoded. All inside this
// test's private network namespace (the media server offers no candidates on
// loopback); skipped, saying why, where none can be made.
#include "mediaclass.h"
#include "mediatestsupport.h"
#include "soundprobe.h"
#include "privatenetworktest.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/mediaengine.h"

#include <QJsonArray>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <functional>
#include <thread>
#include <vector>

using namespace OrvixSdk;
using namespace VX::Test::DemoClass;
using VX::Test::dominantFrequency;
using VX::Test::logged;
using VX::Test::peakOf;
using VX::Test::recordSource;
using VX::Test::speakerWithin;
using VX::Test::testLog;

namespace {

// The "Buffer Latency" of the engine's stream (GStreamer's "Playback Stream") in `pactl list
// sink-inputs`, in ms; -1 when it is not there.
int playbackBufferMs(const QString& sinkInputs)
{
    static const QRegularExpression buffer(QStringLiteral("Buffer Latency: (\\d+) usec"));
    for (const QString& block : sinkInputs.split(QStringLiteral("Sink Input #"))) {
        const QRegularExpressionMatch match = buffer.match(block);
        if (block.contains(QLatin1String("media.name = \"Playback Stream\"")) && match.hasMatch())
            return int(match.captured(1).toLongLong() / 1000);
    }
    return -1;
}

// Calls `push` 15 times a second on a thread of its own, until it goes (however the test ends).
class PictureSource {
public:
    explicit PictureSource(std::function<void()> push)
        : m_thread([this, push] {
            while (!m_stop.load()) {
                push();
                std::this_thread::sleep_for(std::chrono::milliseconds(66));
            }
        })
    {
    }
    ~PictureSource()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

} // namespace

class TstOrvixMediaSound : public QObject {
    Q_OBJECT

private:
    // The teacher and a student in class, and the student in another class too.
    VX::Test::MediaClass m_class;
    IMediaEngine* m_engine = nullptr;
    MediaGrant m_teacher;
    MediaGrant m_student;
    MediaGrant m_studentElsewhere;

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so "
                                        "sound is not tried");
        const QString started = m_class.start({"teachermic", "studentspeaker"},
            {{kTeacherAccount}, {kStudentAccount}, {kStudentAccount, kRewardsRoom}});
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QVERIFY2(m_class.service().mediaLine().startsWith(QLatin1String("Media: Janus")),
            qPrintable(m_class.service().banner()));
        // The room lets the student send: on stage with the microphone, as the teacher puts it.
        OrvixSdk::NetworkRoomTransport& teacherRoom = m_class.member(kTeacher).room();
        UserInfo seen;
        QTRY_COMPARE(teacherRoom.memberInfo(kStudent, &seen), int(RESULT_OK));
        for (const uint32_t right : {uint32_t(USER_STATE_STAGE), uint32_t(USER_STATE_MIC)})
            QCOMPARE(teacherRoom.userControl(USER_CONTROL_SET_STATE, kStudent, right), int(RESULT_OK));
        m_teacher = m_class.grant(kTeacher);
        m_student = m_class.grant(kStudent);
        m_studentElsewhere = m_class.grant(kStudent, kRewardsRoom);
        // A grant names no media server and carries no secret of it: signalling goes on the
        // member's room connection.
        for (const MediaGrant* grant : {&m_teacher, &m_student, &m_studentElsewhere}) {
            QCOMPARE(QString::fromStdString(grant->address), QStringLiteral("room"));
            QVERIFY(grant->token.empty() && grant->channel);
        }
        m_engine = m_class.engine();
    }

    void cleanupTestCase() { m_class.stop(); }

    // The teacher's tone reaches the student's speaker at 440 Hz, levels move at both ends,
    // the student's volume applies, and silence follows when the tone stops.
    void toneReachesTheOtherMember()
    {
        VX::Test::TonePlayer tone(QStringLiteral("teachermic"));
        QVERIFY(tone.start(440, 0.5));
        std::unique_ptr<IAudioStream> mic
            = m_engine->publishAudio(m_teacher, kTeacher, "teachermic.monitor", testLog());
        std::unique_ptr<IAudioStream> speaker = m_engine->playAudio(m_student, kTeacher, "studentspeaker", testLog());
        QTRY_VERIFY2_WITH_TIMEOUT(mic->state() == MediaState::Live, qPrintable(logged()), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(speaker->state() == MediaState::Live, qPrintable(logged()), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(speaker->level() > 20, qPrintable(logged()), 10000);
        QVERIFY2(mic->level() > 20, qPrintable(QString::number(mic->level())));
        // The played packets are taken on through the thread that reads them, not handed to
        // another one each.
        QVERIFY2(logged().contains(QStringLiteral("sound of %1: received packets go on past the transport queue")
                                       .arg(kTeacher)),
            qPrintable(logged()));
        // What is played waits only briefly in the sound server: its default buffer (200 ms)
        // alone would put the speaker well behind the microphone. The median of a few looks: on a
        // loaded machine one look may find the buffer filled up after a late wake-up.
        QString streams;
        QVector<int> buffered;
        for (int look = 0; look < 5; ++look) {
            if (look > 0)
                QTest::qWait(200);
            QVERIFY(m_class.pulse().pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, &streams));
            buffered << playbackBufferMs(streams);
            QVERIFY2(buffered.last() >= 0, qPrintable(streams));
        }
        std::sort(buffered.begin(), buffered.end());
        QString looks;
        for (int ms : buffered)
            looks += QString::number(ms) + QStringLiteral(" ms ");
        QVERIFY2(buffered.at(2) <= 150, qPrintable(looks + streams));

        const QVector<qint16> heard = recordSource(QStringLiteral("studentspeaker.monitor"), 1.0);
        QVERIFY(!heard.isEmpty());
        QVERIFY2(peakOf(heard) > 4000, qPrintable(QString::number(peakOf(heard))));
        const double frequency = dominantFrequency(heard);
        QVERIFY2(std::abs(frequency - 440) <= 3, qPrintable(QString::number(frequency)));

        // The student turns the teacher down to nothing, then up again.
        speaker->setVolume(0);
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Below, 300, 5000));
        QTRY_VERIFY_WITH_TIMEOUT(speaker->level() < 2, 3000);
        speaker->setVolume(255);
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Above, 4000, 5000));

        // The teacher's microphone at volume 0 sends silence.
        mic->setVolume(0);
        QTRY_VERIFY_WITH_TIMEOUT(mic->level() < 2, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(speaker->level() < 2, 3000);
        mic->setVolume(255);
        QTRY_VERIFY_WITH_TIMEOUT(speaker->level() > 20, 5000);

        // Closing the microphone: silence at the student's speaker within a second or so.
        mic.reset();
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Below, 300, 3000));
        // The speaker's subscription ends with the member's sending; it starts over and waits for
        // the member to send again rather than staying failed.
        QTRY_VERIFY2_WITH_TIMEOUT(speaker->state() != MediaState::Failed, qPrintable(logged()), 5000);
    }

    // Pictures of the camera's largest size pushed at 15 a second arrive decoded at their size
    // and colour, at about that rate, and a change of colour follows.
    void picturesReachTheOtherMember()
    {
        const int width = 640;
        const int height = 360;
        std::atomic<int> colour {0}; // 0 red, 1 blue
        std::unique_ptr<IVideoStream> camera
            = m_engine->publishVideo(m_teacher, pictureFeed(kTeacher, 0), 15, testLog());
        const PictureSource source([&, picture = std::vector<uint8_t>(width * height * 3 / 2)]() mutable {
            // BT.601: red (81, 90, 240), blue (41, 240, 110).
            const bool red = colour.load() == 0;
            std::fill(picture.begin(), picture.begin() + width * height, red ? 81 : 41);
            std::fill(picture.begin() + width * height, picture.begin() + width * height * 5 / 4, red ? 90 : 240);
            std::fill(picture.begin() + width * height * 5 / 4, picture.end(), red ? 240 : 110);
            camera->pushPicture(width, height, picture.data(), picture.size());
        });
        struct Seen {
            std::mutex mutex;
            int count = 0;
            int width = 0;
            int height = 0;
            int y = 0, u = 0, v = 0;
        } seen;
        std::unique_ptr<IVideoStream> tile = m_engine->playVideo(
            m_student, pictureFeed(kTeacher, 0),
            [&seen](int w, int h, const uint8_t* data, size_t size) {
                if (size < size_t(w) * h * 3 / 2)
                    return;
                std::lock_guard<std::mutex> lock(seen.mutex);
                ++seen.count;
                seen.width = w;
                seen.height = h;
                // The middle of each plane.
                seen.y = data[(h / 2) * w + w / 2];
                seen.u = data[w * h + (h / 4) * (w / 2) + w / 4];
                seen.v = data[w * h * 5 / 4 + (h / 4) * (w / 2) + w / 4];
            },
            testLog());
        const auto count = [&seen] {
            std::lock_guard<std::mutex> lock(seen.mutex);
            return seen.count;
        };
        const auto near = [&seen](int y, int u, int v) {
            std::lock_guard<std::mutex> lock(seen.mutex);
            return std::abs(seen.y - y) < 12 && std::abs(seen.u - u) < 12 && std::abs(seen.v - v) < 12;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(count() > 0, qPrintable(logged()), 15000);
        QTRY_COMPARE(tile->state(), MediaState::Live);
        const int first = count();
        QTest::qWait(2000);
        const int perTwoSeconds = count() - first;
        {
            std::lock_guard<std::mutex> lock(seen.mutex);
            QCOMPARE(seen.width, width);
            QCOMPARE(seen.height, height);
        }
        // About the rate sent; a sanitizer's slowdown lowers what a build can decode.
        QVERIFY2(perTwoSeconds >= 24 / VX::Test::timeFactor, qPrintable(QString::number(perTwoSeconds)));
        QTRY_VERIFY_WITH_TIMEOUT(near(81, 90, 240), 3000);
        colour.store(1);
        QTRY_VERIFY_WITH_TIMEOUT(near(41, 240, 110), 3000);
    }

    // A source that gives only three pictures, all before its stream is ready, still shows:
    // the latest is kept and sent once the stream is up, as a key picture, and again for a
    // member who comes later.
    void threeEarlyPicturesStillShow()
    {
        constexpr int width = 320;
        constexpr int height = 240;
        std::unique_ptr<IVideoStream> camera
            = m_engine->publishVideo(m_teacher, pictureFeed(kTeacher, 1), 15, testLog());
        QCOMPARE(camera->state(), MediaState::Connecting);
        std::vector<uint8_t> picture(width * height * 3 / 2);
        for (int i = 0; i < 3; ++i) {
            // Green (145, 54, 34), the last one counting.
            std::fill(picture.begin(), picture.begin() + width * height, uint8_t(140 + i * 5 / 2));
            std::fill(picture.begin() + width * height, picture.begin() + width * height * 5 / 4, 54);
            std::fill(picture.begin() + width * height * 5 / 4, picture.end(), 34);
            camera->pushPicture(width, height, picture.data(), picture.size());
        }
        std::mutex mutex;
        int count = 0;
        int u = 0, v = 0;
        const auto watch = [&](int w, int h, const uint8_t* data, size_t size) {
            if (w != width || h != height || size < size_t(w) * h * 3 / 2)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            ++count;
            u = data[w * h + (h / 4) * (w / 2) + w / 4];
            v = data[w * h * 5 / 4 + (h / 4) * (w / 2) + w / 4];
        };
        const auto seen = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return count > 0 && std::abs(u - 54) < 12 && std::abs(v - 34) < 12;
        };
        std::unique_ptr<IVideoStream> tile
            = m_engine->playVideo(m_student, pictureFeed(kTeacher, 1), watch, testLog());
        QTRY_VERIFY2_WITH_TIMEOUT(seen(), qPrintable(logged()), 15000);
        // A member who starts watching later gets a picture too.
        tile.reset();
        {
            std::lock_guard<std::mutex> lock(mutex);
            count = 0;
        }
        tile = m_engine->playVideo(m_student, pictureFeed(kTeacher, 1), watch, testLog());
        QTRY_VERIFY2_WITH_TIMEOUT(seen(), qPrintable(logged()), 15000);
    }

    // Pictures whose half width is not a multiple of four (a student's camera tile, a shared
    // region) arrive whole: each quarter keeps its own colour, to the last rows.
    void picturesOfAnyEvenSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("picture");
        QTest::newRow("camera 180x136") << 180 << 136 << 0;
        QTest::newRow("region 1004x604") << 1004 << 604 << 1;
    }

    void picturesOfAnyEvenSize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, picture);
        // BT.601 red (81, 90, 240) on the left and blue (41, 240, 110) on the right at the top,
        // the other way round at the bottom.
        const auto redAt = [](int x, int y, int w, int h) { return (x < w / 2) == (y < h / 2); };
        std::vector<uint8_t> frame(size_t(width) * height * 3 / 2);
        uint8_t* u = frame.data() + size_t(width) * height;
        uint8_t* v = u + size_t(width / 2) * (height / 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame[size_t(y) * width + x] = redAt(x, y, width, height) ? 81 : 41;
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) {
                const bool red = redAt(x, y, width / 2, height / 2);
                u[size_t(y) * (width / 2) + x] = red ? 90 : 240;
                v[size_t(y) * (width / 2) + x] = red ? 240 : 110;
            }
        }
        const uint64_t feed = pictureFeed(kStudent, static_cast<unsigned char>(picture));
        std::unique_ptr<IVideoStream> sent = m_engine->publishVideo(m_student, feed, 15, testLog());
        const PictureSource source([&] { sent->pushPicture(width, height, frame.data(), frame.size()); });
        std::mutex mutex;
        QSize seenSize;
        // The chroma of the middle of each quarter: top left, top right, bottom left, bottom right.
        std::vector<std::pair<int, int>> quarters(4);
        const auto watch = [&](int w, int h, const uint8_t* data, size_t size) {
            if (size < size_t(w) * h * 3 / 2)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            seenSize = QSize(w, h);
            const uint8_t* pu = data + size_t(w) * h;
            const uint8_t* pv = pu + size_t(w / 2) * (h / 2);
            for (int q = 0; q < 4; ++q) {
                const size_t at = size_t((q / 2) * 2 + 1) * (h / 2) / 4 * (w / 2) + size_t((q % 2) * 2 + 1) * (w / 2) / 4;
                quarters[q] = {pu[at], pv[at]};
            }
        };
        std::unique_ptr<IVideoStream> shown = m_engine->playVideo(m_teacher, feed, watch, testLog());
        const auto whole = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            if (seenSize != QSize(width, height))
                return false;
            for (int q = 0; q < 4; ++q) {
                const bool red = q == 0 || q == 3;
                if (std::abs(quarters[q].first - (red ? 90 : 240)) > 12 || std::abs(quarters[q].second - (red ? 240 : 110)) > 12)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(whole(), qPrintable(logged()), 15000);
        QCOMPARE(sent->state(), MediaState::Live);
    }

    // A member of another class does not hear this class; a sound server source that does not
    // exist fails clearly; a member whose room connection is gone has no media.
    void refusals()
    {
        VX::Test::TonePlayer tone(QStringLiteral("teachermic"));
        QVERIFY(tone.start(440, 0.5));
        std::unique_ptr<IAudioStream> mic
            = m_engine->publishAudio(m_teacher, kTeacher, "teachermic.monitor", testLog());
        QTRY_VERIFY2_WITH_TIMEOUT(mic->state() == MediaState::Live, qPrintable(logged()), 15000);
        // The student as a member of the rewards class asks for the maths teacher's sound: the
        // service subscribes it only within its own class, so nothing comes.
        MediaGrant forged = m_studentElsewhere;
        forged.room = m_teacher.room;
        std::unique_ptr<IAudioStream> listener = m_engine->playAudio(forged, kTeacher, "studentspeaker", testLog());
        QTest::qWait(VX::Test::scaledTimeout(3000));
        QVERIFY2(listener->state() != MediaState::Live, qPrintable(logged()));
        QVERIFY(speakerWithin(VX::Test::PeakCheck::Below, 300, 1000));
        listener.reset();

        // Sources that are not there, as the student (the teacher's id is taken by its microphone).
        // A device name is a name: written into the pipeline's text, the second would bring a
        // tone of its own.
        const std::string crafted = "nope\" audiotestsrc is-live=true ! identity name=\"x";
        for (const std::string& source : {std::string("no-such-source"), crafted}) {
            std::unique_ptr<IAudioStream> nowhere = m_engine->publishAudio(m_student, kStudent, source, testLog());
            QTRY_VERIFY2_WITH_TIMEOUT(nowhere->state() == MediaState::Failed, qPrintable(logged()), 10000);
            // The sound server was asked for a source of that whole name (and refused it).
            QVERIFY2(nowhere->failure().find("Failed to connect stream") != std::string::npos,
                nowhere->failure().c_str());
        }

        m_class.member(kStudent, kRewardsRoom).leave();
        std::unique_ptr<IAudioStream> unreachable
            = m_engine->playAudio(m_studentElsewhere, kTeacher, "studentspeaker", testLog());
        QTRY_VERIFY_WITH_TIMEOUT(unreachable->state() == MediaState::Failed, 10000);
        QCOMPARE(QString::fromStdString(unreachable->failure()), QStringLiteral("no room connection for media"));
    }
};

VX_PRIVATE_NETWORK_CORE_MAIN(TstOrvixMediaSound)

#include "tst_orvixmediasound.moc"
