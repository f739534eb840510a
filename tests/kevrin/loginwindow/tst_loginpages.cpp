/*
 * Types and clicks on the password page and the code page of the login window and checks their
 * fields, buttons, signals and toasts. Each test builds its own page or widget, and a page needs
 * initUi before its children are used. Code requests go to a local server whose accepting reply is
 * set once for the whole run; init clears the request log but not the reply, so tests that change
 * the reply set an accepting one again. The resend countdown is checked twice, with ticks called
 * by hand and with its own timer.
 */
#include "testenvironment.h"

#include "clientfixture.h"
#include "httpserver.h"
#include "logintestsupport.h"

#include "base/locale.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginwindow/logintabbutton.h"
#include "kevrin/loginwindow/loginverifyeditwidget.h"
#include "kevrin/loginwindow/loginverifywidget.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QValidator>
#include <QtTest>

using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::toastTexts;

namespace {

const QString kRefetch = QStringLiteral("重新获取");
const QString kFetch = QStringLiteral("获取验证码");
const QString kWrongPhone = QStringLiteral("请输入正确手机号");

// Sends the keys one by one, so the validator judges each of them as it does for a user; setText
// would bypass it. The result is what the field kept, which can be shorter than keys.
QString typed(VX::LoginEditWidget* field, const QString& keys)
{
    field->edit()->clear();
    QTest::keyClicks(field->edit(), keys);
    return field->text();
}

} // namespace

class TstLoginPages : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Bound to the server inside m_service, so the order of these two members matters.
    HttpServer& m_server = m_service.server();

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        m_server.setReply("/user/auth/msg_code", HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\"}"));
    }

    void cleanupTestCase()
    {
        m_service.stop();
    }

    void init() { m_server.clearRequests(); }

    void phoneFieldTyping_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("account");
        QTest::newRow("digits") << "13800138000" << "13800138000" << "13800138000";
        QTest::newRow("outer blanks kept in the field") << " 13800138000 " << " 13800138000 " << "13800138000";
        // The blank after 138 is taken because it may still be an outer one. The next 0 would turn
        // it into an inner blank, so both zeros are dropped: the field keeps the blank and
        // account() trims it.
        QTest::newRow("digits after an inner blank refused") << "138 00" << "138 " << "138";
        // A refused key leaves the field as it was and typing goes on: of 1, a, 2, b the field
        // keeps 12.
        QTest::newRow("letters refused") << "1a2b" << "12" << "12";
        QTest::newRow("cut at fifteen") << "1234567890123456789" << "123456789012345" << "123456789012345";
    }

    void phoneFieldTyping()
    {
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QString, account);
        VX::LoginBodyWidget page;
        page.initUi();
        QCOMPARE(typed(page.phoneField(), keys), text);
        QCOMPARE(page.account(), account);
    }

    // Asks the validator directly, because a paste delivers the whole string at once while typing
    // builds it up key by key.
    void phoneValidatorStates_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("state");
        QTest::newRow("digits") << "13800138000" << int(QValidator::Acceptable);
        QTest::newRow("tabs around") << "\t138\t" << int(QValidator::Acceptable);
        QTest::newRow("pasted inner blank") << "138 000" << int(QValidator::Invalid);
        QTest::newRow("pasted plus sign") << "+86138" << int(QValidator::Invalid);
        // Intermediate lets a leading blank be typed although it is no number yet. With Invalid
        // the field would refuse that key, and the row with outer blanks above would lose its
        // first character.
        QTest::newRow("blank only") << " " << int(QValidator::Intermediate);
    }

    void phoneValidatorStates()
    {
        QFETCH(QString, input);
        QFETCH(int, state);
        VX::LoginBodyWidget page;
        page.initUi();
        const QValidator* validator = page.phoneField()->edit()->validator();
        QVERIFY(validator);
        // validate takes the cursor position by reference, so a variable is needed even though its
        // value is not used afterwards.
        int pos = 0;
        QCOMPARE(int(validator->validate(input, pos)), state);
    }

    void codeFieldTakesFourDigits()
    {
        VX::LoginVerifyWidget page;
        page.initUi();
        // The letter is refused and the 5 is one digit too many, which leaves 1234.
        QCOMPARE(typed(page.codeField(), QStringLiteral("12a345")), QStringLiteral("1234"));
        // On this page password() returns the code from the second field.
        QCOMPARE(page.password(), QStringLiteral("1234"));
        // The page is never shown, so isVisible would be false for both. isVisibleTo tells whether
        // they would appear together with the page.
        QVERIFY(page.tipLabel()->isVisibleTo(&page));
        QVERIFY(!page.resetLink()->isVisibleTo(&page));
    }

    void loginButtonRule_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both empty") << "" << "" << false;
        QTest::newRow("phone only") << "138" << "" << false;
        QTest::newRow("password only") << "" << "pw" << false;
        QTest::newRow("both") << "138" << "pw" << true;
        // The rule looks at the raw text: a blank counts as content here, although account() trims
        // it away.
        QTest::newRow("a single blank counts") << " " << "x" << true;
    }

    void loginButtonRule()
    {
        QFETCH(QString, phone);
        QFETCH(QString, second);
        QFETCH(bool, enabled);
        VX::LoginBodyWidget page;
        page.initUi();
        // The button must start disabled, before any change of text has had a chance to set it.
        QVERIFY(!page.loginButton()->isEnabled());
        QTest::keyClicks(page.phoneField()->edit(), phone);
        QTest::keyClicks(page.secondField()->edit(), second);
        QCOMPARE(page.loginButton()->isEnabled(), enabled);
        // Emptying either field disables it again.
        page.secondField()->edit()->clear();
        QVERIFY(!page.loginButton()->isEnabled());
    }

    void returnEmitsLoginStartEvenWhenDisabled()
    {
        VX::LoginBodyWidget page;
        page.initUi();
        QSignalSpy start(&page, &VX::LoginBodyWidget::loginStart);
        QVERIFY(!page.loginButton()->isEnabled());
        // Return and the keypad's Enter each emit the signal from either field, without asking the
        // button. Both fields are empty here, so a receiver of loginStart cannot count on filled
        // ones.
        QTest::keyClick(page.secondField()->edit(), Qt::Key_Return);
        QTest::keyClick(page.phoneField()->edit(), Qt::Key_Enter);
        QCOMPARE(start.count(), 2);
        // Both fields need text before the click, since a disabled button ignores the mouse. The
        // click then adds the third signal.
        QTest::keyClicks(page.phoneField()->edit(), QStringLiteral("1"));
        QTest::keyClicks(page.secondField()->edit(), QStringLiteral("p"));
        QTest::mouseClick(page.loginButton(), Qt::LeftButton);
        QCOMPARE(start.count(), 3);
    }

    void passwordFieldEyeAndMenu()
    {
        VX::LoginBodyWidget page;
        page.initUi();
        VX::LoginEditWidget* field = page.secondField();
        QCOMPARE(field->edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(field->edit()->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(field->edit()->maxLength(), 32);
        QCOMPARE(field->sideButton()->objectName(), QStringLiteral("LoginEditWidget_visible"));
        // Each click on the side button flips the display: the first shows the password, the
        // second masks it again.
        field->sideButton()->click();
        QCOMPARE(field->edit()->echoMode(), QLineEdit::Normal);
        field->sideButton()->click();
        QCOMPARE(field->edit()->echoMode(), QLineEdit::Password);
    }

    void resetLinkSendsPhoneAsTyped()
    {
        VX::LoginBodyWidget page;
        page.initUi();
        QSignalSpy reset(&page, &VX::LoginBodyWidget::signalResetPwd);
        QTest::keyClicks(page.phoneField()->edit(), QStringLiteral(" 138 "));
        page.resetLink()->click();
        QCOMPARE(reset.count(), 1);
        // The signal carries the raw text with its outer blanks, where account() would give 138.
        QCOMPARE(reset.at(0).at(0).toString(), QStringLiteral(" 138 "));
    }

    void lockingThePage()
    {
        VX::LoginBodyWidget page;
        page.initUi();
        // The whole page is disabled and not just the button, so the fields take no keys while a
        // login is under way. resetLoginButton restores both the label and the page.
        page.setLoggingIn();
        QCOMPARE(page.loginButton()->text(), QStringLiteral("正在登录"));
        QVERIFY(!page.isEnabled());
        page.resetLoginButton();
        QCOMPARE(page.loginButton()->text(), QStringLiteral("登 录"));
        QVERIFY(page.isEnabled());
    }

    void countdownStepByStep()
    {
        VX::LoginVerifyEditWidget field;
        QVERIFY(field.fetchButton()->isEnabled());
        QCOMPARE(field.fetchButton()->text(), kFetch);
        // The idle count is 60 and the start takes the first step itself, so 59 is on show before
        // any tick.
        field.startCountdown();
        QVERIFY(!field.fetchButton()->isEnabled());
        QCOMPARE(field.fetchButton()->text(), kRefetch + QStringLiteral("(59)"));
        QVERIFY(field.countdownTimer()->isActive());
        QCOMPARE(field.countdownTimer()->interval(), 1000);
        // With the real timer stopped, no tick of its own can slip in between the calls below.
        field.countdownTimer()->stop();
        // Driven by hand: 58 down to 0, one per tick, then back to idle.
        for (int expected = 58; expected >= 0; --expected) {
            field.onTimeout();
            QCOMPARE(field.fetchButton()->text(), kRefetch + QStringLiteral("(%1)").arg(expected));
            QVERIFY(!field.fetchButton()->isEnabled());
        }
        // The last tick finds a running timer, as it would in use. Coming after 0, it ends the
        // countdown instead of showing a negative number.
        field.countdownTimer()->start();
        field.onTimeout();
        QVERIFY(!field.isCounting());
        QVERIFY(field.fetchButton()->isEnabled());
        QCOMPARE(field.fetchButton()->text(), kFetch);
        // The count is back at its idle value, so the next start shows 59 again.
        QCOMPARE(field.count(), 60);
    }

    void countdownRunsOutByItself()
    {
        VX::LoginVerifyEditWidget field;
        // At 2 ms a tick the sixty ticks take a fraction of a second instead of a minute; the
        // limit of 5000 ms below is slack for a busy machine.
        field.setCountdownIntervalMs(2);
        QStringList seen;
        // Qt calls slots in the order they were connected. The widget's own slot was connected
        // earlier, so each entry holds the text after that tick: the first is 58 and not 59.
        connect(field.countdownTimer(), &QTimer::timeout, &field,
                [&]() { seen << field.fetchButton()->text(); });
        field.startCountdown();
        QTRY_VERIFY_WITH_TIMEOUT(field.fetchButton()->isEnabled(), 5000);
        QCOMPARE(field.fetchButton()->text(), kFetch);
        // 59 visible counts before the reset: one at the start, 58..0 from the timer.
        QCOMPARE(seen.size(), 60);
        // Entries 0 to 58 hold the counts 58 down to 0, and entry 59 the label after the reset,
        // which makes sixty.
        QCOMPARE(seen.at(0), kRefetch + QStringLiteral("(58)"));
        QCOMPARE(seen.at(58), kRefetch + QStringLiteral("(0)"));
    }

    void fetchEnabledFollowsPhoneUnlessCounting()
    {
        VX::LoginVerifyWidget page;
        page.initUi();
        VX::LoginVerifyEditWidget* code = page.codeField();
        // Enabled although the phone field is empty: the rule acts on changes of the text and not
        // on the initial state. Clearing the field further down is such a change and disables the
        // button.
        QVERIFY(code->fetchButton()->isEnabled());
        QTest::keyClicks(page.phoneField()->edit(), QStringLiteral("1"));
        QVERIFY(code->fetchButton()->isEnabled());
        page.phoneField()->edit()->clear();
        QVERIFY(!code->fetchButton()->isEnabled());
        code->startCountdown();
        QTest::keyClicks(page.phoneField()->edit(), QStringLiteral("2"));
        QVERIFY(!code->fetchButton()->isEnabled());
        // The phone is emptied while the countdown runs, so that only its end can be what enables
        // the button next.
        page.phoneField()->edit()->clear();
        code->stopCountdown();
        // The end of a countdown enables the button even with the phone empty.
        QVERIFY(code->fetchButton()->isEnabled());
    }

    void fetchCodeNeedsElevenDigits_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("ten") << "1380013800" << false;
        QTest::newRow("twelve") << "138001380001" << false;
        // The blanks are trimmed before the digits are counted, and the trimmed number is also
        // what the request carries.
        QTest::newRow("eleven with outer blanks") << "  13800138000 " << true;
    }

    void fetchCodeNeedsElevenDigits()
    {
        QFETCH(QString, phone);
        QFETCH(bool, sent);
        VX::LoginVerifyWidget page;
        page.initUi();
        page.setAccount(phone);
        // In the row with the empty phone the button is still enabled, as on any new page, so the
        // click gets through and the toast can appear.
        page.codeField()->fetchButton()->click();
        if (!sent) {
            QCOMPARE(toastTexts(&page), QStringList{kWrongPhone});
            QVERIFY(!page.codeField()->isCounting());
            // A request sent by mistake would need a moment to arrive; without the pause the count
            // could be 0 too early.
            QTest::qWait(50);
            QCOMPARE(m_server.requestCount(), 0);
            return;
        }
        QVERIFY(toastTexts(&page).isEmpty());
        // The countdown starts with the click and does not wait for the server's answer.
        QVERIFY(page.codeField()->isCounting());
        QVERIFY(m_server.waitForRequests(1, 5000));
        const auto request = m_server.requests().first();
        QCOMPARE(request.path, QByteArray("/user/auth/msg_code"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("phone").toString(), QStringLiteral("13800138000"));
        QCOMPARE(body.value("biz_type").toString(), QStringLiteral("0"));
        page.codeField()->stopCountdown();
    }

    void codeAnswers_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("counting");
        QTest::addColumn<QString>("toast");
        // An empty toast stands for success, where the test waits for the signal instead of a
        // message.
        QTest::newRow("accepted") << QByteArray("{\"code\":0}") << true << QString();
        // The toast joins the server's msg and a fixed hint, so the msg has to reach the user
        // unchanged.
        QTest::newRow("refused") << QByteArray("{\"code\":20,\"msg\":\"号码无效\"}") << false
                                 << QStringLiteral("号码无效,请检查手机号是否正确");
        // The star means that some toast must appear, whatever its text. The countdown stops here
        // as well, although the reply names 30 seconds.
        QTest::newRow("wait") << QByteArray("{\"code\":43,\"msg\":\"\",\"cd_secs\":30}") << false << QString("*");
    }

    void codeAnswers()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, counting);
        QFETCH(QString, toast);
        m_server.setReply("/user/auth/msg_code", HttpScript::text(200, reply));
        VX::LoginVerifyWidget page;
        page.initUi();
        page.setAccount(QStringLiteral("13800138000"));
        QSignalSpy succeed(&page, &VX::LoginVerifyWidget::fetchMsgCodeSucceed);
        page.codeField()->fetchButton()->click();
        // Checked before the event loop delivers the answer: at this point every row is counting,
        // and a refusal stops it later.
        QVERIFY(page.codeField()->isCounting());
        if (toast.isEmpty()) {
            QTRY_COMPARE(succeed.count(), 1);
            QVERIFY(toastTexts(&page).isEmpty());
        } else {
            QTRY_VERIFY(!toastTexts(&page).isEmpty());
            if (toast != QLatin1String("*"))
                QCOMPARE(toastTexts(&page), QStringList{toast});
        }
        QCOMPARE(page.codeField()->isCounting(), counting);
        // A refusal frees the button at once, so the user can correct the number and ask again.
        QCOMPARE(page.codeField()->fetchButton()->isEnabled(), !counting);
        m_server.setReply("/user/auth/msg_code", HttpScript::text(200, "{\"code\":0}"));
    }

    void codeNetErrorKeepsCounting()
    {
        // Status 500 is a failed transfer for the helper.
        m_server.setReply("/user/auth/msg_code", HttpScript::text(500, "busy"));
        VX::LoginVerifyWidget page;
        page.initUi();
        page.setAccount(QStringLiteral("13800138000"));
        page.codeField()->fetchButton()->click();
        QTRY_COMPARE(toastTexts(&page), QStringList{QStringLiteral("网络错误，请检查网络")});
        // A failed transfer differs from a refusal: the toast appears, but the countdown goes on
        // and the button stays disabled.
        QVERIFY(page.codeField()->isCounting());
        m_server.setReply("/user/auth/msg_code", HttpScript::text(200, "{\"code\":0}"));
    }

    void tabButtonWidensWhenChecked()
    {
        VX::LoginTabButton tab(VX::LoginTabButton::SimpleTab);
        QCOMPARE(tab.objectName(), QStringLiteral("LoginTabButton_simple"));
        QCOMPARE(tab.size(), QSize(56, 24));
        QVERIFY(tab.isCheckable());
        tab.click();
        QVERIFY(tab.isChecked());
        QCOMPARE(tab.size(), QSize(96, 24));
        tab.click();
        QVERIFY(!tab.isChecked());
        // The width is not taken back: it is 56 before the first click, 96 once checked and still
        // 96 after unchecking.
        QCOMPARE(tab.size(), QSize(96, 24));
        QCOMPARE(VX::LoginTabButton(VX::LoginTabButton::VerifyTab).objectName(),
                 QStringLiteral("LoginTabButton_verify"));
    }
};

VX_TEST_MAIN(TstLoginPages)
#include "tst_loginpages.moc"
