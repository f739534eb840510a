// Client processes under Xvfb in one class of the local service, each with the demo slide
// deck open in the deck view. The teacher moves on with the deck's tool bar and a key and
// fires the slide's trigger; the student's deck follows to the same slide and click and runs
// the trigger; a student who joins late lands on the teacher's slide. PNGs of the windows go
// to the build folder.

#include "testpaths.h"
#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QDir>

using TwoClients::Client;
using TwoClients::grab;
using TwoClients::uidOf;

class TstTwoClientDeck : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void teacherLeadsTheDeck()
    {
        const QString& teacherPhone = TwoClients::kTeacherPhone;
        const QString& studentPhone = TwoClients::kStudentPhone;
        const QString latePhone = QStringLiteral("13800000011");
        const quint32 teacher = uidOf(teacherPhone);
        const quint32 student = uidOf(studentPhone);
        const QString both = TwoClients::memberList(teacher, student);
        const QStringList deck{QStringLiteral("--deck")};

        Client a;
        Client b;
        a.start(m_service, teacherPhone, both, deck, QString());
        b.start(m_service, studentPhone, both, deck, QString());
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("deck ready") && b.has("deck ready"), TwoClients::both(a, b).constData(),
                                  60000);
        QTRY_COMPARE_WITH_TIMEOUT(a.last("slide"), QByteArray("1 0"), 10000);

        // The tool bar's next button: slide 2 for both.
        a.send("deck-next");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("slide") == "2 0", TwoClients::both(a, b).constData(), 15000);
        QCOMPARE(a.last("slide"), QByteArray("2 0"));
        // A key on the deck: the slide's first click.
        a.send("deck-key right");
        QTRY_VERIFY2_WITH_TIMEOUT(b.last("slide") == "2 1", TwoClients::both(a, b).constData(), 15000);
        QCOMPARE(a.last("slide"), QByteArray("2 1"));
        // The slide's trigger, fired on the teacher's page, runs on the student's.
        a.send("deck-trigger 7");
        QTRY_VERIFY2_WITH_TIMEOUT((b.send("deck-calls"), b.last("calls").contains("\"RunTrigger(7)\"")),
                                  TwoClients::both(a, b).constData(), 15000);
        grab(a, QStringLiteral("deck-teacher-slide2.png"));
        grab(b, QStringLiteral("deck-student-slide2.png"));

        // A student who comes later lands on the teacher's slide and click.
        Client c;
        c.start(m_service, latePhone, QStringLiteral("%1,%2").arg(teacher).arg(uidOf(latePhone)), deck, QString());
        QTRY_VERIFY2_WITH_TIMEOUT(c.has("deck ready") && c.last("slide") == "2 1", TwoClients::tail(c).constData(), 60000);
        grab(c, QStringLiteral("deck-late-student-slide2.png"));
        qInfo("pictures in %s", qPrintable(VX::Test::built(VX_TEST_OUTPUT_DIR)));

        QCOMPARE(c.quit(), 0);
        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b, &c}, "failed"),
                 TwoClients::all({&a, &b, &c}).constData());
    }
};

VX_TEST_MAIN(TstTwoClientDeck)
#include "tst_twoclientdeck.moc"
