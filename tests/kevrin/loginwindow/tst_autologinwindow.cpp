/*
 * Drives the automatic login window against a local HTTP server, from construction to one of its
 * ends: the main window, a network error with a retry, or the ordinary login window. Before each
 * test, init sets an accepting reply, an empty request log and a stored login, and a test then
 * changes what its case needs. After startLogin the tests let the event loop run and poll the
 * status, the labels and the top-level windows. A counting factory supplies a plain widget as main
 * window, and a QPointer turns null once the window under test has deleted itself.
 */
#include "testenvironment.h"

#include "clientfixture.h"
#include "httpserver.h"
#include "logintestsupport.h"

#include "base/locale.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/common/lottieview.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/loginwindow/autologinwindow.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginwindow/loginverifywidget.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::toastTexts;
using VX::Test::visibleTopLevels;

namespace {

const QString kPhone = QStringLiteral("13800138000");
const QString kDigest = QStringLiteral("d6b0ab7f1c8ab8f514db9a6d85de160a"); // MD5 of "abc12345"
const QString kDefaultAvatar = QStringLiteral(":/Image/Login/icon_login_avatar.png");

// Code 0 makes the login a success, and the uid 42 is looked for again in the per-user settings.
QByteArray okReply()
{
    return "{\"code\":0,\"uid\":42,\"phoneno\":\"13800138000\",\"token\":\"tk\",\"nick_name\":\"Bo\"}";
}

} // namespace

class TstAutoLoginWindow : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Refers into m_service and so has to stay declared after it, as members are initialised in
    // order of declaration.
    HttpServer& m_server = m_service.server();
    VX::Test::StoredLoginFixture m_stored;
    int m_mainWindowsMade = 0;

    // Called before each test, because one of them removes the factory. The lambda captures this,
    // which is why cleanupTestCase takes the factory away while the test object still exists.
    void registerStandIn()
    {
        VX::MainWindowHost::setFactory([this]() -> QWidget* {
            ++m_mainWindowsMade;
            return new QWidget;
        });
    }

private slots:
    void initTestCase()
    {
        // Login windows come and go here, and by default Qt quits the application when the last
        // visible one closes.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start());
    }

    void cleanupTestCase()
    {
        VX::MainWindowHost::setFactory(nullptr);
        m_service.stop();
    }

    void init()
    {
        registerStandIn();
        m_server.clearRequests();
        m_server.setReply("/user/auth/login", HttpScript::text(200, okReply()));
        m_stored.begin(QStringLiteral("autologin"));
        // With no avatar name stored, a window starts from the default picture. Tests that want
        // another one set it after this.
        m_stored.config()->SetAvatar(QString());
        m_mainWindowsMade = 0;
    }

    void cleanup()
    {
        m_stored.end();
    }

    void construction()
    {
        // Flag 2 goes with a password that is already a digest, flag 1 with a plain one.
        VX::AutoLoginWindow window(kPhone, kDigest, 2);
        QCOMPARE(window.size(), QSize(332, 458));
        QVERIFY(window.windowTitle().isEmpty());
        QVERIFY(window.objectName().isEmpty());
        QCOMPARE(window.avatarPath(), kDefaultAvatar);
        QCOMPARE(window.avatarLabel()->size(), QSize(100, 100));
        QCOMPARE(window.messageLabel()->objectName(), QStringLiteral("AutoLoginWindow_msg"));
        QCOMPARE(window.messageLabel()->property("state").toString(), QStringLiteral("logining"));
        // The window has not been shown, so isVisible would be false for every child. isHidden
        // tells that the label itself was hidden.
        QVERIFY(window.messageLabel()->isHidden());
        QCOMPARE(window.animation()->fileName(), QStringLiteral(":/Image/Login/logining.json"));
        QVERIFY(!window.retryButtonMade());
        QCOMPARE(window.closeDelayTimer()->interval(), 500);
        // Building the window sends nothing; the request waits for startLogin.
        QCOMPARE(m_server.requestCount(), 0);
    }

    // A file matches when its name contains the wanted text in the same case: avatar_1 finds
    // me_avatar_1.png and passes over other.png, while AVATAR_1 finds nothing. A folder that does
    // not exist gives an empty path, just as a folder without a match does.
    void findAvatarFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* name : {"other.png", "me_avatar_1.png"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(VX::AutoLoginWindow::findAvatarFile(dir.path(), QStringLiteral("avatar_1")),
                 dir.filePath(QStringLiteral("me_avatar_1.png")));
        QVERIFY(VX::AutoLoginWindow::findAvatarFile(dir.path(), QStringLiteral("AVATAR_1")).isEmpty());
        QVERIFY(VX::AutoLoginWindow::findAvatarFile(dir.path(), QStringLiteral("none")).isEmpty());
        QVERIFY(VX::AutoLoginWindow::findAvatarFile(dir.filePath(QStringLiteral("missing")), QStringLiteral("a")).isEmpty());
        // Two matches: one of them, whichever the folder lists first.
        QFile second(dir.filePath(QStringLiteral("x_avatar_1.jpg")));
        QVERIFY(second.open(QIODevice::WriteOnly));
        const QString found = VX::AutoLoginWindow::findAvatarFile(dir.path(), QStringLiteral("avatar_1"));
        QVERIFY(found.endsWith(QStringLiteral("avatar_1.png")) || found.endsWith(QStringLiteral("avatar_1.jpg")));
    }

    void storedAvatarIsShown()
    {
        m_stored.config()->SetAvatar(QStringLiteral("avatar_abc"));
        // The per-user settings have to be created first, since the next line takes the user's
        // folder from them.
        QVERIFY(VX::UserConfig::CreateInstance(kPhone));
        const QString folder = VX::UserConfig::GetInstance()->GetUserDir();
        QVERIFY(QDir().mkpath(folder));
        // The stored name has no extension, yet the file with .png is found. It can stay empty,
        // because the test compares the path and not the picture.
        QFile file(folder + QStringLiteral("/avatar_abc.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        VX::AutoLoginWindow window(kPhone, kDigest, 2);
        QCOMPARE(window.avatarPath(), file.fileName());
    }

    void storedAvatarWithoutFolderFallsBack()
    {
        m_stored.config()->SetAvatar(QStringLiteral("avatar_abc"));
        // The per-user settings make the folder; it goes afterwards, so the window really
        // looks into a folder that is not there.
        QVERIFY(VX::UserConfig::CreateInstance(kPhone));
        const QString folder = VX::UserConfig::GetInstance()->GetUserDir();
        QVERIFY(QDir(folder).exists());
        QVERIFY(QDir(folder).removeRecursively());
        VX::AutoLoginWindow window(kPhone, kDigest, 2);
        QVERIFY(!QDir(folder).exists());
        QCOMPARE(window.avatarPath(), kDefaultAvatar);
    }

    // Both rows must put the same digest into the request: flag 2 passes it through, flag 1 has
    // the window digest the plain text first.
    void passwordKinds_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("flag");
        QTest::newRow("digest sent unchanged") << kDigest << 2;
        QTest::newRow("plain password digested") << "abc12345" << 1;
    }

    void passwordKinds()
    {
        QFETCH(QString, password);
        QFETCH(int, flag);
        auto* window = new VX::AutoLoginWindow(kPhone, password, flag);
        window->show();
        window->startLogin();
        // startLogin sets this status before it returns, so no waiting is needed.
        QCOMPARE(window->status(), VX::AutoLoginWindow::Logining);
        QVERIFY(m_server.waitForRequests(1, 5000));
        const QJsonObject body = QJsonDocument::fromJson(m_server.requests().first().body).object();
        QCOMPARE(body.value("phone").toString(), kPhone);
        QCOMPARE(body.value("pwd").toString(), kDigest);
    }

    void successOpensTheMainWindowAfterTheDelay()
    {
        QPointer<VX::AutoLoginWindow> window = new VX::AutoLoginWindow(kPhone, kDigest, 2);
        window->show();
        window->startLogin();
        QVERIFY(window->messageLabel()->isVisible());
        QCOMPARE(window->messageLabel()->text(), QStringLiteral("登录中"));
        QVERIFY(window->animation()->isVisible());
        // Done is reached with the accepted reply, but the main window is made only when
        // closeDelayTimer fires, 500 ms later. The checks that follow rely on that gap: they look
        // at the window before the timer has run out.
        QTRY_COMPARE(window->status(), VX::AutoLoginWindow::Done);
        QVERIFY(window->closeDelayTimer()->isActive());
        // Still waiting, with the same look.
        QCOMPARE(m_mainWindowsMade, 0);
        QVERIFY(window->animation()->isVisible());
        // The uid from okReply is already in the per-user settings while the main window is still
        // to come.
        QCOMPARE(VX::UserConfig::GetInstance()->GetUid(), 42u);
        QTRY_COMPARE(m_mainWindowsMade, 1);
        QVERIFY(VX::MainWindowHost::currentMainWindow()->isVisible());
        QTRY_VERIFY(window.isNull());
        // One request in all: neither the delay nor the handover to the main window sends another.
        QCOMPARE(m_server.requestCount(), 1);
    }

    void netErrorThenRetry()
    {
        m_server.setReply("/user/auth/login", HttpScript::text(500, "down"));
        QPointer<VX::AutoLoginWindow> window = new VX::AutoLoginWindow(kPhone, kDigest, 2);
        window->show();
        window->startLogin();
        QTRY_COMPARE(window->status(), VX::AutoLoginWindow::NetError);
        // The first failure is re-sent once by the helper.
        QCOMPARE(m_server.requestCount(), 2);
        QCOMPARE(window->messageLabel()->text(), QStringLiteral("网络连接超时"));
        QCOMPARE(window->messageLabel()->property("state").toString(), QStringLiteral("neterror"));
        QVERIFY(window->retryButton()->isVisible());
        QCOMPARE(window->retryButton()->text(), QStringLiteral("重试"));
        QCOMPARE(window->retryButton()->size(), QSize(98, 36));
        QVERIFY(!window->animation()->isVisible());

        window->retryButton()->click();
        // The click goes back to Logining at once, so the waiting look can be checked before the
        // event loop runs again.
        QCOMPARE(window->status(), VX::AutoLoginWindow::Logining);
        QCOMPARE(window->messageLabel()->text(), QStringLiteral("登录中"));
        QVERIFY(!window->retryButton()->isVisible());
        QVERIFY(window->animation()->isVisible());
        // A later failure is reported at once.
        QTRY_COMPARE(window->status(), VX::AutoLoginWindow::NetError);
        // The count runs on from the start of the test: two for the first attempt and its repeat,
        // one for the click.
        QCOMPARE(m_server.requestCount(), 3);

        // The server recovers before the second click, and the same window then takes the normal
        // path to the main window.
        m_server.setReply("/user/auth/login", HttpScript::text(200, okReply()));
        window->retryButton()->click();
        QTRY_COMPARE(m_mainWindowsMade, 1);
        QTRY_VERIFY(window.isNull());
    }

    void refusalReturnsToTheLoginWindow()
    {
        // A password is stored first, so that finding it empty at the end shows the refusal erased
        // it and kept the account.
        VX::rememberLogin(kPhone, QStringLiteral("abc12345"));
        // Status 200 with a code other than 0 is an answer, and it closes the window. The status
        // 500 of the test above is a failed transfer and leaves the window open for a retry.
        m_server.setReply("/user/auth/login", HttpScript::text(200, "{\"code\":7,\"msg\":\"x\"}"));
        QVERIFY(VX::UserConfig::CreateInstance(kPhone));
        QPointer<VX::AutoLoginWindow> window = new VX::AutoLoginWindow(kPhone, kDigest, 2);
        window->show();
        window->startLogin();
        QTRY_VERIFY(window.isNull());
        const auto logins = visibleTopLevels<VX::LoginWindow>();
        // The search covers all top-level windows of the process, so a login window left by an
        // earlier test would spoil this count.
        QCOMPARE(logins.size(), 1);
        VX::LoginWindow* login = logins.first();
        // The phone number is carried over to both pages, so the user can log in again by code or
        // by password without typing it.
        QCOMPARE(login->codePage()->phoneField()->text(), kPhone);
        QCOMPARE(login->passwordPage()->phoneField()->text(), kPhone);
        // The toast has the client's own wording; the x sent as msg does not show up in it.
        QCOMPARE(toastTexts(login), QStringList{QStringLiteral("验证失败，请重新登录")});
        // The instance created above is gone, so no settings of the refused user stay loaded.
        QVERIFY(!VX::UserConfig::GetInstance());
        const VX::StoredLogin stored = VX::loadStoredLogin();
        QCOMPARE(stored.account, kPhone);
        QVERIFY(stored.password.isEmpty());
        QCOMPARE(m_mainWindowsMade, 0);
    }

    void withoutMainWindowALoginWindowTakesOver()
    {
        // The server still accepts the login, so the absent factory alone keeps the main window
        // away. The user must then get a login window instead of none.
        VX::MainWindowHost::setFactory(nullptr);
        QPointer<VX::AutoLoginWindow> window = new VX::AutoLoginWindow(kPhone, kDigest, 2);
        window->show();
        window->startLogin();
        QTRY_VERIFY(window.isNull());
        QCOMPARE(visibleTopLevels<VX::LoginWindow>().size(), 1);
    }
};

VX_TEST_MAIN(TstAutoLoginWindow)
#include "tst_autologinwindow.moc"
