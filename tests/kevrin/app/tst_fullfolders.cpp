// Under Xvfb, the client program enters a class with its cache folder, or its data folder, on a
// volume with no room left (a small tmpfs filled to the last byte): it does not crash (the GL
// shader disk cache maps a file there, and the first write to that mapping killed it), it shows
// the class, and it keeps its data in its own folders, saying the volume is full. The mounts
// live in a mount namespace of the test's own.

#include "classclientprocess.h"
#include "keyringsession.h"
#include "localservicefixture.h"
#include "smallvolume.h"
#include "testenvironment.h"
#include "xwindows.h"

#include <QFile>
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

} // namespace

class TstFullFolders : public QObject {
    Q_OBJECT

private slots:
    void entersAClassWithAFullFolder_data()
    {
        QTest::addColumn<QString>("full"); // the home's folder that has no room left
        QTest::newRow("cache folder") << "cache";
        QTest::newRow("data folder") << "data";
    }

    void entersAClassWithAFullFolder()
    {
        QFETCH(QString, full);
        VX_SKIP_WITHOUT_MOUNTS();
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
        Client teacher;
        teacher.environment << QStringLiteral("QT_QUICK_BACKEND=software");
        teacher.start(service, TwoClients::kTeacherPhone, QString::fromUtf8(members));
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.output.contains("signed in "), TwoClients::tail(teacher).constData(), 60000);

        // The student's program, its folder full before it starts.
        ClientProcess student;
        QString mounted;
        student.prepareHome = [&full, &mounted](const QString& home) {
            mounted = home + QLatin1Char('/') + full;
            return VX::Test::mountSmallVolume(mounted, "512k", VX::Test::VolumeStart::KeptAndFull);
        };
        const auto unmount = qScopeGuard([&mounted] {
            if (!mounted.isEmpty())
                VX::Test::unmountSmallVolume(mounted);
        });
        QTemporaryDir outputs;
        QVERIFY(outputs.isValid());
        student.errorOutputFile = outputs.filePath(QStringLiteral("stderr.txt"));
        QVERIFY(student.start(service, keyring, kStudentPhone, kStudentPassword));
        XWindows::Window main;
        QTRY_VERIFY_WITH_TIMEOUT(XWindows::windowsOf(student.pid()).size() == 1
                                     && (main = largestWindow(student.pid())).geometry.width() > 600,
                                 30000);
        // The first card is the live class: the pointer over it lays the enter button there. Its
        // picture may never come (there is no room to keep it): the card is there once the pointer
        // changes it.
        const QPoint card(330, 176);
        const QPoint aside(20, main.geometry.height() - 20);
        const auto atCard = [&main, &card] { return XWindows::grab(main).pixel(card); };
        // Once seen it stays seen: the check is evaluated again after it held, with the pointer
        // moved away while the button may still show.
        bool buttonShown = false;
        const auto hoverShowsButton = [&] {
            if (!buttonShown && XWindows::hover(main, aside)) {
                const QRgb bare = atCard();
                buttonShown = XWindows::hover(main, card) && QTest::qWaitFor([&] { return atCard() != bare; }, 1000);
            }
            return buttonShown;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(hoverShowsButton(), "no enter button over the first course card", 60000);
        QVERIFY(XWindows::click(main, card));
        QTRY_VERIFY2_WITH_TIMEOUT(teacher.has("members " + members), TwoClients::tail(teacher).constData(), 60000);
        XWindows::Window classroom;
        QTRY_VERIFY_WITH_TIMEOUT((classroom = largestWindow(student.pid(), main.id)).geometry.width() > 600, 30000);
        // The class window has drawn its GL parts a few times over by now.
        QTest::qWait(VX::Test::scaledTimeout(3000));
        QVERIFY2(student.isRunning(), student.errorOutput().right(3000).constData());
        QVERIFY(!XWindows::grab(XWindows::describe(classroom.id)).isNull());

        // Its data stays in its own folders, and a full one is said to be full.
        const QByteArray said = student.errorOutput();
        const int at = said.indexOf("Data save dir: ");
        QVERIFY2(at >= 0, said.right(3000).constData());
        const QByteArray dir = said.mid(at + 15, said.indexOf(' ', at + 15) - at - 15);
        QVERIFY2(dir.startsWith(QFile::encodeName(QFileInfo(mounted).absolutePath()) + '/'), dir.constData());
        QCOMPARE(said.contains("is on a full volume"), full == QLatin1String("data"));

        // It ends cleanly, the full folder notwithstanding.
        const int ended = student.quit();
        QVERIFY2(ended == 0, (QByteArray::number(ended) + (student.isRunning() ? " still running " : " ended ")
                              + student.errorOutput().right(3000))
                                 .constData());
        QCOMPARE(teacher.quit(), 0);
    }
};

int main(int argc, char** argv)
{
    VX::Test::noMountsReason() = VX::Test::enterMountNamespace();
    // The client program draws its class through GL, as on a desktop.
    qunsetenv("QT_QUICK_BACKEND");
    VX::Test::TestEnvironment environment;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("classroom"));
    QTEST_SET_MAIN_SOURCE_PATH
    TstFullFolders tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_fullfolders.moc"
