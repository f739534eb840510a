/*
 * Exercises a bar of tabs keyed by 16-bit ids: inserting, animated closing, titles, selection, the
 * add button and fading. Each test has its own bar on the stack, and most do not show it, so
 * visibility is asked relative to the parent. Tabs grow and shrink by animation and are deleted
 * some time after they leave the bar. A test therefore waits for an animation to end, or flushes
 * the pending deletes through liveTabs, before it trusts the result. Log lines go to LogCapture,
 * which is emptied before each test.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/main/maintabanimation.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabview.h"

#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>

using VX::MainTabbarView;
using VX::MainTabView;
using VX::Test::LogCapture;

namespace {

// What a tooltip shows once Qt has rendered it.
QString shownToolTip(const QWidget* widget)
{
    QTextDocument doc;
    // Qt makes the same guess when it shows a tooltip, so a title with tags set unescaped would
    // come back here without its tags and fail the comparison in titles().
    if (Qt::mightBeRichText(widget->toolTip()))
        doc.setHtml(widget->toolTip());
    else
        doc.setPlainText(widget->toolTip());
    return doc.toPlainText();
}

// A widget given to deleteLater stays a child of the bar until its DeferredDelete event is
// handled. Sending those events first keeps tabs that are already on their way out from being
// counted.
QList<MainTabView*> liveTabs(const MainTabbarView& bar)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return bar.findChildren<MainTabView*>();
}

// isVisibleTo tells whether the button would show if the bar did; isVisible would be false in the
// tests that do not show the bar.
bool addButtonShown(const MainTabbarView& bar) { return bar.addButton()->isVisibleTo(&bar); }

} // namespace

class TestMainTabbarView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The level is lowered along with the sink so that the INFO line expected by
        // presentIdIsKept is let through.
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
    }

    void cleanupTestCase() { VX::setLogSink(nullptr); }

    // Without this, a count of log lines would include those of earlier tests.
    void init() { LogCapture::clear(); }

    void tabReinsertedWhileShrinking()
    {
        MainTabbarView bar;
        QSignalSpy closed(&bar, &MainTabbarView::tabClosed);
        bar.insertTab(7, QStringLiteral("old"), 0);
        // The closing tab keeps its id while it shrinks, so tab(7) still finds it on the next
        // line.
        bar.closeTabAnimated(7);
        QVERIFY(bar.tab(7)->animation()->isRunning());
        // An id that is shrinking away may be taken again at once, and the new title wins. An id
        // whose tab is staying is refused instead, see presentIdIsKept.
        bar.insertTab(7, QStringLiteral("new"), 0);

        QCOMPARE(bar.tabCount(), 1);
        QCOMPARE(bar.tab(7)->title(), QStringLiteral("new"));
        // The old tab's animation would have removed id 7 when it ended: it must not.
        QTRY_VERIFY(!bar.tab(7)->animation()->isRunning());
        // Leaves time for a late end of the old animation to do its damage, if it were still
        // connected to id 7.
        QTest::qWait(350);
        QCOMPARE(liveTabs(bar).size(), 1);
        QCOMPARE(bar.tab(7)->title(), QStringLiteral("new"));
        // Neither the animated close nor the replacement counts as a request to close, so no
        // signal is sent.
        QCOMPARE(closed.count(), 0);
    }

    void shrunkTabGoes()
    {
        MainTabbarView bar;
        bar.insertTab(4, QStringLiteral("four"), 0);
        const int widthWithTab = bar.width();
        // The QPointer turns null when the tab is destroyed. That separates the two checks below:
        // first the bar forgets the id, then the widget itself is gone.
        QPointer<MainTabView> tab = bar.tab(4);
        bar.closeTabAnimated(4);
        QTRY_VERIFY(!bar.tab(4));
        QTRY_VERIFY(!tab);
        // A normal tab takes up its own 142 and 10 of spacing, and both must be given back.
        QCOMPARE(bar.width(), widthWithTab - 142 - 10);
    }

    void presentIdIsKept()
    {
        MainTabbarView bar;
        bar.insertTab(3, QStringLiteral("first"), 0);
        // Flag 2 would make a tab without a close button, so finding the button afterwards shows
        // that the second call changed neither the title nor the flags.
        bar.insertTab(3, QStringLiteral("second"), 2);
        QCOMPARE(bar.tabCount(), 1);
        QCOMPARE(bar.tab(3)->title(), QStringLiteral("first"));
        QVERIFY(bar.tab(3)->closeButton());
        QCOMPARE(LogCapture::count(QStringLiteral("MainTabbarView::insertTab already contains id")), 1);
        QCOMPARE(LogCapture::levelOf(QStringLiteral("MainTabbarView::insertTab already contains id")),
                 int(VX::LOG_LEVEL_INFO));
    }

    void addButtonByTabCount_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("shown");
        // The button shows for one to nine tabs; the rows sit on both sides of each limit.
        QTest::newRow("none") << 0 << false;
        QTest::newRow("one") << 1 << true;
        QTest::newRow("nine") << 9 << true;
        QTest::newRow("ten") << 10 << false;
    }

    void addButtonByTabCount()
    {
        QFETCH(int, tabs);
        QFETCH(bool, shown);
        MainTabbarView bar;
        for (int i = 1; i <= tabs; ++i)
            bar.insertTab(quint16(i), QStringLiteral("t%1").arg(i), 0);
        QCOMPARE(addButtonShown(bar), shown);
        // One tab gives 6 + 152 + 26 + 6 = 190. The button's 26 stay reserved while it is hidden,
        // so an empty bar is 38 wide and ten tabs make 1558.
        QCOMPARE(bar.width(), 6 + tabs * (142 + 10) + 26 + 6);
    }

    void editable()
    {
        MainTabbarView bar;
        bar.setEditable(false);
        bar.setEditable(true);
        // An empty bar shows the add button after setEditable ...
        QVERIFY(addButtonShown(bar));
        // ... and the next layout of an empty bar hides it again.
        bar.insertTab(1, QStringLiteral("a"), 0);
        bar.clearTabs();
        QVERIFY(!addButtonShown(bar));

        bar.insertTab(1, QStringLiteral("a"), 0);
        bar.insertTab(2, QStringLiteral("b"), 0);
        // The close button is looked at after the growing animation, because it is the finished
        // state that counts.
        QTRY_VERIFY(!bar.tab(2)->animation()->isRunning());
        QVERIFY(bar.tab(2)->closeButton()->isVisibleTo(bar.tab(2)));
        bar.setEditable(false);
        QVERIFY(!addButtonShown(bar));
        QVERIFY(!bar.tab(1)->closeButton()->isVisibleTo(bar.tab(1)));
        QVERIFY(!bar.tab(2)->closeButton()->isVisibleTo(bar.tab(2)));
        // With this attribute mouse events pass the bar by and reach the widget beneath it.
        QVERIFY(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
        // A tab made while the bar is not editable shows no close button after its animation.
        bar.insertTab(3, QStringLiteral("c"), 0);
        QTRY_VERIFY(!bar.tab(3)->animation()->isRunning());
        QVERIFY(!bar.tab(3)->closeButton()->isVisibleTo(bar.tab(3)));

        bar.setEditable(true);
        QVERIFY(bar.tab(1)->closeButton()->isVisibleTo(bar.tab(1)));
        QVERIFY(!bar.testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(addButtonShown(bar));
    }

    void flags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("closable");
        // Bit 1 makes the tab compact, and either bit takes away its close button; with both set,
        // the tab is compact and has none.
        QTest::newRow("plain") << 0 << int(MainTabView::Normal) << true;
        QTest::newRow("main board") << 1 << int(MainTabView::Compact) << false;
        QTest::newRow("main courseware") << 2 << int(MainTabView::Normal) << false;
        QTest::newRow("both") << 3 << int(MainTabView::Compact) << false;
    }

    void flags()
    {
        QFETCH(int, flags);
        QFETCH(int, kind);
        QFETCH(bool, closable);
        MainTabbarView bar;
        bar.insertTab(9, QStringLiteral("x"), flags);
        QCOMPARE(bar.tab(9)->kind(), kind);
        QCOMPARE(bar.tab(9)->closeButton() != nullptr, closable);
        // A compact tab gives 6 + 60 + 10 + 26 + 6 = 108, a normal one 190.
        QCOMPARE(bar.width(), 6 + (kind == MainTabView::Compact ? 60 : 142) + 10 + 26 + 6);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << QStringLiteral("math.pdf") << false;
        QTest::newRow("long") << QStringLiteral("a very long file name that never fits into a tab.pptx") << true;
        QTest::newRow("markup") << QStringLiteral("<b>bold</b><img src=x>") << true;
        // The entities must stay as typed: a tooltip that decoded them would show a different
        // title.
        QTest::newRow("entity") << QStringLiteral("&lt;b&gt; &amp; more") << true;
        QTest::newRow("ampersand") << QStringLiteral("R&D") << false;
        // An extreme length, to show that eliding still works and the tooltip keeps the whole
        // title.
        QTest::newRow("huge") << QString(100000, QLatin1Char('w')) << true;
    }

    void titles()
    {
        QFETCH(QString, title);
        QFETCH(bool, elided);
        MainTabbarView bar;
        bar.insertTab(5, title, 0);
        MainTabView* tab = bar.tab(5);
        // The tooltip shows the title as it is, never as markup.
        QCOMPARE(shownToolTip(tab), title);
        // The button shows plain text; a doubled ampersand is one ampersand on screen.
        QString shown = tab->tabButton()->text();
        // A button takes a single ampersand as its shortcut mark, so the tab doubles it. Undoing
        // that here lets R&D compare equal to its title.
        shown.replace(QLatin1String("&&"), QLatin1String("&"));
        QFont font = tab->tabButton()->font();
        font.setPixelSize(12);
        // Elided text must fit into 120 - 15 = 105 pixels, measured at a font size of 12; a title
        // that is not elided passes without being measured.
        QVERIFY(QFontMetrics(font).horizontalAdvance(shown) <= 120 - 15 || !elided);
        QCOMPARE(shown != title, elided);
        // 0x2026 is the single ellipsis character, not three dots.
        if (elided)
            QVERIFY(shown.contains(QChar(0x2026)));
    }

    void selection()
    {
        MainTabbarView bar;
        QSignalSpy clicked(&bar, &MainTabbarView::tabClicked);
        QSignalSpy pressed(&bar, &MainTabbarView::clicked);
        bar.insertTab(1, QStringLiteral("a"), 1);
        bar.insertTab(2, QStringLiteral("b"), 0);
        QTRY_VERIFY(!bar.tab(2)->animation()->isRunning());
        // Selecting a tab from code marks it but sends no tabClicked; that signal is kept for the
        // user's clicks.
        bar.setCurrentTab(1);
        QCOMPARE(bar.currentId(), quint16(1));
        QCOMPARE(clicked.count(), 0);
        // The front tab's button is disabled, so a click on it cannot select it a second time.
        QVERIFY(!bar.tab(1)->tabButton()->isEnabled());

        QTest::mouseClick(bar.tab(2)->tabButton(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).value<quint16>(), quint16(2));
        // One click on a tab sends two signals: tabClicked with the id, and the bar's plain
        // clicked.
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(bar.currentId(), quint16(2));
        QVERIFY(bar.tab(1)->tabButton()->isEnabled());
        QVERIFY(!bar.tab(2)->tabButton()->isEnabled());

        // clearTabs forgets the front tab; a later click marks it again.
        bar.clearTabs();
        // 0 stands for no front tab.
        QCOMPARE(bar.currentId(), quint16(0));
        QCOMPARE(bar.tabCount(), 0);
        QCOMPARE(liveTabs(bar).size(), 0);
        bar.insertTab(2, QStringLiteral("b"), 0);
        QTRY_VERIFY(!bar.tab(2)->animation()->isRunning());
        QTest::mouseClick(bar.tab(2)->tabButton(), Qt::LeftButton);
        QCOMPARE(bar.currentId(), quint16(2));
        // Two in all, one for each mouse click: clearing the bar and inserting id 2 again sent
        // nothing.
        QCOMPARE(clicked.count(), 2);
    }

    void closing()
    {
        MainTabbarView bar;
        QSignalSpy closed(&bar, &MainTabbarView::tabClosed);
        QSignalSpy added(&bar, &MainTabbarView::added);
        bar.insertTab(6, QStringLiteral("six"), 0);
        QTRY_VERIFY(!bar.tab(6)->animation()->isRunning());
        // closeTab just sends tabClosed for a tab it has. The unknown id 99 sends nothing, so the
        // count stays at 1.
        bar.closeTab(6);
        bar.closeTab(99);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.at(0).at(0).value<quint16>(), quint16(6));
        QTest::mouseClick(bar.tab(6)->closeButton(), Qt::LeftButton);
        QCOMPARE(closed.count(), 2);
        // The bar itself closes nothing: the canvas answers with closeTabAnimated.
        QVERIFY(bar.tab(6));
        QTest::mouseClick(bar.addButton(), Qt::LeftButton);
        QCOMPARE(added.count(), 1);
    }

    void fading()
    {
        MainTabbarView bar;
        // Long enough that the bar cannot fade before the opaque state has been checked.
        bar.fadeTimer()->setInterval(60000);
        bar.insertTab(6, QStringLiteral("six"), 0);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_VERIFY(!bar.tab(6)->animation()->isRunning());
        QVERIFY(!bar.isFaded());
        QVERIFY(bar.tab(6)->graphicsEffect());
        QVERIFY(bar.addButton()->graphicsEffect());
        // Faded, the bar paints its tab and button, on screen and grabbed, without a painter
        // failing on the way; a tab that comes meanwhile too.
        static QStringList warnings; // painters' complaints
        // The message handler is a plain function pointer, so its lambda cannot capture a local
        // list. The list is static for that reason and has to be emptied by hand.
        warnings.clear();
        {
            const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                if (text.contains(QLatin1String("Painter")) || text.contains(QLatin1String("paint device")))
                    warnings.append(text);
            });
            // The QTRY checks below return from the test when they fail; the guard puts the old
            // handler back on that path too.
            auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
            bar.fadeTimer()->setInterval(20);
            bar.fadeTimer()->start();
            QTRY_VERIFY(bar.isFaded());
            // Lets the event loop run, so the faded bar is also painted on screen before it is
            // grabbed.
            QTest::qWait(300);
            bar.grab();
            // This tab arrives while the bar is faded, so its growing animation is painted in that
            // state as well.
            bar.insertTab(7, QStringLiteral("seven"), 0);
            QTRY_VERIFY(!bar.tab(7)->animation()->isRunning());
            bar.grab();
        }
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QEvent enter(QEvent::Enter);
        // The event is sent by hand, so the result does not depend on where the real pointer is.
        QCoreApplication::sendEvent(&bar, &enter);
        QVERIFY(!bar.isFaded());
        QVERIFY(!bar.fadeTimer()->isActive());
        // In full again, with their shadows.
        QVERIFY(bar.tab(6)->graphicsEffect());
        QVERIFY(bar.tab(7)->graphicsEffect());
        QVERIFY(bar.addButton()->graphicsEffect());

        // While the picker is open the bar stays opaque.
        QEvent leave(QEvent::Leave);
        // The suspension has to come before the Leave event, which must then not start the timer.
        bar.suspendFade();
        QCoreApplication::sendEvent(&bar, &leave);
        QVERIFY(!bar.fadeTimer()->isActive());
        // Three times the 20 ms interval, enough for a timer started by mistake to show.
        QTest::qWait(60);
        QVERIFY(!bar.isFaded());
        // Fading resumes without another Leave event, as the pointer may have left while the
        // picker was open.
        bar.resumeFade();
        QTRY_VERIFY(bar.isFaded());
    }

    // The bar never fades under the pointer (its timer may run out while the pointer rests on
    // it, when the picker closes), and a press on a faded bar shows it in full and still
    // reaches its button: the first click is never spent on waking the bar.
    void fadedBarTakesTheFirstClick_data()
    {
        QTest::addColumn<bool>("onAddButton");
        QTest::newRow("add button") << true;
        QTest::newRow("tab") << false;
    }

    void fadedBarTakesTheFirstClick()
    {
        QFETCH(bool, onAddButton);
        MainTabbarView bar;
        bar.setEditable(true);
        bar.insertTab(1, QStringLiteral("board"), 0);
        bar.insertTab(2, QStringLiteral("deck"), 0);
        // Puts tab 1 in front so that the button of tab 2 stays enabled and can take the click.
        bar.setCurrentTab(1);
        bar.fadeTimer()->setInterval(20);
        QSignalSpy added(&bar, &MainTabbarView::added);
        QSignalSpy tabs(&bar, &MainTabbarView::tabClicked);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));

        // Under the pointer (as Qt marks a widget the pointer entered) the timer changes nothing.
        bar.setAttribute(Qt::WA_UnderMouse, true);
        bar.fadeTimer()->start();
        // Five intervals of 20 ms: the timer has run out by then, and the pointer alone keeps the
        // bar opaque.
        QTest::qWait(100);
        QVERIFY(!bar.isFaded());
        // The same timer started again without the pointer mark does fade the bar, so the check
        // above did not pass for want of a timeout.
        bar.setAttribute(Qt::WA_UnderMouse, false);
        bar.fadeTimer()->start();
        QTRY_VERIFY(bar.isFaded());

        // No entry seen: the press alone.
        QWidget* target = onAddButton ? static_cast<QWidget*>(bar.addButton()) : bar.tab(2)->tabButton();
        QTest::mouseClick(target, Qt::LeftButton);
        QVERIFY(!bar.isFaded());
        // The press also leaves the timer stopped, so the bar does not fade again right after the
        // click.
        QVERIFY(!bar.fadeTimer()->isActive());
        // The click must arrive exactly once, and at its own target: either added or tabClicked,
        // not both.
        QCOMPARE(added.count(), onAddButton ? 1 : 0);
        QCOMPARE(tabs.count(), onAddButton ? 0 : 1);
    }
};

VX_TEST_MAIN(TestMainTabbarView)
#include "tst_maintabbarview.moc"
