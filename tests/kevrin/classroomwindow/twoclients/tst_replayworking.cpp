// A class of the local service replayed in the real window under Xvfb: the teacher writes two
// strokes on the main board and opens a document while a student watches; the class ends and
// the service keeps its record. A third client launches the replay through the classroom
// launcher: it downloads the record, plays the ink and the document, seeks back to before
// them and forward again, is closed and, launched again, resumes where it was closed. PNGs of
// the replay and its mask go to the build folder. A past demo course's generated class replays
// through the same path with its three strokes on the main board, the teacher's camera picture in
// his tile and his tone on the replay client's speaker (a sound server of its own).

#include "testpaths.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "mediachecks.h"
#include "testenvironment.h"

#include <QScopeGuard>

#include <algorithm>

using TwoClients::Client;
using TwoClients::uidOf;

namespace {

// The number after `word` in a line of words; -1 without it.
int numberAfter(const QByteArray& line, const QByteArray& word)
{
    const QList<QByteArray> words = line.split(' ');
    const int at = words.indexOf(word);
    return at >= 0 ? words.value(at + 1).toInt() : -1;
}

QByteArray wordAfter(const QByteArray& line, const QByteArray& word)
{
    const QList<QByteArray> words = line.split(' ');
    const int at = words.indexOf(word);
    return at >= 0 ? words.value(at + 1) : QByteArray();
}

// The replay's courseware list holds a PDF (courseware type 2).
bool showsDocument(const QByteArray& replayLine) { return wordAfter(replayLine, "tabs").contains(":2"); }

} // namespace

class TstReplayWorking : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void recordedClassReplaysAndResumes()
    {
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 student = uidOf(TwoClients::kStudentPhone);
        const QString both = TwoClients::memberList(teacher, student);
        const QStringList tabs{QStringLiteral("--tabs")};

        // The class: two strokes, then a document.
        Client a;
        Client b;
        a.start(m_service, TwoClients::kTeacherPhone, both, tabs, QString());
        b.start(m_service, TwoClients::kStudentPhone, both, tabs);
        const auto classOutputs = [&] { return TwoClients::both(a, b); };
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher") && b.has("identity student"), classOutputs().constData(),
                                  60000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("ink") == "0" && a.has("tab 1 " + QString::fromUtf8("白板").toUtf8()),
                                  classOutputs().constData(), 20000);
        // The record's positions are whole seconds: the class takes its time between the steps,
        // so that the replay can be sought to before the ink, between ink and document, and after.
        QTest::qWait(2500);
        // The course's deck lies in front; the main board's tab brings the board there.
        a.send("front 1");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("front") == "1", classOutputs().constData(), 10000);
        a.send("write 0");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("ink") == "1", classOutputs().constData(), 15000);
        a.send("write 1");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("ink") == "2", classOutputs().constData(), 20000);
        TwoClients::grab(a, QStringLiteral("replayworking-class.png"));
        QTest::qWait(2500);
        a.send("open lesson.pdf /demo/lesson.pdf");
        QTRY_VERIFY2_WITH_TIMEOUT(b.has("tab 2 lesson.pdf"), classOutputs().constData(), 20000);

        QTest::qWait(2500);
        // Class over: the service finishes the record.
        const QJsonObject over = TwoClients::classOver(m_service);
        QCOMPARE(over.value(QLatin1String("code")).toInt(), 0);
        QVERIFY(!over.value(QLatin1String("record_md5")).toString().isEmpty());
        a.quit();
        b.quit();
        QVERIFY2(!classOutputs().contains("failed"), classOutputs().constData());

        // The replay, in a home of its own: downloaded, read, played to the end.
        Client r;
        // The messages of a failed check are cut short: the whole output is kept beside the PNGs.
        const auto keepOutput = qScopeGuard([&r] {
            QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
            QFile out(VX::Test::built(VX_TEST_OUTPUT_DIR "/replayworking-client.txt"));
            if (out.open(QIODevice::WriteOnly))
                out.write(r.output);
        });
        r.start(m_service, TwoClients::kStudentPhone, both, QStringList{QStringLiteral("--replay")}, QString());
        // Its last lines: Qt Test keeps only the start of a long message.
        const auto replayOutput = [&] { return r.output.right(800); };
        // The recorded members, beside the replay's own observer.
        const auto replayedMembers = [&] { return r.last("members").split(','); };
        QTRY_VERIFY2_WITH_TIMEOUT(replayedMembers().contains(QByteArray::number(teacher))
                                      && replayedMembers().contains(QByteArray::number(student)),
                                  replayOutput().constData(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(numberAfter(r.last("replay"), "ink") == 2 && showsDocument(r.last("replay")),
                                  replayOutput().constData(), 60000);
        TwoClients::grab(r, QStringLiteral("replay-played.png"));
        QTRY_VERIFY2_WITH_TIMEOUT(numberAfter(r.last("replay"), "finished") == 1, replayOutput().constData(), 60000);
        const int end = numberAfter(r.last("replay"), "at");
        QVERIFY2(end > 0, replayOutput().constData());
        QCOMPARE(wordAfter(r.last("replay"), "panel"), QByteArray("none"));
        // Played in the class's order: the strokes came in before the document, and neither at
        // the start.
        int firstInk = -1;
        int lastBlank = -1; // the last position shown before any ink came in
        int firstDocument = -1;
        for (const QByteArray& line : r.output.split('\n')) {
            if (!line.startsWith("replay "))
                continue;
            if (firstInk < 0 && numberAfter(line, "ink") <= 0)
                lastBlank = std::max(lastBlank, numberAfter(line, "at"));
            if (firstInk < 0 && numberAfter(line, "ink") == 2)
                firstInk = numberAfter(line, "at");
            if (firstDocument < 0 && showsDocument(line))
                firstDocument = numberAfter(line, "at");
        }
        // (A window busy opening the document may show both in one look.)
        QVERIFY2(firstInk > 0 && firstDocument >= firstInk, replayOutput().constData());

        // A seek is over once the player plays again; the position shown moves at the next tick.
        const auto playingAfterSeek = [&] {
            return numberAfter(r.last("replay"), "seeking") == 0 && numberAfter(r.last("replay"), "player") == 2;
        };
        // Back to the start: the room as it was then, before the ink and the document (in its first
        // second perhaps before the main board too: ink -1), at a position the first play showed
        // without ink: however long the room takes to be rebuilt, what the replay shows is what
        // the class showed at the position it shows.
        // Looked for in every line since the seek: a busy window may print the start only once.
        QVERIFY2(lastBlank >= 0, replayOutput().constData());
        const int beforeSeek = r.output.size();
        r.send("replay-seek 0");
        const auto startShown = [&] {
            for (const QByteArray& line : r.output.mid(beforeSeek).split('\n')) {
                if (line.startsWith("replay ") && numberAfter(line, "seeking") == 0 && numberAfter(line, "player") == 2
                    && numberAfter(line, "ink") <= 0 && !showsDocument(line) && numberAfter(line, "at") >= 0
                    && numberAfter(line, "at") <= lastBlank)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(startShown(), replayOutput().constData(), 30000);
        TwoClients::grab(r, QStringLiteral("replay-start-mask.png"));
        // Forward to the last second: both strokes and the document.
        r.send("replay-seek " + QByteArray::number(end - 1));
        QTRY_VERIFY2_WITH_TIMEOUT(numberAfter(r.last("replay"), "ink") == 2 && showsDocument(r.last("replay"))
                                      && numberAfter(r.last("replay"), "at") >= end - 1,
                                  replayOutput().constData(), 30000);

        // Paused half-way, closed, launched again: it comes back at that position, not at the
        // start (the first position it shows is the saved one).
        QVERIFY2(end >= 6, replayOutput().constData());
        r.send("replay-seek " + QByteArray::number(end / 2));
        QTRY_VERIFY2_WITH_TIMEOUT(playingAfterSeek() && numberAfter(r.last("replay"), "at") >= end / 2
                                      && numberAfter(r.last("replay"), "at") < end - 1
                                      && numberAfter(r.last("replay"), "finished") == 0,
                                  replayOutput().constData(), 30000);
        r.send("replay-pause");
        QTRY_VERIFY2_WITH_TIMEOUT(wordAfter(r.last("replay"), "mask") == "1", replayOutput().constData(), 15000);
        const int closedAt = numberAfter(r.last("replay"), "at");
        r.send("replay-close");
        QTRY_VERIFY2_WITH_TIMEOUT(r.has("replay closed"), replayOutput().constData(), 15000);
        const int before = r.output.size();
        r.send("replay-again");
        const auto firstPositionShown = [&] {
            for (const QByteArray& line : r.output.mid(before).split('\n')) {
                if (line.startsWith("replay ") && numberAfter(line, "at") > 0)
                    return numberAfter(line, "at");
            }
            return 0;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(firstPositionShown() > 0, replayOutput().constData(), 60000);
        QVERIFY2(firstPositionShown() >= closedAt, replayOutput().constData());
        // Half-way the main board lay in front with both strokes.
        QTRY_VERIFY2_WITH_TIMEOUT(playingAfterSeek() && numberAfter(r.last("replay"), "ink") == 2,
                                  replayOutput().constData(), 30000);
        TwoClients::grab(r, QStringLiteral("replay-resumed.png"));

        QCOMPARE(r.quit(), 0);
        QVERIFY2(!r.output.contains("failed") && !r.output.contains("refused"), replayOutput().constData());
    }

    // The service's generated class of a past demo course plays as a recorded one: its main
    // board in front, the three strokes arriving at their times (4, 12 and 20 s).
    void generatedDemoClassReplaysItsStrokes()
    {
        const QString course = QStringLiteral("demo-past-english");
        const quint32 teacher = uidOf(TwoClients::kTeacherPhone);
        const quint32 firstStudent = uidOf(QStringLiteral("13800000011"));
        Client r;
        const auto keepOutput = qScopeGuard([&r] {
            QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
            QFile out(VX::Test::built(VX_TEST_OUTPUT_DIR "/replaydemo-client.txt"));
            if (out.open(QIODevice::WriteOnly))
                out.write(r.output);
        });
        // The replay's speaker: a sound server of its own.
        VX::Test::PulseServer pulse;
        QVERIFY2(pulse.start(), qPrintable(pulse.lastError()));
        const auto stopPulse = qScopeGuard([&pulse] { pulse.stop(); });
        r.environment = QStringList{QStringLiteral("PULSE_SERVER=") + pulse.serverAddress()};
        r.start(m_service, TwoClients::kStudentPhone, TwoClients::memberList(teacher, firstStudent),
                QStringList{QStringLiteral("--replay")}, QString(), course);
        // Its last lines: Qt Test keeps only the start of a long message.
        const auto replayOutput = [&] { return r.output.right(800); };
        QTRY_VERIFY2_WITH_TIMEOUT(r.has("replay launched"), replayOutput().constData(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(numberAfter(r.last("replay"), "ink") == 3, replayOutput().constData(), 60000);
        QCOMPARE(wordAfter(r.last("replay"), "tabs"), QByteArray("1:1"));
        QCOMPARE(wordAfter(r.last("replay"), "panel"), QByteArray("none"));
        TwoClients::grab(r, QStringLiteral("replaydemo-strokes.png"));
        // On screen, not only in the board's scene: below the tile strip the board lies in front
        // with the strokes, not the empty canvas's grey (#eeeeee).
        const QImage shown = QImage(VX::Test::built(VX_TEST_OUTPUT_DIR "/replaydemo-strokes.png"))
                                 .convertToFormat(QImage::Format_RGB32);
        QHash<QRgb, int> colours;
        int area = 0;
        for (int y = shown.height() / 4; y < shown.height() * 9 / 10; ++y) {
            for (int x = shown.width() / 10; x < shown.width() * 9 / 10; ++x, ++area)
                ++colours[shown.pixel(x, y)];
        }
        QRgb background = 0;
        for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
            if (it.value() > colours.value(background))
                background = it.key();
        }
        int ink = 0;
        for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
            const QRgb c = it.key();
            if (std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background))
                    + std::abs(qBlue(c) - qBlue(background)) > 120)
                ink += it.value();
        }
        QVERIFY2(background != qRgb(0xEE, 0xEE, 0xEE) && ink > 300,
                 qPrintable(QStringLiteral("background %1, %2 ink pixels of %3").arg(background, 0, 16).arg(ink).arg(area)));
        // The main board was there, empty, before the first stroke, and the strokes came in order.
        int boardAt = -1;
        int firstInkAt = -1;
        int allInkAt = -1;
        for (const QByteArray& line : r.output.split('\n')) {
            if (!line.startsWith("replay "))
                continue;
            const int ink = numberAfter(line, "ink");
            if (boardAt < 0 && ink == 0)
                boardAt = numberAfter(line, "at");
            if (firstInkAt < 0 && ink >= 1)
                firstInkAt = numberAfter(line, "at");
            if (allInkAt < 0 && ink == 3)
                allInkAt = numberAfter(line, "at");
        }
        QVERIFY2(boardAt >= 0 && boardAt < firstInkAt, replayOutput().constData());
        QVERIFY2(firstInkAt >= 3 && allInkAt >= 19 && allInkAt > firstInkAt, replayOutput().constData());

        // The record carries the teacher's sound and camera, which the replay plays.
        const QRegularExpression written(course + QStringLiteral(" finished: \\d+ records, (\\d+) media streams"));
        const QRegularExpressionMatch streams = written.match(QString::fromUtf8(m_service.log()));
        QVERIFY2(streams.hasMatch() && streams.captured(1).toInt() >= 2, m_service.log().right(800).constData());
        const TwoClients::Speaker speaker{&pulse};
        QVERIFY2(speaker.heardWithin(VX::Test::scaledTimeout(10000)), replayOutput().constData());
        const QVector<qint16> heard = speaker.record(1.0);
        QVERIFY2(std::abs(VX::Test::dominantFrequency(heard) - 440) < 20,
                 qPrintable(QString::number(VX::Test::dominantFrequency(heard))));
        // His tile shows the moving colour bars at the camera's size.
        QSize frame;
        QImage tile;
        QTRY_VERIFY2_WITH_TIMEOUT(!(tile = TwoClients::grabTile(r, teacher, QStringLiteral("replaydemo-tile.png"), &frame))
                                       .isNull(),
                                  replayOutput().constData(), 10000);
        QCOMPARE(frame, QSize(320, 180));
        QVERIFY2(VX::Test::hueSectorsShown(tile) >= 4, qPrintable(QString::number(VX::Test::hueSectorsShown(tile))));
        QImage later;
        QTRY_VERIFY2_WITH_TIMEOUT(
            !(later = TwoClients::grabTile(r, teacher, QStringLiteral("replaydemo-tile-later.png"), &frame)).isNull()
                && later != tile,
            replayOutput().constData(), 10000);
        TwoClients::grab(r, QStringLiteral("replaydemo-media.png"));
        QCOMPARE(r.quit(), 0);
        QVERIFY2(!r.output.contains("failed") && !r.output.contains("refused"), replayOutput().constData());
    }
};

VX_TEST_MAIN(TstReplayWorking)
#include "tst_replayworking.moc"
