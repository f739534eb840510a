/*
 * Qt Test cases that drive a frameless dialog from outside and check its dragging, key filtering,
 * title buttons and placement on the screen. Mouse events are built by hand and delivered
 * synchronously, so a check can directly follow the event it concerns. A slot ending in _data
 * fills a table, and Qt Test runs the slot of the same name once per row. Each case builds its own
 * dialog, so no state passes between cases. The dialog places its buttons on resize and centres
 * itself on show, so the order of sizing, showing and checking matters in the geometry cases.
 */
#include "base/widgets/movableframelessdlg.h"
#include "base/widgets/shadowdlg.h"

#include "testenvironment.h"

#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

using VX::MovableFramelessDlg;

namespace {

// Records the order in which the close path runs.
class RecordingDlg : public MovableFramelessDlg {
public:
    using MovableFramelessDlg::MovableFramelessDlg;
    QStringList calls;
    void close() override
    {
        // Recorded before the base call, so whatever the base class triggers while closing is
        // listed after this entry.
        calls << QStringLiteral("close");
        MovableFramelessDlg::close();
    }
    // These three overrides stop at the record and leave out the base call, so clicking a title
    // button in a test does not change the real window state.
    void showMinimized() override { calls << QStringLiteral("showMinimized"); }
    void showFullScreen() override { calls << QStringLiteral("showFullScreen"); }
    void showNormal() override { calls << QStringLiteral("showNormal"); }
};

bool sendMouse(QWidget* w, QEvent::Type type, const QPoint& local, const QPoint& global,
               Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // A Qt event starts out accepted, so a false result from this helper means that a handler
    // ignored it. sendEvent runs the handlers before it returns, which makes the flag final when
    // it is read.
    QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

// Returns null when the dialog has no button of that name. titleButtonPositions relies on this to
// prove that a button was not created.
QPushButton* button(QWidget* dlg, const char* name)
{
    return dlg->findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

class TestMovableFramelessDlg : public QObject {
    Q_OBJECT
private slots:
    void windowFlags()
    {
        MovableFramelessDlg dlg;
        // The flags are compared as one whole number, so an extra flag fails the test just as a
        // missing one does.
        QCOMPARE(int(dlg.windowFlags()), 0x4801);
        QVERIFY(dlg.isMovable());
        QVERIFY(!dlg.isEscapeKeyEnabled());
        QVERIFY(!dlg.isEnterKeyEnabled());
        QCOMPARE(dlg.dragAreaHeight(), 40);
    }

    void dragStrip_data()
    {
        QTest::addColumn<int>("stripHeight");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("drags");
        QTest::addColumn<bool>("reachesDefault");
        // The strip includes the row equal to its height: with 40, y = 40 still drags and y = 41
        // does not. The rows with height 34 repeat this edge to show that the limit follows the
        // setter and not the default.
        QTest::newRow("last row of strip") << 40 << 40 << int(Qt::LeftButton) << true << true;
        QTest::newRow("one below strip") << 40 << 41 << int(Qt::LeftButton) << false << false;
        QTest::newRow("top row") << 40 << 0 << int(Qt::LeftButton) << true << true;
        // Position alone decides whether the press reaches the default handling, and the button
        // then decides whether a drag starts. A right press at y = 20 is passed on without a drag,
        // while one at y = 100 is consumed like a left press below the strip.
        QTest::newRow("right button in strip") << 40 << 20 << int(Qt::RightButton) << false << true;
        QTest::newRow("right button below") << 40 << 100 << int(Qt::RightButton) << false << false;
        QTest::newRow("short strip edge") << 34 << 34 << int(Qt::LeftButton) << true << true;
        QTest::newRow("short strip below") << 34 << 35 << int(Qt::LeftButton) << false << false;
    }

    void dragStrip()
    {
        QFETCH(int, stripHeight);
        QFETCH(int, y);
        QFETCH(int, button);
        QFETCH(bool, drags);
        QFETCH(bool, reachesDefault);

        MovableFramelessDlg dlg;
        dlg.setDragAreaHeight(stripHeight);
        dlg.resize(300, 200);
        dlg.move(100, 100);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Read back after the window is exposed, because the window system may have placed it
        // somewhere other than the requested (100, 100). The later positions are measured from
        // here.
        const QPoint start = dlg.pos();

        const QPoint local(50, y);
        const QPoint global = dlg.mapToGlobal(local);
        const auto b = Qt::MouseButton(button);
        const bool accepted = sendMouse(&dlg, QEvent::MouseButtonPress, local, global, b, b);
        QCOMPARE(dlg.isDragging(), drags);
        // The default press handling of a widget leaves the event ignored.
        QCOMPARE(accepted, !reachesDefault);

        // No button changes during a move, so the button argument is NoButton and the held one
        // appears only in the buttons mask.
        sendMouse(&dlg, QEvent::MouseMove, local + QPoint(30, 20), global + QPoint(30, 20),
                  Qt::NoButton, b);
        QCOMPARE(dlg.pos(), drags ? start + QPoint(30, 20) : start);
        // The second move is also given relative to the press point. The total must be 35, not 30
        // + 35 = 65, so a drag that added each offset to the current position would fail here.
        sendMouse(&dlg, QEvent::MouseMove, local + QPoint(35, 20), global + QPoint(35, 20),
                  Qt::NoButton, b);
        QCOMPARE(dlg.pos(), drags ? start + QPoint(35, 20) : start);

        sendMouse(&dlg, QEvent::MouseButtonRelease, local, global + QPoint(35, 20), b, Qt::NoButton);
        QVERIFY(!dlg.isDragging());
        const QPoint afterRelease = dlg.pos();
        // With the drag over, even a jump of 90 pixels must leave the dialog where the release
        // left it.
        sendMouse(&dlg, QEvent::MouseMove, local, global + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
        QCOMPARE(dlg.pos(), afterRelease);
    }

    void notMovableConsumesPress()
    {
        MovableFramelessDlg dlg;
        dlg.setMovable(false);
        dlg.resize(300, 200);
        dlg.show();
        const QPoint local(10, 10);
        // The point (10, 10) lies inside the default 40 pixel strip, where a movable dialog would
        // pass the press on and report it as ignored. With moving switched off the press is
        // accepted and no drag begins.
        QVERIFY(sendMouse(&dlg, QEvent::MouseButtonPress, local, dlg.mapToGlobal(local),
                          Qt::LeftButton, Qt::LeftButton));
        QVERIFY(!dlg.isDragging());
    }

    void leaveAndSetDraggingEndDrag()
    {
        MovableFramelessDlg dlg;
        dlg.resize(300, 200);
        dlg.show();
        const QPoint local(10, 10);
        sendMouse(&dlg, QEvent::MouseButtonPress, local, dlg.mapToGlobal(local), Qt::LeftButton,
                  Qt::LeftButton);
        QVERIFY(dlg.isDragging());
        // Leaving the window ends the drag without a release, so a release that never arrives
        // cannot keep the dialog attached to the pointer.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&dlg, &leave);
        QVERIFY(!dlg.isDragging());

        sendMouse(&dlg, QEvent::MouseButtonPress, local, dlg.mapToGlobal(local), Qt::LeftButton,
                  Qt::LeftButton);
        QVERIFY(dlg.isDragging());
        dlg.setDragging(false);
        const QPoint before = dlg.pos();
        // The left button is still reported as held, which shows that the dragging flag decides
        // about movement and not the button state.
        sendMouse(&dlg, QEvent::MouseMove, local, dlg.mapToGlobal(local) + QPoint(40, 0),
                  Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dlg.pos(), before);
    }

    void keyHandling_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("escapeAllowed");
        QTest::addColumn<bool>("enterAllowed");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("rejects");
        QTest::addColumn<bool>("clicksDefault");
        // The two switches work separately. Escape needs escapeAllowed, while Return and the
        // keypad Enter share enterAllowed; the "enter default" row keeps Enter blocked although
        // Escape is allowed.
        QTest::newRow("escape default") << int(Qt::Key_Escape) << false << false << true << false << false;
        QTest::newRow("escape allowed") << int(Qt::Key_Escape) << true << false << false << true << false;
        QTest::newRow("return default") << int(Qt::Key_Return) << false << false << true << false << false;
        QTest::newRow("return allowed") << int(Qt::Key_Return) << false << true << false << false << true;
        QTest::newRow("enter default") << int(Qt::Key_Enter) << true << false << true << false << false;
        QTest::newRow("enter allowed") << int(Qt::Key_Enter) << false << true << false << false << true;
        // Space stays blocked with both switches on, since neither of them covers it.
        QTest::newRow("space always") << int(Qt::Key_Space) << true << true << true << false << false;
        QTest::newRow("letter") << int(Qt::Key_A) << false << false << false << false << false;
    }

    void keyHandling()
    {
        QFETCH(int, key);
        QFETCH(bool, escapeAllowed);
        QFETCH(bool, enterAllowed);
        QFETCH(bool, blocked);
        QFETCH(bool, rejects);
        QFETCH(bool, clicksDefault);

        MovableFramelessDlg dlg;
        dlg.setEscapeKeyEnabled(escapeAllowed);
        dlg.setEnterKeyEnabled(enterAllowed);
        auto* ok = new QPushButton(QStringLiteral("ok"), &dlg);
        // QDialog answers Return and Enter by clicking its visible default button, so this button
        // shows whether the key got through to the base class.
        ok->setDefault(true);
        QSignalSpy clicked(ok, &QPushButton::clicked);
        QSignalSpy rejected(&dlg, &QDialog::rejected);
        dlg.resize(200, 100);
        dlg.show();

        // The filter is asked directly first and the same key is then sent through normal
        // delivery, so both the decision and its effect are checked.
        QKeyEvent probe(QEvent::KeyPress, key, Qt::NoModifier);
        QCOMPARE(dlg.isBlockedKey(&probe), blocked);

        QTest::keyClick(&dlg, Qt::Key(key));
        QCOMPARE(rejected.count(), rejects ? 1 : 0);
        // A rejected dialog hides itself, so visibility has to be the opposite of the expected
        // rejection.
        QCOMPARE(dlg.isVisible(), !rejects);
        QCOMPARE(clicked.count(), clicksDefault ? 1 : 0);
    }

    void titleButtonPositions_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("closeX");
        QTest::addColumn<int>("fullScreenX");
        QTest::addColumn<int>("minX");
        // The mask bits are 1 for close, 2 for minimise and 4 for the full screen pair, and -1
        // marks a button that must not exist. In a 400 wide dialog the first 20 wide button sits
        // at 400 - 10 - 20 = 370 and the next ones at 370 - 8 - 20 = 342 and 342 - 8 - 20 = 314. A
        // missing button leaves no gap, so minimise moves up to 342 or 370.
        QTest::newRow("close and minimise") << 3 << 370 << -1 << 342;
        QTest::newRow("all") << 7 << 370 << 342 << 314;
        QTest::newRow("close only") << 1 << 370 << -1 << -1;
        QTest::newRow("minimise only") << 2 << -1 << -1 << 370;
    }

    void titleButtonPositions()
    {
        QFETCH(int, mask);
        QFETCH(int, closeX);
        QFETCH(int, fullScreenX);
        QFETCH(int, minX);

        MovableFramelessDlg dlg;
        dlg.addTitleButtons(mask);
        // The buttons get their size before the dialog is resized, because their positions are
        // worked out from their widths during the resize.
        const QList<QPushButton*> buttons = dlg.findChildren<QPushButton*>();
        for (QPushButton* b : buttons)
            b->setFixedSize(20, 20);
        dlg.resize(400, 300);
        dlg.show();

        // A failed check returns only from this lambda. The failure is still recorded, and the
        // calls after it go on to test the remaining buttons.
        auto check = [&](const char* name, int x) {
            QPushButton* b = button(&dlg, name);
            if (x < 0) {
                QVERIFY2(!b, name);
                return;
            }
            QVERIFY2(b, name);
            QCOMPARE(b->pos(), QPoint(x, 10));
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        };
        check("CommonWndCloseBtn", closeX);
        check("WndFullScreenBtn", fullScreenX);
        // Both buttons of the full screen pair share one position, which works because at most one
        // of them is visible at a time.
        check("WndLeaveFullScreenBtn", fullScreenX);
        check("CommonWndMinBtn", minX);
    }

    void marginsApplyAtNextResize()
    {
        MovableFramelessDlg dlg;
        dlg.addTitleButtons(1);
        dlg.setTitleButtonFixedSize(1, QSize(20, 20));
        dlg.resize(400, 300);
        dlg.show();
        QPushButton* close = button(&dlg, "CommonWndCloseBtn");
        QCOMPARE(close->pos(), QPoint(370, 10));
        dlg.setTitleButtonRightMargin(30);
        dlg.setTitleButtonTopMargin(4);
        // Changing the margins does not move existing buttons. The new values count from the next
        // resize: x = 500 - 30 - 20 = 450 and y = 4.
        QCOMPARE(close->pos(), QPoint(370, 10));
        dlg.resize(500, 300);
        QCOMPARE(close->pos(), QPoint(450, 4));
    }

    void shadowDialogButtonInset()
    {
        VX::ShadowDlg dlg;
        dlg.addTitleButtons(1);
        dlg.setTitleButtonFixedSize(1, QSize(20, 20));
        dlg.resize(100, 80);
        dlg.show();
        // The button keeps 15 pixels from the top and right edges here, against 10 in the plain
        // dialog: x = 100 - 15 - 20 = 65.
        QCOMPARE(button(&dlg, "CommonWndCloseBtn")->geometry(), QRect(65, 15, 20, 20));
    }

    void fullScreenPair()
    {
        RecordingDlg dlg;
        dlg.addTitleButtons(7);
        dlg.resize(300, 200);
        dlg.show();
        QPushButton* full = button(&dlg, "WndFullScreenBtn");
        QPushButton* leave = button(&dlg, "WndLeaveFullScreenBtn");
        QVERIFY(full->isVisible());
        QVERIFY(!leave->isVisible());

        // The state only chooses which button of the pair is shown. It calls none of the show
        // operations, as the exact comparison of the recorded calls further down confirms.
        dlg.setFullScreenState(1);
        QVERIFY(!full->isVisible());
        QVERIFY(leave->isVisible());

        dlg.setTitleButtonsVisible(false);
        QVERIFY(!full->isVisible());
        QVERIFY(!leave->isVisible());
        QVERIFY(!button(&dlg, "CommonWndCloseBtn")->isVisible());
        QVERIFY(!button(&dlg, "CommonWndMinBtn")->isVisible());

        // Showing the buttons again must respect the stored state: it is still 1, so only the
        // leave button of the pair comes back.
        dlg.setTitleButtonsVisible(true);
        QVERIFY(!full->isVisible());
        QVERIFY(leave->isVisible());
        QVERIFY(button(&dlg, "CommonWndCloseBtn")->isVisible());

        // Clicks call the virtual operations but leave the state alone.
        leave->click();
        QCOMPARE(dlg.calls, QStringList{QStringLiteral("showNormal")});
        QVERIFY(leave->isVisible());
        dlg.setFullScreenState(0);
        full->click();
        button(&dlg, "CommonWndMinBtn")->click();
        QCOMPARE(dlg.calls, (QStringList{QStringLiteral("showNormal"), QStringLiteral("showFullScreen"),
                                         QStringLiteral("showMinimized")}));
    }

    void selectorOrder_data()
    {
        QTest::addColumn<int>("selector");
        QTest::addColumn<QString>("renamed");
        // A selector with several bits still picks one button, tested in the order close, full
        // screen, minimise. So 7 means close, and 6, which is 4 + 2, means full screen.
        QTest::newRow("close wins over all") << 7 << QStringLiteral("CommonWndCloseBtn");
        QTest::newRow("full screen before minimise") << 6 << QStringLiteral("WndFullScreenBtn");
        QTest::newRow("minimise") << 2 << QStringLiteral("CommonWndMinBtn");
        QTest::newRow("no known bit") << 8 << QString();
    }

    void selectorOrder()
    {
        QFETCH(int, selector);
        QFETCH(QString, renamed);
        MovableFramelessDlg dlg;
        dlg.addTitleButtons(7);
        const QStringList before = {QStringLiteral("CommonWndCloseBtn"), QStringLiteral("WndFullScreenBtn"),
                                    QStringLiteral("CommonWndMinBtn"), QStringLiteral("WndLeaveFullScreenBtn")};
        dlg.setTitleButtonObjectName(selector, QStringLiteral("Renamed"));
        // The same selector is used a second time after the rename, so the choice has to depend on
        // the bits and not on the current object name.
        dlg.setTitleButtonFixedSize(selector, QSize(33, 22));
        // Exactly the expected name may disappear. A setter that renamed every button named by the
        // bits would lose several of these and fail.
        for (const QString& name : before) {
            QPushButton* b = dlg.findChild<QPushButton*>(name);
            QCOMPARE(b == nullptr, name == renamed);
        }
        QPushButton* changed = dlg.findChild<QPushButton*>(QStringLiteral("Renamed"));
        QCOMPARE(changed != nullptr, !renamed.isEmpty());
        if (changed)
            QCOMPARE(changed->size(), QSize(33, 22));
    }

    void closeButtonClosesThenEmits()
    {
        RecordingDlg dlg;
        dlg.addTitleButtons(1);
        dlg.resize(200, 100);
        dlg.show();
        connect(&dlg, &MovableFramelessDlg::closed, this, [&dlg] { dlg.calls << QStringLiteral("closed"); });
        button(&dlg, "CommonWndCloseBtn")->click();
        // The click has to go through the virtual close(), with the closed signal after it.
        QCOMPARE(dlg.calls, (QStringList{QStringLiteral("close"), QStringLiteral("closed")}));
        QVERIFY(!dlg.isVisible());
    }

    void centresOnParentWindow()
    {
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget top;
        top.setGeometry(a.left() + 20, a.top() + 30, 600, 400);
        top.show();
        auto* inner = new QWidget(&top);
        // The inner widget is small and off centre on purpose. Centring on it would give an offset
        // of 400 + (50 - 200) / 2 = 325 from the window's left edge, while centring on the window
        // gives (600 - 200) / 2 = 200.
        inner->setGeometry(400, 300, 50, 50);
        MovableFramelessDlg dlg(inner);
        dlg.resize(200, 100);
        dlg.show();
        // The parent's window decides, not the parent itself.
        QCOMPARE(dlg.pos(), QPoint(top.geometry().x() + 200, top.geometry().y() + 150));

        // A dragged position is not kept across hide and show.
        dlg.move(dlg.pos() + QPoint(33, 44));
        dlg.hide();
        dlg.show();
        QCOMPARE(dlg.pos(), QPoint(top.geometry().x() + 200, top.geometry().y() + 150));

        // Odd differences round toward zero.
        dlg.hide();
        // The differences are now 600 - 201 = 399 and 400 - 101 = 299, which halve to 199 and 149.
        dlg.resize(201, 101);
        dlg.show();
        QCOMPARE(dlg.pos(), QPoint(top.geometry().x() + 399 / 2, top.geometry().y() + 299 / 2));
    }

    void clampsToScreen_data()
    {
        QTest::addColumn<QRect>("parentOffset"); // relative to the available area
        QTest::addColumn<QSize>("dialogSize");
        QTest::addColumn<QString>("expectX");
        QTest::addColumn<QString>("expectY");
        // The parent is 100 wide and the dialog 300, so centring asks for (100 - 300) / 2 = -100
        // from the left edge, and the dialog is pushed back to the edge itself.
        QTest::newRow("past left") << QRect(0, 100, 100, 200) << QSize(300, 100)
                                   << QStringLiteral("left") << QStringLiteral("centre");
        QTest::newRow("past top") << QRect(100, 0, 300, 40) << QSize(100, 200)
                                  << QStringLiteral("centre") << QStringLiteral("top");
        QTest::newRow("past right") << QRect(-1, 100, 200, 200) << QSize(300, 100)
                                    << QStringLiteral("right") << QStringLiteral("centre");
        QTest::newRow("past bottom") << QRect(100, -1, 300, 40) << QSize(100, 200)
                                     << QStringLiteral("centre") << QStringLiteral("bottom");
        // The width of -100 becomes the area's width plus 100, so the dialog cannot fit. Both
        // limits are then broken and the right one wins, which leaves the dialog starting left of
        // the available area.
        QTest::newRow("wider than screen") << QRect(0, 100, 200, 200) << QSize(-100, 100)
                                           << QStringLiteral("right") << QStringLiteral("centre");
    }

    void clampsToScreen()
    {
        QFETCH(QRect, parentOffset);
        QFETCH(QSize, dialogSize);
        QFETCH(QString, expectX);
        QFETCH(QString, expectY);
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();

        // -1 puts the parent against the right or bottom edge; a negative width is relative
        // to the area's width.
        QRect g(a.left() + parentOffset.x(), a.top() + parentOffset.y(), parentOffset.width(),
                parentOffset.height());
        // The -1 is only a marker, since moveLeft replaces the offset. A 200 wide parent starts at
        // right - 150 and overhangs the edge, so the centred 300 wide dialog would start at right
        // - 200 and run off the screen.
        if (parentOffset.x() < 0)
            g.moveLeft(a.right() - g.width() + 50);
        if (parentOffset.y() < 0)
            g.moveTop(a.bottom() - g.height() + 30);
        QSize size = dialogSize;
        if (size.width() < 0)
            size.setWidth(a.width() - size.width());

        QWidget top;
        top.setGeometry(g);
        top.show();
        MovableFramelessDlg dlg(&top);
        dlg.setFixedSize(size);
        dlg.show();

        // The window's geometry counts, without any frame the platform adds.
        const QRect tg = top.geometry();
        const int cx = tg.x() + (tg.width() - size.width()) / 2;
        const int cy = tg.y() + (tg.height() - size.height()) / 2;
        // Serves both axes: low and high are the ends of the available area and extent is the
        // dialog's size along that axis. QRect::right() and bottom() name the last pixel inside,
        // so high - extent leaves the dialog one pixel short of the edge.
        auto expected = [](const QString& how, int centre, int low, int high, int extent) {
            if (how == QLatin1String("left") || how == QLatin1String("top"))
                return low;
            if (how == QLatin1String("right") || how == QLatin1String("bottom"))
                return high - extent;
            return centre;
        };
        QCOMPARE(dlg.x(), expected(expectX, cx, a.left(), a.right(), size.width()));
        QCOMPARE(dlg.y(), expected(expectY, cy, a.top(), a.bottom(), size.height()));
    }

    void withoutParentNotMoved()
    {
        MovableFramelessDlg dlg;
        dlg.resize(100, 100);
        dlg.move(7, 9);
        dlg.show();
        QCOMPARE(dlg.pos(), QPoint(7, 9));
        // Showing the dialog again must not centre it either, as there is no parent window to
        // centre on.
        dlg.hide();
        dlg.show();
        QCOMPARE(dlg.pos(), QPoint(7, 9));
    }
};

VX_TEST_MAIN(TestMovableFramelessDlg)
#include "tst_movableframelessdlg.moc"
