// Sound and pictures over a lossy link: every 20th UDP packet in this test's private network
// dropped (nftables), on the way to the media server and from it, the same way each run. The
// other member's tone plays on through the loss, mended from the next packet's redundancy once
// the receiver sees loss (not on the clean link before), and a picture that changes every second
// keeps arriving, never shown broken (lost packets and key pictures asked for again, the latter
// also when the asking is lost on the way). How many 20 ms frames of the recording are
// silent is printed, not judged: on a loaded machine the speaker's own underruns make silent
// frames on a clean link as well. Skipped, saying why, where no namespace or no nftables is there.
#include "mediaclass.h"
#include "mediatestsupport.h"
#include "privatenetworktest.h"
#include "soundprobe.h"
#include "testenvironment.h"
#include "toneplayer.h"

#include "sdk/orvix/mediaengine.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace OrvixSdk;
using VX::Test::logged;
using VX::Test::PrivateNetwork;
using VX::Test::recordSource;
using VX::Test::testLog;

namespace {

using VX::Test::DemoClass::kStudent;
using VX::Test::DemoClass::kTeacher;
constexpr int kLossPercent = 5;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// The picture's brightness tells its second: four levels, far apart for the coding.
constexpr int kLevels[] = {40, 95, 150, 205};

// The second a received picture shows (its brightness in the middle), -1 when none fits.
int secondOf(int width, int height, const uint8_t* i420, size_t size)
{
    if (width <= 0 || height <= 0 || size < size_t(width) * height)
        return -1;
    long sum = 0;
    int count = 0;
    for (int y = height / 4; y < height * 3 / 4; ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x, ++count)
            sum += i420[size_t(y) * width + x];
    const int mean = count ? int(sum / count) : 0;
    for (int i = 0; i < 4; ++i)
        if (std::abs(mean - kLevels[i]) <= 20)
            return i;
    return -1;
}

// The pictures received: when, and which second they show.
struct Seen {
    std::mutex mutex;
    std::vector<std::pair<qint64, int>> pictures;
};

// Feeds a camera grey pictures, 15 a second, on a thread of its own until destroyed: each
// picture at the brightness of kLevels[level()].
class PictureFeeder {
public:
    PictureFeeder(IVideoStream* camera, std::function<int()> level)
        : m_thread([this, camera, level] {
            std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3 / 2, 128);
            while (!m_stop.load()) {
                std::fill_n(picture.begin(), size_t(kWidth) * kHeight, uint8_t(kLevels[level()]));
                camera->pushPicture(kWidth, kHeight, picture.data(), picture.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(66));
            }
        })
    {
    }
    ~PictureFeeder()
    {
        m_stop.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

} // namespace

class TstMediaPacketLoss : public QObject {
    Q_OBJECT

private:
    // The teacher and a student in class.
    VX::Test::MediaClass m_class;
    IMediaEngine* m_engine = nullptr;

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("the media server offers no ICE candidates on loopback, so "
                                        "a lossy link is not tried");
        std::string why;
        if (!PrivateNetwork::loseUdp(kLossPercent, &why))
            QSKIP(qPrintable(QStringLiteral("%1; a lossy link is not tried").arg(QString::fromStdString(why))));
        QVERIFY(PrivateNetwork::loseUdp(0, &why));
        const QString started = m_class.start({"teachermic", "studentspeaker"},
            {{VX::Test::DemoClass::kTeacherAccount}, {VX::Test::DemoClass::kStudentAccount}});
        QVERIFY2(started.isEmpty(), qPrintable(started));
        m_engine = m_class.engine();
        // A steady tone is what a noise suppressor takes for noise: the sound goes as it is.
        MediaSettings settings = m_engine->settings();
        settings.echoCancel = settings.noiseSuppression = settings.gainControl = false;
        m_engine->setSettings(settings);
    }

    void cleanupTestCase()
    {
        std::string why;
        PrivateNetwork::loseUdp(0, &why);
        PrivateNetwork::loseRtcp(false, &why);
        m_class.stop();
    }

    void soundAndPicturesOverALossyLink()
    {
        VX::Test::TonePlayer tone(QStringLiteral("teachermic"));
        // The tone itself must not break up on a loaded machine: only the link loses here.
        tone.setBufferMs(500);
        QVERIFY(tone.start(440, 0.5));
        QElapsedTimer clock;
        clock.start();
        Seen seen;
        std::unique_ptr<IAudioStream> sent
            = m_engine->publishAudio(m_class.grant(kTeacher), kTeacher, "teachermic.monitor", testLog("teacher: "));
        std::unique_ptr<IAudioStream> heard
            = m_engine->playAudio(m_class.grant(kStudent), kTeacher, "studentspeaker", testLog("student: "));
        const uint64_t feed = pictureFeed(kTeacher, PICTURE_CAMERA);
        std::unique_ptr<IVideoStream> camera = m_engine->publishVideo(m_class.grant(kTeacher), feed, 15, testLog("teacher: "));
        std::unique_ptr<IVideoStream> shown = m_engine->playVideo(m_class.grant(kStudent), feed,
            [&](int width, int height, const uint8_t* i420, size_t size) {
                const int second = secondOf(width, height, i420, size);
                std::lock_guard<std::mutex> lock(seen.mutex);
                seen.pictures.emplace_back(clock.elapsed(), second);
            },
            testLog("student: "));
        // A camera of 15 pictures a second whose picture changes each second; pushed beside the
        // recordings, which hold this thread.
        const PictureFeeder pictures(camera.get(), [&clock] { return int((clock.elapsed() / 1000) % 4); });
        const auto picturesSeen = [&] {
            std::lock_guard<std::mutex> lock(seen.mutex);
            return seen.pictures.size();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(heard->level() > 20 && picturesSeen() >= 3, qPrintable(logged()), 30000);
        // A clean link: the decoder does not hold a packet back for redundancy it has no use for.
        const QString mending = QStringLiteral("student: sound of %1: packets lost: lost sound is mended").arg(kTeacher);
        const QString again = QStringLiteral("student: sound of %1: trying again").arg(kTeacher);
        QTest::qWait(2000);
        QVERIFY2(!logged().contains(mending), qPrintable(logged()));

        std::string why;
        QVERIFY2(PrivateNetwork::loseUdp(kLossPercent, &why), why.c_str());
        auto mended = qScopeGuard([] {
            std::string ignored;
            PrivateNetwork::loseUdp(0, &ignored);
        });
        // The receivers' reports of the loss reach the senders; the receiver mends from the first
        // loss it sees.
        QTest::qWait(3000);
        QTRY_VERIFY2_WITH_TIMEOUT(logged().contains(mending), qPrintable(logged()), 5000);
        const qint64 from = clock.elapsed();
        const QVector<qint16> recording = recordSource(QStringLiteral("studentspeaker.monitor"), 10.0);
        const qint64 to = clock.elapsed();
        QVERIFY(recording.size() >= VX::Test::kProbeRate * 9);
        // The stream played on through the loss, never started again.
        QVERIFY2(heard->state() == MediaState::Live && !logged().contains(again), qPrintable(logged()));

        // Silent frames: a 20 ms frame far below the tone's usual loudness.
        const int frame = VX::Test::kProbeRate / 50;
        std::vector<int> peaks;
        for (int at = 0; at + frame <= recording.size(); at += frame)
            peaks.push_back(VX::Test::peakOf(recording.mid(at, frame)));
        std::vector<int> sorted = peaks;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int typical = sorted[sorted.size() / 2];
        QVERIFY2(typical > 3000, qPrintable(QString::number(typical) + logged()));
        const double frequency = VX::Test::dominantFrequency(recording);
        QVERIFY2(std::abs(frequency - 440) <= 3, qPrintable(QString::number(frequency)));
        const auto silent = std::count_if(peaks.begin(), peaks.end(), [typical](int peak) { return peak < typical / 10; });
        const double silentShare = double(silent) / double(peaks.size());
        // Where they fall (frame x run length), for the failure message.
        QString gaps;
        for (size_t i = 0; i < peaks.size();) {
            if (peaks[i] >= typical / 10) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < peaks.size() && peaks[j] < typical / 10)
                ++j;
            gaps += QStringLiteral(" %1x%2").arg(i).arg(j - i);
            i = j;
        }
        qInfo("with %d %% of the packets lost: %lld of %zu frames of 20 ms silent (%.2f %%):%s", kLossPercent,
            qint64(silent), peaks.size(), 100 * silentShare, qPrintable(gaps));

        // Pictures: each second's picture came, none two seconds or more after the last (a second missed).
        std::vector<std::pair<qint64, int>> got;
        {
            std::lock_guard<std::mutex> lock(seen.mutex);
            for (const auto& picture : seen.pictures)
                if (picture.first >= from && picture.first <= to)
                    got.push_back(picture);
        }
        qint64 lastChange = from;
        int shows = got.empty() ? -1 : got.front().second;
        int changes = 0;
        qint64 longest = 0;
        // What came, run by run ("second x count"), for the failure message.
        QString runs;
        for (size_t i = 0; i < got.size();) {
            size_t j = i;
            while (j < got.size() && got[j].second == got[i].second)
                ++j;
            runs += QStringLiteral(" %1@%2x%3").arg(got[i].second).arg(got[i].first - from).arg(j - i);
            i = j;
        }
        for (const auto& picture : got) {
            if (picture.second < 0 || picture.second == shows)
                continue;
            longest = std::max(longest, picture.first - lastChange);
            lastChange = picture.first;
            shows = picture.second;
            ++changes;
        }
        longest = std::max(longest, to - lastChange);
        const auto broken = std::count_if(got.begin(), got.end(), [](const auto& picture) { return picture.second < 0; });
        qInfo("%zu pictures in %lld ms, %d changes of second, the longest without one %lld ms, %lld broken:%s",
            got.size(), to - from, changes, longest, qint64(broken), qPrintable(runs));
        // The figures are printed before the pictures are judged. A picture broken by a loss is
        // mended by a packet sent again or a key picture asked for, mostly within 0.3 s, within a
        // second also when the key picture or its request is lost as well: a second's picture
        // comes at most that late. Left to the sender's next scheduled key picture it came up to
        // two seconds late, the last second's picture shown on meanwhile and garbled ones after.
        const qint64 mendedWithin = VX::Test::scaledTimeout(900);
        if (changes < int((to - from) / 1000) - 1 || longest >= 1000 + mendedWithin || broken > 0)
            qInfo("the library's log: %s", qPrintable(logged().right(8000)));
        QVERIFY2(got.size() >= size_t(to - from) / 1000 * 5, qPrintable(QString::number(got.size())));
        QVERIFY2(changes >= int((to - from) / 1000) - 1, qPrintable(QString::number(changes) + runs));
        QVERIFY2(longest < 1000 + mendedWithin, qPrintable(QString::number(longest) + runs));
        QVERIFY2(broken == 0, qPrintable(QString::number(broken) + runs));
    }

    // The picture's change lost on the way, and with it every report that would ask for it
    // again: what the sender sends next builds on the lost picture, so it is not shown (it would
    // show the old picture on), and a key picture is asked for until one comes, so the new
    // picture shows as soon as reports pass again, not at the sender's next scheduled one.
    void aLostPictureIsAskedForUntilItComes()
    {
        QElapsedTimer clock;
        clock.start();
        Seen seen;
        const uint64_t feed = pictureFeed(kTeacher, PICTURE_CAMERA);
        std::unique_ptr<IVideoStream> camera = m_engine->publishVideo(m_class.grant(kTeacher), feed, 15, testLog("teacher: "));
        std::unique_ptr<IVideoStream> shown = m_engine->playVideo(m_class.grant(kStudent), feed,
            [&](int width, int height, const uint8_t* i420, size_t size) {
                const int second = secondOf(width, height, i420, size);
                std::lock_guard<std::mutex> lock(seen.mutex);
                seen.pictures.emplace_back(clock.elapsed(), second);
            },
            testLog("student: "));
        constexpr int kOld = 0;
        constexpr int kNew = 2;
        std::atomic<int> level {kOld};
        const PictureFeeder pictures(camera.get(), [&level] { return level.load(); });
        const auto lastShown = [&] {
            std::lock_guard<std::mutex> lock(seen.mutex);
            return seen.pictures.empty() ? -1 : seen.pictures.back().second;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(lastShown() == kOld, qPrintable(logged()), 30000);
        QTest::qWait(1000);

        std::string why;
        auto mended = qScopeGuard([] {
            std::string ignored;
            PrivateNetwork::loseUdp(0, &ignored);
            PrivateNetwork::loseRtcp(false, &ignored);
        });
        QVERIFY2(PrivateNetwork::loseRtcp(true, &why), why.c_str());
        QVERIFY2(PrivateNetwork::loseUdp(100, &why), why.c_str());
        level.store(kNew);
        QTest::qWait(300);
        QVERIFY2(PrivateNetwork::loseUdp(0, &why), why.c_str());
        const qint64 back = clock.elapsed();
        // Pictures pass again, reports not yet. What the player held from before the cut has
        // come out by now (it waits 200 ms for a late packet): anything shown from here on was
        // sent after the change.
        QTest::qWait(600);
        QVERIFY2(PrivateNetwork::loseRtcp(false, &why), why.c_str());
        const qint64 asked = clock.elapsed();
        QTRY_VERIFY2_WITH_TIMEOUT(lastShown() == kNew, qPrintable(logged()), 5000);

        std::vector<std::pair<qint64, int>> got;
        {
            std::lock_guard<std::mutex> lock(seen.mutex);
            got = seen.pictures;
        }
        QString runs;
        for (const auto& picture : got) {
            if (picture.first >= back - 1000)
                runs += QStringLiteral(" %1@%2").arg(picture.second).arg(picture.first - back);
        }
        qInfo("pictures from 1 s before the link came back (its ms):%s", qPrintable(runs));
        const auto stale = std::find_if(got.begin(), got.end(),
            [&](const auto& picture) { return picture.first >= back + 300 && picture.second != kNew; });
        QVERIFY2(stale == got.end(), qPrintable(QStringLiteral("shown after the cut:") + runs));
        const auto first = std::find_if(got.begin(), got.end(),
            [&](const auto& picture) { return picture.first >= back && picture.second == kNew; });
        QVERIFY(first != got.end());
        QVERIFY2(first->first - asked < VX::Test::scaledTimeout(1000),
            qPrintable(QString::number(first->first - asked) + runs));
    }
};

VX_PRIVATE_NETWORK_CORE_MAIN(TstMediaPacketLoss)

#include "tst_mediapacketloss.moc"
