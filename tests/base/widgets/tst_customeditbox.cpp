/*
 * Drives the search box with simulated keys, clicks and focus changes inside a real, active
 * window, and checks its signals, button layout and visible state. Every test gets a fresh window
 * holding the box and a second button that can take the focus away; cleanup destroys them, so no
 * setting carries over. Signal spies record what the box reports, and the tests about delayed
 * reports run the event loop in real time to let timers fire.
 */
#include "base/locale.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/customlineedit.h"

#include "testenvironment.h"

#include <QElapsedTimer>
#include <QInputMethodQueryEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace VX;

class TestCustomEditBox : public QObject {
    Q_OBJECT
private:
    // The window is the parent of the box and the button and owns both.
    QWidget* m_window = nullptr;
    CustomEditBox* m_box = nullptr;
    QPushButton* m_other = nullptr;

private slots:
    void initTestCase()
    {
        // Loaded before any box is built, because builtAsSearchBox expects a Chinese placeholder.
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    }

    void init()
    {
        m_window = new QWidget;
        auto* layout = new QVBoxLayout(m_window);
        m_box = new CustomEditBox(m_window);
        m_box->setFixedSize(200, 30);
        m_other = new QPushButton(QStringLiteral("other"), m_window);
        layout->addWidget(m_box);
        layout->addWidget(m_other);
        m_window->show();
        m_window->activateWindow();
        // Widgets get keyboard focus only in an active window, so without this wait the focus and
        // typing tests could fail at random.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanup()
    {
        // Takes the box and the button with it; the next init sets those pointers anew.
        delete m_window;
        m_window = nullptr;
    }

    void builtAsSearchBox()
    {
        QCOMPARE(m_box->objectName(), QStringLiteral("CustomEditBox"));
        QCOMPARE(m_box->lineEdit()->objectName(), QStringLiteral("CustomEditBoxLineEdit"));
        QCOMPARE(m_box->lineEdit()->placeholderText(), QString::fromUtf8("\xe6\x90\x9c\xe7\xb4\xa2\xe5\xa7\x93\xe5\x90\x8d"));
        QCOMPARE(m_box->searchButton()->size(), QSize(12, 12));
        QCOMPARE(m_box->clearButton()->size(), QSize(16, 16));
        QCOMPARE(m_box->goButton()->size(), QSize(20, 20));
        QVERIFY(m_box->clearButton()->isHidden());
        QVERIFY(m_box->goButton()->isHidden());
    }

    void buttonPlaces()
    {
        // The box is 200 by 30 and each button is centred vertically: (30 - 12) / 2 = 9 for the
        // search button and (30 - 16) / 2 = 7 for the clear button. The clear button ends at 174 +
        // 16 = 190, which leaves a margin of 10 on the right.
        QCOMPARE(m_box->searchButton()->pos(), QPoint(10, 9));
        QCOMPARE(m_box->clearButton()->pos(), QPoint(174, 7));
        m_box->goButton()->show();
        m_box->setText(QStringLiteral("x"));
        QCOMPARE(m_box->goButton()->pos(), QPoint(170, 5));
        // With the go button shown, that one takes the right margin (170 + 20 = 190) and the clear
        // button moves to its left with a gap of 7, to x = 147.
        QCOMPARE(m_box->clearButton()->pos(), QPoint(170 - 16 - 7, 7));
    }

    // Keys 50 ms apart stay well inside the 300 ms delay, so each one has to restart it, and a
    // single report with the full text follows the last key.
    void delayCollectsTyping()
    {
        const int delay = 300;
        m_box->setSearchDelay(delay);
        QSignalSpy edited(m_box, &CustomEditBox::signal_textEdited);
        m_box->setFocus();
        QElapsedTimer sinceLastKey;
        for (const char c : {'a', 'b', 'c'}) {
            QTest::keyClick(m_box->lineEdit(), c);
            // Restarted at each key, so the time checked below runs from the last one. The lower
            // bound there is 270 ms.
            sinceLastKey.start();
            QTest::qWait(50);
            QCOMPARE(edited.count(), 0);
        }
        QVERIFY(edited.wait(VX::Test::scaledTimeout(3000)));
        // Coarse timers may fire a little early, never much.
        QVERIFY2(sinceLastKey.elapsed() >= delay * 9 / 10, qPrintable(QString::number(sinceLastKey.elapsed())));
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0).at(0).toString(), QStringLiteral("abc"));
        // Waits longer than another full delay to show that the timer does not fire a second time.
        QTest::qWait(delay + 100);
        QCOMPARE(edited.count(), 1);
    }

    void withoutDelayReportsEachEdit()
    {
        QSignalSpy edited(m_box, &CustomEditBox::signal_textEdited);
        m_box->setFocus();
        QTest::keyClicks(m_box->lineEdit(), QStringLiteral("ab"));
        // Counted straight after typing with no wait, so without a delay the report must come
        // during the key event itself. Each report carries the whole text, not just the new
        // character.
        QCOMPARE(edited.count(), 2);
        QCOMPARE(edited.at(1).at(0).toString(), QStringLiteral("ab"));
        QVERIFY(m_box->clearButton()->isVisible());
    }

    void clearReportsAtOnce()
    {
        m_box->setSearchDelay(300);
        QSignalSpy edited(m_box, &CustomEditBox::signal_textEdited);
        m_box->setFocus();
        QTest::keyClicks(m_box->lineEdit(), QStringLiteral("xy"));
        QVERIFY(m_box->clearButton()->isVisible());
        // The typed text is still held back by the delay here, so the one report counted after the
        // click can only come from clearing.
        QCOMPARE(edited.count(), 0);
        m_box->clearButton()->click();
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.at(0).at(0).toString(), QString());
        QVERIFY(m_box->text().isEmpty());
        QVERIFY(m_box->clearButton()->isHidden());
        // The typing that was pending is not reported afterwards.
        QTest::qWait(400);
        QCOMPARE(edited.count(), 1);
    }

    // Text set by the program updates the clear button just as typing does, but must not be
    // reported as an edit.
    void programTextShowsClearSilently()
    {
        QSignalSpy edited(m_box, &CustomEditBox::signal_textEdited);
        m_box->setText(QStringLiteral("set"));
        QVERIFY(m_box->clearButton()->isVisible());
        m_box->clear();
        QVERIFY(m_box->clearButton()->isHidden());
        QCOMPARE(edited.count(), 0);
    }

    void focusStates()
    {
        // Focus is first placed outside the box, so that the setFocus below is a real change and
        // gives exactly one focusIn.
        m_other->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(m_other->hasFocus());
        QSignalSpy in(m_box, &CustomEditBox::focusIn);
        QSignalSpy out(m_box, &CustomEditBox::focusOut);
        m_box->setFocus();
        QTRY_COMPARE(in.count(), 1);
        QCOMPARE(m_box->lineEdit()->property("state").toString(), QStringLiteral("active"));

        // With no text the clear button is hidden, and a hidden widget cannot take the focus.
        // Moving to the box's own button must not count as leaving: no focusOut, and the state
        // stays active.
        m_box->clearButton()->show();
        m_box->clearButton()->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(m_box->clearButton()->hasFocus());
        QCOMPARE(out.count(), 0);
        QCOMPARE(m_box->lineEdit()->property("state").toString(), QStringLiteral("active"));

        m_box->setFocus();
        m_other->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(out.count(), 1);
        QCOMPARE(m_box->lineEdit()->property("state").toString(), QStringLiteral("normal"));
    }

    void returnSearchesThenReportsEnter_data()
    {
        QTest::addColumn<bool>("enterEnabled");
        QTest::newRow("enter allowed") << true;
        QTest::newRow("enter dropped") << false;
    }

    // Both handlers append to one list, which shows the order of the two signals as well as their
    // number. The search is reported in either case; the setting only decides whether enter
    // follows.
    void returnSearchesThenReportsEnter()
    {
        QFETCH(bool, enterEnabled);
        m_box->setEnterEnabled(enterEnabled);
        QStringList order;
        connect(m_box, &CustomEditBox::signal_search, this, [&order] { order << QStringLiteral("search"); });
        connect(m_box, &CustomEditBox::enterKeyPressed, this, [&order] { order << QStringLiteral("enter"); });
        m_box->setFocus();
        QTest::keyClick(m_box->lineEdit(), Qt::Key_Return);
        QStringList expected{QStringLiteral("search")};
        if (enterEnabled)
            expected << QStringLiteral("enter");
        QCOMPARE(order, expected);
    }

    // Only type 0 leaves input methods on. The row with 7 shows that other types are treated like
    // 1 rather than like the ordinary box.
    void inputMethodsByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("ordinary") << 0 << true;
        QTest::newRow("digits only") << 1 << false;
        QTest::newRow("any other") << 7 << false;
    }

    void inputMethodsByType()
    {
        QFETCH(int, type);
        QFETCH(bool, enabled);
        // A second box, because the type is given at construction. The window is its parent, so
        // cleanup deletes it too.
        auto* box = new CustomEditBox(type, m_window);
        m_window->layout()->addWidget(box);
        box->show();
        box->setFocus();
        QTRY_VERIFY(box->lineEdit()->hasFocus());
        QCOMPARE(box->lineEdit()->editType(), type);
        // Ask the way the platform's input context does.
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QApplication::sendEvent(box->lineEdit(), &query);
        QCOMPARE(query.value(Qt::ImEnabled).toBool(), enabled);
        // Other queries still reach the line edit.
        box->setText(QStringLiteral("abc"));
        QCOMPARE(box->lineEdit()->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("abc"));
    }

    void lineEditSignalsBeforeDefault()
    {
        CustomLineEdit* edit = m_box->lineEdit();
        QSignalSpy released(edit, &CustomLineEdit::signal_mouseReleaseEvent);
        QTest::mouseClick(edit, Qt::LeftButton);
        QCOMPARE(released.count(), 1);
        QVERIFY(!edit->testAttribute(Qt::WA_MacShowFocusRect));
    }

    void regExpFiltersTyping()
    {
        m_box->setRegExp(QStringLiteral("[0-9]*"));
        m_box->setFocus();
        // Each key is checked against the pattern as it arrives: "1a" does not match and the
        // letter is dropped, then 2 is accepted and b dropped, leaving "12".
        QTest::keyClicks(m_box->lineEdit(), QStringLiteral("1a2b"));
        QCOMPARE(m_box->text(), QStringLiteral("12"));
    }

    void flatStyle()
    {
        // The text makes the clear button visible first, so the check below proves that the flat
        // style hides it even when there is something to clear.
        m_box->setText(QStringLiteral("x"));
        m_box->useFlatStyle();
        QCOMPARE(m_box->lineEdit()->objectName(), QStringLiteral("CustomEditBoxLineEditNoPaddingLeft"));
        QVERIFY(m_box->searchButton()->isHidden());
        QVERIFY(m_box->clearButton()->isHidden());
        m_box->setEditObjectName(QStringLiteral("Other"));
        QCOMPARE(m_box->lineEdit()->objectName(), QStringLiteral("Other"));
    }
};

VX_TEST_MAIN(TestCustomEditBox)
#include "tst_customeditbox.moc"
