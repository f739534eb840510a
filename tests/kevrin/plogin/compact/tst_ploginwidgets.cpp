/*
 * Drives the small login input widgets with simulated keys, clicks and direct slot calls, and
 * compares what they show and emit. Phone formatting and tab types are read from data tables,
 * whose rows are replayed one by one against a new widget. Each test builds its widgets on the
 * stack, so the locale loaded before the first test is the state they share. Tests that need
 * exposure or keyboard focus show a window; the others ask hidden widgets through isVisibleTo().
 * The countdown is stepped by hand in some tests and left to its own timer in another.
 */
#include "testenvironment.h"

#include "base/locale.h"
#include "kevrin/plogin/compact/ploginedit.h"
#include "kevrin/plogin/compact/plogineditwidget.h"
#include "kevrin/plogin/compact/plogintabwidget.h"
#include "kevrin/plogin/compact/ploginverifyeditwidget.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const QString kFetch = QString::fromUtf8("获取验证码");

// Builds the caption expected during a countdown; the number must match exactly, so a countdown
// that is one step off fails the comparison.
QString refetch(int n)
{
    return QString::fromUtf8("重新获取(%1)").arg(n);
}

// '\b' stands for Backspace.
void typeKeys(QWidget* widget, const QString& keys)
{
    // Sends one key at a time, so the widget can reformat its text between two characters, which a
    // single setText() would not exercise. A Backspace may stand anywhere in the sequence.
    for (const QChar c : keys) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(widget, Qt::Key_Backspace);
        else
            QTest::keyClicks(widget, QString(c));
    }
}

} // namespace

class TstPLoginWidgets : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the table is loaded before any widget is
    // built.
    void initTestCase()
    {
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    }

    // "cursor" is an index into the formatted text, because the start digits go through
    // setAccount() first: "1234567" is shown as "123 4567", where index 4 lies just behind the
    // blank. "cursorAfter" counts the blanks in the same way.
    void phoneFormatting_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursorAfter");

        QTest::newRow("1") << "" << 0 << "1" << "1" << 1;
        QTest::newRow("12") << "" << 0 << "12" << "12" << 2;
        QTest::newRow("123") << "" << 0 << "123" << "123" << 3;
        QTest::newRow("1234") << "" << 0 << "1234" << "123 4" << 5;
        // Digits are grouped 3-4-4 and a blank appears only once a digit follows it, so eight
        // digits take 8 + 2 = 10 positions.
        QTest::newRow("eight digits") << "" << 0 << "13800138" << "138 0013 8" << 10;
        QTest::newRow("eleven digits") << "" << 0 << "13800138000" << "138 0013 8000" << 13;
        QTest::newRow("twelfth digit refused") << "" << 0 << "138001380001" << "138 0013 8000" << 13;
        QTest::newRow("letters refused") << "" << 0 << "1a2-3 " << "123" << 3;
        // The field shows "138 0013"; a 9 at index 1 makes the digits 19380013, and all groups
        // behind it shift to give "193 8001 3".
        QTest::newRow("insert after the first digit") << "1380013" << 1 << "9" << "193 8001 3" << 3;
        QTest::newRow("insert before the blank") << "1234" << 3 << "5" << "123 54" << 4;
        QTest::newRow("backspace at the end") << "1234" << 5 << "\b" << "123" << 3;
        // Backspace removes just the blank, and formatting puts it back. No digit is lost and the
        // cursor stays at 4.
        QTest::newRow("backspace over a blank") << "1234567" << 4 << "\b" << "123 4567" << 4;
        // In "138 0013 8000" the character before index 6 is the second 0 of the middle group.
        // Removing it leaves 1380138000, regrouped as "138 0138 000" with the cursor at 5.
        QTest::newRow("backspace in the middle") << "13800138000" << 6 << "\b" << "138 0138 000" << 5;
    }

    void phoneFormatting()
    {
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(int, cursorAfter);

        PLoginEditWidget field;
        field.setType(PLoginEditWidget::PhoneType);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.setAccount(start);
        // Setting the text moves the cursor to its end, so the position has to be set after the
        // account.
        field.lineEdit()->setCursorPosition(cursor);
        // Created after the start text is in place, so only signals caused by the keys are
        // recorded.
        QSignalSpy changed(&field, &PLoginEditWidget::sigTextChanged);

        typeKeys(field.lineEdit(), keys);

        QCOMPARE(field.lineEdit()->text(), text);
        QCOMPARE(field.lineEdit()->cursorPosition(), cursorAfter);
        // last() must not be called on an empty list, so this check has to come first.
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().first().toString(), text);
        QCOMPARE(field.clearButton()->isVisibleTo(&field), !text.isEmpty());
    }

    // A phone field accepts bare digits and blanks them itself, while a password field ignores
    // setAccount() and stays empty.
    void setAccountFormatsOnlyPhones()
    {
        PLoginEditWidget phone;
        phone.setType(PLoginEditWidget::PhoneType);
        phone.setAccount(QStringLiteral("13800138000"));
        QCOMPARE(phone.lineEdit()->text(), QStringLiteral("138 0013 8000"));
        QCOMPARE(phone.textWithoutBlanks(), QStringLiteral("13800138000"));
        // Eleven digits plus the two blanks of the 3-4-4 grouping.
        QCOMPARE(phone.lineEdit()->maxLength(), 13);

        PLoginEditWidget password;
        password.setType(PLoginEditWidget::PasswordType);
        password.setAccount(QStringLiteral("13800138000"));
        QCOMPARE(password.lineEdit()->text(), QString());
        QCOMPARE(password.lineEdit()->maxLength(), 32);
    }

    void blanksAndTabs()
    {
        PLoginEditWidget field;
        field.setType(PLoginEditWidget::PlainPasswordType);
        field.lineEdit()->setText(QStringLiteral(" a\tb c\t"));
        // Only spaces are dropped here, so both tabs survive; textWithoutWhitespace() removes the
        // tabs as well.
        QCOMPARE(field.textWithoutBlanks(), QStringLiteral("a\tbc\t"));
        QCOMPARE(field.textWithoutWhitespace(), QStringLiteral("abc"));
    }

    void returnKeyIsTakenOnce()
    {
        PLoginEditWidget field;
        field.setType(PLoginEditWidget::PasswordType);
        QSignalSpy enter(field.lineEdit(), &PLoginEdit::enterKeyPress);
        QTest::keyClicks(field.lineEdit(), QStringLiteral("ab"));
        // Return and the keypad's Enter are different key codes. Each must raise enterKeyPress
        // exactly once, hence a count of 2, and neither may change the text.
        QTest::keyClick(field.lineEdit(), Qt::Key_Return);
        QTest::keyClick(field.lineEdit(), Qt::Key_Enter);
        QCOMPARE(enter.count(), 2);
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("ab"));
    }

    void clearButtonEmptiesAndKeepsTheMark()
    {
        PLoginEditWidget field;
        field.setType(PLoginEditWidget::PhoneType);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // The underline colour depends on keyboard focus, which a widget gets only in an active
        // window. Focus arrives asynchronously, which is why it is polled with QTRY_VERIFY.
        field.activateWindow();
        field.lineEdit()->setFocus();
        QTest::keyClicks(field.lineEdit(), QStringLiteral("1234"));
        QTRY_VERIFY(field.lineEdit()->hasFocus());
        QVERIFY(field.underline()->styleSheet().contains(QStringLiteral("#03B5AD")));
        QVERIFY(field.clearButton()->isVisible());

        QSignalSpy changed(&field, &PLoginEditWidget::sigTextChanged);
        // Focus is moved by hand before the click, so that the mark is checked while the line edit
        // no longer has the focus.
        field.clearButton()->setFocus();
        QTRY_VERIFY(field.clearButton()->hasFocus());
        // The focus went to the clear button: the field stays marked.
        QVERIFY(field.underline()->styleSheet().contains(QStringLiteral("#03B5AD")));
        QTest::mouseClick(field.clearButton(), Qt::LeftButton);
        QCOMPARE(field.lineEdit()->text(), QString());
        QVERIFY(!field.clearButton()->isVisible());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().first().toString(), QString());
    }

    void showPasswordButton()
    {
        PLoginEditWidget field;
        field.setType(PLoginEditWidget::PasswordType);
        QVERIFY(field.visibleButton()->isVisibleTo(&field));
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
        // Each click flips the echo mode, so two clicks lead back to hidden text. The plain
        // password type further down has no such button and stays hidden.
        field.visibleButton()->click();
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Normal);
        field.visibleButton()->click();
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);

        PLoginEditWidget plain;
        plain.setType(PLoginEditWidget::PlainPasswordType);
        QVERIFY(!plain.visibleButton()->isVisibleTo(&plain));
        QCOMPARE(plain.lineEdit()->echoMode(), QLineEdit::Password);
    }

    void highlight()
    {
        PLoginEditWidget field;
        field.setHighlighted(true);
        QCOMPARE(field.underline()->styleSheet(), QStringLiteral("border: 1px solid #03B5AD;"));
        field.setHighlighted(false);
        QCOMPARE(field.underline()->styleSheet(), QStringLiteral("border: 1px solid #CCCCCC;"));
    }

    void codeFieldTakesFourDigits()
    {
        PLoginVerifyEditWidget field;
        QSignalSpy changed(&field, &PLoginVerifyEditWidget::sigTextChanged);
        // The letter is refused and does not use up a place: 1, 2, 3 and 4 fill the field, and the
        // 5 no longer fits.
        QTest::keyClicks(field.lineEdit(), QStringLiteral("12a345"));
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("1234"));
        QVERIFY(field.clearButton()->isVisibleTo(&field));
        QCOMPARE(changed.last().first().toString(), QStringLiteral("1234"));
        field.clearButton()->click();
        QCOMPARE(field.lineEdit()->text(), QString());
        QVERIFY(!field.clearButton()->isVisibleTo(&field));
        QCOMPARE(changed.last().first().toString(), QString());
    }

    void fetchButtonOnlyAsks()
    {
        PLoginVerifyEditWidget field;
        QSignalSpy fetch(&field, &PLoginVerifyEditWidget::sigFetchMsgCode);
        QCOMPARE(field.fetchButton()->text(), kFetch);
        QVERIFY(field.fetchButton()->isEnabled());
        // The click only emits the request signal. Starting the countdown is left to whoever
        // receives it, so the caption must not change here.
        field.fetchButton()->click();
        QCOMPARE(fetch.count(), 1);
        QVERIFY(!field.isCounting());
        QCOMPARE(field.fetchButton()->text(), kFetch);
    }

    void countdownSteps()
    {
        PLoginVerifyEditWidget field;
        // The first caption is already 59, shown at once and not after the first tick.
        field.startCountdown();
        QVERIFY(field.isCounting());
        QCOMPARE(field.fetchButton()->text(), refetch(59));
        QVERIFY(!field.fetchButton()->isEnabled());
        // Enabling is overruled while counting; the button stays off until the countdown ends.
        field.setFetchEnabled(true);
        QVERIFY(!field.fetchButton()->isEnabled());

        // The steps run without returning to the event loop, so the widget's own timer cannot slip
        // in an extra one. After the pass for i the caption shows i, down to 0 with the button
        // still off.
        for (int i = 58; i >= 0; --i) {
            field.slotTimeout();
            QCOMPARE(field.fetchButton()->text(), refetch(i));
            QVERIFY(!field.fetchButton()->isEnabled());
        }
        // Zero is still a counting state. It takes one more step, the sixtieth after the start, to
        // restore the caption and reset countdown() to 60.
        field.slotTimeout();
        QCOMPARE(field.fetchButton()->text(), kFetch);
        QVERIFY(field.fetchButton()->isEnabled());
        QVERIFY(!field.isCounting());
        QCOMPARE(field.countdown(), 60);

        field.setFetchEnabled(false);
        QVERIFY(!field.fetchButton()->isEnabled());
        field.setFetchEnabled(true);
        QVERIFY(field.fetchButton()->isEnabled());
    }

    void countdownRunsOnItsTimer()
    {
        PLoginVerifyEditWidget field;
        // The interval is set before the start. Sixty ticks of 2 ms take about 120 ms, far below
        // the 5000 ms limit, which leaves room for a slow machine.
        field.setCountdownIntervalMs(2);
        field.startCountdown();
        QTRY_VERIFY_WITH_TIMEOUT(!field.isCounting(), 5000);
        QCOMPARE(field.fetchButton()->text(), kFetch);
        QVERIFY(field.fetchButton()->isEnabled());
    }

    void stopCountdownRestores()
    {
        PLoginVerifyEditWidget field;
        field.startCountdown();
        field.slotTimeout();
        QCOMPARE(field.fetchButton()->text(), refetch(58));
        field.stopCountdown();
        QCOMPARE(field.fetchButton()->text(), kFetch);
        QVERIFY(field.fetchButton()->isEnabled());
        QVERIFY(!field.isCounting());
        // A restart begins at 59 again and does not resume from the 58 at which it was stopped.
        field.startCountdown();
        QCOMPARE(field.fetchButton()->text(), refetch(59));
    }

    // Types are passed as plain integers, and the object names are compared literally, so renaming
    // a widget means changing this table too.
    void tabTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("buttonShown");
        QTest::newRow("code") << 0 << "PLoginTabWidgetVerify" << "PLoginTabWidgetVerifyNextBtn" << true;
        QTest::newRow("password") << 1 << "PLoginTabWidgetAccount" << "PLoginTabWidgetAccountNextBtn" << true;
        QTest::newRow("reset") << 2 << "PLoginTabWidgetResetPwd" << "pushButtonlNextPage" << false;
    }

    void tabTypes()
    {
        QFETCH(int, type);
        QFETCH(QString, label);
        QFETCH(QString, button);
        QFETCH(bool, buttonShown);
        PLoginTabWidget tab;
        QSignalSpy change(&tab, &PLoginTabWidget::sigChangeLoginTab);
        tab.setTabType(type);
        QCOMPARE(tab.pageLabel()->objectName(), label);
        QCOMPARE(tab.nextButton()->objectName(), button);
        QCOMPARE(tab.nextButton()->isVisibleTo(&tab), buttonShown);
        // click() works on a hidden button as long as it is enabled, so the reset row, whose
        // button is not shown, must emit the signal as well.
        tab.nextButton()->click();
        QCOMPARE(change.count(), 1);
    }
};

VX_TEST_MAIN(TstPLoginWidgets)
#include "tst_ploginwidgets.moc"
