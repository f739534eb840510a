// Two client processes under Xvfb in one class of the local service. Besides the main board
// and the course's deck, the teacher opens one courseware of every other kind as a tab: a
// PDF, an HTML zip package, a video, an audio file and a web courseware. Then the teacher
// clicks the tabs one after another, each kind brought back after others were in front (the
// package right after the deck among them), and the student's canvas follows every switch to
// the same courseware; after the deck, the package and its ">" the student's package shows the
// teacher's page.

#include "classclientprocess.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include <QMap>

using TwoClients::Client;

namespace {

using TwoClients::both;

// Empty while the client runs; else how it ended, so that a crash is not read as a tab not followed.
QByteArray endOf(const Client& client)
{
    if (client.process.state() != QProcess::NotRunning)
        return QByteArray();
    return client.process.exitStatus() == QProcess::CrashExit
        ? QByteArray("its client crashed")
        : "its client ended with " + QByteArray::number(client.process.exitCode());
}

} // namespace

class TstTwoClientTabs : public TwoClients::LocalServiceTest {
    Q_OBJECT

private slots:
    void everyKindsTabSwitchIsFollowed()
    {
        const QString members = TwoClients::memberList(TwoClients::uidOf(TwoClients::kTeacherPhone),
                                                       TwoClients::uidOf(TwoClients::kStudentPhone));
        Client a;
        Client b;
        // The program's own web courseware view, not the bare stand-in.
        const QStringList tabs{QStringLiteral("--tabs"), QStringLiteral("--webcw")};
        a.start(m_service, TwoClients::kTeacherPhone, members, tabs, QString());
        b.start(m_service, TwoClients::kStudentPhone, members, tabs, QString());
        // The main board and the course's deck on both.
        const QByteArray deck = "lesson-12.pptx";
        QTRY_VERIFY2_WITH_TIMEOUT(a.has("tab 4 " + deck) && b.has("tab 4 " + deck) && a.output.contains("tab 1 ")
                                      && b.output.contains("tab 1 "),
                                  both(a, b).constData(), 60000);

        // One courseware of every other kind, each a tab on both clients: kind and file name.
        const QList<QPair<QByteArray, QByteArray>> opened{
            {"2", "lesson.pdf"}, {"4", "game.zip"}, {"6", "demo.mp4"}, {"5", "demo.mp3"}};
        for (const auto& kind : opened) {
            a.send("opentab " + kind.second + " /demo/" + kind.second);
            QTRY_VERIFY2_WITH_TIMEOUT(b.has("tab " + kind.first + ' ' + kind.second), both(a, b).constData(), 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(b.last("front") == TwoClients::tabIdOf(b, kind.second), both(a, b).constData(), 20000);
        }
        const QByteArray web = "Fractions practice";
        a.send("webtab webcw.html " + web);
        QTRY_VERIFY2_WITH_TIMEOUT(b.has("tab 7 " + web), both(a, b).constData(), 20000);

        // Every tab by its file name, the same id on both clients.
        QMap<QByteArray, QByteArray> ids;
        const QList<QByteArray> names{QString::fromUtf8("白板").toUtf8(), deck, "lesson.pdf", "game.zip", "demo.mp4",
                                      "demo.mp3", web};
        for (const QByteArray& name : names) {
            QTRY_VERIFY2_WITH_TIMEOUT(!TwoClients::tabIdOf(a, name).isEmpty() && !TwoClients::tabIdOf(b, name).isEmpty(),
                                      (name + ": " + both(a, b)).constData(), 20000);
            ids.insert(name, TwoClients::tabIdOf(a, name));
            QCOMPARE(TwoClients::tabIdOf(b, name), ids.value(name));
        }

        // The teacher clicks the tabs: each kind comes back to the front after others were
        // there, and the student's canvas shows the same courseware each time.
        const QList<QByteArray> clicks{deck, "game.zip", names.at(0), "lesson.pdf", "demo.mp4", "demo.mp3",
                                       web, deck, "lesson.pdf", "game.zip", "demo.mp3", names.at(0), "demo.mp4", web};
        for (const QByteArray& name : clicks) {
            const QByteArray id = ids.value(name);
            a.send("front " + id);
            QTRY_VERIFY2_WITH_TIMEOUT(a.last("front") == id || !endOf(a).isEmpty(),
                                      (name + ": " + both(a, b)).constData(), 10000);
            QVERIFY2(a.last("front") == id, (name + ": " + endOf(a) + ": " + both(a, b)).constData());
            QTRY_VERIFY2_WITH_TIMEOUT(b.last("front") == id || !endOf(b).isEmpty(),
                                      (name + " not followed: " + both(a, b)).constData(), 10000);
            QVERIFY2(b.last("front") == id, (name + " not followed, " + endOf(b) + ": " + both(a, b)).constData());
        }

        // As a teacher does: the deck, the package again, and its ">" at once: the student's
        // package follows to the same page.
        const QByteArray package = ids.value("game.zip");
        for (const QByteArray& name : {deck, QByteArray("game.zip")}) {
            a.send("front " + ids.value(name));
            QTRY_VERIFY2_WITH_TIMEOUT(b.last("front") == ids.value(name), both(a, b).constData(), 10000);
        }
        a.send("tab-next " + package);
        const QByteArray second = "tabtitle " + package + " Which is smaller?";
        QTRY_VERIFY2_WITH_TIMEOUT((a.send("tab-title " + package), a.has(second)), TwoClients::tail(a).constData(), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT((b.send("tab-title " + package), b.has(second)), both(a, b).constData(), 15000);

        QCOMPARE(a.quit(), 0);
        QCOMPARE(b.quit(), 0);
        QVERIFY2(!TwoClients::anyPrinted({&a, &b}, "failed"), both(a, b).constData());
    }
};

VX_TEST_MAIN(TstTwoClientTabs)
#include "tst_twoclienttabs.moc"
