/*
 * Exercises a bottom button bar from outside, through its signal, its buttons and its unread
 * counter. Each test builds a new Bottom, so no count, check mark or running timer carries over to
 * the next. Clicks go in through QTest::mouseClick or click(), and a QSignalSpy on buttonClicked
 * shows which ids come out. Buttons are addressed by id, 1 to 3, and ids outside that range are
 * tried as well. The last test puts a skin on the application and clears the style sheet at its
 * end.
 */
#include "grabsupport.h"
#include "testenvironment.h"

#include "base/locale.h"

#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "sdk/orvix/orvixsdk.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

using VX::MainBottombarView;

namespace {

// The bar is made with the window as its parent, which deletes it, so a test needs no clean-up of
// its own.
struct Bottom {
    Bottom()
    {
        window.resize(800, 600);
        bar = new MainBottombarView(&window);
        // The size has to be settled first, because the corner position on the next line is worked
        // out from the bar's width and height.
        bar->adjustSize();
        bar->move(window.width() - bar->width(), window.height() - bar->height());
        window.show();
    }
    QWidget window;
    MainBottombarView* bar = nullptr;
};

} // namespace

class TestMainBottombarView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    // Hand, chat and member list from left to right, each click reported with its own id; a
    // fresh bar has no unread chat badge, and ids it does not have give no button.
    void buttonsReportTheirIds()
    {
        Bottom b;
        b.bar->setHandUpVisibleFor(OrvixSdk::IDENTITY_STUDENT);
        QSignalSpy clicks(b.bar, &MainBottombarView::buttonClicked);
        // Starts below zero so that a first button at x 0 still counts as further right.
        int x = -1;
        for (int id : {MainBottombarView::HandUpButton, MainBottombarView::ChatButton, MainBottombarView::UserListButton}) {
            QAbstractButton* button = b.bar->button(id);
            QVERIFY(button && button->isVisible());
            QVERIFY(button->x() > x);
            x = button->x();
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(clicks.count(), 1);
            // takeFirst empties the spy again, which is why the count is 1 for every id in the
            // loop.
            QCOMPARE(clicks.takeFirst().at(0).toInt(), id);
        }
        // 0 and 4 lie just outside the ids in use, 1 to 3.
        QVERIFY(!b.bar->button(0));
        QVERIFY(!b.bar->button(4));
        QVERIFY(b.bar->chatCountLabel()->isHidden());
        QCOMPARE(b.bar->unreadChatCount(), 0);
    }

    void badge_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        // One digit gets a badge 20 wide, more digits get 28; 9 and 10 sit on either side of that
        // step. The 120 row shows that a three-digit count is neither capped nor given a wider
        // badge.
        QTest::newRow("1") << 1 << 20 << "1";
        QTest::newRow("9") << 9 << 20 << "9";
        QTest::newRow("10") << 10 << 28 << "10";
        QTest::newRow("120") << 120 << 28 << "120";
    }

    void badge()
    {
        QFETCH(int, messages);
        QFETCH(int, width);
        QFETCH(QString, text);
        Bottom b;
        for (int i = 0; i < messages; ++i)
            b.bar->increaseChatCount();
        QLabel* label = b.bar->chatCountLabel();
        QVERIFY(label->isVisible());
        QCOMPARE(label->size(), QSize(width, 20));
        // The badge keeps its right edge at x 44 of the chat button and grows to the left: 20 wide
        // it starts at 24, 28 wide at 16.
        QCOMPARE(label->pos(), QPoint(44 - width, 0));
        QCOMPARE(label->parentWidget(), b.bar->button(2));
        QCOMPARE(label->text(), text);
        QCOMPARE(b.bar->unreadChatCount(), messages);

        // Opening the chat clears the badge and still reports the click.
        QSignalSpy clicks(b.bar, &MainBottombarView::buttonClicked);
        b.bar->button(2)->click();
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), 2);
        QVERIFY(label->isHidden());
        // The text goes back to 0 even though the label is hidden, so the next message counts from
        // there and not from the old number.
        QCOMPARE(label->text(), QStringLiteral("0"));
        QCOMPARE(b.bar->unreadChatCount(), 0);
        // Even after the 120 row the badge has to shrink back to 20 for a single digit.
        b.bar->increaseChatCount();
        QCOMPARE(label->text(), QStringLiteral("1"));
        QCOMPARE(label->width(), 20);
        b.bar->resetChatCount();
        QVERIFY(label->isHidden());
    }

    void chatClickWithoutMessages()
    {
        Bottom b;
        QSignalSpy clicks(b.bar, &MainBottombarView::buttonClicked);
        // With nothing unread the click must still be reported, and clearing a count of zero must
        // not bring up the badge.
        b.bar->button(2)->click();
        b.bar->button(3)->click();
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(clicks.at(0).at(0).toInt(), 2);
        QCOMPARE(clicks.at(1).at(0).toInt(), 3);
        QVERIFY(b.bar->chatCountLabel()->isHidden());
    }

    // A raised hand blocks the button until the timer runs out; then it can be raised again.
    void handUpLock()
    {
        Bottom b;
        b.bar->setHandUpVisibleFor(OrvixSdk::IDENTITY_STUDENT);
        // Shortened before the first click, since that click starts the timer.
        b.bar->handUpTimer()->setInterval(200);
        QAbstractButton* hand = b.bar->button(1);
        QSignalSpy clicks(b.bar, &MainBottombarView::buttonClicked);
        QTest::mouseClick(hand, Qt::LeftButton);
        // The button is disabled by now, so neither this mouse click nor the click() call after it
        // may add a signal.
        QTest::mouseClick(hand, Qt::LeftButton);
        hand->click();
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), 1);
        QVERIFY(hand->isChecked());
        QVERIFY(!hand->isEnabled());
        QVERIFY(b.bar->handUpTimer()->isActive());
        // Goes on as soon as the button is enabled; the 20 seconds are just the limit for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(hand->isEnabled(), 20000);
        QVERIFY(!hand->isChecked());
        QTest::mouseClick(hand, Qt::LeftButton);
        QCOMPARE(clicks.count(), 2);
        QVERIFY(!hand->isEnabled());
    }

    void buttonPos()
    {
        Bottom b;
        // An id without a button gives the origin, with or without a widget to measure against.
        QCOMPARE(b.bar->buttonPos(4), QPoint(0, 0));
        QCOMPARE(b.bar->buttonPos(0, &b.window), QPoint(0, 0));
        // A button's position is relative to the bar, so the bar's own position is added to get
        // window coordinates.
        const QPoint chat = b.bar->pos() + b.bar->button(2)->pos();
        QCOMPARE(b.bar->buttonPos(2, &b.window), chat);
        QCOMPARE(b.bar->buttonPos(2), chat);
        QCOMPARE(b.bar->buttonPos(3, b.bar), b.bar->button(3)->pos());
    }

    void setButtonChecked()
    {
        Bottom b;
        b.bar->setButtonChecked(3, true);
        // The check marks are independent: button 3 must stay checked after button 2 is. Id 9 has
        // no button and must change nothing.
        b.bar->setButtonChecked(2, true);
        b.bar->setButtonChecked(9, true);
        QVERIFY(b.bar->button(3)->isChecked());
        QVERIFY(b.bar->button(2)->isChecked());
        QVERIFY(!b.bar->button(1)->isChecked());
        b.bar->setButtonChecked(2, false);
        QVERIFY(!b.bar->button(2)->isChecked());
    }

    void handUpOnlyForStudents_data()
    {
        QTest::addColumn<int>("identity");
        QTest::addColumn<bool>("shown");
        QTest::newRow("observer") << 3 << false;
        QTest::newRow("student") << 6 << true;
        QTest::newRow("teacher") << 9 << false;
        QTest::newRow("assistant") << 12 << false;
    }

    void handUpOnlyForStudents()
    {
        QFETCH(int, identity);
        QFETCH(bool, shown);
        Bottom b;
        // Puts the bar in the opposite state first, so that the next call has to switch it. The
        // student row goes from 9 (hidden) to 6 (shown), the observer row from 6 to 3.
        b.bar->setHandUpVisibleFor(shown ? 9 : 6);
        b.bar->setHandUpVisibleFor(identity);
        QCOMPARE(b.bar->button(1)->isVisible(), shown);
        QVERIFY(b.bar->button(2)->isVisible());
        QVERIFY(b.bar->button(3)->isVisible());
    }

    void grabWithBadge()
    {
        QVERIFY(VX::Test::applySkin());
        Bottom b;
        b.window.resize(260, 110);
        // The name limits the background rule to this window; a bare QWidget rule would reach its
        // children too.
        b.window.setObjectName(QStringLiteral("grabWindow"));
        b.window.setStyleSheet(QStringLiteral("QWidget#grabWindow { background: #F4F6F8; }"));
        b.bar->setHandUpVisibleFor(OrvixSdk::IDENTITY_STUDENT);
        // The window has shrunk and the hand button has been set since Bottom placed the bar, so
        // size and corner are worked out again.
        b.bar->adjustSize();
        b.bar->move(b.window.width() - b.bar->width(), b.window.height() - b.bar->height());
        // Twelve messages give the wide, two-digit badge.
        for (int i = 0; i < 12; ++i)
            b.bar->increaseChatCount();
        b.bar->setButtonChecked(3, true);
        VX::Test::saveGrab(&b.window, VX::Test::grabFolder(), QStringLiteral("mainbottombar_badge.png"), 8, 2);
        qApp->setStyleSheet(QString());
    }
};

VX_TEST_MAIN(TestMainBottombarView)
#include "tst_mainbottombarview.moc"
