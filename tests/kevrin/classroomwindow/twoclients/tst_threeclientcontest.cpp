// A teacher and two students in one class of the local service run a red-versus-blue contest
// and an answer sheet: the teams and the praises reach every client, a late student sees the
// contest without a team, the result card shows everywhere; the sheet starts with each student
// on the own page, a student's ink reaches the teacher, the teacher checks page by page and
// closes it, and a student who comes in late rebuilds the running sheet from the room.

#include "testpaths.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QColor>
#include <QImage>

using TwoClients::all;
using TwoClients::Client;

namespace {

const QString kSecondStudentPhone = QStringLiteral("13800000011");
const QString kLatePhone = QStringLiteral("13800000012");


// The number after "ink " in a sheet line.
int inkOf(const QByteArray& sheet)
{
    const int at = sheet.indexOf("ink ");
    return at < 0 ? -1 : sheet.mid(at + 4).toInt();
}

} // namespace

class TstThreeClientContest : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void contestAndAnswerSheet()
    {
        const quint32 teacher = TwoClients::uidOf(TwoClients::kTeacherPhone);
        const quint32 high = TwoClients::uidOf(TwoClients::kStudentPhone);    // above 2^31
        const quint32 low = TwoClients::uidOf(kSecondStudentPhone);
        const QString members = QStringLiteral("%1,%2,%3").arg(teacher).arg(low).arg(high);
        Client a;
        Client b;
        Client c;
        Client late;
        const QList<Client*> clients{&a, &b, &c, &late};
        // The teacher's window on the display, for the picture of the result card.
        a.start(m_service, TwoClients::kTeacherPhone, members, QStringList(), QString());
        b.start(m_service, kSecondStudentPhone, members);
        c.start(m_service, TwoClients::kStudentPhone, members);
        for (Client* client : {&a, &b, &c})
            QTRY_VERIFY2_WITH_TIMEOUT(!client->last("members").isEmpty(), all(clients).constData(), 90000);
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("identity teacher"), all(clients).constData(), 10000);

        // The contest: one team each, both students see their own side.
        a.send("pk-start");
        for (Client* client : {&a, &b, &c})
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("pk").startsWith("panel 0:0 rows 1/1"), all(clients).constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(!b.last("pk").endsWith("team none") && !c.last("pk").endsWith("team none"),
                                  all(clients).constData(), 20000);
        QVERIFY(a.last("pk").endsWith("team none"));
        const bool lowIsRed = b.last("pk").endsWith("PKRedTeamLabel");
        QCOMPARE(c.last("pk").endsWith("PKRedTeamLabel"), !lowIsRed);

        // Two praises for the lower uid, one for the other, one for the teacher.
        a.send("praise " + QByteArray::number(low));
        a.send("praise " + QByteArray::number(low));
        a.send("praise " + QByteArray::number(high));
        a.send("praise " + QByteArray::number(teacher));
        const QByteArray scores = lowIsRed ? "panel 2:1" : "panel 1:2";
        for (Client* client : {&a, &b, &c})
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("pk").startsWith(scores), all(clients).constData(), 20000);

        // A student who comes in now sees the contest but has no team.
        late.start(m_service, kLatePhone, members);
        QTRY_VERIFY2_WITH_TIMEOUT(late.last("pk").startsWith(scores + " rows 1/1 team none"), all(clients).constData(),
                                  90000);

        // The end: the result card on every client, then no contest.
        a.send("pk-finish");
        const QByteArray card = lowIsRed ? "pkresult PKResultRedTeamVictory,2,1" : "pkresult PKResultBlueTeamVictory,1,2";
        for (Client* client : clients)
            QTRY_VERIFY2_WITH_TIMEOUT(client->has(card), all(clients).constData(), 20000);
        // The teacher's window while the card shows: the card is a picture, its gold trophy
        // above the scores, not a coloured box with two numbers.
        TwoClients::grab(a, QStringLiteral("contest-result-teacher.png"));
        const QList<QByteArray> at = a.last("pkcard").split(',');
        QCOMPARE(at.size(), 4);
        const QRect cardRect(at.at(0).toInt(), at.at(1).toInt(), at.at(2).toInt(), at.at(3).toInt());
        const QImage shot(VX::Test::built(VX_TEST_OUTPUT_DIR "/contest-result-teacher.png"));
        int gold = 0;
        for (int y = cardRect.top() + 10; y < cardRect.top() + 100; ++y) {
            for (int x = cardRect.left() + 180; x < cardRect.left() + 280; ++x) {
                const QColor colour = shot.pixelColor(x, y);
                gold += colour.red() > 220 && colour.green() > 170 && colour.blue() < 120;
            }
        }
        QVERIFY2(gold > 600, a.last("pkcard").constData());
        for (Client* client : clients)
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("pk") == "none", all(clients).constData(), 20000);
        QCOMPARE(late.quit(), 0);

        // The answer sheet for the two students: pages in ascending uid.
        a.send("sheet-open");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("sheet").startsWith("role 1 action 0"), all(clients).constData(), 20000);
        a.send("sheet-start");
        QTRY_VERIFY2_WITH_TIMEOUT(a.last("sheet").startsWith("role 1 action 1 page 0 shown 0"), all(clients).constData(),
                                  20000);
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("sheet").startsWith("role 2 action 1 page 0 shown 0"), all(clients).constData(),
                                  20000);
        QTRY_VERIFY2_WITH_TIMEOUT(c.last("sheet").startsWith("role 2 action 1 page 0 shown 1"), all(clients).constData(),
                                  20000);

        // The lower uid writes on page 0; the teacher's sheet shows the ink.
        const int before = inkOf(a.last("sheet"));
        const int writerBefore = inkOf(b.last("sheet"));
        QVERIFY(before > 0 && writerBefore > 0);
        b.send("sheet-write");
        QTRY_VERIFY2_WITH_TIMEOUT(inkOf(b.last("sheet")) > writerBefore, all(clients).constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(inkOf(a.last("sheet")) > before, all(clients).constData(), 20000);

        // A student who comes in now rebuilds the running sheet, without a page of its own.
        Client again;
        again.start(m_service, kLatePhone, members);
        QTRY_VERIFY2_WITH_TIMEOUT(again.last("sheet").startsWith("role 3 action 1 page 0 shown 0"),
                                  (all(clients) + "\n|\n" + TwoClients::tail(again)).constData(), 90000);

        // Checking page by page, then closing.
        a.send("sheet-check");
        for (Client* client : {&a, &b, &c, &again})
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("sheet").contains("action 2 page 0 shown 0"),
                                      (all(clients) + "\n|\n" + TwoClients::tail(again)).constData(), 20000);
        a.send("sheet-page 1");
        for (Client* client : {&a, &b, &c, &again})
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("sheet").contains("action 2 page 1 shown 1"),
                                      (all(clients) + "\n|\n" + TwoClients::tail(again)).constData(), 20000);
        a.send("sheet-close");
        for (Client* client : {&a, &b, &c, &again})
            QTRY_VERIFY2_WITH_TIMEOUT(client->last("sheet") == "none", (all(clients) + "\n|\n" + TwoClients::tail(again)).constData(), 20000);

        for (Client* client : {&a, &b, &c, &again})
            QCOMPARE(client->quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted(clients, "failed"), all(clients).constData());
    }
};

VX_TEST_MAIN(TstThreeClientContest)
#include "tst_threeclientcontest.moc"
