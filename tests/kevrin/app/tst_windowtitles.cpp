// Under Xvfb, the titles a student's client program gives its windows, as the window system
// lists them: signed in to the local service, the student opens the main window's menu and its
// about box, then enters "Maths, live now" from its course card while a teacher (a class
// client) holds the class. A window with a title of its own carries it (the main window the
// product's name, the class window its course's); one without, as the menu and the about box,
// is named by the window system after the application name; no window is left without a name.

#include "classclientprocess.h"
#include "grabsupport.h"
#include "keyringsession.h"
#include "localservicefixture.h"
#include "testenvironment.h"
#include "xwindows.h"

#include <QtTest>

#include <algorithm>

using TwoClients::Client;
using VX::Test::ClientProcess;
using VX::Test::KeyringSession;
using VX::Test::LocalServiceProcess;
namespace XWindows = VX::Test::XWindows;

namespace {

const QString kStudentPhone = QStringLiteral("13800000011");
const QString kStudentPassword = QStringLiteral("learn1234");
// The program's application name, which names its data folders and every untitled window.
const QString kApplicationName = QStringLiteral("Tovrel");
const QString kProductName = QStringLiteral("Morvala");

// Every window of the process the window system knows, mapped or not, by id.
QList<XWindows::Window> allWindowsOf(qint64 pid)
{
    QList<XWindows::Window> windows;
    const QList<QByteArray> ids =
        XWindows::xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)}).split('\n');
    for (const QByteArray& id : ids) {
        if (!id.trimmed().isEmpty())
            windows << XWindows::describe(QString::fromLatin1(id.trimmed()));
    }
    return windows;
}

// One line per window: its size and its title.
QString listed(const QList<XWindows::Window>& windows)
{
    QStringList lines;
    for (const XWindows::Window& window : windows)
        lines << QStringLiteral("%1x%2 \"%3\"").arg(window.geometry.width()).arg(window.geometry.height()).arg(window.name);
    return lines.join(QLatin1Char('\n'));
}

// The windows without any name.
int unnamed(const QList<XWindows::Window>& windows)
{
    return int(std::count_if(windows.cbegin(), windows.cend(),
                             [](const XWindows::Window& window) { return window.name.isEmpty(); }));
}

// The process's mapped window of about that size (the shadow around a frameless dialog aside).
XWindows::Window shownOfSize(qint64 pid, const QSize& size)
{
    for (const XWindows::Window& window : XWindows::windowsOf(pid)) {
        if (qAbs(window.geometry.width() - size.width()) <= 40 && qAbs(window.geometry.height() - size.height()) <= 40)
            return window;
    }
    return XWindows::Window();
}

// The process's largest mapped window other than `other`.
XWindows::Window largestBesides(qint64 pid, const QString& other)
{
    for (const XWindows::Window& window : XWindows::windowsOf(pid)) {
        if (window.id != other)
            return window;
    }
    return XWindows::Window();
}

void save(const XWindows::Window& window, const QString& name)
{
    QVERIFY(XWindows::saveShot(window, VX::Test::grabFolder() + QLatin1Char('/') + name));
}

} // namespace

class TstWindowTitles : public QObject {
    Q_OBJECT

private slots:
    void windowsCarryTheirOwnTitleOrTheApplicationName()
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
        QTRY_VERIFY2_WITH_TIMEOUT(!TwoClients::tabIdOf(teacher, "lesson-12.pptx").isEmpty(),
                                  TwoClients::tail(teacher).constData(), 60000);
        ClientProcess student;
        QVERIFY(student.start(service, keyring, kStudentPhone, kStudentPassword));
        const qint64 pid = student.pid();
        XWindows::Window main;
        QTRY_VERIFY_WITH_TIMEOUT((main = shownOfSize(pid, QSize(1060, 680))).geometry.width() > 0
                                     && XWindows::windowsOf(pid).size() == 1,
                                 30000);
        QCOMPARE(main.name, kProductName);

        // The menu, from the button at the foot of the navigation bar, then its about row.
        XWindows::Window menu;
        QVERIFY(XWindows::click(main, QPoint(85, 640)));
        QTRY_VERIFY2_WITH_TIMEOUT(XWindows::windowsOf(pid).size() == 2, qPrintable(listed(XWindows::windowsOf(pid))),
                                  10000);
        for (const XWindows::Window& window : XWindows::windowsOf(pid)) {
            if (window.id != main.id)
                menu = window;
        }
        save(menu, QStringLiteral("titles-menu.png"));
        const QList<XWindows::Window> withMenu = allWindowsOf(pid);
        // The fourth of its five rows.
        QVERIFY(XWindows::click(menu, QPoint(menu.geometry.width() / 2, menu.geometry.height() / 2 + 32)));
        XWindows::Window about;
        QTRY_VERIFY2_WITH_TIMEOUT((about = shownOfSize(pid, QSize(282, 400))).geometry.width() > 0,
                                  qPrintable(listed(XWindows::windowsOf(pid))), 10000);
        save(about, QStringLiteral("titles-about.png"));
        const QList<XWindows::Window> withAbout = allWindowsOf(pid);
        // Closed with its cross: it veils the main window while it is open.
        QVERIFY(XWindows::click(about, QPoint(about.geometry.width() - 26, 24)));
        QTRY_VERIFY_WITH_TIMEOUT(shownOfSize(pid, QSize(282, 400)).id.isEmpty(), 10000);

        // Into the class from the first course card: the pointer over it lays the enter button
        // in its middle, and a click there enters.
        const QPoint card(330, 176);
        const auto atCard = [&main, &card] { return XWindows::grab(main).pixel(card); };
        save(main, QStringLiteral("titles-main.png"));
        QTRY_VERIFY_WITH_TIMEOUT(qGray(atCard()) > 60, 30000);
        const QRgb bare = atCard();
        QVERIFY(XWindows::hover(main, card));
        QTRY_VERIFY2_WITH_TIMEOUT(atCard() != bare, "no enter button over the first course card", 10000);
        QVERIFY(XWindows::click(main, card));
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("members " + members), TwoClients::tail(teacher).constData(), 60000);
        XWindows::Window classroom;
        QTRY_VERIFY_WITH_TIMEOUT((classroom = largestBesides(pid, main.id)).geometry.width() > 600, 30000);
        // What the class window brings on entry (its notices and panels) has come.
        QTest::qWait(VX::Test::scaledTimeout(3000));
        save(classroom, QStringLiteral("titles-class.png"));
        const QList<XWindows::Window> inClass = allWindowsOf(pid);

        const QString report = QStringLiteral("with the menu:\n%1\nwith the about box:\n%2\nin class:\n%3")
                                   .arg(listed(withMenu), listed(withAbout), listed(inClass));
        qInfo("%s", qPrintable(report));
        QCOMPARE(about.name, kApplicationName);
        QCOMPARE(menu.name, kApplicationName);
        QVERIFY2(!classroom.name.isEmpty() && classroom.name != kApplicationName, qPrintable(report));
        QVERIFY2(unnamed(withMenu) == 0 && unnamed(withAbout) == 0 && unnamed(inClass) == 0, qPrintable(report));

        // Out of the class with its close button, then the program with the main window's.
        QVERIFY(XWindows::click(classroom, QPoint(classroom.geometry.width() - 22, 13)));
        QTRY_VERIFY_WITH_TIMEOUT(largestBesides(pid, main.id).id != classroom.id, 20000);
        QCOMPARE(student.quit(), 0);
        QCOMPARE(teacher.quit(), 0);
    }
};

VX_TEST_MAIN(TstWindowTitles)
#include "tst_windowtitles.moc"
