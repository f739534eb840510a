// Under Xvfb, a student's client program replays a past demo class as a user reaches it: signed
// in to the local service, the pointer clicks 历史课程 in the main window's bar, then the 课程回放
// button of the first history card, "English, yesterday". The class window that opens plays the
// service's generated record: the main board is there before the first stroke, and its three
// strokes (a wave at 4 s, a circle at 12 s, a line at 20 s) show on screen each once its time
// has come and not before; the teacher's tile shows his camera's moving colour bars, the record
// opens with its sound and picture streams, and the program's speaker (a sound server of its
// own) plays the teacher's tone. Pictures of the windows go to grabs/ beside the test.

#include "cameracolour.h"
#include "grabsupport.h"
#include "keyringsession.h"
#include "localservicefixture.h"
#include "pulseserver.h"
#include "soundprobe.h"
#include "testenvironment.h"
#include "testtime.h"
#include "xwindows.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <cstdlib>

using VX::Test::ClientProcess;
using VX::Test::KeyringSession;
using VX::Test::LocalServiceProcess;
namespace XWindows = VX::Test::XWindows;

namespace {

const QString kStudentPhone = QStringLiteral("13800000011");
const QString kStudentPassword = QStringLiteral("learn1234");
// Where the bar's history button and the first history card's replay button lie in the main
// window.
const QPoint kHistoryButton(85, 230);
const QPoint kFirstCardReplay(400, 247);

// The bands of the class window's height the three strokes are drawn in: the wave, the circle,
// the line.
struct Band {
    double top;
    double bottom;
};
const Band kStrokeBands[] = {{0.30, 0.47}, {0.49, 0.75}, {0.78, 0.87}};
// When the strokes start, in the record.
const int kStrokeMs[] = {4000, 12000, 20000};

// The stroke's blue, as the board draws the demo teacher's pen.
bool isInk(QRgb c)
{
    return qBlue(c) > 180 && qRed(c) < 120 && qBlue(c) - qRed(c) > 100;
}

// The pen's pixels in a band of a picture of the class window, over its middle 80%.
int inkIn(const QImage& shot, const Band& band)
{
    int ink = 0;
    for (int y = int(shot.height() * band.top); y < int(shot.height() * band.bottom); ++y) {
        for (int x = shot.width() / 10; x < shot.width() * 9 / 10; ++x)
            ink += isInk(shot.pixel(x, y)) ? 1 : 0;
    }
    return ink;
}

// The colour most of the board shows (below the tile strip, away from the strokes' bands).
QRgb boardBackground(const QImage& shot)
{
    QHash<QRgb, int> colours;
    for (int y = shot.height() / 4; y < shot.height() * 9 / 10; y += 2) {
        for (int x = shot.width() / 10; x < shot.width() * 9 / 10; x += 2)
            ++colours[shot.pixel(x, y)];
    }
    QRgb most = 0;
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
        if (it.value() > colours.value(most))
            most = it.key();
    }
    return most;
}

// The replay's last position the client logged, in ms; -1 before the first.
int loggedPosition(const QByteArray& log)
{
    static const QRegularExpression position(QStringLiteral("curr_time=(\\d+)"));
    int last = -1;
    auto matches = position.globalMatch(QString::fromUtf8(log));
    while (matches.hasNext())
        last = matches.next().captured(1).toInt();
    return last;
}

void save(const QImage& shot, const QString& name)
{
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(VX::Test::grabFolder() + QLatin1Char('/') + name));
}

} // namespace

class TstHistoryReplay : public QObject {
    Q_OBJECT

private slots:
    void demoClassReplaysFromItsHistoryCard()
    {
        if (!XWindows::available())
            QSKIP("needs an X display and xdotool");
        if (!KeyringSession::available())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed");
        KeyringSession keyring;
        QVERIFY(keyring.start());
        LocalServiceProcess service;
        QVERIFY(service.start());
        // The program's speaker: a sound server of its own, which the program finds through the
        // environment it inherits.
        VX::Test::PulseServer pulse;
        QVERIFY2(pulse.start(), qPrintable(pulse.lastError()));
        const auto stopPulse = qScopeGuard([&pulse] { pulse.stop(); });
        qputenv("PULSE_SERVER", pulse.serverAddress().toUtf8());

        ClientProcess student;
        QVERIFY(student.start(service, keyring, kStudentPhone, kStudentPassword));
        XWindows::Window main;
        QTRY_VERIFY_WITH_TIMEOUT(XWindows::windowsOf(student.pid()).size() == 1
                                     && (main = XWindows::windowsOf(student.pid()).value(0)).geometry.width() > 600,
                                 30000);
        // The schedule's cards are there once painted; then the bar's history button.
        QTRY_VERIFY_WITH_TIMEOUT(student.log().contains("course_id=demo-live-maths"), 30000);
        QVERIFY(XWindows::click(main, kHistoryButton));
        QTRY_VERIFY_WITH_TIMEOUT(student.log().contains("course_name=English, yesterday,course_id=demo-past-english"),
                                 30000);
        // The first card's replay button, once the page shows the card.
        const auto atReplay = [&] { return XWindows::grab(main).pixel(kFirstCardReplay); };
        QTRY_VERIFY_WITH_TIMEOUT(qGray(atReplay()) < 200, 30000);
        save(XWindows::grab(main), QStringLiteral("historyreplay-main.png"));
        QVERIFY(XWindows::click(main, kFirstCardReplay));

        // The class window of the replay, named after the course.
        XWindows::Window replay;
        QTRY_VERIFY2_WITH_TIMEOUT(
            !(replay = XWindows::windowNamed(student.pid(), QStringLiteral("English, yesterday - 课程回放"))).id.isEmpty()
                && replay.geometry.width() > 600,
            student.log().right(1500).constData(), 60000);
        // The record opens with its sound and pictures.
        static const QRegularExpression opened(
            QStringLiteral("OpenReplay course_id=demo-past-english,records=\\d+,duration_ms=\\d+,media_streams=(\\d+)"));
        QRegularExpressionMatch match;
        QTRY_VERIFY2_WITH_TIMEOUT((match = opened.match(QString::fromUtf8(student.log()))).hasMatch(),
                                  student.log().right(1500).constData(), 60000);
        QVERIFY2(match.captured(1).toInt() >= 2, qPrintable(match.captured(0)));

        // Each stroke shows once its time has come and the next not yet: looked at when the
        // logged position lies between the two, and only counted when it still does after the look.
        // The teacher's tile in the strip above the board.
        const auto stripOf = [](const QImage& shot) {
            return shot.copy(shot.width() * 2 / 5, shot.height() * 3 / 100, shot.width() / 5, shot.height() / 10);
        };
        // Tiles showing his camera at the looks, by replay position.
        QVector<QPair<int, QImage>> tiles;
        int looked = 0;
        for (int stroke = -1; stroke < 3; ++stroke) {
            const int from = stroke < 0 ? 1000 : kStrokeMs[stroke] + 4000;
            const int to = stroke < 2 ? kStrokeMs[stroke + 1] - 1000 : 60000;
            QTRY_VERIFY2_WITH_TIMEOUT(loggedPosition(student.log()) >= from, student.log().right(800).constData(),
                                      VX::Test::scaledTimeout(60000));
            replay = XWindows::describe(replay.id);
            const QImage shot = XWindows::grab(replay).convertToFormat(QImage::Format_RGB32);
            const int at = loggedPosition(student.log());
            save(shot, QStringLiteral("historyreplay-%1.png").arg(stroke + 1));
            if (at > to) {
                qWarning("the replay passed %d ms before the window was looked at (%d ms)", to, at);
                continue;
            }
            ++looked;
            const QImage tileShot = stripOf(shot);
            if (VX::Test::hueSectorsShown(tileShot) >= 4)
                tiles.append({at, tileShot});
            const QRgb background = boardBackground(shot);
            QVERIFY2(background != qRgb(0xEE, 0xEE, 0xEE), "the board is not in front");
            for (int band = 0; band < 3; ++band) {
                const int ink = inkIn(shot, kStrokeBands[band]);
                qInfo("at %d ms: %d pixels of ink in the band of stroke %d", at, ink, band + 1);
                if (band <= stroke)
                    QVERIFY2(ink > 200, qPrintable(QStringLiteral("stroke %1 missing at %2 ms").arg(band + 1).arg(at)));
                else
                    QVERIFY2(ink == 0, qPrintable(QStringLiteral("stroke %1 early at %2 ms").arg(band + 1).arg(at)));
            }
        }
        QVERIFY2(looked >= 3, qPrintable(QString::number(looked)));

        // The tile shows his camera's colour bars, moving on: two looks at different positions
        // saw different pictures, or the tile changes now (before the replay's end stops it).
        const auto strip = [&] { return stripOf(XWindows::grab(replay)); };
        QImage tile;
        QTRY_VERIFY_WITH_TIMEOUT(VX::Test::hueSectorsShown(tile = strip()) >= 4, 10000);
        bool moved = false;
        for (int i = 1; i < tiles.size() && !moved; ++i)
            moved = tiles.at(i).first != tiles.at(i - 1).first && tiles.at(i).second.size() == tiles.at(i - 1).second.size()
                    && tiles.at(i).second != tiles.at(i - 1).second;
        QTRY_VERIFY2_WITH_TIMEOUT(moved || strip() != tile,
                                  qPrintable(QStringLiteral("the tile stood still, %1 looks showed it, replay at %2 ms")
                                                 .arg(tiles.size())
                                                 .arg(loggedPosition(student.log()))),
                                  10000);
        // The speaker plays his tone.
        const VX::Test::PeakCheck heard = VX::Test::PeakCheck::Above;
        QVERIFY(VX::Test::waitForPeak(QStringLiteral("nullsink.monitor"), pulse.serverAddress(), heard, 2000,
                                      VX::Test::scaledTimeout(10000)));
        const QVector<qint16> sound = VX::Test::recordSource(QStringLiteral("nullsink.monitor"), 1.0, pulse.serverAddress());
        const double frequency = VX::Test::dominantFrequency(sound);
        QVERIFY2(std::abs(frequency - 440) < 20, qPrintable(QString::number(frequency)));
        save(XWindows::grab(replay), QStringLiteral("historyreplay-media.png"));

        QCOMPARE(student.quit(), 0);
    }
};

VX_TEST_MAIN(TstHistoryReplay)
#include "tst_historyreplay.moc"
