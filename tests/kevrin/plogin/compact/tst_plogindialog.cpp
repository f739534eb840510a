/*
 * Plays the compact sign-in dialog from update check to main window, against a local HTTP server
 * with scripted replies and a fake update checker. A typical test stores or types an account,
 * emits the checker's answer or opens a page directly, and then waits for the login helper's
 * signal or for the dialog to disappear. It then checks the recorded requests, the stored login
 * and the number of main windows made. init() gives every test its own config file and secret
 * store, and cleanup() removes leftover dialogs before the config they may use.
 */
#include "testenvironment.h"

#include "clientfixture.h"
#include "httpserver.h"

#include "base/locale.h"
#include "base/serverurltable.h"
#include "base/singleapplication.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/plogin/verifyhttphelper.h"
#include "kevrin/loginshared/iupdatecheck.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/plogin/compact/paccountloginwidget.h"
#include "kevrin/plogin/compact/pautologinwidget.h"
#include "kevrin/plogin/compact/ploginedit.h"
#include "kevrin/plogin/compact/plogineditwidget.h"
#include "kevrin/plogin/compact/plogindialog.h"
#include "kevrin/plogin/compact/plogintabwidget.h"
#include "kevrin/plogin/compact/ploginverifyeditwidget.h"
#include "kevrin/plogin/compact/ploginwidget.h"
#include "kevrin/plogin/compact/presetpasswordwidget.h"
#include "kevrin/plogin/compact/pverifyloginwidget.h"
#include "kevrin/plogin/storedlogin.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::allToastTexts;

namespace {

const QString kPhone = QStringLiteral("13800138000");
const QString kShownPhone = QStringLiteral("138 0013 8000");
// MD5 of "abc12345" and of "123456", worked out apart.
const QString kDigestAbc12345 = QStringLiteral("d6b0ab7f1c8ab8f514db9a6d85de160a");
const QString kDigest123456 = QStringLiteral("e10adc3949ba59abbe56e057f20f883e");
const QByteArray kLoginPath = "/user/auth/login";
const QByteArray kCodeLoginPath = "/user/auth/code_login";
const QByteArray kMsgCodePath = "/user/auth/msg_code";

// extra is pasted in before the closing brace, so it has to begin with a comma. The uid lies above
// 2147483647, the largest signed 32-bit value, and so shows whether it is kept as unsigned.
QByteArray okReply(const QString& phone, const QByteArray& extra = QByteArray())
{
    return "{\"code\":0,\"msg\":\"ok\",\"uid\":4000000001,\"phoneno\":\"" + phone.toLatin1()
        + "\",\"token\":\"tok\",\"nick_name\":\"Ann\"" + extra + "}";
}

// Stands in for the update checker: records the calls, the test plays the answers.
class FakeUpdateCheck : public VX::IUpdateCheck {
public:
    using VX::IUpdateCheck::IUpdateCheck;
    void CheckUpdate(int env) override { updateEnvs.append(env); }
    void CheckHotfix() override { ++*hotfixCalls; }

    QList<int> updateEnvs;
    std::shared_ptr<int> hotfixCalls = std::make_shared<int>(0);
};

} // namespace

class TstPLoginDialog : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Bound while the members are initialised, so m_service has to stay declared above it.
    HttpServer& m_server = m_service.server();
    std::shared_ptr<VX::MemorySecretStore> m_secrets;
    std::unique_ptr<VX::GlobalConfig> m_config;
    // Counted by the factory set in initTestCase() and reset by init(), so a test can tell that a
    // login opened exactly one window, or none.
    int m_mainWindows = 0;

    QList<VX::Test::RecordedRequest> requestsTo(const QByteArray& path) const
    {
        return VX::Test::requestsTo(m_server, path);
    }

    // A body that is not a JSON object yields an empty object, so the comparison of its fields
    // fails instead of crashing.
    static QJsonObject bodyOf(const VX::Test::RecordedRequest& request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    // The server still receives and records the first request, then redirects the client to a port
    // where nothing listens. Tests can therefore count attempts that end as network errors.
    HttpScript transportFailure() const
    {
        HttpScript script;
        script.redirectTo = QStringLiteral("http://127.0.0.1:%1/gone").arg(HttpServer::closedPort()).toLatin1();
        return script;
    }

    // A dialog that has passed the update check and shows its pages.
    PLoginDialog* shownDialog(FakeUpdateCheck** fakeOut = nullptr)
    {
        auto* dialog = new PLoginDialog;
        auto* fake = new FakeUpdateCheck;
        dialog->setUpdateCheck(fake);
        dialog->checkUpdate();
        // A failed update check does not block sign-in: the pages appear at once, without waiting
        // for a hotfix answer.
        emit fake->sig_checkUpdateFailed(5, QStringLiteral("no manifest"));
        if (fakeOut)
            *fakeOut = fake;
        return dialog;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        VX::MainWindowHost::setFactory([this]() -> QWidget* {
            ++m_mainWindows;
            return new QWidget;
        });
    }

    void cleanupTestCase()
    {
        // The factory lambda captures this test object, so it is removed before the object goes
        // away.
        VX::MainWindowHost::setFactory(nullptr);
        VX::setStoredLoginConfig(nullptr);
        VX::UserConfig::DestroyInstance();
        m_service.stop();
    }

    void init()
    {
        m_server.clearRequests();
        // Default replies let every sign-in succeed; a test overrides just the path whose failure
        // it wants to see.
        m_server.setReply(kLoginPath, HttpScript::text(200, okReply(kPhone)));
        // The code login reply also carries a password digest, which codeLoginSignsIn() expects to
        // find in the stored login.
        m_server.setReply(kCodeLoginPath, HttpScript::text(200, okReply(kPhone, ",\"pwd\":\"" + kDigest123456.toLatin1() + "\"")));
        m_server.setReply(kMsgCodePath, HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\"}"));
        m_secrets = std::make_shared<VX::MemorySecretStore>();
        // Detached first, because the assignment to m_config below destroys the previous config.
        VX::setStoredLoginConfig(nullptr);
        // Process id and round together give each test its own settings file, so neither an
        // earlier test nor a parallel run can leak a stored login into it.
        static int round = 0;
        m_config = std::make_unique<VX::GlobalConfig>(
            QDir::temp().filePath(QStringLiteral("compact-userdata-%1-%2.ini").arg(QCoreApplication::applicationPid()).arg(++round)),
            m_secrets);
        VX::setStoredLoginConfig(m_config.get());
        m_mainWindows = 0;
    }

    void cleanup()
    {
        // A successful login leaves a main window open; it is closed here so that the next test
        // starts without one.
        if (QWidget* main = VX::MainWindowHost::currentMainWindow())
            main->close();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<PLoginDialog*>(w))
                delete w;
        }
        // Objects waiting in deleteLater() are destroyed now, while the config still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VX::UserConfig::DestroyInstance();
        // Read before reset(), after which m_config is null and the file could no longer be found
        // for removal.
        const QString path = m_config->SettingsPath();
        VX::setStoredLoginConfig(nullptr);
        m_config.reset();
        QFile::remove(path);
    }

    // Update and hotfix chain.

    void updateDueClosesUnseen()
    {
        // The dialog deletes itself, so a QPointer is used: it turns null at that moment, and a
        // plain pointer would dangle.
        QPointer<PLoginDialog> dialog = new PLoginDialog;
        auto* fake = new FakeUpdateCheck;
        dialog->setUpdateCheck(fake);
        dialog->checkUpdate();
        QCOMPARE(fake->updateEnvs, QList<int>{VX::ServerUrlTable::GetInstance()->GetEnv()});
        QVERIFY(!dialog->isVisible());
        // The checker goes with the dialog: its hotfix count is read through a counter that stays.
        const std::shared_ptr<int> hotfixCalls = fake->hotfixCalls;
        // True means that an update is due. The dialog then goes away without being shown and
        // without asking for a hotfix.
        emit fake->sig_checkUpdateSucceed(true);
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(*hotfixCalls, 0);
    }

    void hotfixChain_data()
    {
        QTest::addColumn<bool>("hotfixDue");
        // Decides which signal is sent. When it is true, the hotfixDue value of the row is not
        // used.
        QTest::addColumn<bool>("hotfixFails");
        QTest::newRow("no hotfix") << false << false;
        QTest::newRow("hotfix due") << true << false;
        QTest::newRow("hotfix check failed") << false << true;
    }

    void hotfixChain()
    {
        QFETCH(bool, hotfixDue);
        QFETCH(bool, hotfixFails);
        // With a stored digest the dialog opens on the automatic login page, so the rows that go
        // on can be followed to the main window.
        VX::rememberLoginDigest(kPhone, kDigest123456);
        QPointer<PLoginDialog> dialog = new PLoginDialog;
        auto* fake = new FakeUpdateCheck;
        dialog->setUpdateCheck(fake);
        dialog->checkUpdate();
        emit fake->sig_checkUpdateSucceed(false);
        QCOMPARE(*fake->hotfixCalls, 1);
        QVERIFY(!dialog->isVisible());
        // A repeated answer asks again but connects nothing twice.
        emit fake->sig_checkUpdateSucceed(false);
        QCOMPARE(*fake->hotfixCalls, 2);

        if (hotfixFails)
            emit fake->checkHotfixFailed();
        else
            emit fake->checkHotfixSucceed(hotfixDue);

        // A due hotfix ends the dialog just as a due update does; the other two rows both continue
        // to sign-in.
        if (hotfixDue) {
            QTRY_VERIFY(dialog.isNull());
            return;
        }
        QVERIFY(dialog->isVisible());
        PLoginWidget* stack = dialog->loginWidget();
        QCOMPARE(stack->stackedWidget()->currentWidget(), stack->autoLoginPage());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
        QCOMPARE(m_mainWindows, 1);
        // One automatic login: the hotfix answer was connected once.
        QVERIFY(!m_server.waitForRequests(2, 200));
        QCOMPARE(requestsTo(kLoginPath).size(), 1);
    }

    void updateFailureShowsTheStoredAccount()
    {
        // Leaves the account in the store without a password, so the dialog cannot log in by
        // itself and opens the code page with the phone filled in.
        VX::forgetPassword(kPhone);
        QPointer<PLoginDialog> dialog = shownDialog();
        QVERIFY(dialog->isVisible());
        PLoginWidget* stack = dialog->loginWidget();
        QCOMPARE(stack->stackedWidget()->currentWidget(), stack->verifyPage());
        QCOMPARE(stack->verifyPage()->phoneField()->lineEdit()->text(), kShownPhone);
        // The account page gets the phone when the user switches to it, not when the dialog opens,
        // as the check after the click shows.
        QCOMPARE(stack->accountPage()->phoneField()->lineEdit()->text(), QString());
        stack->verifyPage()->tabWidget()->nextButton()->click();
        QCOMPARE(stack->stackedWidget()->currentWidget(), stack->accountPage());
        QCOMPARE(stack->accountPage()->phoneField()->lineEdit()->text(), kShownPhone);
    }

    void appShowBringsTheDialogUp()
    {
        VX::SingleApplication* app = VX::SingleApplication::createInstance(QStringLiteral("compact-dialog-test"));
        QVERIFY(app);
        QPointer<PLoginDialog> dialog = new PLoginDialog;
        auto* fake = new FakeUpdateCheck;
        dialog->setUpdateCheck(fake);
        dialog->checkUpdate();
        emit app->messageAvailable(QStringLiteral("other"));
        QVERIFY(!dialog->isVisible());
        // The update check is still unanswered at this point; the message shows the dialog
        // regardless, whereas the text "other" did nothing.
        emit app->messageAvailable(QStringLiteral("app_show"));
        QVERIFY(dialog->isVisible());
        // The instance is shared by the whole process, so it is removed before the next test.
        VX::SingleApplication::destroyInstance();
    }

    void centerToParent()
    {
        QWidget parent;
        parent.resize(1000, 800);
        parent.move(100, 50);
        parent.show();
        // The global position of the parent is used below, so the window has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        PLoginDialog dialog(&parent);
        dialog.CenterToParent();
        // The dialog measures 385 by 677. Integer division gives x = 615 / 2 = 307 and y = 123 / 2
        // - 40 = 21, so it sits 40 pixels above the true centre.
        QCOMPARE(dialog.pos(), parent.mapToGlobal(QPoint((1000 - 385) / 2, (800 - 677) / 2 - 40)));

        PLoginDialog lone;
        lone.move(7, 9);
        // Without a parent there is nothing to centre on, and the position stays as it was.
        lone.CenterToParent();
        QCOMPARE(lone.pos(), QPoint(7, 9));
    }

    // Sign-in.

    void passwordLoginSignsIn()
    {
        QPointer<PLoginDialog> dialog = shownDialog();
        PLoginWidget* stack = dialog->loginWidget();
        // Nothing is stored, so the dialog starts on the code page and the password page has to be
        // opened first.
        stack->verifyPage()->tabWidget()->nextButton()->click();
        PAccountLoginWidget* page = stack->accountPage();
        QCOMPARE(stack->stackedWidget()->currentWidget(), page);
        page->setAccount(kPhone);
        page->passwordField()->lineEdit()->setText(QStringLiteral("abc12345"));
        QVERIFY(page->loginButton()->isEnabled());

        page->loginButton()->click();
        // The whole stack is disabled as soon as the request starts, which keeps a second click
        // from sending another login. This is checked before the event loop can deliver the reply.
        QVERIFY(!stack->isEnabled());
        QCOMPARE(page->loginButton()->text(), QString::fromUtf8("正在登录"));

        // The dialog disappears after a successful login, so its pages must not be touched below
        // this line.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
        QCOMPARE(m_mainWindows, 1);
        QVERIFY(VX::MainWindowHost::currentMainWindow());
        const auto sent = requestsTo(kLoginPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("phone")).toString(), kPhone);
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("pwd")).toString(), kDigestAbc12345);
        // Remembered as the digest, never as the password.
        const VX::StoredLogin stored = VX::loadStoredLogin();
        QCOMPARE(stored.account, kPhone);
        QCOMPARE(stored.password, kDigestAbc12345);
        QCOMPARE(stored.flag, int(VX::StoredLoginDigest));
        QVERIFY(VX::UserConfig::GetInstance());
        // The u suffix matters: 4000000001 does not fit a signed 32-bit integer.
        QCOMPARE(VX::UserConfig::GetInstance()->GetUid(), 4000000001u);
    }

    void codeLoginSignsIn()
    {
        QPointer<PLoginDialog> dialog = shownDialog();
        PVerifyLoginWidget* page = dialog->loginWidget()->verifyPage();
        page->setAccount(kPhone);
        page->codeField()->lineEdit()->setText(QStringLiteral("5678"));
        QVERIFY(page->loginButton()->isEnabled());
        // Return in the code field has to start the login just as a click on the button does.
        QTest::keyClick(page->codeField()->lineEdit(), Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
        QCOMPARE(m_mainWindows, 1);
        const auto sent = requestsTo(kCodeLoginPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("phone")).toString(), kPhone);
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("code")).toString(), QStringLiteral("5678"));
        const VX::StoredLogin stored = VX::loadStoredLogin();
        QCOMPARE(stored.account, kPhone);
        // The digest comes from the server's reply, since no password was typed. It allows the
        // next start to log in automatically.
        QCOMPARE(stored.password, kDigest123456);
        QCOMPARE(stored.flag, int(VX::StoredLoginDigest));
    }

    void passwordLoginRefused()
    {
        // Stores an older digest first, so the test can show that a refused password login wipes
        // it while the account remains.
        VX::rememberLoginDigest(kPhone, kDigest123456);
        m_server.setReply(kLoginPath, HttpScript::text(200, "{\"code\":3,\"msg\":\"bad token\"}"));
        QPointer<PLoginDialog> dialog = new PLoginDialog;
        dialog->show();
        PLoginWidget* stack = dialog->loginWidget();
        // Opens the password page directly; no update check is played in this test.
        stack->slotVerify2AccLogin();
        PAccountLoginWidget* page = stack->accountPage();
        page->setAccount(kPhone);
        page->passwordField()->lineEdit()->setText(QStringLiteral("wrong1234"));
        auto* helper = stack->loginHelper();
        // Set up before the click, so that the answer cannot slip past unseen.
        QSignalSpy answered(helper, &VX::LoginHttpHelper::signal_loginResponse);
        page->loginButton()->click();
        QVERIFY(answered.wait(VX::Test::scaledTimeout(5000)));

        QVERIFY(stack->isEnabled());
        QVERIFY(page->isEnabled());
        QCOMPARE(page->loginButton()->text(), QString::fromUtf8("登 录"));
        QCOMPARE(page->errorLabel()->text(), VX::serverErrorText(3, QStringLiteral("bad token")));
        // Tests visibility relative to the page, so the result does not depend on whether the
        // window itself is on screen.
        QVERIFY(page->errorIcon()->isVisibleTo(page));
        const VX::StoredLogin stored = VX::loadStoredLogin();
        QCOMPARE(stored.account, kPhone);
        QCOMPARE(stored.password, QString());
        QCOMPARE(stored.flag, int(VX::StoredLoginNone));
        QVERIFY(!dialog.isNull());
        QCOMPARE(m_mainWindows, 0);
    }

    void codeLoginRefusedKeepsTheTypedPhone()
    {
        m_server.setReply(kCodeLoginPath, HttpScript::text(200, "{\"code\":20,\"msg\":\"wrong code\"}"));
        QPointer<PLoginDialog> dialog = new PLoginDialog;
        PLoginWidget* stack = dialog->loginWidget();
        // Empty account and password mean that there is nothing to log in with, so the stack
        // settles on the code page.
        stack->startAutoLogin(QString(), QString(), 0);
        PVerifyLoginWidget* page = stack->verifyPage();
        page->setAccount(kPhone);
        page->codeField()->lineEdit()->setText(QStringLiteral("1111"));
        QSignalSpy answered(stack->loginHelper(), &VX::LoginHttpHelper::signal_verifyCodeLoginResponse);
        page->loginButton()->click();
        QVERIFY(answered.wait(VX::Test::scaledTimeout(5000)));
        QVERIFY(stack->isEnabled());
        QCOMPARE(page->errorLabel()->text(), VX::serverErrorText(20, QStringLiteral("wrong code")));
        // The store was empty at the start, so this account comes from the refused attempt itself:
        // the phone is remembered even though the login failed.
        QCOMPARE(VX::loadStoredLogin().account, kPhone);
        QCOMPARE(m_mainWindows, 0);
    }

    void codeLoginNeedsElevenDigits()
    {
        PLoginDialog dialog;
        PLoginWidget* stack = dialog.loginWidget();
        stack->startAutoLogin(QString(), QString(), 0);
        PVerifyLoginWidget* page = stack->verifyPage();
        // Nothing remembered: the code page with an empty phone.
        QCOMPARE(stack->stackedWidget()->currentWidget(), page);
        QCOMPARE(page->phoneField()->lineEdit()->text(), QString());
        // Has 13 characters, as many as the full "138 0013 8000", but just ten digits. A check of
        // the text length alone would let it pass.
        page->phoneField()->lineEdit()->setText(QStringLiteral("138 0013 800\t"));
        page->codeField()->lineEdit()->setText(QStringLiteral("1234"));
        page->loginButton()->click();
        QCOMPARE(page->errorLabel()->text(), QString::fromUtf8("请输入正确手机号"));
        QVERIFY(stack->isEnabled());
        // The number is rejected on the page, so no request may reach the server within 150 ms.
        QVERIFY(!m_server.waitForRequests(1, 150));
    }

    void passwordLoginNetworkError()
    {
        m_server.setReply(kLoginPath, transportFailure());
        // Can live on the stack because a failed login leaves the dialog alive. The tests with a
        // successful login create it with new, since it then deletes itself.
        PLoginDialog dialog;
        PLoginWidget* stack = dialog.loginWidget();
        stack->slotVerify2AccLogin();
        PAccountLoginWidget* page = stack->accountPage();
        page->setAccount(kPhone);
        page->passwordField()->lineEdit()->setText(QStringLiteral("abc12345"));
        QSignalSpy failed(stack->loginHelper(), &VX::LoginHttpHelper::signal_loginNetworkError);
        page->loginButton()->click();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(10000)));
        QVERIFY(stack->isEnabled());
        QCOMPARE(page->errorLabel()->text(), QString::fromUtf8("网络错误，请检查网络"));
    }

    // Automatic login.

    void autoLoginSendsTheDigestUnchanged()
    {
        // Stored with the digest flag, so the value must go out as it is; hashing it a second time
        // would make the server see a different password.
        VX::rememberLoginDigest(kPhone, kDigest123456);
        QPointer<PLoginDialog> dialog = shownDialog();
        PLoginWidget* stack = dialog->loginWidget();
        QCOMPARE(stack->stackedWidget()->currentWidget(), stack->autoLoginPage());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
        QCOMPARE(m_mainWindows, 1);
        const auto sent = requestsTo(kLoginPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("pwd")).toString(), kDigest123456);
    }

    void autoLoginRefusedShowsTheCodePage()
    {
        VX::rememberLoginDigest(kPhone, kDigest123456);
        m_server.setReply(kLoginPath, HttpScript::text(200, "{\"code\":3,\"msg\":\"\"}"));
        QPointer<PLoginDialog> dialog = new PLoginDialog;
        PLoginWidget* stack = dialog->loginWidget();
        // Watches the page rather than the helper, because the page reports the failure that makes
        // the stack switch.
        QSignalSpy failed(stack->autoLoginPage(), &PAutoLoginWidget::sigAutoLoginFailed);
        // Created by hand so that the check below can show the refused login removing it again.
        QVERIFY(VX::UserConfig::CreateInstance(kPhone));
        dialog->tryAutoLogin();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(stack->stackedWidget()->currentWidget(), stack->verifyPage());
        QCOMPARE(stack->verifyPage()->phoneField()->lineEdit()->text(), kShownPhone);
        // The automatic login page is left at once, so the reason appears as a toast on the stack
        // instead of in an error label.
        QVERIFY(allToastTexts(stack).contains(VX::serverErrorText(3, QString())));
        QVERIFY(!VX::UserConfig::GetInstance());
        // The stored login stays, so the next start tries again.
        QCOMPARE(VX::loadStoredLogin().password, kDigest123456);
        QCOMPARE(m_mainWindows, 0);
    }

    void autoLoginNetworkErrorOffersRetry()
    {
        m_server.setReply(kLoginPath, transportFailure());
        QPointer<PLoginDialog> dialog = new PLoginDialog;
        PLoginWidget* stack = dialog->loginWidget();
        PAutoLoginWidget* page = stack->autoLoginPage();
        // The flag says that the password is plain text. Nothing is written to the store here; the
        // page has to keep these values for the retry.
        stack->startAutoLogin(kPhone, QStringLiteral("plain123"), VX::StoredLoginNone);
        QCOMPARE(page->status(), PAutoLoginWidget::Logining);
        // After a network error the page stays in front and offers a retry, unlike a refusal by
        // the server, which leads to the code page.
        QTRY_COMPARE_WITH_TIMEOUT(page->status(), PAutoLoginWidget::NetError, 10000);
        QCOMPARE(stack->stackedWidget()->currentWidget(), page);
        QVERIFY(page->retryButton()->isVisibleTo(page));
        QCOMPARE(page->stateLabel()->text(), QString::fromUtf8("网络连接超时"));
        // The helper re-sent the first failed login once.
        QCOMPARE(requestsTo(kLoginPath).size(), 2);
        // Forgets the two failed attempts, so the count below covers the retry alone.
        m_server.clearRequests();

        m_server.setReply(kLoginPath, HttpScript::text(200, okReply(kPhone)));
        QSignalSpy succeeded(page, &PAutoLoginWidget::sigAutoLoginSucc);
        // The test passes no account or password again, so the request checked below shows that
        // the page reuses those from startAutoLogin().
        page->retryButton()->click();
        QCOMPARE(page->status(), PAutoLoginWidget::Logining);
        QVERIFY(!page->retryButton()->isVisibleTo(page));
        QVERIFY(succeeded.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(page->status(), PAutoLoginWidget::Done);
        const auto sent = requestsTo(kLoginPath);
        QCOMPARE(sent.size(), 1);
        // Flag 0: a plain password, digested on the way out.
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("pwd")).toString(),
                 VX::passwordDigest(QStringLiteral("plain123")));
    }

    void autoLoginAvatar()
    {
        // A refusal ends each login quickly; this test is about the picture chosen when the login
        // starts.
        m_server.setReply(kLoginPath, HttpScript::text(200, "{\"code\":3,\"msg\":\"\"}"));
        const QString fallback = QStringLiteral(":/Image/Login/icon_login_avatar.png");
        m_config->SetAvatar(QStringLiteral("face_42"));
        // Needed here to learn the user directory in which the picture must lie.
        QVERIFY(VX::UserConfig::CreateInstance(kPhone));
        const QString userDir = VX::UserConfig::GetInstance()->GetUserDir();
        QVERIFY(QDir().mkpath(userDir));
        // The configured name face_42 becomes avatar_face_42.png in the directory of that account.
        QFile picture(userDir + QStringLiteral("/avatar_face_42.png"));
        // Opening for writing creates the file, and an empty one will do, since the test compares
        // paths and not image content.
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.close();

        PAutoLoginWidget page;
        QCOMPARE(page.avatarPath(), fallback);
        QSignalSpy failed(&page, &PAutoLoginWidget::sigAutoLoginFailed);
        page.startLogin(kPhone, kDigest123456, VX::StoredLoginDigest);
        // The path is already set when startLogin() returns, before the server has answered.
        QCOMPARE(page.avatarPath(), picture.fileName());
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));

        // No settings object is made for an empty account.
        QVERIFY(!VX::UserConfig::GetInstance());
        // Without an account there is no user directory to search, so the built-in picture comes
        // back although the avatar name is still configured.
        page.startLogin(QString(), kDigest123456, VX::StoredLoginDigest);
        QVERIFY(!VX::UserConfig::GetInstance());
        QCOMPARE(page.avatarPath(), fallback);
        // wait() needs a new emission, so this proves that the second login reported its own
        // failure.
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
    }

    void logoutMessage()
    {
        VX::rememberLoginDigest(kPhone, kDigest123456);
        PLoginDialog dialog;
        PLoginWidget* stack = dialog.loginWidget();
        // Signing out drops the stored digest but keeps the account, so the user is not logged
        // straight back in and still finds the phone filled in.
        dialog.showLogoutMessage(kPhone, QStringLiteral("signed out elsewhere"));
        QCOMPARE(stack->stackedWidget()->currentWidget(), stack->verifyPage());
        QCOMPARE(stack->verifyPage()->phoneField()->lineEdit()->text(), kShownPhone);
        // Here both pages get the phone at once, unlike after a failed update check, where the
        // password page stays empty until it is opened.
        QCOMPARE(stack->accountPage()->phoneField()->lineEdit()->text(), kShownPhone);
        QVERIFY(!stack->backButton()->isVisibleTo(stack));
        QVERIFY(allToastTexts(stack).contains(QStringLiteral("signed out elsewhere")));
        const VX::StoredLogin stored = VX::loadStoredLogin();
        QCOMPARE(stored.account, kPhone);
        QCOMPARE(stored.password, QString());
    }

    // Pages.

    void resetPageRoundTrip()
    {
        PLoginDialog dialog;
        PLoginWidget* stack = dialog.loginWidget();
        stack->slotVerify2AccLogin();
        stack->accountPage()->setAccount(kPhone);
        // The link takes the account along to the reset page; account() returns it as bare digits.
        stack->accountPage()->resetLink()->click();
        QCOMPARE(stack->stackedWidget()->currentWidget(), stack->resetPage());
        QVERIFY(stack->backButton()->isVisibleTo(stack));
        QCOMPARE(stack->resetPage()->account(), kPhone);
        // Changed on the reset page to show that the way back carries the number too, instead of
        // restoring the one typed before.
        stack->resetPage()->setAccount(QStringLiteral("13900139000"));
        stack->backButton()->click();
        QCOMPARE(stack->stackedWidget()->currentWidget(), stack->accountPage());
        QVERIFY(!stack->backButton()->isVisibleTo(stack));
        QCOMPARE(stack->accountPage()->account(), QStringLiteral("13900139000"));

        stack->slotResetPwd(QString());
        // Emitted by hand to stand for a finished reset. The true is what brings the success toast
        // in addition to the return to the password page.
        emit stack->resetPage()->sigBack2Login(QStringLiteral("13900139000"), true);
        QCOMPARE(stack->stackedWidget()->currentWidget(), stack->accountPage());
        QVERIFY(allToastTexts(stack).contains(QString::fromUtf8("重置密码成功")));
    }

    void accountPageButtonAndReturn()
    {
        PAccountLoginWidget page;
        QSignalSpy start(&page, &PAccountLoginWidget::sigLoginStart);
        QVERIFY(!page.loginButton()->isEnabled());
        page.passwordField()->lineEdit()->setText(QStringLiteral("   "));
        // Three digits are enough for the button, as the enabled check below shows; it depends on
        // both fields being filled, not on a complete number.
        page.phoneField()->lineEdit()->setText(QStringLiteral("138"));
        // A blank-only password counts as empty: the button keeps its state.
        QVERIFY(!page.loginButton()->isEnabled());
        // Return has to respect the disabled button, or a login without a password would start.
        QTest::keyClick(page.phoneField()->lineEdit(), Qt::Key_Return);
        QCOMPARE(start.count(), 0);
        // Blanks around a character do not make the password empty, so the button is now enabled
        // and Return starts the login once.
        page.passwordField()->lineEdit()->setText(QStringLiteral(" a "));
        QVERIFY(page.loginButton()->isEnabled());
        QTest::keyClick(page.passwordField()->lineEdit(), Qt::Key_Return);
        QCOMPARE(start.count(), 1);
        // Emptying the phone disables the button again. The keypad's Enter key then starts
        // nothing, and the count stays at 1.
        page.phoneField()->lineEdit()->clear();
        QVERIFY(!page.loginButton()->isEnabled());
        QTest::keyClick(page.passwordField()->lineEdit(), Qt::Key_Enter);
        QCOMPARE(start.count(), 1);
    }

    void verifyPageFetchesLoginCodes()
    {
        PVerifyLoginWidget page;
        QVERIFY(!page.codeField()->fetchButton()->isEnabled());
        // Ten digits enable the fetch button; the full length is checked when it is clicked.
        page.phoneField()->lineEdit()->setText(QStringLiteral("138 0013 800"));
        QVERIFY(page.codeField()->fetchButton()->isEnabled());
        page.codeField()->fetchButton()->click();
        QCOMPARE(page.errorLabel()->text(), QString::fromUtf8("请输入正确手机号"));
        QVERIFY(!page.codeField()->isCounting());
        // The helper is created with the first valid request, so it is still null after the
        // rejected number.
        QVERIFY(!page.verifyHelper());

        page.phoneField()->lineEdit()->setText(kShownPhone);
        page.codeField()->fetchButton()->click();
        // Countdown and toast begin with the click, before the server has answered, which is why a
        // refusal has to stop the countdown later.
        QVERIFY(page.codeField()->isCounting());
        VX::VerifyHttpHelper* helper = page.verifyHelper();
        QVERIFY(helper);
        QVERIFY(allToastTexts(&page).contains(QString::fromUtf8("验证码已发送")));
        // Setting up the spy after the click is early enough, because the reply is delivered by
        // the event loop, which runs in wait().
        QSignalSpy sent(helper, &VX::VerifyHttpHelper::fetchMsgCodeSucceed);
        QVERIFY(sent.wait(VX::Test::scaledTimeout(5000)));
        auto requests = requestsTo(kMsgCodePath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(bodyOf(requests.first()).value(QStringLiteral("phone")).toString(), kPhone);
        QCOMPARE(bodyOf(requests.first()).value(QStringLiteral("biz_type")).toString(), QStringLiteral("0"));

        // A refusal stops the countdown; the same helper answers, connected once.
        m_server.setReply(kMsgCodePath, HttpScript::text(200, "{\"code\":99,\"msg\":\"unknown\"}"));
        // The countdown from the first request is still running; it is ended here so that the code
        // can be requested again without waiting.
        page.codeField()->stopCountdown();
        QSignalSpy rejected(helper, &VX::VerifyHttpHelper::fetchMsgCodeRejected);
        page.codeField()->fetchButton()->click();
        QCOMPARE(page.verifyHelper(), helper);
        QVERIFY(rejected.wait(VX::Test::scaledTimeout(5000)));
        QVERIFY(!page.codeField()->isCounting());
        // The label shows the text carried by the signal, followed by a hint to check the phone
        // number.
        QCOMPARE(page.errorLabel()->text(),
                 rejected.first().first().toString() + QString::fromUtf8(",请检查手机号是否正确"));

        // A transport failure leaves the countdown running.
        m_server.setReply(kMsgCodePath, transportFailure());
        QSignalSpy netError(helper, &VX::VerifyHttpHelper::fetchMsgCodeNetError);
        // No stopCountdown() is needed this time, since the refusal has already ended the
        // countdown.
        page.codeField()->fetchButton()->click();
        QVERIFY(netError.wait(VX::Test::scaledTimeout(10000)));
        QVERIFY(page.codeField()->isCounting());
        QCOMPARE(page.errorLabel()->text(), QString::fromUtf8("网络错误，请检查网络"));
    }
};

VX_TEST_MAIN(TstPLoginDialog)
#include "tst_plogindialog.moc"
