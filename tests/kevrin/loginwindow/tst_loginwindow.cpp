/*
 * Drives the real login window against a local HTTP server, from the update check through either
 * kind of login to the main window. A fake update check lets each test choose the answers, a
 * factory makes plain widgets in place of the main window, and a fixture supplies the stored
 * login. Tests act through clicks and keys, then look at the requests the server received, the
 * toasts, the stored login and which windows are left. Windows delete themselves on close, so
 * tests hold them in QPointer and wait for it to become null. Replies, requests and the window
 * counter are shared between tests and set afresh in init().
 */
#include "testenvironment.h"

#include "fakeupdatecheck.h"
#include "clientfixture.h"
#include "httpserver.h"
#include "logintestsupport.h"

#include "base/appchannel.h"
#include "base/locale.h"
#include "base/singleapplication.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/loginwindow/autologinwindow.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginwindow/logintabbutton.h"
#include "kevrin/loginwindow/loginverifyeditwidget.h"
#include "kevrin/loginwindow/loginverifywidget.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/loginwindow/resetpassworddlg.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using VX::Test::FakeUpdateCheck;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::toastTexts;
using VX::Test::topLevels;
using VX::Test::visibleTopLevels;

namespace {

const QString kPhone = QStringLiteral("13800138000");
const QString kPassword = QStringLiteral("abc12345");
// MD5 of "abc12345", worked out apart from the code under test.
const QString kPasswordDigest = QStringLiteral("d68e90776b7859116da6eb9f673192b2");
const QString kNetError = QStringLiteral("网络错误，请检查网络");

// The extra text goes in just before the closing brace, so it must start with its own comma, as in
// ,"pwd":"...". The uid 3000000001 is above 2147483647, the largest signed 32-bit number, so a uid
// read as a signed int would not survive the comparison in scriptedStartWithStoredLogin().
QByteArray okReply(const QString& phone, const QByteArray& extra = QByteArray())
{
    return "{\"code\":0,\"msg\":\"ok\",\"uid\":3000000001,\"phoneno\":\"" + phone.toLatin1()
        + "\",\"token\":\"tk\",\"nick_name\":\"Ann\"" + extra + "}";
}

// Gives an empty object when nothing was received or the body is not a JSON object. Fields read
// from it are then empty strings, so a missing request shows up as a failed comparison and not as
// a crash.
QJsonObject lastBody(const HttpServer& server)
{
    const auto requests = server.requests();
    return requests.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(requests.last().body).object();
}

} // namespace

class TstLoginWindow : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Refers into m_service, which must stay declared above it because members are built in order
    // of declaration.
    HttpServer& m_server = m_service.server();
    VX::Test::StoredLoginFixture m_stored;
    // Raised by the factory for each main window asked for; tests wait on it to learn that a login
    // went all the way through.
    int m_mainWindowsMade = 0;

    VX::StoredLogin stored() const { return VX::loadStoredLogin(); }

    // Returns a hidden window whose update check is already replaced by the fake, so checkUpdate()
    // waits for signals from the test. The window may delete itself, so callers keep it in a
    // QPointer. The pointer passed back through the argument is a plain one and does not notice
    // when the check is destroyed.
    VX::LoginWindow* makeWindow(FakeUpdateCheck** fake = nullptr)
    {
        auto* window = new VX::LoginWindow;
        auto* check = new FakeUpdateCheck;
        window->setUpdateCheck(check);
        if (fake)
            *fake = check;
        return window;
    }

    // A start with the stored login as it is: the window fills in the phone and stays.
    void expectStartStaysWith(const QString& phone)
    {
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        window->tryAutoLogin();
        // A failed check returns from this helper only: the test is marked as failed, but the
        // calling slot runs on after the call.
        QVERIFY(!window.isNull());
        QCOMPARE(window->codePage()->phoneField()->text(), phone);
        QCOMPARE(window->passwordPage()->phoneField()->text(), phone);
        QVERIFY(topLevels<VX::AutoLoginWindow>().isEmpty());
    }

    // Switching to the password tab copies the phone over from the code page, so the phone field
    // is emptied before typing. The password field is not emptied, so this is meant for a window
    // that has no password typed yet.
    void typePasswordLogin(VX::LoginWindow* window, const QString& phone, const QString& password)
    {
        window->passwordTab()->click();
        VX::LoginBodyWidget* page = window->passwordPage();
        page->phoneField()->edit()->clear();
        QTest::keyClicks(page->phoneField()->edit(), phone);
        QTest::keyClicks(page->secondField()->edit(), password);
    }

private slots:
    void initTestCase()
    {
        // Login windows close themselves during the tests, often as the last visible window, and
        // Qt would otherwise take that as the signal to quit the application.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start());
        // The factory captures this object, which is why cleanupTestCase() clears it again before
        // the object is destroyed.
        VX::MainWindowHost::setFactory([this]() -> QWidget* {
            ++m_mainWindowsMade;
            auto* standIn = new QWidget;
            standIn->setObjectName(QStringLiteral("MainWindowStandIn"));
            return standIn;
        });
    }

    void cleanupTestCase()
    {
        VX::MainWindowHost::setFactory(nullptr);
        VX::setStoredLoginConfig(nullptr);
        m_service.stop();
    }

    // Restores the successful password reply, since a test may have replaced it with a refusal or
    // an HTTP error. No reply for code logins is set here, so each test that sends one sets its
    // own first.
    void init()
    {
        m_server.clearRequests();
        m_server.setReply("/user/auth/login", HttpScript::text(200, okReply(kPhone)));
        m_stored.begin(QStringLiteral("loginwindow"));
        m_mainWindowsMade = 0;
    }

    void cleanup()
    {
        // The two "app_show" tests destroy the instance themselves when they pass; this call also
        // covers one that returned early at a failed check.
        VX::SingleApplication::destroyInstance();
        m_stored.end();
    }

    void startsHiddenOnTheCodePage()
    {
        QPointer<VX::LoginWindow> window = makeWindow();
        QVERIFY(!window->isVisible());
        QCOMPARE(window->objectName(), QStringLiteral("LoginWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Morvala"));
        QCOMPARE(window->size(), QSize(332, 458));
        QCOMPARE(window->pageStack()->currentIndex(), VX::LoginWindow::kCodePageIndex);
        QCOMPARE(window->pageStack()->currentWidget(), window->codePage());
        QVERIFY(window->codeTab()->isChecked());
        QVERIFY(!window->passwordTab()->isChecked());
        // The checked tab is 96 pixels wide and the other 56. The two swap widths with each
        // switch, which later tests use to see that the look of the tabs follows the page.
        QCOMPARE(window->codeTab()->size(), QSize(96, 24));
        QCOMPARE(window->passwordTab()->size(), QSize(56, 24));
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    }

    void tabSwitchingCopiesThePhone()
    {
        QPointer<VX::LoginWindow> window = makeWindow();
        // The spaces are typed on purpose: the switch to the other page must copy the number
        // without them.
        QTest::keyClicks(window->codePage()->phoneField()->edit(), QStringLiteral(" 13800138000 "));
        window->passwordTab()->click();
        QCOMPARE(window->pageStack()->currentWidget(), window->passwordPage());
        QCOMPARE(window->passwordPage()->phoneField()->text(), kPhone);
        QVERIFY(window->passwordTab()->isChecked());
        QVERIFY(!window->codeTab()->isChecked());
        QCOMPARE(window->passwordTab()->size(), QSize(96, 24));
        QCOMPARE(window->codeTab()->size(), QSize(56, 24));
        // Clicking the checked tab again keeps it checked and wide.
        window->passwordTab()->click();
        QVERIFY(window->passwordTab()->isChecked());
        QCOMPARE(window->passwordTab()->size(), QSize(96, 24));
        // The way back trims as well, and an unfinished number is copied like a whole one: "139 "
        // arrives as "139".
        window->passwordPage()->setAccount(QStringLiteral("139 "));
        window->codeTab()->click();
        QCOMPARE(window->pageStack()->currentWidget(), window->codePage());
        QCOMPARE(window->codePage()->phoneField()->text(), QStringLiteral("139"));
        QCOMPARE(window->passwordTab()->size(), QSize(56, 24));
    }

    // The hotfix check is asked for only when the client is current, so the first three rows
    // expect no call. A due update or hotfix closes the window; a failed check of either kind does
    // not keep the user out, and the window is shown.
    void updateOutcomes_data()
    {
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("hotfix");
        QTest::addColumn<int>("hotfixCalls");
        QTest::addColumn<bool>("alive");
        QTest::newRow("update due") << "need" << "" << 0 << false;
        QTest::newRow("no manifest") << "fail5" << "" << 0 << true;
        QTest::newRow("update check failed") << "fail4" << "" << 0 << true;
        QTest::newRow("current, hotfix due") << "none" << "need" << 1 << false;
        QTest::newRow("current, no hotfix") << "none" << "none" << 1 << true;
        QTest::newRow("current, hotfix failed") << "none" << "fail" << 1 << true;
    }

    void updateOutcomes()
    {
        QFETCH(QString, update);
        QFETCH(QString, hotfix);
        QFETCH(int, hotfixCalls);
        QFETCH(bool, alive);
        FakeUpdateCheck* rawCheck = nullptr;
        QPointer<VX::LoginWindow> window = makeWindow(&rawCheck);
        // The check can be destroyed along with a window that closes, so it is watched here and
        // tested again before its counter is read.
        QPointer<FakeUpdateCheck> check = rawCheck;
        int seenHotfixCalls = 0;
        window->checkUpdate();
        QCOMPARE(check->updateCalls, 1);
        QCOMPARE(check->lastEnv, 2);
        QVERIFY(!window->isVisible());
        if (update == QLatin1String("need"))
            emit check->sig_checkUpdateSucceed(true);
        else if (update == QLatin1String("none"))
            emit check->sig_checkUpdateSucceed(false);
        else
            emit check->sig_checkUpdateFailed(update == QLatin1String("fail5") ? 5 : 4, QStringLiteral("x"));
        // Sent after the update answer because the window asks for a hotfix only once it has heard
        // that the client is current. Rows with an empty hotfix column send nothing.
        if (hotfix == QLatin1String("need"))
            emit check->checkHotfixSucceed(true);
        else if (hotfix == QLatin1String("none"))
            emit check->checkHotfixSucceed(false);
        else if (hotfix == QLatin1String("fail"))
            emit check->checkHotfixFailed();
        // Read before the deferred deletions below are delivered. In the "hotfix due" row the
        // window is already closing at this point, yet its one call must still be counted.
        if (check)
            seenHotfixCalls = check->hotfixCalls;
        QCOMPARE(seenHotfixCalls, hotfixCalls);
        // A closing window is only queued for deletion. Without this call the pointer would still
        // be set in the rows that expect the window to be gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(!window.isNull(), alive);
        if (alive)
            QVERIFY(window->isVisible());
        QCOMPARE(m_server.requestCount(), 0);
    }

    void secondUpdateCheckAnswersOnce()
    {
        FakeUpdateCheck* check = nullptr;
        QPointer<VX::LoginWindow> window = makeWindow(&check);
        window->checkUpdate();
        // If the second call connected the handlers again, the single answer below would be
        // handled twice and would ask for two hotfix checks.
        window->checkUpdate();
        emit check->sig_checkUpdateSucceed(false);
        // One answer, one hotfix check, even after two update checks.
        QCOMPARE(check->hotfixCalls, 1);
        emit check->checkHotfixSucceed(false);
        QVERIFY(window->isVisible());
    }

    void scriptedStartWithStoredLogin()
    {
        VX::rememberLogin(kPhone, kPassword);
        FakeUpdateCheck* check = nullptr;
        QPointer<VX::LoginWindow> window = makeWindow(&check);
        window->checkUpdate();
        emit check->sig_checkUpdateSucceed(false);
        QCOMPARE(check->hotfixCalls, 1);
        // Knowing that the client is current is not enough: the window stays hidden until the
        // hotfix answer is in as well.
        QVERIFY(!window->isVisible());
        emit check->checkHotfixSucceed(false);

        // Shown, then handed to the automatic login window, which is up before it closes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        const auto autoWindows = visibleTopLevels<VX::AutoLoginWindow>();
        QCOMPARE(autoWindows.size(), 1);
        QPointer<VX::AutoLoginWindow> autoLogin = autoWindows.first();
        // The login starts with the window itself, so this status is read before any waiting for
        // the server.
        QCOMPARE(autoLogin->status(), VX::AutoLoginWindow::Logining);

        QVERIFY(m_server.waitForRequests(1, 5000));
        const QJsonObject body = lastBody(m_server);
        QCOMPARE(body.value("phone").toString(), kPhone);
        QCOMPARE(body.value("pwd").toString(), kPasswordDigest);

        QTRY_COMPARE(autoLogin->status(), VX::AutoLoginWindow::Done);
        // Done comes before the main window is made. The count must be read here with no wait in
        // between, or the gap between the two steps would go unseen.
        QCOMPARE(m_mainWindowsMade, 0);
        QTRY_COMPARE(m_mainWindowsMade, 1);
        QWidget* mainWindow = VX::MainWindowHost::currentMainWindow();
        QVERIFY(mainWindow);
        QVERIFY(mainWindow->isVisible());
        QVERIFY(mainWindow->testAttribute(Qt::WA_DeleteOnClose));
        QTRY_VERIFY(autoLogin.isNull());
        // The user's settings object exists only after a login has succeeded; loginRefused()
        // checks the opposite.
        QVERIFY(VX::UserConfig::GetInstance());
        QCOMPARE(VX::UserConfig::GetInstance()->GetUid(), 3000000001u);
    }

    void storedAccountWithoutPasswordStays()
    {
        // Leaves an account on record with no password to go with it. The start can then fill in
        // the phone but has nothing to log in with, hence no request.
        VX::forgetPassword(kPhone);
        expectStartStaysWith(kPhone);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void passwordLoginSucceeds()
    {
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        // The leading space must not reach the service: the request checked further down carries
        // the bare number.
        typePasswordLogin(window, QStringLiteral(" 13800138000"), kPassword);
        QTest::mouseClick(window->passwordPage()->loginButton(), Qt::LeftButton);
        // Read straight after the click, with no wait. The page and both tabs are locked as part
        // of the click, so no second login can be started while the first is under way.
        QCOMPARE(window->passwordPage()->loginButton()->text(), QStringLiteral("正在登录"));
        QVERIFY(!window->passwordPage()->isEnabled());
        QVERIFY(!window->codeTab()->isEnabled());
        QVERIFY(!window->passwordTab()->isEnabled());

        QTRY_COMPARE(m_mainWindowsMade, 1);
        QTRY_VERIFY(window.isNull());
        const QJsonObject body = lastBody(m_server);
        QCOMPARE(body.value("phone").toString(), kPhone);
        QCOMPARE(body.value("pwd").toString(), kPasswordDigest);
        const VX::StoredLogin login = stored();
        QCOMPARE(login.account, kPhone);
        // What is kept is the digest that was sent, not the typed password, and the flag records
        // which of the two it is. Reading a digest back as a plain password would have it hashed a
        // second time.
        QCOMPARE(login.password, kPasswordDigest);
        QCOMPARE(login.flag, int(VX::StoredLoginDigest));
        QCOMPARE(VX::UserConfig::GetInstance()->GetNickName(), QStringLiteral("Ann"));
    }

    // A refusal shows the service's own message, the code's text only when there is none,
    // and nothing for the sign-out codes: no main window exists to sign out through.
    void loginRefused_data()
    {
        QTest::addColumn<bool>("byCode");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("toast");
        const QString code10 = QStringLiteral("验证数据格式错误，请联系客服人员");
        // Both ways of logging in must treat refusals alike, so the seven replies run once for
        // each, fourteen rows in all. The prefix in the row name tells them apart.
        for (const bool byCode : {false, true}) {
            const char* kind = byCode ? "code login" : "password login";
            auto name = [kind](const char* row) { return QByteArray(kind) + ", " + row; };
            QTest::newRow(name("code 10 with the service's message"))
                << byCode << QByteArray("{\"code\":10,\"msg\":\"密码错误\"}") << QStringLiteral("密码错误");
            QTest::newRow(name("code 10 without a message")) << byCode << QByteArray("{\"code\":10,\"msg\":\"\"}")
                                                             << code10;
            QTest::newRow(name("code above 58 with a message"))
                << byCode << QByteArray("{\"code\":60,\"msg\":\"账号已停用\"}") << QStringLiteral("账号已停用");
            QTest::newRow(name("code above 58 without a message"))
                << byCode << QByteArray("{\"code\":60}") << QStringLiteral("未知错误:60");
            // An empty toast column means that no toast may appear. This row does carry a message,
            // "bad", to show that a sign-out code silences even the service's own text.
            QTest::newRow(name("sign-out code 3")) << byCode << QByteArray("{\"code\":3,\"msg\":\"bad\"}")
                                                   << QString();
            QTest::newRow(name("sign-out code 56")) << byCode << QByteArray("{\"code\":56}") << QString();
            // A body that cannot be parsed is reported as code -1, through the same text as an
            // unknown code.
            QTest::newRow(name("not json")) << byCode << QByteArray("<html>") << QStringLiteral("未知错误:-1");
        }
    }

    void loginRefused()
    {
        QFETCH(bool, byCode);
        QFETCH(QByteArray, reply);
        QFETCH(QString, toast);
        // Another account with a password is on record before the attempt. The checks at the end
        // thus show that a refusal replaces it with the phone just tried and leaves no password
        // behind.
        VX::rememberLogin(QStringLiteral("13900000000"), QStringLiteral("old12345"));
        m_server.setReply(byCode ? "/user/auth/code_login" : "/user/auth/login", HttpScript::text(200, reply));
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        VX::LoginBodyWidget* page = window->passwordPage();
        if (byCode) {
            page = window->codePage();
            QTest::keyClicks(page->phoneField()->edit(), kPhone);
            QTest::keyClicks(page->secondField()->edit(), QStringLiteral("4321"));
        } else {
            typePasswordLogin(window, kPhone, kPassword);
        }
        QTest::keyClick(page->secondField()->edit(), Qt::Key_Return);
        QCOMPARE(page->loginButton()->text(), QStringLiteral("正在登录"));
        // The reply unlocks the page in the same step that shows any message.
        QTRY_COMPARE(page->loginButton()->text(), QStringLiteral("登 录"));
        // A refusal is a valid answer and is not sent again, unlike the HTTP error in
        // passwordLoginTransportFailure().
        QCOMPARE(m_server.requestCount(), 1);
        // No waiting is needed, as the toast comes in the same step as the unlocking. That also
        // makes the rows without a toast meaningful, since an absence cannot be waited for.
        QCOMPARE(toastTexts(window), toast.isEmpty() ? QStringList() : QStringList{toast});
        QVERIFY(!window.isNull());
        QVERIFY(page->isEnabled());
        QVERIFY(window->codeTab()->isEnabled());
        QVERIFY(window->passwordTab()->isEnabled());
        const VX::StoredLogin login = stored();
        QCOMPARE(login.account, kPhone);
        QVERIFY(login.password.isEmpty());
        QCOMPARE(login.flag, 0);
        QCOMPARE(m_mainWindowsMade, 0);
        // A refused login must not leave a user's settings object behind.
        QVERIFY(!VX::UserConfig::GetInstance());
    }

    void passwordLoginTransportFailure()
    {
        // The status alone makes this a network fault; the body "down" is not shown to the user.
        m_server.setReply("/user/auth/login", HttpScript::text(500, "down"));
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        typePasswordLogin(window, kPhone, kPassword);
        window->passwordPage()->loginButton()->click();
        QTRY_COMPARE(toastTexts(window), QStringList{kNetError});
        // The helper sends the first failed login once more before it reports.
        QCOMPARE(m_server.requestCount(), 2);
        QVERIFY(window->passwordPage()->isEnabled());
        QVERIFY(window->passwordTab()->isEnabled());
        QCOMPARE(m_mainWindowsMade, 0);
    }

    void disabledLoginButtonSendsNothing()
    {
        QPointer<VX::LoginWindow> window = makeWindow();
        window->passwordTab()->click();
        QTest::keyClicks(window->passwordPage()->phoneField()->edit(), kPhone);
        // With the password still empty, the Return key must not get round the login button.
        QTest::keyClick(window->passwordPage()->phoneField()->edit(), Qt::Key_Return);
        // A request would arrive only later, so the server is given a moment before its count is
        // taken as final.
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
        QVERIFY(window->passwordPage()->isEnabled());
    }

    // The length test sets a lower bound and not an exact length: ten digits are stopped in the
    // window, while thirteen go out and are left for the service to judge.
    void codeLoginPhoneLength_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("sent");
        QTest::newRow("ten") << "1380013800" << false;
        QTest::newRow("eleven") << "13800138000" << true;
        QTest::newRow("thirteen passes this test") << "1380013800012" << true;
    }

    void codeLoginPhoneLength()
    {
        QFETCH(QString, phone);
        QFETCH(bool, sent);
        // Any refusal will do here. It keeps the window open, so the row that sends can wait for
        // the toast and end with the reply handled.
        m_server.setReply("/user/auth/code_login", HttpScript::text(200, "{\"code\":9}"));
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        QTest::keyClicks(window->codePage()->phoneField()->edit(), phone);
        QTest::keyClicks(window->codePage()->secondField()->edit(), QStringLiteral("1234"));
        QTest::keyClick(window->codePage()->secondField()->edit(), Qt::Key_Return);
        // The short number is turned down in the window itself, so the toast is there at once and
        // nothing may reach the server.
        if (!sent) {
            QCOMPARE(toastTexts(window), QStringList{QStringLiteral("请输入正确手机号")});
            QTest::qWait(50);
            QCOMPARE(m_server.requestCount(), 0);
            return;
        }
        QVERIFY(m_server.waitForRequests(1, 5000));
        QCOMPARE(m_server.requests().first().path, QByteArray("/user/auth/code_login"));
        QCOMPARE(lastBody(m_server).value("code").toString(), QStringLiteral("1234"));
        QTRY_VERIFY(!toastTexts(window).isEmpty());
    }

    void codeLoginSucceedsWithDigest()
    {
        const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef");
        // A code login has no typed password to keep, but the service may send a digest in "pwd".
        // It is stored just as received and marked as a digest, so a later automatic login can use
        // it.
        m_server.setReply("/user/auth/code_login",
                          HttpScript::text(200, okReply(kPhone, ",\"pwd\":\"" + digest.toLatin1() + "\"")));
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        QTest::keyClicks(window->codePage()->phoneField()->edit(), kPhone);
        QTest::keyClicks(window->codePage()->secondField()->edit(), QStringLiteral("4321"));
        window->codePage()->loginButton()->click();
        QTRY_COMPARE(m_mainWindowsMade, 1);
        QTRY_VERIFY(window.isNull());
        const VX::StoredLogin login = stored();
        QCOMPARE(login.account, kPhone);
        QCOMPARE(login.password, digest);
        QCOMPARE(login.flag, int(VX::StoredLoginDigest));
    }

    // A remembers a password, then B signs in by code and the service returns no digest:
    // the next start offers B, and nothing of A is left in the secret store.
    void codeLoginRemembersTheAccountThatSignedIn()
    {
        const QString phoneB = QStringLiteral("13900139000");
        QPointer<VX::LoginWindow> first = makeWindow();
        first->show();
        typePasswordLogin(first, kPhone, kPassword);
        first->passwordPage()->loginButton()->click();
        QTRY_VERIFY(first.isNull());
        QByteArray secretA;
        // Confirms that A's secret is really there under A's phone; otherwise the empty store at
        // the end would prove nothing.
        QVERIFY(m_stored.secrets()->readSecret(kPhone, &secretA));
        QCOMPARE(secretA, kPasswordDigest.toLatin1());
        // A signs out.
        VX::Test::deleteTopLevels();
        VX::UserConfig::DestroyInstance();

        m_server.setReply("/user/auth/code_login", HttpScript::text(200, okReply(phoneB)));
        QPointer<VX::LoginWindow> second = makeWindow();
        second->show();
        QTest::keyClicks(second->codePage()->phoneField()->edit(), phoneB);
        QTest::keyClicks(second->codePage()->secondField()->edit(), QStringLiteral("4321"));
        second->codePage()->loginButton()->click();
        QTRY_VERIFY(second.isNull());
        // The counter is not reset between the two logins, so B's main window is the second.
        QCOMPARE(m_mainWindowsMade, 2);
        VX::Test::deleteTopLevels();

        const VX::StoredLogin login = stored();
        QCOMPARE(login.account, phoneB);
        QVERIFY(login.password.isEmpty());
        QCOMPARE(login.flag, int(VX::StoredLoginNone));
        // Counts all the secrets and not just B's, so a password left under A's phone would be
        // noticed.
        QCOMPARE(m_stored.secrets()->count(), 0);

        // The next start fills in B and stays on the login window.
        expectStartStaysWith(phoneB);
    }

    void codeLoginTransportFailure()
    {
        m_server.setReply("/user/auth/code_login", HttpScript::text(502, "x"));
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        window->codePage()->setAccount(kPhone);
        QTest::keyClicks(window->codePage()->secondField()->edit(), QStringLiteral("4321"));
        window->codePage()->loginButton()->click();
        QTRY_COMPARE(toastTexts(window), QStringList{kNetError});
        // Only one request: a failed code login is not repeated, while a failed password login is
        // sent twice.
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(window->codePage()->isEnabled());
    }

    void withoutMainWindowTheLoginWindowStays()
    {
        // Put back at the end in place of the factory from initTestCase(). It counts in the same
        // way, which is all that later tests rely on.
        VX::MainWindowHost::Factory saved = [this]() -> QWidget* {
            ++m_mainWindowsMade;
            return new QWidget;
        };
        VX::MainWindowHost::setFactory(nullptr);
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        typePasswordLogin(window, kPhone, kPassword);
        window->passwordPage()->loginButton()->click();
        // The click has already disabled the page, so this waits for the reply to be handled. The
        // login itself succeeded, but with no factory there is no main window to hand over to, so
        // the page is unlocked for another try.
        QTRY_VERIFY(window->passwordPage()->isEnabled());
        QVERIFY(!window.isNull());
        QVERIFY(window->isVisible());
        VX::MainWindowHost::setFactory(saved);
    }

    void appShowRaisesTheWindow()
    {
        // The process id keeps the key apart from that of another run on the same machine, whose
        // messages would otherwise raise this window.
        const QString key = QStringLiteral("loginwindow-test-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(VX::SingleApplication::createInstance(key));
        QPointer<VX::LoginWindow> window = makeWindow();
        QVERIFY(!window->isVisible());
        QVERIFY(VX::AppChannel::SendAppMsg(key, QStringLiteral("something_else")));
        // Messages arrive through the event loop, so an ignored one can only be told from a late
        // one after some waiting.
        QTest::qWait(100);
        QVERIFY(!window->isVisible());
        QVERIFY(VX::AppChannel::SendAppMsg(key, QStringLiteral("app_show")));
        QTRY_VERIFY(window->isVisible());
        window->showMinimized();
        QVERIFY(VX::AppChannel::SendAppMsg(key, QStringLiteral("app_show")));
        QTRY_VERIFY(!window->isMinimized());
        // The window is never closed here, so it has to be deleted by hand; it goes before the
        // instance whose messages it reacts to.
        delete window.data();
        VX::SingleApplication::destroyInstance();
    }

    void logoutMessageDropsThePassword()
    {
        VX::rememberLogin(kPhone, kPassword);
        QPointer<VX::LoginWindow> window = makeWindow();
        // The account stays and only the password goes, so the phone is filled in on both pages
        // but the next start cannot log in by itself.
        window->showLogoutMessage(QStringLiteral("验证失败，请重新登录"));
        QCOMPARE(window->codePage()->phoneField()->text(), kPhone);
        QCOMPARE(window->passwordPage()->phoneField()->text(), kPhone);
        QCOMPARE(toastTexts(window), QStringList{QStringLiteral("验证失败，请重新登录")});
        QCOMPARE(stored().account, kPhone);
        QVERIFY(stored().password.isEmpty());
        // No message: the password goes all the same, and nothing is shown.
        VX::rememberLogin(kPhone, kPassword);
        QPointer<VX::LoginWindow> second = makeWindow();
        second->showLogoutMessage(QString());
        QVERIFY(toastTexts(second).isEmpty());
        QVERIFY(stored().password.isEmpty());
    }

    void resetDialogHandOff()
    {
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        window->passwordTab()->click();
        QTest::keyClicks(window->passwordPage()->phoneField()->edit(), QStringLiteral(" 13800138000"));
        window->passwordPage()->resetLink()->click();
        QPointer<VX::ResetPasswordDlg> dialog = window->resetDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!window->isVisible());
        // The number is handed to the dialog as typed, with its space; only switching tabs trims
        // it.
        QCOMPARE(dialog->phoneField()->text(), QStringLiteral(" 13800138000"));

        dialog->phoneField()->setText(QStringLiteral("13900139000"));
        // Moves the hidden window to the code page, so that the way back has to choose the
        // password page, its tab and the widths again instead of finding them as they were.
        window->codeTab()->click();
        dialog->backButton()->click();
        QVERIFY(window->passwordTab()->isChecked());
        QVERIFY(!window->codeTab()->isChecked());
        QCOMPARE(window->passwordTab()->size(), QSize(96, 24));
        QCOMPARE(window->codeTab()->size(), QSize(56, 24));
        QVERIFY(window->isVisible());
        QVERIFY(!dialog->isVisible());
        QCOMPARE(window->pageStack()->currentWidget(), window->passwordPage());
        QCOMPARE(window->passwordPage()->phoneField()->text(), QStringLiteral("13900139000"));
        // Going back without a reset carries the phone over but must not claim success.
        QVERIFY(toastTexts(window).isEmpty());

        // The same dialog comes back, and a successful reset says so.
        window->passwordPage()->resetLink()->click();
        QCOMPARE(window->resetDialog(), dialog.data());
        // Emitted by the test in place of a real reset. The second argument, true, is what brings
        // up the success toast.
        emit dialog->signalBack2Login(QStringLiteral("13700137000"), true);
        QCOMPARE(toastTexts(window), QStringList{QStringLiteral("重置密码成功")});
        QCOMPARE(window->passwordPage()->phoneField()->text(), QStringLiteral("13700137000"));

        // The hidden dialog goes with its window.
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog.isNull());
    }

    // "app_show" brings the window up beside the open reset dialog; a sign-in then leaves
    // nothing behind but the main window.
    void resetDialogGoesWithItsWindow()
    {
        const QString key = QStringLiteral("loginwindow-reset-%1").arg(QCoreApplication::applicationPid());
        QVERIFY(VX::SingleApplication::createInstance(key));
        QPointer<VX::LoginWindow> window = makeWindow();
        window->show();
        // Filled in before the dialog opens, so that the login button can be clicked as soon as
        // the window is back.
        typePasswordLogin(window, kPhone, kPassword);
        window->passwordPage()->resetLink()->click();
        QPointer<VX::ResetPasswordDlg> dialog = window->resetDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!window->isVisible());
        QVERIFY(VX::AppChannel::SendAppMsg(key, QStringLiteral("app_show")));
        QTRY_VERIFY(window->isVisible());
        // The message raises the login window without closing the dialog, so both are open when
        // the login starts. That is the state in which a dialog could outlive its window.
        QVERIFY(dialog->isVisible());

        window->passwordPage()->loginButton()->click();
        QTRY_COMPARE(m_mainWindowsMade, 1);
        QTRY_VERIFY(window.isNull());
        QTRY_VERIFY(dialog.isNull());
        QWidgetList left;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* widget : windows) {
            // Qt may list its desktop widget among the top-level ones; it belongs to no test and
            // is left out.
            if (widget->windowType() != Qt::Desktop)
                left << widget;
        }
        // Compares the whole list, so a window of any kind that was left behind fails the test,
        // not just the dialog.
        QCOMPARE(left, QWidgetList{VX::MainWindowHost::currentMainWindow()});
        VX::SingleApplication::destroyInstance();
    }

    void unusedTabSlot_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("page");
        QTest::newRow("code") << 0 << int(VX::LoginWindow::kCodePageIndex);
        QTest::newRow("password") << 1 << int(VX::LoginWindow::kPasswordPageIndex);
    }

    void unusedTabSlot()
    {
        QFETCH(int, type);
        QFETCH(int, page);
        QPointer<VX::LoginWindow> window = makeWindow();
        // Selects the other tab first, 1 for type 0 and 0 for type 1. The window starts on the
        // code page, so without this step the "code" row would pass even if the call did nothing.
        window->onTabClicked(1 - type);
        window->onTabClicked(type);
        QCOMPARE(window->pageStack()->currentIndex(), page);
        QCOMPARE(window->codeTab()->isChecked(), type == 0);
        QCOMPARE(window->passwordTab()->isChecked(), type == 1);
        // A type that matches no tab unchecks both buttons but leaves the current page in place.
        window->onTabClicked(7);
        QVERIFY(!window->codeTab()->isChecked());
        QVERIFY(!window->passwordTab()->isChecked());
        QCOMPARE(window->pageStack()->currentIndex(), page);
    }
};

VX_TEST_MAIN(TstLoginWindow)
#include "tst_loginwindow.moc"
