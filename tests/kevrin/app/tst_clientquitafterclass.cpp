// Under Xvfb, a student's client program quits cleanly after a class. Signed in to the local
// service, the student enters "Maths, live now" with the pointer, through the course card's
// enter button, while the teacher (a class client) has the deck and opens an HTML package, a
// PDF and a video, which the student's class window opens too. The student leaves with the
// class window's close button and closes the main window with its own: the program ends with
// exit code 0. The class parts' process-wide helpers (downloads, caches) end before the log
// and the HTTP thread; one ending as a static after main had returned once logged into a log
// that was gone and broke the heap.

#include "classclientprocess.h"
#include "grabsupport.h"
#include "keyringsession.h"
#include "localservicefixture.h"
#include "testenvironment.h"
#include "xwindows.h"

#include <QtTest>

using TwoClients::Client;
using VX::Test::ClientProcess;
using VX::Test::KeyringSession;
using VX::Test::LocalServiceProcess;
namespace XWindows = VX::Test::XWindows;

namespace {

const QString kStudentPhone = QStringLiteral("13800000011");
const QString kStudentPassword = QStringLiteral("learn1234");

// The program's largest window on screen other than `other`.
XWindows::Window largestWindow(qint64 pid, const QString& other = QString())
{
    for (const XWindows::Window& window : XWindows::windowsOf(pid)) {
        if (window.id != other)
            return window;
    }
    return XWindows::Window();
}

// Whether the client's log says a courseware of that file name was downloaded into its cache.
bool downloaded(const QByteArray& log, const QByteArray& name)
{
    for (const QByteArray& line : log.split('\n')) {
        if (line.contains("OnDownloadSucceed") && line.contains("/coursewares/" + name + '_'))
            return true;
    }
    return false;
}

bool isShown(qint64 pid, const QString& id)
{
    for (const XWindows::Window& window : XWindows::windowsOf(pid)) {
        if (window.id == id)
            return true;
    }
    return false;
}

// Saves what the screen shows of a window beside the test program, for a look by eye.
void save(const XWindows::Window& window, const QString& name)
{
    QVERIFY(XWindows::saveShot(window, VX::Test::grabFolder() + QLatin1Char('/') + name));
}

} // namespace

class TstClientQuitAfterClass : public QObject {
    Q_OBJECT

private slots:
    void studentQuitsCleanlyAfterAClass()
    {
        if (!XWindows::available())
            QSKIP("needs an X display and xdotool");
        if (!KeyringSession::available())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed");
        KeyringSession keyring;
        QVERIFY(keyring.start());
        LocalServiceProcess service;
        QVERIFY(service.start());
        const quint32 teacherUid = TwoClients::uidOf(TwoClients::kTeacherPhone);
        const quint32 studentUid = TwoClients::uidOf(kStudentPhone);
        const QByteArray members = TwoClients::memberList(teacherUid, studentUid).toUtf8();

        // The teacher in class with the course's deck.
        Client teacher;
        teacher.start(service, TwoClients::kTeacherPhone, QString::fromUtf8(members), {QStringLiteral("--tabs")});
        const QByteArray deck = "lesson-12.pptx";
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("tab 4 " + deck) && !TwoClients::tabIdOf(teacher, deck).isEmpty(),
                                  TwoClients::tail(teacher).constData(), 60000);

        // The student's program on the test's display, signed in; its main window shows the
        // course cards.
        QTemporaryDir outputs;
        QVERIFY(outputs.isValid());
        ClientProcess student;
        student.errorOutputFile = outputs.filePath(QStringLiteral("stderr.txt"));
        QVERIFY2(student.start(service, keyring, kStudentPhone, kStudentPassword),
                 (QByteArray(student.isRunning() ? "running" : "ended") + "; it said:\n" + student.errorOutput().right(3000)
                  + "\nits log:\n" + student.log().right(2000))
                     .constData());
        QTRY_VERIFY_WITH_TIMEOUT(student.log().contains("avatar_wang"), 30000);
        // Its only window on screen once the login window has handed over.
        XWindows::Window main;
        QTRY_VERIFY_WITH_TIMEOUT(XWindows::windowsOf(student.pid()).size() == 1
                                     && (main = largestWindow(student.pid())).geometry.width() > 600,
                                 30000);

        // The first card is the live class: once painted, its picture is there; the pointer over
        // it lays the mask with the enter button in the middle, and a click there enters.
        const QPoint card(330, 176);
        const auto atCard = [&main, &card] { return XWindows::grab(main).pixel(card); };
        QTRY_VERIFY_WITH_TIMEOUT(qGray(atCard()) > 60, 30000);
        const QRgb bare = atCard();
        QVERIFY(XWindows::hover(main, card));
        QTRY_VERIFY2_WITH_TIMEOUT(atCard() != bare, "no enter button over the first course card", 10000);
        save(main, QStringLiteral("quitafterclass-main.png"));
        QVERIFY(XWindows::click(main, card));
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("members " + members), TwoClients::tail(teacher).constData(), 60000);
        XWindows::Window classroom;
        QTRY_VERIFY_WITH_TIMEOUT((classroom = largestWindow(student.pid(), main.id)).geometry.width() > 600, 30000);

        // The teacher brings out the deck's next step and opens the package, the PDF and the
        // video; the student's class window opens each.
        const QByteArray deckId = TwoClients::tabIdOf(teacher, deck);
        teacher.send("front " + deckId);
        teacher.send("tab-next " + deckId);
        const QList<QByteArray> files{"game.zip", "lesson.pdf", "demo.mp4"};
        for (const QByteArray& file : files) {
            teacher.send("opentab " + file + " /demo/" + file);
            QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("opened " + file), TwoClients::tail(teacher).constData(), 20000);
        }
        for (const QByteArray& file : files)
            QTRY_VERIFY2_WITH_TIMEOUT(student.log().contains("net_path=/demo/" + file), file.constData(), 30000);
        // The deck and the PDF came through the student's downloads.
        for (const QByteArray& file : {deck, QByteArray("lesson.pdf")})
            QTRY_VERIFY2_WITH_TIMEOUT(downloaded(student.log(), file), file.constData(), 30000);
        teacher.send("front " + deckId);
        save(classroom, QStringLiteral("quitafterclass-class.png"));

        // The student leaves: the class window's close button, at the right of its title bar.
        QVERIFY(XWindows::click(classroom, QPoint(classroom.geometry.width() - 22, 13)));
        QTRY_VERIFY_WITH_TIMEOUT(!isShown(student.pid(), classroom.id), 20000);
        // Then the main window's close button: the program ends, with exit code 0.
        main = XWindows::describe(main.id);
        QVERIFY(XWindows::click(main, QPoint(main.geometry.width() - 21, 19)));
        QCOMPARE(student.waitForExit(60000), 0);
        QVERIFY(student.log().contains("signed out"));

        QCOMPARE(teacher.quit(), 0);
    }
};

VX_TEST_MAIN(TstClientQuitAfterClass)
#include "tst_clientquitafterclass.moc"
