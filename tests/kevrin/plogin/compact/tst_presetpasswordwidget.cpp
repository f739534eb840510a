/*
 * Runs the password reset page against a local HTTP server and checks both what the user sees and
 * what is sent. A test fills the fields, presses a button, waits for a signal of the page's own
 * HTTP helper, then looks at the recorded requests, the tip row and the signal that leads back to
 * the login. Server and replies are shared by all tests, so init() empties the request log and
 * restores the accepting replies before each of them; a test that wants a refusal overrides a
 * reply first.
 */
#include "testenvironment.h"

#include "clientfixture.h"
#include "httpserver.h"

#include "base/locale.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/plogin/compact/ploginedit.h"
#include "kevrin/plogin/compact/plogineditwidget.h"
#include "kevrin/plogin/compact/ploginverifyeditwidget.h"
#include "kevrin/plogin/compact/presetpasswordwidget.h"
#include "kevrin/plogin/loginhttphelper.h"
#include "kevrin/plogin/verifyhttphelper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

const QString kPhone = QStringLiteral("13800138000");
const QByteArray kResetPath = "/user/auth/reset_password";
const QByteArray kMsgCodePath = "/user/auth/msg_code";

// The tip for a password that breaks the length or character rule. It differs from the neutral
// hint of a new page, which lacks the first three characters.
QString errTip()
{
    return QString::fromUtf8("密码需8-32位字符，且同时包含字母与数字");
}

QString notSame()
{
    return QString::fromUtf8("两次输入新密码不一致");
}

// A body that is not a JSON object yields an empty one, so the comparisons in the tests fail
// normally instead of crashing.
QJsonObject bodyOf(const VX::Test::RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class TstPResetPasswordWidget : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Bound to the server inside m_service, so it must stay declared after it: members are
    // initialised in declaration order.
    HttpServer& m_server = m_service.server();

    // Writes straight into the line edits instead of typing. The phone goes through setAccount(),
    // so it may be given with or without blanks.
    void fill(PResetPasswordWidget& page, const QString& phone, const QString& code, const QString& newPwd,
              const QString& again)
    {
        page.setAccount(phone);
        page.codeField()->lineEdit()->setText(code);
        page.newPasswordField()->lineEdit()->setText(newPwd);
        page.repeatPasswordField()->lineEdit()->setText(again);
    }

    // Filtering by path keeps code requests and reset requests apart when a test expects exactly
    // one of them.
    QList<VX::Test::RecordedRequest> requestsTo(const QByteArray& path) const
    {
        return VX::Test::requestsTo(m_server, path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
    }

    void cleanupTestCase()
    {
        m_service.stop();
    }

    // Qt Test calls this before every test and every data row. Without the clearing, the second
    // accepted row of passwordRule() would find two reset requests instead of one.
    void init()
    {
        m_server.clearRequests();
        m_server.setReply(kResetPath, HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\"}"));
        m_server.setReply(kMsgCodePath, HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\"}"));
    }

    void startsQuiet()
    {
        PResetPasswordWidget page;
        QCOMPARE(page.tipLabel()->text(), QString::fromUtf8("8-32位字符，且同时包含字母与数字"));
        QVERIFY(!page.errorIcon()->isVisibleTo(&page));
        QVERIFY(!page.resetButton()->isEnabled());
        QCOMPARE(page.resetButton()->objectName(), QStringLiteral("PBtnResetPwd"));
        QCOMPARE(page.codeField()->objectName(), QStringLiteral("PLoginVerifyEditWidget"));
        QCOMPARE(page.newPasswordField()->lineEdit()->echoMode(), QLineEdit::Password);
        // One button of the page switches both password fields together.
        page.visibleButton()->click();
        QCOMPARE(page.newPasswordField()->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(page.repeatPasswordField()->lineEdit()->echoMode(), QLineEdit::Normal);
        page.visibleButton()->click();
        QCOMPARE(page.repeatPasswordField()->lineEdit()->echoMode(), QLineEdit::Password);
    }

    // An empty tip means that the password is accepted and the digest is what must be sent. Rows
    // with a tip leave the digest empty, as nothing goes out.
    void passwordRule_data()
    {
        QTest::addColumn<QString>("newPwd");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("tip");    // empty: the reset goes out
        QTest::addColumn<QString>("digest"); // of the password without blanks

        QTest::newRow("letters and digits") << "abcd1234" << "abcd1234" << "" << "e19d5cd5af0378da05f63f891c7467af";
        QTest::newRow("eight letters") << "abcdefgh" << "abcdefgh" << errTip() << "";
        QTest::newRow("eight digits") << "12345678" << "12345678" << errTip() << "";
        QTest::newRow("seven characters") << "abc1234" << "abc1234" << errTip() << "";
        // Eight characters as typed, but only seven once the blank is dropped, so the length rule
        // refuses it.
        QTest::newRow("eight only with a blank") << "abc 1234" << "abc 1234" << errTip() << "";
        // Both entries reduce to "abcd1234" although their blanks differ. They count as equal and
        // give the same digest as the first row.
        QTest::newRow("blanks are dropped") << " ab cd 12 34" << "abcd1234 " << ""
                                            << "e19d5cd5af0378da05f63f891c7467af";
        QTest::newRow("hyphen allowed") << "ab-12345" << "ab-12345" << "" << "821322f06c2d11b2a7d85019515229d4";
        // The upper limit itself is accepted: 2 + 30 = 32 characters.
        QTest::newRow("thirty-two characters") << "a1" + QString(30, QLatin1Char('b')) << "a1" + QString(30, QLatin1Char('b'))
                                               << "" << "02304b41631e81910ac83602bfee391d";
        QTest::newRow("case differs") << "Abcd1234" << "abcd1234" << notSame() << "";
        // Both entries are too short and also different. The mismatch tip is expected, so equality
        // is checked before the length.
        QTest::newRow("differ before length") << "a1" << "a2" << notSame() << "";
        // Length is counted in characters: seven plus the euro sign make eight. The digest also
        // pins how text beyond Latin-1 is encoded before hashing.
        QTest::newRow("outside latin-1") << QString::fromUtf8("abcd123€") << QString::fromUtf8("abcd123€") << ""
                                         << "9532413231d30820275b5e6640683bad";
    }

    void passwordRule()
    {
        QFETCH(QString, newPwd);
        QFETCH(QString, again);
        QFETCH(QString, tip);
        QFETCH(QString, digest);

        PResetPasswordWidget page;
        // The page owns its helper as a child object, which lets the test watch the answer without
        // an accessor.
        auto* helper = page.findChild<VX::LoginHttpHelper*>();
        QVERIFY(helper);
        QSignalSpy answered(helper, &VX::LoginHttpHelper::signalResetPwdResponse);
        QSignalSpy back(&page, &PResetPasswordWidget::sigBack2Login);
        fill(page, kPhone, QStringLiteral("1234"), newPwd, again);
        // The button is enabled even for rows that will be refused, since the password rule is
        // applied only on the click.
        QVERIFY(page.resetButton()->isEnabled());

        page.resetButton()->click();

        if (tip.isEmpty()) {
            // wait() runs the event loop, without which neither the request nor its answer would
            // be processed.
            QVERIFY(answered.wait(VX::Test::scaledTimeout(5000)));
            const auto sent = requestsTo(kResetPath);
            QCOMPARE(sent.size(), 1);
            const QJsonObject body = bodyOf(sent.first());
            QCOMPARE(body.value(QStringLiteral("phoneno")).toString(), kPhone);
            QCOMPARE(body.value(QStringLiteral("code")).toString(), QStringLiteral("1234"));
            QCOMPARE(body.value(QStringLiteral("password")).toString(), digest);
            // The page must have reacted to the same answer by the time the wait returns. It hands
            // the phone number and true to the login.
            QCOMPARE(back.count(), 1);
            QCOMPARE(back.first().at(0).toString(), kPhone);
            QCOMPARE(back.first().at(1).toBool(), true);
            QVERIFY(!page.errorIcon()->isVisibleTo(&page));
        } else {
            QCOMPARE(page.tipLabel()->text(), tip);
            QCOMPARE(page.tipLabel()->styleSheet(), QStringLiteral("color:#F14242"));
            QVERIFY(page.errorIcon()->isVisibleTo(&page));
            // Proves that nothing was sent by giving a stray request 150 ms to show up. It relies
            // on the log being empty at the start of the row.
            QVERIFY(!m_server.waitForRequests(1, 150));
            QCOMPARE(back.count(), 0);
        }
    }

    void passwordProblemRule()
    {
        // An empty result means there is no problem. Calling the rule directly lets 2 + 31 = 33
        // characters reach it, whatever length limit the fields have.
        QCOMPARE(PResetPasswordWidget::passwordProblem(QStringLiteral("abcd1234"), QStringLiteral("abcd1234")),
                 QString());
        QCOMPARE(PResetPasswordWidget::passwordProblem(QStringLiteral("a1") + QString(31, QLatin1Char('b')),
                                                       QStringLiteral("a1") + QString(31, QLatin1Char('b'))),
                 errTip());
    }

    void buttonFollowsTheFields()
    {
        PResetPasswordWidget page;
        // Three blanks count as an empty password, so the button stays off. The repeat field need
        // not match, and a two-digit code is enough.
        fill(page, kPhone, QStringLiteral("12"), QStringLiteral("   "), QStringLiteral("abc"));
        QVERIFY(!page.resetButton()->isEnabled());
        page.newPasswordField()->lineEdit()->setText(QStringLiteral(" x "));
        QVERIFY(page.resetButton()->isEnabled());
        page.codeField()->lineEdit()->clear();
        QVERIFY(!page.resetButton()->isEnabled());
        page.codeField()->lineEdit()->setText(QStringLiteral("12"));
        QVERIFY(page.resetButton()->isEnabled());
        // The phone does not drive the button.
        page.phoneField()->lineEdit()->clear();
        QVERIFY(page.resetButton()->isEnabled());
        // The phone does decide whether a code can be fetched, so clearing it turns that button
        // off.
        QVERIFY(!page.codeField()->fetchButton()->isEnabled());
    }

    void refusedResetStaysRed()
    {
        // The HTTP status is still 200: the non-zero code in the body makes it a refusal, and its
        // msg becomes the tip.
        m_server.setReply(kResetPath, HttpScript::text(200, "{\"code\":99,\"msg\":\"code expired\"}"));
        PResetPasswordWidget page;
        auto* helper = page.findChild<VX::LoginHttpHelper*>();
        QSignalSpy answered(helper, &VX::LoginHttpHelper::signalResetPwdResponse);
        QSignalSpy back(&page, &PResetPasswordWidget::sigBack2Login);
        fill(page, QStringLiteral("138 0013 8000"), QStringLiteral("4321"), QStringLiteral("abcd1234"),
             QStringLiteral("abcd1234"));
        page.resetButton()->click();
        QVERIFY(answered.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(page.tipLabel()->text(), QStringLiteral("code expired"));
        QCOMPARE(page.tipLabel()->styleSheet(), QStringLiteral("color:#F14242"));
        QCOMPARE(back.count(), 0);

        // The next successful code request leaves the row red.
        auto* verify = page.findChild<VX::VerifyHttpHelper*>();
        QSignalSpy codeSent(verify, &VX::VerifyHttpHelper::fetchMsgCodeSucceed);
        // This request gets the accepting reply set by init(), as only the reset reply was
        // replaced above.
        page.codeField()->fetchButton()->click();
        QVERIFY(codeSent.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(page.tipLabel()->styleSheet(), QStringLiteral("color:#F14242"));
        QVERIFY(page.errorIcon()->isVisibleTo(&page));
    }

    void resetNetworkError()
    {
        HttpScript gone;
        // Redirecting to a closed port makes the connection itself fail, so the page reports its
        // own network text and not a message from a server.
        gone.redirectTo = QStringLiteral("http://127.0.0.1:%1/gone").arg(HttpServer::closedPort()).toLatin1();
        m_server.setReply(kResetPath, gone);
        PResetPasswordWidget page;
        auto* helper = page.findChild<VX::LoginHttpHelper*>();
        QSignalSpy failed(helper, &VX::LoginHttpHelper::signalResetPwdNetworkError);
        fill(page, kPhone, QStringLiteral("4321"), QStringLiteral("abcd1234"), QStringLiteral("abcd1234"));
        page.resetButton()->click();
        QVERIFY(failed.wait(VX::Test::scaledTimeout(5000)));
        QCOMPARE(page.tipLabel()->text(), QString::fromUtf8("网络错误，请检查网络"));
    }

    void fetchCodeNeedsElevenDigits()
    {
        PResetPasswordWidget page;
        // Ten digits are enough to enable the fetch button; the full length is checked only when
        // the code is requested. Then there is a tip, no countdown and no request.
        page.setAccount(QStringLiteral("1380013800"));
        QVERIFY(page.codeField()->fetchButton()->isEnabled());
        page.codeField()->slotFetchMsgCode();
        QCOMPARE(page.tipLabel()->text(), QString::fromUtf8("请输入正确手机号"));
        QVERIFY(page.errorIcon()->isVisibleTo(&page));
        QVERIFY(!page.codeField()->isCounting());
        QVERIFY(!m_server.waitForRequests(1, 150));
    }

    void fetchCodeForReset()
    {
        PResetPasswordWidget page;
        page.setAccount(kPhone);
        auto* verify = page.findChild<VX::VerifyHttpHelper*>();
        QSignalSpy codeSent(verify, &VX::VerifyHttpHelper::fetchMsgCodeSucceed);
        page.codeField()->fetchButton()->click();
        // Counting starts with the click, before the server has answered, and a successful answer
        // leaves it running.
        QVERIFY(page.codeField()->isCounting());
        QVERIFY(codeSent.wait(VX::Test::scaledTimeout(5000)));
        const auto sent = requestsTo(kMsgCodePath);
        QCOMPARE(sent.size(), 1);
        // The number is sent without blanks under "phone", whereas the reset request calls it
        // "phoneno". The biz_type is a string, not a number.
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("phone")).toString(), kPhone);
        QCOMPARE(bodyOf(sent.first()).value(QStringLiteral("biz_type")).toString(), QStringLiteral("1"));
        QVERIFY(page.codeField()->isCounting());
    }

    void refusedCodeStopsTheCountdown()
    {
        m_server.setReply(kMsgCodePath, HttpScript::text(200, "{\"code\":99,\"msg\":\"phone unknown\"}"));
        PResetPasswordWidget page;
        page.setAccount(kPhone);
        auto* verify = page.findChild<VX::VerifyHttpHelper*>();
        QSignalSpy rejected(verify, &VX::VerifyHttpHelper::fetchMsgCodeRejected);
        page.codeField()->fetchButton()->click();
        QVERIFY(page.codeField()->isCounting());
        QVERIFY(rejected.wait(VX::Test::scaledTimeout(5000)));
        // A refusal ends the countdown at once, so the user need not wait it out before asking
        // again.
        QVERIFY(!page.codeField()->isCounting());
        // Compared with the argument of the signal, so the test holds for whatever text the helper
        // passes on.
        QCOMPARE(page.tipLabel()->text(), rejected.first().first().toString());
        QVERIFY(page.errorIcon()->isVisibleTo(&page));
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included here,
// after the class.
VX_TEST_MAIN(TstPResetPasswordWidget)
#include "tst_presetpasswordwidget.moc"
