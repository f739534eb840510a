// Two client processes under Xvfb in one class of the local service, the student's window
// smaller than the teacher's. The teacher pages and scrolls the demo PDF and the student's
// copy follows to the same page; then the teacher pauses, seeks and plays the demo video,
// streamed from the service with byte ranges, and the student's player follows. A video of the
// teacher's drive placed on the board plays on both, the student's following the teacher's
// reports of where it stands. A screenshot and a picture of the teacher's drive put on the
// board show on both. PNGs of both windows go to the build folder.

#include "testpaths.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <utility>

using TwoClients::Client;
using TwoClients::grab;

namespace {

using TwoClients::both;
using TwoClients::tail;

// A member more than this far off the position the teacher reports jumps there, at most once
// per pause; a report leaves within a tenth of a second after the teacher's player entered its
// second.
constexpr int kFollowToleranceMs = 300;
constexpr int kFollowPauseMs = 900;
constexpr int kReportLeadMs = 100;
// Reports in a row that may find the student's player off the teacher's with no move of its own
// in the pause before (reports on their way after a move between them do not break the row):
// a player busy with a start or seek of its own does not move.
constexpr int kMostReportsOff = 3;

// A move of a member's board player to the creator's position, as the member's log has it.
struct Move {
    qint64 when = 0; // on the machine's clock
    qint64 from = 0;
    qint64 to = 0;
};

QList<Move> movesOf(const TwoClients::Client& client)
{
    // "<ms since the epoch> ... [Board][Player] follows the creator: <from> ms to <to> ms"
    static const QRegularExpression line(QStringLiteral("^(\\d+) .*follows the creator: (-?\\d+) ms to (\\d+) ms"));
    QList<Move> moves;
    for (const QByteArray& text : client.logLines("follows the creator").split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
        if (match.hasMatch())
            moves << Move{match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3).toLongLong()};
    }
    std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.when < b.when; });
    return moves;
}

// How many pixels of a window's picture are within 12 of that colour on every channel.
int pixelsOf(const QString& name, const QColor& colour)
{
    const QImage shot = QImage(VX::Test::built(VX_TEST_OUTPUT_DIR) + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            count += std::abs(qRed(line[x]) - colour.red()) <= 12 && std::abs(qGreen(line[x]) - colour.green()) <= 12
                     && std::abs(qBlue(line[x]) - colour.blue()) <= 12;
    }
    return count;
}

// Whether the client's front board comes to hold `pictures` ("<pictures> <with pixels>") within
// ms, asked again every fifth of a second.
bool boardPicturesBecome(Client& client, const QByteArray& pictures, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < VX::Test::scaledTimeout(ms)) {
        const int before = client.output.count("boardpictures ");
        client.send("board-pictures");
        // An answer that does not come is asked for again.
        if (QTest::qWaitFor([&] { return client.output.count("boardpictures ") > before; }, 2000)
            && client.last("boardpictures") == pictures)
            return true;
        QTest::qWait(200);
    }
    return false;
}

int pdfPage(const Client& client) { return client.last("pdfpos").split(' ').value(0).toInt(); }
int pdfOffset(const Client& client) { return client.last("pdfpos").split(' ').value(1).toInt(); }

} // namespace

class TstTwoClientCourseware : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void documentAndVideoFollowTheTeacher()
    {
        const QString members = TwoClients::memberList(TwoClients::uidOf(TwoClients::kTeacherPhone),
                                                       TwoClients::uidOf(TwoClients::kStudentPhone));
        Client a;
        Client b;
        const QStringList pdf{QStringLiteral("--pdf")};
        a.start(m_service, TwoClients::kTeacherPhone, members, pdf, QString());
        b.start(m_service, TwoClients::kStudentPhone, members, pdf, QString());
        QTRY_VERIFY2_WITH_TIMEOUT(!a.last("pdf").isEmpty() && !b.last("pdf").isEmpty(), both(a, b).constData(), 60000);
        // The student's window is smaller: its pages are lower.
        b.send("size 1000 640");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("pdf").toInt() > 0 && b.last("pdf").toInt() < a.last("pdf").toInt(),
                                  both(a, b).constData(), 10000);
        const int teacherPage = a.last("pdf").toInt();

        // Page 3 of the teacher's bar: the student's copy shows the top of page 3 too.
        a.send("pdfpage 3");
        QTRY_VERIFY2_WITH_TIMEOUT(pdfPage(b) == 2 && pdfOffset(b) == 0, both(a, b).constData(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(a.last("pdfpos"), QByteArray("2 0"), 10000);

        // Half way down page 2: the student is in page 2 as well, some way down.
        a.send("pdfscroll " + QByteArray::number(teacherPage + teacherPage / 2));
        QTRY_VERIFY2_WITH_TIMEOUT(pdfPage(b) == 1 && pdfOffset(b) > 0, both(a, b).constData(), 10000);
        grab(a, QStringLiteral("pdf-teacher.png"));
        grab(b, QStringLiteral("pdf-student.png"));

        // The video: both open it and it starts; the teacher's pause reaches the student.
        a.send("video");
        b.send("video");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("videostate") == "1" && b.last("videostate") == "1", both(a, b).constData(),
                                  30000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("videopos").toInt() >= 1, both(a, b).constData(), 15000);
        a.send("playpause");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("videostate") == "2", both(a, b).constData(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(a.last("videostate"), QByteArray("2"), 10000);

        // A seek to second 12 plays both from there.
        a.send("seek 12");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("videostate") == "1" && b.last("videopos").toInt() >= 12,
                                  both(a, b).constData(), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("videopos").toInt() >= 12, both(a, b).constData(), 15000);
        a.send("playpause");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("videostate") == "2", both(a, b).constData(), 10000);
        grab(a, QStringLiteral("video-teacher.png"));
        grab(b, QStringLiteral("video-student.png"));
        qInfo("pictures in %s", qPrintable(VX::Test::built(VX_TEST_OUTPUT_DIR)));

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), both(a, b).constData());
    }

    // A video of the teacher's drive picked in class ("+" → 课件 → 实验视频.mp4) lies on the main
    // board as the teacher's card. Once the teacher plays it, the student's player window shows
    // its picture and follows the teacher's position.
    void driveVideoFollowsTheTeacher()
    {
        const QString members = TwoClients::memberList(TwoClients::uidOf(TwoClients::kTeacherPhone),
                                                       TwoClients::uidOf(TwoClients::kStudentPhone));
        Client a;
        Client b;
        const QStringList options{QStringLiteral("--webcw"), QStringLiteral("--board-tab"), QStringLiteral("--tabs")};
        a.start(m_service, TwoClients::kTeacherPhone, members, options, QString());
        b.start(m_service, TwoClients::kStudentPhone, members, options, QString());
        const QByteArray board = "tab 1 " + QString::fromUtf8("白板").toUtf8();
        QTRY_VERIFY2_WITH_TIMEOUT(a.has(board) && b.has(board), both(a, b).constData(), 60000);
        a.send("front 1");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("front") == "1" && b.last("front") == "1", both(a, b).constData(), 10000);
        a.send("picker");
        a.send("cloud " + QString::fromUtf8("/课件/").toUtf8() + " " + QString::fromUtf8("实验视频.mp4").toUtf8());
        // Both ask at once and read their answers: where each player stands, what it shows.
        struct Look {
            int engine = -1;
            int at = -1;
            int lit = 0;
            qint64 now = 0; // when the client looked, on the machine's clock
        };
        const auto lookAt = [&](Look* teacher, Look* student) {
            const int before = a.output.count("boardvideo card") + b.output.count("boardvideo card");
            a.send("boardvideo");
            b.send("boardvideo");
            if (!QTest::qWaitFor([&] { return a.output.count("boardvideo card") + b.output.count("boardvideo card") >= before + 2; },
                                 VX::Test::scaledTimeout(5000)))
                return false;
            for (auto [client, look] : {std::pair<Client*, Look*>{&a, teacher}, {&b, student}}) {
                const QList<QByteArray> words = client->last("boardvideo").split(' ');
                if (words.value(1) != "1")
                    return false;
                look->engine = words.value(3).toInt();
                look->at = words.value(5).toInt();
                look->lit = words.value(7).toInt();
                look->now = words.value(9).toLongLong();
            }
            return true;
        };
        Look teacher;
        Look student;
        QTRY_VERIFY2_WITH_TIMEOUT(lookAt(&teacher, &student), both(a, b).constData(), 20000);
        QCOMPARE(teacher.engine, -1);
        QCOMPARE(student.engine, -1);

        a.send("boardvideo-play");
        QTRY_VERIFY2_WITH_TIMEOUT(lookAt(&teacher, &student) && student.lit > 30, both(a, b).constData(), 30000);
        // Once both run, the student keeps to the teacher: looked at while both play, from the
        // teacher's fourth second (the student has had its reports by then) to near the end of the
        // 20-second video.
        QList<int> apart;
        for (int i = 0; i < 40 && teacher.at < 19000; ++i) {
            QVERIFY2(lookAt(&teacher, &student), both(a, b).constData());
            if (teacher.engine == 1 && student.engine == 1 && teacher.at > 3500 && teacher.at < 19000
                && student.at < 19000) {
                // Each position taken back to the moment the other client looked.
                apart << int(std::abs((teacher.at - teacher.now) - (student.at - student.now)));
            }
            QTest::qWait(200);
        }
        if (apart.size() < 3) {
            // A failure message is cut short: each client's looks and its player's own account.
            for (auto [who, client] : {std::pair<const char*, Client*>{"teacher", &a}, {"student", &b}})
                qInfo("%s:\n%s\nits player's log:\n%s", who, tail(*client).constData(),
                      client->logLines("boardplayerengine").right(6000).constData());
        }
        QVERIFY(apart.size() >= 3);
        std::sort(apart.begin(), apart.end());
        qInfo("the student's video %d ms apart from the teacher's (median of %d looks)", apart.at(apart.size() / 2),
              int(apart.size()));
        // The student follows the teacher's reports, however late one arrives on a loaded
        // machine, from the moment its player can seek (a player learns it can once its media is
        // loaded, seconds after it started playing on a loaded machine, and cannot move before):
        // once its board handled a report, the student's player stands within the tolerance
        // of the second the report gives, or it made a move less than a pause before (at most one
        // per pause) and is on its way: where the move took it, or, its seek not landed yet on a
        // loaded machine, still where it moved from. The moves are the student's own, as its log
        // has them (the player window's reports move it too, and a player busy with a start or
        // seek of its own does not move). Off with no move in the pause before: never several
        // reports in a row.
        const QList<Move> moves = movesOf(b);
        int aligned = 0;
        int checked = 0;
        int offInARow = 0;
        int longestOff = 0;
        QByteArray reports;
        for (const QByteArray& line : b.output.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) != "boardfollow" || words.value(5).toInt() != 1)
                continue;
            reports += line + '\n';
            if (words.value(9) != "1")
                continue;
            const int second = words.value(1).toInt();
            const qint64 target = second * 1000 + kReportLeadMs;
            const qint64 at = words.value(3).toLongLong();
            const qint64 now = words.value(7).toLongLong();
            // Judged from the fourth second (the student has had its first reports by then) to
            // near the end.
            if (second < 4 || second > 18)
                continue;
            ++checked;
            if (std::abs(at - target) <= kFollowToleranceMs) {
                ++aligned;
                offInARow = 0;
                continue;
            }
            const Move* last = nullptr;
            for (const Move& move : moves) {
                if (move.when <= now)
                    last = &move;
            }
            if (!last || now - last->when >= kFollowPauseMs) {
                longestOff = std::max(longestOff, ++offInARow);
                continue;
            }
            const qint64 since = now - last->when;
            const auto near = [&](qint64 position) {
                return at >= position - kFollowToleranceMs && at <= position + kFollowToleranceMs + since;
            };
            QVERIFY2(near(last->to) || near(last->from),
                     qPrintable(QStringLiteral("the student at %1 ms after the teacher's report of %2 ms; its last move "
                                               "from %3 ms to %4 ms, %5 ms before\nits reports:\n%6\nits moves:\n%7")
                                    .arg(at)
                                    .arg(target)
                                    .arg(last->from)
                                    .arg(last->to)
                                    .arg(since)
                                    .arg(QString::fromUtf8(reports.right(800)), QString::fromUtf8(b.logLines("follows the creator").right(800)))));
        }
        qInfo("%d of the teacher's reports found the student within the tolerance, %d off; %d moves", aligned,
              checked - aligned, int(moves.size()));
        qInfo("at most %d reports in a row found it off with no move", longestOff);
        // And most of the way in step: at least a third of the reports found it within.
        const bool inStep = checked >= 5 && aligned >= 3 && aligned * 3 >= checked && longestOff <= kMostReportsOff;
        if (!inStep)
            qInfo("the student's reports:\n%s\nits moves:\n%s\nits player:\n%s", reports.constData(),
                  b.logLines("follows the creator").constData(), b.logLines("boardplayerengine").right(6000).constData());
        QVERIFY(inStep);
        grab(b, QStringLiteral("drivevideo-student.png"));
        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
    }

    // A screenshot the teacher takes and a picture of the teacher's drive (+ → 课件云盘 → 课件 →
    // 示意图.png) put on the board: both show on the student's board, as on the teacher's.
    void boardPicturesReachTheStudent()
    {
        const QString members = TwoClients::memberList(TwoClients::uidOf(TwoClients::kTeacherPhone),
                                                       TwoClients::uidOf(TwoClients::kStudentPhone));
        Client a;
        Client b;
        const QStringList options{QStringLiteral("--webcw"), QStringLiteral("--board-tab"), QStringLiteral("--tabs")};
        a.start(m_service, TwoClients::kTeacherPhone, members, options, QString());
        b.start(m_service, TwoClients::kStudentPhone, members, options, QString());
        const QByteArray board = "tab 1 " + QString::fromUtf8("白板").toUtf8();
        QTRY_VERIFY2_WITH_TIMEOUT(a.has(board) && b.has(board), both(a, b).constData(), 60000);
        a.send("front 1");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("front") == "1" && b.last("front") == "1", both(a, b).constData(), 10000);

        // The screenshot: a magenta picture, uploaded into the teacher's screenshot folder.
        const QColor magenta(200, 30, 160);
        a.send("screenshot-picture 360 240 " + magenta.name().toLatin1());
        // Both windows are kept whatever the student shows. The student's copy waits for the
        // upload, which the machine's load can make slow.
        const bool screenshotShown = boardPicturesBecome(a, "1 1", 20000) && boardPicturesBecome(b, "1 1", 60000);
        grab(a, QStringLiteral("screenshot-teacher.png"));
        grab(b, QStringLiteral("screenshot-student.png"));
        QVERIFY2(screenshotShown, both(a, b).constData());
        const int teacherMagenta = pixelsOf(QStringLiteral("screenshot-teacher.png"), magenta);
        const int studentMagenta = pixelsOf(QStringLiteral("screenshot-student.png"), magenta);
        QVERIFY2(teacherMagenta > 20000, qPrintable(QString::number(teacherMagenta)));
        QVERIFY2(studentMagenta > 20000, qPrintable(QString::number(studentMagenta)));

        // The drive's picture: the orange square and the green disc of the demo diagram.
        a.send("picker");
        a.send("cloud " + QString::fromUtf8("/课件/").toUtf8() + " " + QString::fromUtf8("示意图.png").toUtf8());
        const bool driveShown = boardPicturesBecome(b, "2 2", 60000) && boardPicturesBecome(a, "2 2", 20000);
        grab(a, QStringLiteral("drivepicture-teacher.png"));
        grab(b, QStringLiteral("drivepicture-student.png"));
        QVERIFY2(driveShown, both(a, b).constData());
        for (const QString& name : {QStringLiteral("drivepicture-teacher.png"), QStringLiteral("drivepicture-student.png")}) {
            const int orange = pixelsOf(name, QColor(240, 140, 30));
            const int green = pixelsOf(name, QColor(40, 170, 90));
            QVERIFY2(orange > 8000 && green > 5000, qPrintable(QStringLiteral("%1: %2 orange, %3 green").arg(name).arg(orange).arg(green)));
        }
        QVERIFY2(!a.output.contains("Download Picture Error") && !b.output.contains("Download Picture Error"),
                 both(a, b).constData());
        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), both(a, b).constData());
    }
};

VX_TEST_MAIN(TstTwoClientCourseware)
#include "tst_twoclientcourseware.moc"
