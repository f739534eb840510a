// Signing in against the local service process: the real login window (with a
// stand-in update check) hands over through the main-window host, the push
// channel signs in on the service's push peer, and client programs sign in
// from a remembered login.

#include "clientfixture.h"
#include "fakeupdatecheck.h"
#include "keyringsession.h"
#include "localservicefixture.h"
#include "logintestsupport.h"
#include "testenvironment.h"
#include "testtime.h"

#include "base/locale.h"
#include "base/serverurltable.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginwindow/loginverifyeditwidget.h"
#include "kevrin/loginwindow/loginverifywidget.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/loginwindow/logintabbutton.h"
#include "kevrin/loginwindow/resetpassworddlg.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include "localservice/push/pushcodec.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrl>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::ClientProcess;
using VX::Test::FakeUpdateCheck;
using VX::Test::LocalServiceProcess;
using VX::Test::toastTexts;
using VX::Test::passwordOf;
using VX::Test::uidOf;
using VX::Test::digestOf;

namespace {

// The key of the push address in ServerUrlTable. pushChannelSignsIn looks it up to see that the
// client was really pointed at the service's push peer.
constexpr int kPushServerUrlId = 65;
const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000011");
// This account's uid is above 2^31, so it shows up any place where a uid passes through a signed
// int.
const QString kHighUidPhone = QStringLiteral("13800000013");

// A four-digit code that is not `code`.
QString otherCode(const QString& code)
{
    // Only the first digit changes, so the code keeps its length and its form: 1234 becomes 2234,
    // and 9123 becomes 1123, as a digit after 9 would be no digit. The code must not be empty.
    QString other = code;
    other[0] = code.at(0) == QLatin1Char('9') ? QLatin1Char('1') : QChar(code.at(0).unicode() + 1);
    return other;
}

} // namespace

// The tests share one service process and run in the order declared, so changes to an account
// last. passwordResetEndsTheOldSignIns gives an account a new password, and passwordResetRefusals,
// which signs the same account in with the old one, therefore has to stay before it.
class TstLocalServiceSignIn : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    VX::Test::StoredLoginFixture m_stored;
    // Counts the calls of the factory set in initTestCase; init sets it back to 0, so within a
    // test 1 means exactly one hand-over.
    int m_mainWindowsMade = 0;

    // The window is gone by itself after a hand-over, so callers keep the result in a QPointer,
    // which then turns null, and not in a plain pointer.
    LoginWindow* makeWindow()
    {
        auto* window = new LoginWindow;
        window->setUpdateCheck(new FakeUpdateCheck);
        window->show();
        return window;
    }

    // Waits until the window handed over to a main window and is gone.
    void waitForHandOver(const QPointer<LoginWindow>& window)
    {
        // A failed check in here returns from this helper only. Callers ask currentTestFailed()
        // afterwards, or they would go on with a window that never handed over.
        QTRY_COMPARE_WITH_TIMEOUT(m_mainWindowsMade, 1, 10000);
        QTRY_VERIFY(window.isNull());
        QVERIFY(MainWindowHost::currentMainWindow());
    }

    // A GET as the signed-in user; its HTTP status.
    int getAs(const QString& path, const VX::Test::SignedIn& user)
    {
        // The path may already hold percent escapes; QUrl keeps them and does not encode them a
        // second time.
        int status = 0;
        m_service.get(QUrl(path).toEncoded(), user, &status);
        return status;
    }

    // An upload slot for the signed-in user; empty when refused.
    QString uploadSlot(const VX::Test::SignedIn& user)
    {
        // Only asks for the slot and sends no file: the token in the answer is the slot, which can
        // be used later, also after the sign-in that opened it has ended. An answer without a code
        // reads as -1 and counts as a refusal.
        const QJsonObject answer = m_service.post(QStringLiteral("/filesys/ask_auth"),
                                                  {{QStringLiteral("uid"), double(user.uid)},
                                                   {QStringLiteral("file_key"), QStringLiteral("note.txt")},
                                                   {QStringLiteral("size"), 4}},
                                                  &user);
        return answer.value(QLatin1String("code")).toInt(-1) == 0 ? answer.value(QLatin1String("token")).toString()
                                                                   : QString();
    }

    // Compares what the sign-in left in UserConfig with the demo data. The first check guards the
    // lines after it, which use the instance without asking again.
    void checkSignedInUser(const QString& phone)
    {
        const QJsonObject account = LocalServiceProcess::demoAccount(phone);
        QVERIFY(UserConfig::GetInstance());
        QCOMPARE(UserConfig::GetInstance()->GetUid(), uidOf(phone));
        QCOMPARE(UserConfig::GetInstance()->GetNickName(), account.value(QLatin1String("nick_name")).toString());
        QVERIFY(!UserConfig::GetInstance()->GetToken().isEmpty());
    }

private slots:
    void initTestCase()
    {
        // Tests close their last window while others are still to run; by default Qt would take
        // that as the cue to quit the application.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start());
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
        // A plain widget takes the place of the main window, so a hand-over can be counted without
        // building the real one. The host owns no copy of the count: the lambda writes to this
        // object.
        MainWindowHost::setFactory([this]() -> QWidget* {
            ++m_mainWindowsMade;
            return new QWidget;
        });
    }

    void cleanupTestCase()
    {
        // The factory refers to this object, so it is taken out before the object goes away.
        MainWindowHost::setFactory(nullptr);
        VX::Test::stopClient();
        m_service.stop();
    }

    void init()
    {
        // Each test gets its own stored login, so an account remembered by one test does not turn
        // up in the login window of the next.
        m_stored.begin(QStringLiteral("signin"));
        m_mainWindowsMade = 0;
    }

    // Qt Test calls this after a failed test as well, so the stored login is put back in either
    // case.
    void cleanup() { m_stored.end(); }

    void passwordSignIn_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("teacher") << kTeacherPhone << passwordOf(kTeacherPhone) << true;
        QTest::newRow("student above 2^31") << kHighUidPhone << passwordOf(kHighUidPhone) << true;
        // A real account with a wrong password, so the refusal is about the password and not about
        // an unknown phone.
        QTest::newRow("wrong password") << kStudentPhone << QStringLiteral("not-the-password") << false;
    }

    void passwordSignIn()
    {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        // The service's log grows through the whole run and may hold this line already. The test
        // therefore counts it first and later expects one more, or the same number after a
        // refusal.
        const QByteArray serviceSaw = "uid " + QByteArray::number(uidOf(phone)) + " signed in with a password";
        const int before = m_service.log().count(serviceSaw);
        QPointer<LoginWindow> window = makeWindow();
        // The password page has to be brought up by its tab; codeSignIn types straight into the
        // code page without such a click.
        window->passwordTab()->click();
        QTest::keyClicks(window->passwordPage()->phoneField()->edit(), phone);
        QTest::keyClicks(window->passwordPage()->secondField()->edit(), password);
        QTest::mouseClick(window->passwordPage()->loginButton(), Qt::LeftButton);
        if (!accepted) {
            // The toast is the sign that the answer has arrived. Checked any earlier, the lines
            // below would hold merely because nothing had happened yet.
            QTRY_VERIFY_WITH_TIMEOUT(!toastTexts(window).isEmpty(), 10000);
            // The page can be used again, so the user can correct the password and retry.
            QVERIFY(window->passwordPage()->isEnabled());
            QCOMPARE(m_mainWindowsMade, 0);
            QVERIFY(!UserConfig::GetInstance());
            QCOMPARE(m_service.log().count(serviceSaw), before);
            return;
        }
        waitForHandOver(window);
        if (QTest::currentTestFailed())
            return;
        checkSignedInUser(phone);
        if (QTest::currentTestFailed())
            return;
        // The count must pass the earlier one, so a line left by a previous sign-in of the same
        // account does not satisfy the wait.
        QVERIFY(m_service.waitForLog(serviceSaw, before + 1));
        // The window remembers the account with the digest of its password.
        const StoredLogin stored = loadStoredLogin();
        QCOMPARE(stored.account, phone);
        QVERIFY(stored.isDigest());
    }

    void codeSignIn()
    {
        QPointer<LoginWindow> window = makeWindow();
        LoginVerifyWidget* page = window->codePage();
        QTest::keyClicks(page->phoneField()->edit(), kStudentPhone);
        page->codeField()->fetchButton()->click();
        // The countdown runs from the click on, before the service has answered.
        QVERIFY(page->codeField()->isCounting());
        // The code is typed only after the service has handled the request for it, which keeps the
        // order a user would follow.
        QVERIFY(m_service.waitForLog("POST /user/auth/msg_code -> 200"));
        // The service's code of this run, as its console shows it.
        QTest::keyClicks(page->secondField()->edit(), m_service.demoCode());
        // Ends the countdown that the fetch started, so the test does not have to sit it out.
        page->codeField()->stopCountdown();
        page->loginButton()->click();
        waitForHandOver(window);
        if (QTest::currentTestFailed())
            return;
        checkSignedInUser(kStudentPhone);
        QVERIFY(m_service.waitForLog("uid " + QByteArray::number(uidOf(kStudentPhone)) + " signed in with a code"));
    }

    void pushChannelSignsIn()
    {
        // The sign-in goes through the window because the push channel takes its uid and token
        // from UserConfig, which the hand-over has filled. The tests further down fill it by hand
        // instead.
        QPointer<LoginWindow> window = makeWindow();
        window->passwordTab()->click();
        QTest::keyClicks(window->passwordPage()->phoneField()->edit(), kTeacherPhone);
        QTest::keyClicks(window->passwordPage()->secondField()->edit(), passwordOf(kTeacherPhone));
        window->passwordPage()->loginButton()->click();
        waitForHandOver(window);
        if (QTest::currentTestFailed())
            return;

        // The push entry of the URL table points at the service's push peer.
        const QString address = ServerUrlTable::GetInstance()->GetUrl(kPushServerUrlId);
        QCOMPARE(address, m_service.pushAuthority());
        QStringList answers;
        // The dispatcher is one object for the whole process and outlives this test, while the
        // lambda writes to a local list. The connection is therefore cut at the end.
        QMetaObject::Connection watch = connect(WebSocketJobDispatcher::instance(),
                                                &WebSocketJobDispatcher::loginResponseNotify, this,
                                                [&answers](const QString& body) { answers << body; });
        {
            // The channel lives in a block of its own, so it is closed before the listener is
            // taken off.
            GlobalWebSocketManager push(address);
            push.connectServer();
            QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
            QVERIFY(m_service.waitForLog("push sign-in of uid " + QByteArray::number(uidOf(kTeacherPhone))));
            const QJsonObject answer = QJsonDocument::fromJson(answers.first().toUtf8()).object();
            // The default of -1 keeps an answer without a code from passing as 0, which means
            // success.
            QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
            // A first sign-in gets a sequence start of at least 1; after a service restart the
            // answer carries 0 instead, see pushChannelAfterAServiceRestart.
            QVERIFY(answer.value(QLatin1String("start_seq")).toInt() >= 1);
        }
        disconnect(watch);
    }

    void pushChannelRefusesAForeignToken()
    {
        // UserConfig is set up by hand, since no login window would ever leave a token that the
        // service did not issue. The uid is a real one, so only the token can be the reason for
        // the refusal.
        QVERIFY(UserConfig::CreateInstance(kStudentPhone));
        UserConfig::GetInstance()->SetUid(uidOf(kStudentPhone));
        UserConfig::GetInstance()->SetToken(QStringLiteral("never-issued-by-the-service"));
        int forcedOut = 0;
        QMetaObject::Connection watch = connect(WebSocketJobDispatcher::instance(),
                                                &WebSocketJobDispatcher::forceLogoutNotify, this,
                                                [&forcedOut] { ++forcedOut; });
        {
            GlobalWebSocketManager push(m_service.pushAuthority());
            push.connectServer();
            // One notice is enough, and further ones do no harm to the test.
            QTRY_VERIFY_WITH_TIMEOUT(forcedOut >= 1, 10000);
        }
        disconnect(watch);
        QVERIFY(m_service.waitForLog("push sign-in refused for uid " + QByteArray::number(uidOf(kStudentPhone))));
        // A token must not reach the log, not even in part, so only its beginning is searched for.
        // The wait above makes sure that the refusal has been logged before its absence is judged.
        QVERIFY(!m_service.log().contains("never-issued"));
    }

    void pushChannelAfterAServiceRestart()
    {
        // A service that keeps its sign-ins: the client's push channel, cut by a restart on the
        // same ports, comes back and is told to start afresh (the schedule's cue to refresh).
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString sessions = dir.filePath(QStringLiteral("sessions.json"));
        // A process of its own, because it is stopped and started here; the shared one keeps
        // running for the other tests.
        LocalServiceProcess service;
        QVERIFY(service.start({QStringLiteral("--sessions"), sessions}));
        const VX::Test::SignedIn teacher = service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        QVERIFY(teacher.uid != 0);
        QVERIFY(UserConfig::CreateInstance(kTeacherPhone));
        // The channel below signs in with these values, and after the restart it does so again
        // with the same token.
        UserConfig::GetInstance()->SetUid(teacher.uid);
        UserConfig::GetInstance()->SetToken(teacher.token);
        QList<QJsonObject> answers;
        QMetaObject::Connection watch =
            connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::loginResponseNotify, this,
                    [&answers](const QString& body) { answers << QJsonDocument::fromJson(body.toUtf8()).object(); });
        // Takes what follows the last colon, so "host:4000" gives "4000".
        const auto portOf = [](const QString& authority) { return authority.section(QLatin1Char(':'), -1); };
        // Put together while the first run is still up. The channel keeps the address it was made
        // with, so the second run has to listen on the very same ports to be found.
        const QStringList samePorts{QStringLiteral("--sessions"),  sessions,
                                    QStringLiteral("--http-port"), portOf(service.httpAuthority()),
                                    QStringLiteral("--push-port"), portOf(service.pushAuthority()),
                                    QStringLiteral("--room-port"), portOf(service.roomAuthority())};
        {
            // This one object lives through the restart. connectServer() is called only once, so
            // the second answer can come only from the channel connecting again by itself.
            GlobalWebSocketManager push(service.pushAuthority());
            push.connectServer();
            QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
            // Nothing was cut yet, so the first answer says 0 here; the one after the restart says
            // 1.
            QCOMPARE(answers.first().value(QLatin1String("reconnect")).toInt(-1), 0);

            service.stop();
            QVERIFY(service.start(samePorts));
            // The longer limit leaves time for the channel to notice the cut and to try again. If
            // it fails, the whole service log is shown.
            QTRY_VERIFY2_WITH_TIMEOUT(answers.size() == 2, service.log().constData(), 30000);
            QCOMPARE(answers.last().value(QLatin1String("reconnect")).toInt(-1), 1);
            // The restarted service gives no earlier position to go on from: 0, where a first
            // sign-in gets 1 or more.
            QCOMPARE(answers.last().value(QLatin1String("start_seq")).toInt(-1), 0);
            QVERIFY(service.waitForLog("push session of uid " + QByteArray::number(teacher.uid)
                                       + " resumed after a restart"));
        }
        disconnect(watch);

        // The HTTP sign-in holds as well; the file keeps no token.
        QCOMPARE(service.post(QStringLiteral("/user/auth/keepalive"), {}, &teacher).value("code").toInt(-1), 0);
        QFile kept(sessions);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray stored = kept.readAll();
        kept.close();
        // The uid shows that the file really holds this sign-in, which gives the missing token
        // below its meaning.
        QVERIFY(stored.contains(QByteArray::number(teacher.uid)));
        QVERIFY(!stored.contains(teacher.token.toUtf8()));
        // Stopped before the file is overwritten, so the running service cannot write its own
        // sessions over the broken text.
        service.stop();

        // A file that is no sessions object costs a sign-in, no more: it is kept aside, named in
        // the log, and the service starts with nobody signed in.
        QVERIFY(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The opening bracket is never closed, so this is not even valid JSON.
        kept.write("[not sessions");
        kept.close();
        QVERIFY(service.start({QStringLiteral("--sessions"), sessions}));
        // The end of the name differs from run to run, so a pattern finds the file. Exactly one is
        // expected, as the service has met a broken file only once in this folder.
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("sessions.json.unreadable-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile moved(dir.filePath(aside.first()));
        QVERIFY(moved.open(QIODevice::ReadOnly));
        // The content is kept byte for byte, so nothing is lost to someone who wants to look into
        // it.
        QCOMPARE(moved.readAll(), QByteArray("[not sessions"));
        QVERIFY(service.log().contains("kept aside as " + QFile::encodeName(moved.fileName())));
        // The same token that was accepted after the first restart is now unknown, as the sign-ins
        // could not be read.
        QCOMPARE(service.post(QStringLiteral("/user/auth/keepalive"), {}, &teacher).value("code").toInt(-1), 3);
        const VX::Test::SignedIn again = service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        QVERIFY(again.uid != 0);
        // The old file was moved away, so one under the original name shows that the new sign-in
        // was saved.
        QVERIFY(QFile::exists(sessions));
    }

    // Refusals of the password reset, each with the service's reason; the password stays.
    void passwordResetRefusals_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("rightCode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        const QString phone = QStringLiteral("13800000012");
        const QString fresh = digestOf(QStringLiteral("fresh2024"));
        // Each row spoils one field and leaves the others right, so the code and the text can be
        // tied to that field.
        QTest::newRow("unknown phone") << "13899999999" << true << fresh << 12 << "账号不存在";
        QTest::newRow("wrong code") << phone << false << fresh << 11 << "验证码错误";
        // The service expects a digest and never the password itself; the plain text is refused
        // for its form.
        QTest::newRow("password not a digest") << phone << true << "fresh2024" << 16 << "新密码格式有误";
        QTest::newRow("no password") << phone << true << "" << 16 << "手机号、验证码和新密码都不能为空";
        // Takes the account's present password from the demo data, so the row holds only as long
        // as no test has changed it.
        QTest::newRow("the old password again") << phone << true << digestOf(passwordOf(phone)) << 16
                                                << "新密码不能与原密码相同";
    }

    void passwordResetRefusals()
    {
        QFETCH(QString, phone);
        QFETCH(bool, rightCode);
        QFETCH(QString, password);
        QFETCH(int, code);
        QFETCH(QString, msg);
        // The service makes its code for each run, so a wrong one is worked out from the right one
        // and is sure to differ.
        const QString sent = rightCode ? m_service.demoCode() : otherCode(m_service.demoCode());
        int status = 0;
        // No user is passed: a reset is for someone who cannot sign in.
        const QJsonObject answer = m_service.post(QStringLiteral("/user/auth/reset_password"),
                                                  {{QStringLiteral("phoneno"), phone},
                                                   {QStringLiteral("code"), sent},
                                                   {QStringLiteral("password"), password}},
                                                  nullptr, &status);
        // A refusal is still answered with HTTP 200; the reason is found in the body.
        QCOMPARE(status, 200);
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), code);
        QCOMPARE(answer.value(QLatin1String("msg")).toString(), msg);
        // The unknown phone has no account, so there is no old password left to try.
        if (LocalServiceProcess::demoAccount(phone).isEmpty())
            return;
        // Signing in with the old password shows that the refused reset changed nothing.
        QCOMPARE(m_service.signIn(phone, passwordOf(phone)).uid, uidOf(phone));
    }

    // A reset with the right code: the old password stops working, the new one works, and the
    // account's sign-ins end: its tokens are refused and its push channel is told.
    void passwordResetEndsTheOldSignIns()
    {
        const QString phone = QStringLiteral("13800000012");
        const VX::Test::SignedIn before = m_service.signIn(phone, passwordOf(phone));
        QVERIFY(before.uid != 0);
        // The client takes over the sign-in made above, so the push channel runs on the very token
        // that the reset has to end.
        QVERIFY(UserConfig::CreateInstance(phone));
        UserConfig::GetInstance()->SetUid(before.uid);
        UserConfig::GetInstance()->SetToken(before.token);
        int forcedOut = 0;
        QMetaObject::Connection watch = connect(WebSocketJobDispatcher::instance(),
                                                &WebSocketJobDispatcher::forceLogoutNotify, this,
                                                [&forcedOut] { ++forcedOut; });
        {
            GlobalWebSocketManager push(m_service.pushAuthority());
            push.connectServer();
            // The reset may only follow once the channel is signed in, or there would be no
            // session to tell.
            QVERIFY(m_service.waitForLog("push sign-in of uid " + QByteArray::number(before.uid)));
            // The phone is sent with a space on either side, and the service is still expected to
            // find the account.
            const QJsonObject answer = m_service.post(QStringLiteral("/user/auth/reset_password"),
                                                      {{QStringLiteral("phoneno"), QStringLiteral(" %1 ").arg(phone)},
                                                       {QStringLiteral("code"), m_service.demoCode()},
                                                       {QStringLiteral("password"), digestOf(QStringLiteral("fresh2024"))}});
            QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
            QTRY_COMPARE_WITH_TIMEOUT(forcedOut, 1, 10000);
        }
        disconnect(watch);
        // The answer to the old token is 3, the code that these tests get for a token that no
        // longer holds.
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &before).value("code").toInt(-1), 3);
        // The fixture gives uid 0 for a refused sign-in.
        QCOMPARE(m_service.signIn(phone, passwordOf(phone)).uid, 0u);
        const VX::Test::SignedIn after = m_service.signIn(phone, QStringLiteral("fresh2024"));
        QCOMPARE(after.uid, before.uid);
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &after).value("code").toInt(-1), 0);
        // A code sign-in hands out the new password's digest for the remembered login.
        const QJsonObject byCode = m_service.post(QStringLiteral("/user/auth/code_login"),
                                                  {{QStringLiteral("phone"), phone},
                                                   {QStringLiteral("code"), m_service.demoCode()},
                                                   {QStringLiteral("ver"), QStringLiteral("1")},
                                                   {QStringLiteral("ctype"), QStringLiteral("10")},
                                                   {QStringLiteral("verify_code"),
                                                    digestOf(phone + "#" + phone.left(4) + "#1#10").toUpper()}});
        QCOMPARE(byCode.value(QLatin1String("code")).toInt(-1), 0);
        // A code sign-in hands out, for the remembered login, a secret of the digest's form that
        // signs in like the password; the service never had the digest to hand out.
        const QString remembered = byCode.value(QLatin1String("pwd")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(remembered).hasMatch());
        QVERIFY(remembered != digestOf(QStringLiteral("fresh2024")));
        // The secret goes into the pwd field, where the password's digest would otherwise be, and
        // has to lead to the same account.
        const QJsonObject again = m_service.post(QStringLiteral("/user/auth/login"),
                                                 {{QStringLiteral("phone"), phone}, {QStringLiteral("pwd"), remembered},
                                                  {QStringLiteral("ver"), QStringLiteral("1.5.0.11")},
                                                  {QStringLiteral("ctype"), QStringLiteral("10")}});
        QCOMPARE(quint32(again.value(QLatin1String("uid")).toDouble()), before.uid);
        // Neither the digest nor the secret may be logged, since either of them is enough to sign
        // in.
        QVERIFY(!m_service.log().contains(digestOf(QStringLiteral("fresh2024")).toLatin1()));
        QVERIFY(!m_service.log().contains(remembered.toLatin1()));
    }

    // A sign-in elsewhere signs the earlier one out: its push channel is told (150), and its
    // token is refused by the API and the room connect from then on, also when it comes back
    // on the push channel; the new sign-in works throughout.
    void signInElsewhereEndsTheEarlierToken()
    {
        const QString phone = kTeacherPhone;
        // The room of the first demo course. The id goes through a double, as a value above the
        // int range would be lost in toInt().
        const quint32 room = quint32(LocalServiceProcess::demoData()
                                         .value(QLatin1String("courses")).toArray().at(0).toObject()
                                         .value(QLatin1String("room_id")).toDouble());
        const VX::Test::SignedIn first = m_service.signIn(phone, passwordOf(phone));
        QVERIFY(first.uid != 0);
        // The room lets this sign-in in now, so the empty answer further down is due to the second
        // sign-in and not to the room.
        QVERIFY(!m_service.roomConnection(first, room).isEmpty());
        QVERIFY(UserConfig::CreateInstance(phone));
        UserConfig::GetInstance()->SetUid(first.uid);
        UserConfig::GetInstance()->SetToken(first.token);
        int forcedOut = 0;
        QMetaObject::Connection watch = connect(WebSocketJobDispatcher::instance(),
                                                &WebSocketJobDispatcher::forceLogoutNotify, this,
                                                [&forcedOut] { ++forcedOut; });
        const QByteArray signedInLine = "push sign-in of uid " + QByteArray::number(first.uid);
        VX::Test::SignedIn second;
        {
            GlobalWebSocketManager push(m_service.pushAuthority());
            // The same account has signed in on the push channel in an earlier test, so only one
            // line more than before counts.
            const int signInsBefore = m_service.log().count(signedInLine);
            push.connectServer();
            QVERIFY(m_service.waitForLog(signedInLine, signInsBefore + 1));
            // Signing in over HTTP alone ends nothing yet.
            second = m_service.signIn(phone, passwordOf(phone));
            // Two sign-ins of one account share the uid and differ in the token, so the token is
            // what tells them apart from here on.
            QVERIFY(second.uid == first.uid && second.token != first.token);
            QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &first).value("code").toInt(-1), 0);
            QCOMPARE(forcedOut, 0);

            // The second client's push channel signs in: the first is told.
            QTcpSocket other;
            // The second client is played by a bare socket: UserConfig exists once in this process
            // and holds the first token, so another GlobalWebSocketManager would sign in with that
            // one.
            other.connectToHost(QHostAddress::LocalHost, quint16(m_service.pushAuthority().section(':', -1).toUInt()));
            QVERIFY(other.waitForConnected(5000));
            const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("token"), second.token},
                                                              {QStringLiteral("uid"), double(second.uid)}})
                                        .toJson();
            // The sign-in frame written by hand: the body names the token and the uid, as the
            // client's own would.
            other.write(LocalService::Push::encode(LocalService::Push::Login, LocalService::Push::NoticeChannel, 0, 0, body));
            QTRY_VERIFY_WITH_TIMEOUT(forcedOut >= 1, 10000);
            QVERIFY(m_service.waitForLog("uid " + QByteArray::number(first.uid) + " signed in elsewhere"));
        }
        disconnect(watch);
        // Both tokens are tried on the API and on the room, so that the first is seen to fail
        // where the second works at the same moment.
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &first).value("code").toInt(-1), 3);
        QVERIFY(m_service.roomConnection(first, room).isEmpty());
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &second).value("code").toInt(-1), 0);
        QVERIFY(!m_service.roomConnection(second, room).isEmpty());

        // The first sign-in coming back on the push channel is told again, not let in.
        QTcpSocket back;
        // A new connection with the ended token, like a client that was offline when it was signed
        // out and now returns.
        back.connectToHost(QHostAddress::LocalHost, quint16(m_service.pushAuthority().section(':', -1).toUInt()));
        QVERIFY(back.waitForConnected(5000));
        back.write(LocalService::Push::encode(
            LocalService::Push::Login, LocalService::Push::NoticeChannel, 0, 0,
            QJsonDocument(QJsonObject{{QStringLiteral("token"), first.token}, {QStringLiteral("uid"), double(first.uid)}})
                .toJson()));
        QByteArray received;
        QList<LocalService::Push::Frame> frames;
        // The check runs again and again until the time is up. Each pass adds what has arrived to
        // the same buffer, because TCP may deliver a frame in pieces, and then looks through all
        // frames taken so far for number 150.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                received += back.readAll();
                LocalService::Push::takeFrames(received, &frames);
                for (const LocalService::Push::Frame& frame : frames) {
                    if (frame.msgid == 150)
                        return true;
                }
                return false;
            }(),
            10000);
        QVERIFY(m_service.waitForLog("push sign-in of uid " + QByteArray::number(first.uid)
                                     + " from a sign-in that ended, told so"));
        // The return of the first token must not in turn sign out the second one.
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &second).value("code").toInt(-1), 0);
    }

    // The client signs off (its main window goes): that sign-in's token is refused from then on
    // by the API, the file fetch, the upload (also a slot it opened before) and the room
    // connect. Another sign-in of the account works on, and a sign-off that does not come from
    // the signed-in session of the token ends nothing.
    void signOffEndsThatSignInsToken()
    {
        const QString phone = kStudentPhone;
        const quint32 room = quint32(LocalServiceProcess::demoData()
                                         .value(QLatin1String("courses")).toArray().at(0).toObject()
                                         .value(QLatin1String("room_id")).toDouble());
        const VX::Test::SignedIn leaving = m_service.signIn(phone, passwordOf(phone));
        // Another device's sign-in, over HTTP only.
        const VX::Test::SignedIn staying = m_service.signIn(phone, passwordOf(phone));
        // One account with two different tokens: without this the test could not tell which of the
        // sign-ins was ended.
        QVERIFY(leaving.uid != 0 && staying.uid == leaving.uid && staying.token != leaving.token);
        // Opened while the sign-in still holds and used only after it has ended, to see that the
        // slot ends with it.
        const QString slot = uploadSlot(leaving);
        QVERIFY(!slot.isEmpty());

        // A sign-off from a push session that is not signed in, and from another user's signed-in
        // session naming this uid: nothing of this account ends.
        const VX::Test::SignedIn teacher = m_service.signIn(kTeacherPhone, passwordOf(kTeacherPhone));
        // Names the uid of the account that must stay signed in. Both sign-offs below carry this
        // same body.
        const QByteArray forged = QJsonDocument(QJsonObject{{QStringLiteral("uid"), double(leaving.uid)}}).toJson();
        {
            // Frames of one connection are taken in order: the first before it signs in.
            QTcpSocket other;
            other.connectToHost(QHostAddress::LocalHost, quint16(m_service.pushAuthority().section(':', -1).toUInt()));
            QVERIFY(other.waitForConnected(5000));
            // Sent before any sign-in on this connection, with the other account's uid in the
            // frame as well as in the body.
            other.write(LocalService::Push::encode(LocalService::Push::SignOff, LocalService::Push::NoticeChannel,
                                                   leaving.uid, 0, forged));
            const QByteArray signInBody = QJsonDocument(QJsonObject{{QStringLiteral("token"), teacher.token},
                                                                    {QStringLiteral("uid"), double(teacher.uid)}})
                                              .toJson();
            other.write(LocalService::Push::encode(LocalService::Push::Login, LocalService::Push::NoticeChannel, 0, 0,
                                                   signInBody));
            // Now the session is the teacher's, while the body still names the student. The log
            // line awaited below speaks of the teacher: the service goes by the session and not by
            // the uid in the body.
            other.write(LocalService::Push::encode(LocalService::Push::SignOff, LocalService::Push::NoticeChannel, 0,
                                                   0, forged));
            // Sends the frames off before the wait for the log begins.
            QVERIFY(other.waitForBytesWritten(5000));
            // As this is the last of three frames taken in order, the line also shows that the
            // first sign-off has been dealt with.
            QVERIFY(m_service.waitForLog("push sign-off of uid " + QByteArray::number(teacher.uid)));
        }
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &leaving).value("code").toInt(-1), 0);
        // The teacher's own sign-in is the one that ended, which shows that the second frame did
        // work as a sign-off.
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &teacher).value("code").toInt(-1), 3);

        // The client signs in on its push channel and signs off as its main window goes.
        QVERIFY(UserConfig::CreateInstance(phone));
        UserConfig::GetInstance()->SetUid(leaving.uid);
        UserConfig::GetInstance()->SetToken(leaving.token);
        const QByteArray signOffLine = "push sign-off of uid " + QByteArray::number(leaving.uid);
        // Counted beforehand, so that only the sign-off made below can satisfy the wait.
        const int signOffsBefore = m_service.log().count(signOffLine);
        {
            GlobalWebSocketManager push(m_service.pushAuthority());
            push.connectServer();
            QVERIFY(m_service.waitForLog("push sign-in of uid " + QByteArray::number(leaving.uid)));
            push.logout();
            // Awaited while the channel still exists, so the sign-off is known to have arrived
            // before the connection is closed.
            QVERIFY(m_service.waitForLog(signOffLine, signOffsBefore + 1));
        }

        // Tries a slot without sending a file. The slot goes in a header and no user is passed, so
        // the answer depends on the slot alone.
        const auto tryUpload = [this](const QString& slot) {
            return m_service.postBytes(QStringLiteral("/filesys/try_upload"), QByteArray(), {{"X-Upload-Token", slot.toLatin1()}})
                .value("code")
                .toInt(-1);
        };
        // The colon after "drive" is written as %3A and the rest is encoded with the slashes left
        // as they are: for uid 7 the path starts with /files/drive%3A7/. The folder and file names
        // are not ASCII, so they cannot go out unencoded.
        const QString file = QStringLiteral("/files/drive%3A") + QString::number(leaving.uid)
                             + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("/课件/讲义.pdf"), "/"));
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &leaving).value("code").toInt(-1), 3);
        QCOMPARE(m_service.post(QStringLiteral("/netdisk/cd_pc"), {{QStringLiteral("cd_dir"), QStringLiteral("/")}}, &leaving)
                     .value("code").toInt(-1),
                 3);
        // The file fetch refuses with the HTTP status, where the API calls answer with code 3 in
        // the body.
        QCOMPARE(getAs(file, leaving), 401);
        QVERIFY(uploadSlot(leaving).isEmpty());
        QCOMPARE(tryUpload(slot), 3);
        QVERIFY(m_service.roomConnection(leaving, room).isEmpty());

        // The other sign-in of the account, untouched.
        QCOMPARE(m_service.post(QStringLiteral("/user/auth/keepalive"), {}, &staying).value("code").toInt(-1), 0);
        QCOMPARE(m_service.post(QStringLiteral("/netdisk/cd_pc"), {{QStringLiteral("cd_dir"), QStringLiteral("/")}}, &staying)
                     .value("code").toInt(-1),
                 0);
        // The same path gives 200 here, so the 401 above was about the token and not about the
        // file.
        QCOMPARE(getAs(file, staying), 200);
        const QString stayingSlot = uploadSlot(staying);
        QVERIFY(!stayingSlot.isEmpty());
        // A slot of the remaining sign-in is accepted with the same empty upload, so the refusal
        // of the earlier slot was not about its size.
        QCOMPARE(tryUpload(stayingSlot), 0);
        QVERIFY(!m_service.roomConnection(staying, room).isEmpty());
    }

    // The reset dialog of the login window against the service: a refusal shows the
    // service's reason, a reset with the right code takes the user back to sign in.
    void passwordResetThroughTheDialog_data()
    {
        QTest::addColumn<bool>("rightCode");
        QTest::addColumn<QString>("toast");
        // The wrong code comes first: the other row changes the password, after which the old one,
        // which this row still signs in with, would no longer work.
        QTest::newRow("wrong code") << false << QStringLiteral("验证码错误");
        QTest::newRow("right code") << true << QString();
    }

    void passwordResetThroughTheDialog()
    {
        QFETCH(bool, rightCode);
        QFETCH(QString, toast);
        const QString phone = QStringLiteral("13800000002");
        const QString fresh = QStringLiteral("assist2024");
        QPointer<LoginWindow> window = makeWindow();
        window->passwordTab()->click();
        // The phone is typed on the login page only. The test enters none in the dialog, so a
        // reset of the right account shows that the dialog took it over from there.
        QTest::keyClicks(window->passwordPage()->phoneField()->edit(), phone);
        window->passwordPage()->resetLink()->click();
        ResetPasswordDlg* dialog = window->resetDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // Made before the click, so that the way back cannot be missed and its absence after a
        // refusal can be trusted.
        QSignalSpy back(dialog, &ResetPasswordDlg::signalBack2Login);
        dialog->codeField()->setText(rightCode ? m_service.demoCode() : otherCode(m_service.demoCode()));
        dialog->newPasswordField()->setText(fresh);
        dialog->repeatPasswordField()->setText(fresh);
        dialog->resetButton()->click();
        if (!rightCode) {
            // The whole list is compared, so a second toast beside the service's reason would fail
            // the test.
            QTRY_COMPARE_WITH_TIMEOUT(toastTexts(dialog), QStringList{toast}, 10000);
            QCOMPARE(back.count(), 0);
            QCOMPARE(m_service.signIn(phone, passwordOf(phone)).uid, uidOf(phone));
            // There was no hand-over that would have removed the window, so the test does it.
            delete window.data();
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, 10000);
        // Checks the signal's second argument, which is true after a completed reset.
        QCOMPARE(back.first().at(1).toBool(), true);
        // The login window is back in view before its toast is read.
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(toastTexts(window), QStringList{Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_RESET_PASSWORD_SUCC"))});
        // Old and new password are both tried at the service itself, so the result does not rest
        // on what the dialog showed.
        QCOMPARE(m_service.signIn(phone, passwordOf(phone)).uid, 0u);
        QCOMPARE(m_service.signIn(phone, fresh).uid, uidOf(phone));
        delete window.data();
    }

    void clientProgramsSignIn()
    {
        // Without these programs no keyring can be run, so the test is skipped and not failed.
        if (!VX::Test::KeyringSession::available())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed");
        // Declared before the two clients, so it is destroyed after them and the keyring outlasts
        // the programs that use it.
        VX::Test::KeyringSession keyring;
        QVERIFY(keyring.start());
        // Two programs at once, each with an account of its own, against the same service and
        // keyring: neither may pick up the login of the other.
        ClientProcess teacher;
        ClientProcess student;
        QVERIFY(teacher.start(m_service, keyring, kTeacherPhone, passwordOf(kTeacherPhone)));
        QVERIFY(student.start(m_service, keyring, kHighUidPhone, passwordOf(kHighUidPhone)));
        // Each signed in from its own remembered login, which went into the keyring; their
        // logs reach the disk on the log's own thread.
        QTRY_VERIFY_WITH_TIMEOUT(
            teacher.log().contains("moving the remembered secret out of the settings file:flag=2,keep=true"), 10000);
        // The uid above 2^31 has to appear in the student's log as the positive number it is.
        QTRY_VERIFY_WITH_TIMEOUT(student.log().contains("uid=" + QByteArray::number(uidOf(kHighUidPhone))), 10000);
        // Both are still up after signing in, so neither has ended on its own in the meantime.
        QVERIFY(teacher.isRunning() && student.isRunning());
    }
};

VX_TEST_MAIN(TstLocalServiceSignIn)
#include "tst_localservicesignin.moc"
