/*
 * Drives the password reset dialog through its fields and buttons against a local HTTP server with
 * scripted answers, and checks the toasts, the requests that arrive and the signalBack2Login
 * emissions. Before each test and each data row, init restores the accepting replies and empties
 * the request log, so counts start at zero; a test that wants another answer sets it before
 * clicking. Answers come in through the event loop, so tests wait for them with waitForRequests or
 * QTRY_COMPARE. Where nothing may be sent, most tests first let the loop run for 50 ms, so that a
 * stray request would be seen.
 */
#include "testenvironment.h"

#include "clientfixture.h"
#include "httpserver.h"
#include "logintestsupport.h"

#include "base/locale.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginwindow/loginverifyeditwidget.h"
#include "kevrin/loginwindow/resetpassworddlg.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::toastTexts;

namespace {

// The two toasts of the check made on clicking reset: this one for a wrong length or mix, the next
// for entries that differ. They are compared as whole texts.
const QString kTip = QStringLiteral("8-32位字符，且同时包含字母与数字");
const QString kNotSame = QStringLiteral("两次输入新密码不一致");

// Fills the four fields by setting their text, without key events, which leaves the reset button
// enabled.
void fill(VX::ResetPasswordDlg& dialog, const QString& phone, const QString& code, const QString& pwd,
          const QString& repeat)
{
    dialog.phoneField()->setText(phone);
    dialog.codeField()->setText(code);
    dialog.newPasswordField()->setText(pwd);
    dialog.repeatPasswordField()->setText(repeat);
}

} // namespace

class TstResetPasswordDlg : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Refers into m_service and therefore has to be declared after it: members are initialised in
    // the order of their declaration.
    HttpServer& m_server = m_service.server();

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start());
    }

    void cleanupTestCase()
    {
        m_service.stop();
    }

    // Qt Test runs this before each test function and again before each data row, so a reply
    // changed by answers or refusedCodeStopsCountdown does not reach the next one.
    void init()
    {
        m_server.clearRequests();
        m_server.setReply("/user/auth/reset_password", HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\"}"));
        m_server.setReply("/user/auth/msg_code", HttpScript::text(200, "{\"code\":0}"));
    }

    void settings()
    {
        VX::ResetPasswordDlg dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("ResetPasswordDlg"));
        QCOMPARE(dialog.size(), QSize(332, 458));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Morvala"));
        // Nothing has been entered yet; resetButtonRule shows what enables it.
        QVERIFY(!dialog.resetButton()->isEnabled());
        QCOMPARE(dialog.newPasswordField()->edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.repeatPasswordField()->edit()->echoMode(), QLineEdit::Password);
        // The repeat field has no eye of its own to click, since the one beside the new password
        // switches both fields.
        QVERIFY(dialog.repeatPasswordField()->sideButton()->isHidden());
        QCOMPARE(dialog.repeatPasswordField()->edit()->maxLength(), 32);
        QCOMPARE(dialog.newPasswordField()->edit()->placeholderText(), QStringLiteral("输入新密码"));
        QCOMPARE(dialog.repeatPasswordField()->edit()->placeholderText(), QStringLiteral("输入新密码"));
        // The eye of the new password shows both fields in clear.
        dialog.newPasswordField()->sideButton()->click();
        QCOMPARE(dialog.newPasswordField()->edit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(dialog.repeatPasswordField()->edit()->echoMode(), QLineEdit::Normal);
        // A second click covers the text again.
        dialog.newPasswordField()->sideButton()->click();
        QCOMPARE(dialog.repeatPasswordField()->edit()->echoMode(), QLineEdit::Password);
    }

    // An empty toast column means that the passwords are accepted and a request goes out.
    void passwordChecks_data()
    {
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("toast");
        // "ab1" and "ab2" are both too short and different, so this row fixes the order: equality
        // is checked before length and mix.
        QTest::newRow("differ, even when short") << "ab1" << "ab2" << kNotSame;
        // One character under the minimum of eight, though letters and digits are both there.
        QTest::newRow("seven characters") << "abc1234" << "abc1234" << kTip;
        QTest::newRow("letters only") << "abcdefgh" << "abcdefgh" << kTip;
        QTest::newRow("digits only") << "12345678" << "12345678" << kTip;
        QTest::newRow("eight mixed") << "abcd1234" << "abcd1234" << QString();
        // 31 letters and one digit make 32 characters, the longest password accepted.
        QTest::newRow("thirty-two mixed") << QString(31, QLatin1Char('a')) + "1" << QString(31, QLatin1Char('a')) + "1"
                                          << QString();
    }

    void passwordChecks()
    {
        QFETCH(QString, pwd);
        QFETCH(QString, repeat);
        QFETCH(QString, toast);
        VX::ResetPasswordDlg dialog;
        fill(dialog, QStringLiteral(" 13800138000 "), QStringLiteral("1234"), pwd, repeat);
        // Enabled in each row, even with passwords that will be refused: the rules are applied on
        // the click, not while the fields are being filled.
        QVERIFY(dialog.resetButton()->isEnabled());
        dialog.resetButton()->click();
        if (!toast.isEmpty()) {
            // Read straight after the click, so the refusal has to show at once, without a
            // server's answer.
            QCOMPARE(toastTexts(&dialog), QStringList{toast});
            // Gives a request sent by mistake time to reach the server before the count is read.
            QTest::qWait(50);
            QCOMPARE(m_server.requestCount(), 0);
            return;
        }
        QVERIFY(toastTexts(&dialog).isEmpty());
        QVERIFY(m_server.waitForRequests(1, 5000));
        const auto request = m_server.requests().first();
        QCOMPARE(request.path, QByteArray("/user/auth/reset_password"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // Trimmed, as the code request sends it.
        QCOMPARE(body.value("phoneno").toString(), QStringLiteral("13800138000"));
        QCOMPARE(body.value("code").toString(), QStringLiteral("1234"));
        // The password travels as its MD5 digest in lower case hex digits, which is what toHex
        // gives.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(pwd.toLatin1(), QCryptographicHash::Md5).toHex());
        QCOMPARE(body.value("password").toString(), digest);
        QVERIFY(!body.value("password").toString().contains(pwd));
    }

    // The dash is dropped as it is typed, but the seven characters left stay in the field although
    // eight are needed. Length has to wait for the click: a field that refused short text could
    // never be filled key by key.
    void validatorLetsSevenBeTyped()
    {
        VX::ResetPasswordDlg dialog;
        QTest::keyClicks(dialog.newPasswordField()->edit(), QStringLiteral("ab-c1234"));
        QCOMPARE(dialog.newPasswordField()->text(), QStringLiteral("abc1234"));
    }

    // The button asks only for text in the fields, not for valid text: "138" is enough as a phone
    // number. The phone is set last to show that the other three do not suffice, and emptying the
    // phone or the repeated password disables the button again.
    void resetButtonRule()
    {
        VX::ResetPasswordDlg dialog;
        dialog.codeField()->setText(QStringLiteral("1234"));
        dialog.newPasswordField()->setText(QStringLiteral("abcd1234"));
        dialog.repeatPasswordField()->setText(QStringLiteral("abcd1234"));
        QVERIFY(!dialog.resetButton()->isEnabled());
        dialog.phoneField()->setText(QStringLiteral("138"));
        QVERIFY(dialog.resetButton()->isEnabled());
        dialog.phoneField()->setText(QString());
        QVERIFY(!dialog.resetButton()->isEnabled());
        dialog.phoneField()->setText(QStringLiteral("138"));
        dialog.repeatPasswordField()->setText(QString());
        QVERIFY(!dialog.resetButton()->isEnabled());
    }

    // The button stays usable while a request is under way. Both clicks come before the test
    // returns to the event loop, and each accepted answer emits the signal once.
    void twoClicksSendTwoRequests()
    {
        VX::ResetPasswordDlg dialog;
        fill(dialog, QStringLiteral("13800138000"), QStringLiteral("1234"), QStringLiteral("abcd1234"),
             QStringLiteral("abcd1234"));
        QSignalSpy back(&dialog, &VX::ResetPasswordDlg::signalBack2Login);
        dialog.resetButton()->click();
        dialog.resetButton()->click();
        QVERIFY(m_server.waitForRequests(2, 5000));
        QTRY_COMPARE(back.count(), 2);
    }

    // The HTTP status decides first, then the code in the body, then its text. 200 with code 0
    // goes back to the login; 200 with another code shows the message, or one built from the
    // number when there is none, as 99 gives "未知错误:99". The other statuses here all show the
    // network error.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("back");
        QTest::newRow("accepted") << 200 << QByteArray("{\"code\":0}") << QString() << true;
        QTest::newRow("refused with text") << 200 << QByteArray("{\"code\":21,\"msg\":\"验证码错误\"}")
                                           << QStringLiteral("验证码错误") << false;
        QTest::newRow("refused without text") << 200 << QByteArray("{\"code\":99}") << QStringLiteral("未知错误:99")
                                              << false;
        QTest::newRow("transport") << 503 << QByteArray("x") << QStringLiteral("网络错误，请检查网络") << false;
        QTest::newRow("no such route") << 404 << QByteArray("Not Found") << QStringLiteral("网络错误，请检查网络")
                                       << false;
        // An error status is a failed request, whatever its body says.
        QTest::newRow("error status with a reason") << 503 << QByteArray("{\"code\":49,\"msg\":\"连接过多，请稍后再试\"}")
                                                    << QStringLiteral("网络错误，请检查网络") << false;
        // Code 0 would mean success under status 200; under 500 it is not taken as such.
        QTest::newRow("error status, success envelope") << 500 << QByteArray("{\"code\":0,\"msg\":\"ok\"}")
                                                        << QStringLiteral("网络错误，请检查网络") << false;
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, toast);
        QFETCH(bool, back);
        m_server.setReply("/user/auth/reset_password", HttpScript::text(status, reply));
        VX::ResetPasswordDlg dialog;
        // Has to exist before the click, since a spy records only what is emitted after it was
        // made.
        QSignalSpy backSpy(&dialog, &VX::ResetPasswordDlg::signalBack2Login);
        fill(dialog, QStringLiteral(" 13800138000"), QStringLiteral("1234"), QStringLiteral("abcd1234"),
             QStringLiteral("abcd1234"));
        dialog.resetButton()->click();
        if (back) {
            QTRY_COMPARE(backSpy.count(), 1);
            // The signal carries the phone as it was entered, leading blank included, although the
            // request sends it trimmed.
            QCOMPARE(backSpy.at(0).at(0).toString(), QStringLiteral(" 13800138000"));
            // True says that the password was reset; leaving by the back button passes false, as
            // backButton checks.
            QCOMPARE(backSpy.at(0).at(1).toBool(), true);
            return;
        }
        QTRY_COMPARE(toastTexts(&dialog), QStringList{toast});
        QCOMPARE(backSpy.count(), 0);
        // A refused or failed request is not sent a second time.
        QCOMPARE(m_server.requestCount(), 1);
    }

    void backButton()
    {
        VX::ResetPasswordDlg dialog;
        QSignalSpy back(&dialog, &VX::ResetPasswordDlg::signalBack2Login);
        dialog.setAccount(QStringLiteral(" 138"));
        dialog.backButton()->click();
        // Checked without waiting, because going back emits within the click and asks nothing of
        // the server.
        QCOMPARE(back.count(), 1);
        QCOMPARE(back.at(0).at(0).toString(), QStringLiteral(" 138"));
        QCOMPARE(back.at(0).at(1).toBool(), false);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void returnInFieldsDoesNothing()
    {
        VX::ResetPasswordDlg dialog;
        // With all fields filled the reset button is enabled; were it disabled, the keys would do
        // nothing for that reason alone and the test would prove little.
        fill(dialog, QStringLiteral("13800138000"), QStringLiteral("1234"), QStringLiteral("abcd1234"),
             QStringLiteral("abcd1234"));
        QSignalSpy back(&dialog, &VX::ResetPasswordDlg::signalBack2Login);
        QTest::keyClick(dialog.repeatPasswordField()->edit(), Qt::Key_Return);
        // Qt tells the keypad's Enter from the main Return key, so both are tried.
        QTest::keyClick(dialog.phoneField()->edit(), Qt::Key_Enter);
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(back.count(), 0);
    }

    // The length is counted without the blanks around it: thirteen characters with eleven digits
    // pass, ten digits do not.
    void codeRequest_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("sent");
        QTest::newRow("ten") << "1380013800" << false;
        QTest::newRow("eleven with blanks") << " 13800138000 " << true;
    }

    void codeRequest()
    {
        QFETCH(QString, phone);
        QFETCH(bool, sent);
        VX::ResetPasswordDlg dialog;
        dialog.setAccount(phone);
        dialog.codeField()->fetchButton()->click();
        if (!sent) {
            QCOMPARE(toastTexts(&dialog), QStringList{QStringLiteral("请输入正确手机号")});
            // A refused number must not start the countdown, or the user could not ask again
            // straight after correcting it.
            QVERIFY(!dialog.codeField()->isCounting());
            QTest::qWait(50);
            QCOMPARE(m_server.requestCount(), 0);
            return;
        }
        // Checked before waiting for the server: the countdown starts with the click, not with the
        // answer.
        QVERIFY(dialog.codeField()->isCounting());
        QVERIFY(m_server.waitForRequests(1, 5000));
        const QJsonObject body = QJsonDocument::fromJson(m_server.requests().first().body).object();
        QCOMPARE(body.value("phone").toString(), QStringLiteral("13800138000"));
        // Has to be a JSON string; for a number toString would return an empty text and the check
        // would fail.
        QCOMPARE(body.value("biz_type").toString(), QStringLiteral("1"));
    }

    // The countdown starts on the click as usual, and the refusal that arrives later stops it and
    // enables the button, so that a new code can be asked for without waiting it out.
    void refusedCodeStopsCountdown()
    {
        m_server.setReply("/user/auth/msg_code", HttpScript::text(200, "{\"code\":20,\"msg\":\"号码无效\"}"));
        VX::ResetPasswordDlg dialog;
        dialog.setAccount(QStringLiteral("13800138000"));
        dialog.codeField()->fetchButton()->click();
        QVERIFY(dialog.codeField()->isCounting());
        QTRY_COMPARE(toastTexts(&dialog), QStringList{QStringLiteral("号码无效")});
        QVERIFY(!dialog.codeField()->isCounting());
        QVERIFY(dialog.codeField()->fetchButton()->isEnabled());
    }
};

VX_TEST_MAIN(TstResetPasswordDlg)
#include "tst_resetpassworddlg.moc"
