/*
 * Drives a toolbar widget through its public calls, clicks and synthetic events, and checks the
 * codes it reports through buttonClicked, the one tool shown as current, and the pop-up boxes tied
 * to its buttons. Most tests build a fresh Bar, let setupForLocalUser create the boxes, attach
 * signal spies and then act, so codes from the set-up stay out of the counts. Pen, text and shape
 * settings live in shared objects outside the bar, so init() resets them before each test and data
 * row. Later tests cover dimming, orientation, collapsing, the look taken from the course's board
 * value, and box placement. Size changes and slides finish in the event loop, which is why those
 * checks wait.
 */
#include "grabsupport.h"
#include "testenvironment.h"

#include "base/locale.h"

#include "base/boardpalette.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/classroomwindow/canvas/main/box/gadgetboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/penboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/screenshotboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/shapeboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/textboxview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarbutton.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>

using VX::BoardGlobalData;
using VX::BoardShapeObject;
using VX::BoxView;
using VX::MainToolbarButton;
using VX::MainToolbarView;

namespace {

// The bar on a window of its own, laid out as the canvas lays it out: vertical, at the
// right edge, vertically centred.
struct Bar {
    // The bar is a child of the window, so the window deletes it and the raw pointer needs no
    // delete. The boxes also become children of this window, which lets tests find them with
    // findChildren on it.
    Bar()
    {
        window.resize(900, 700);
        bar = new MainToolbarView(&window);
        window.show();
    }
    // The orientation must be set first, because it changes the width and height the position is
    // worked out from. With a bar 60 wide and 400 high in the 900 by 700 window it lands at x 840
    // and y 150. The collapsed offset comes last, since it is applied on top of the expanded
    // position.
    void placeAtRightEdge()
    {
        bar->setVertical(true);
        bar->move(window.width() - bar->width(), (window.height() - bar->height()) / 2);
        bar->applyCollapsedOffset(true);
    }
    QWidget window;
    MainToolbarView* bar = nullptr;
};

// Flattens a spy on buttonClicked into the tool codes in the order they went out, so one
// comparison covers count, order and values. Each recorded call must have an int as its first
// argument.
QList<int> codes(const QSignalSpy& spy)
{
    QList<int> out;
    for (const QList<QVariant>& call : spy)
        out << call.at(0).toInt();
    return out;
}

// The tool shown as current: the disabled one of 0..6.
int currentTool(const MainToolbarView& bar)
{
    // The result doubles as an error code: -1 means no tool is disabled and -2 that more than one
    // is. Every comparison with an id from 0 to 6 therefore also checks that exactly one tool is
    // current.
    int current = -1;
    for (int id = 0; id <= 6; ++id) {
        if (!bar.toolButton(id)->isEnabled()) {
            if (current != -1)
                return -2;
            current = id;
        }
    }
    return current;
}

QList<int> shownButtons(const MainToolbarView& bar)
{
    QList<int> shown;
    for (int id = 0; id <= 6; ++id) {
        if (bar.toolButton(id)->isVisibleTo(&bar))
            shown << id;
    }
    if (bar.screenshotButton()->isVisibleTo(&bar))
        shown << 50;
    return shown;
}

// Picks the first box of the wanted type by a run-time cast, so it does not depend on the order of
// boxViews(). It returns null when there is none, as for the gadget box of a student, and callers
// that dereference the result rely on setupForLocalUser having run with a matching role.
template <typename Box>
Box* boxOf(const MainToolbarView& bar)
{
    for (BoxView* box : bar.boxViews()) {
        if (auto* typed = qobject_cast<Box*>(box))
            return typed;
    }
    return nullptr;
}

} // namespace

// Each private slot is run by QtTest as a test of its own. A slot with a matching _data partner
// runs once per row, and QFETCH reads the columns by name and type, so a renamed column must be
// changed in both places.
class TestMainToolbarView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    // These settings outlive the bar, so a width or colour chosen in one row would otherwise still
    // be there in the next. Rows that expect starting values, such as w4, s50, l1 and k1, depend
    // on this reset.
    void init()
    {
        BoardGlobalData::getInstance()->resetPen(true);
        BoardShapeObject::resetShapeDefaults();
    }

    void construction()
    {
        Bar b;
        MainToolbarView* bar = b.bar;
        // A fresh bar lies flat with "no tool" current and no box made yet.
        QCOMPARE(currentTool(*bar), 0);
        QVERIFY(!bar->isVertical());
        QVERIFY(bar->boxViews().isEmpty());
        // Ids 50 and 100 are report codes only: toolButton() gives null for them, and the two
        // buttons are reached through screenshotButton() and toolboxButton().
        QVERIFY(!bar->toolButton(50));
        QVERIFY(!bar->toolButton(100));
        // Each tool button reports its own tool and becomes the current one.
        {
            // Ids are ordered so that each differs from the one before, starting from current tool
            // 0. The current button is disabled and a click on it would report nothing, so
            // repeating an id here would break the count of 6. The default of -1 makes a missing
            // report show up as a mismatch instead of reading outside the list.
            QSignalSpy clicks(bar, &MainToolbarView::buttonClicked);
            for (int id : {1, 3, 5, 6, 2, 0}) {
                bar->toolButton(id)->click();
                QCOMPARE(codes(clicks).value(clicks.count() - 1, -1), id);
                QCOMPARE(currentTool(*bar), id);
            }
            QCOMPARE(clicks.count(), 6);
        }

        // Tools become current when clicked; the screenshot and toolbox buttons only report.
        QSignalSpy clicks(bar, &MainToolbarView::buttonClicked);
        bar->toolButton(4)->click();
        bar->screenshotButton()->click();
        bar->toolboxButton()->click();
        // Tool 4 is already current and therefore disabled, so this second click adds no code:
        // four clicks give the three codes 4, 50 and 100.
        bar->toolButton(4)->click();
        QCOMPARE(codes(clicks), (QList<int>{4, 50, 100}));
        QCOMPARE(currentTool(*bar), 4);
        bar->selectTool(6);
        // An id that is no tool leaves the selection alone, so tool 6 stays current after the call
        // with 42.
        bar->selectTool(42);
        QCOMPARE(currentTool(*bar), 6);
    }

    // Columns: the set passed in, the buttons left visible, the codes reported while switching,
    // the tool current afterwards, the code handed to castToColor for the expected colour, and
    // whether the pen and text buttons open boxes. In sets 1 and 2 the switch reports 0 and then
    // 2, so the bar passes through "no tool" before it settles on the pen.
    void toolSets_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QList<int>>("clicked");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("colourCode");
        QTest::addColumn<bool>("boxes");
        const QList<int> all{0, 1, 2, 3, 4, 5, 6, 50};
        QTest::newRow("0 every tool") << 0 << all << QList<int>{0} << 0 << 1 << true;
        QTest::newRow("1 writing only") << 1 << QList<int>{0, 2, 5} << QList<int>{0, 2} << 2 << 2 << false;
        QTest::newRow("2 answer sheet") << 2 << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{0, 2} << 2 << 2 << false;
        // A value outside 0..2 shows every button and reports nothing, so the eraser chosen during
        // set-up stays current. Width, sizes and colours are still reset, and the boxes still
        // become restricted.
        QTest::newRow("other value") << 7 << all << QList<int>{} << 5 << 2 << false;
    }

    void toolSets()
    {
        QFETCH(int, set);
        QFETCH(QList<int>, shown);
        QFETCH(QList<int>, clicked);
        QFETCH(int, current);
        QFETCH(int, colourCode);
        QFETCH(bool, boxes);
        Bar b;
        MainToolbarView* bar = b.bar;
        bar->setupForLocalUser(true);
        // Tool 5 differs from the final tool of the first three rows, so their switch is visible,
        // and in the last row it shows that the choice is kept. It is selected before the spy
        // exists, so its own code is not counted.
        bar->selectTool(5);
        BoardGlobalData* pen = BoardGlobalData::getInstance();
        // Width 14, size 70 and cyan are deliberately unlike the values expected below. Without
        // them the checks for 4 and 50 could pass on settings that setToolSet never touched.
        pen->setWritingWidth(14);
        pen->setTextSize(70);
        BoardShapeObject::toolStyle().color = QColor(Qt::cyan);

        QSignalSpy clicks(bar, &MainToolbarView::buttonClicked);
        QSignalSpy adjust(bar, &MainToolbarView::needAdjust);
        bar->setToolSet(set);
        QCOMPARE(shownButtons(*bar), shown);
        QCOMPARE(codes(clicks), clicked);
        QCOMPARE(currentTool(*bar), current);
        QCOMPARE(pen->writingWidth(), 4);
        QCOMPARE(pen->textSize(), 50);
        QCOMPARE(pen->writingColor(), VX::castToColor(colourCode));
        QCOMPARE(pen->textColor(), VX::castToColor(colourCode));
        QCOMPARE(BoardShapeObject::toolStyle().color, VX::castToColor(colourCode));
        // The button's dynamic "box" property holds whether hovering may open its box. It is true
        // for the pen and text buttons in set 0 only, while the shape button keeps it in each row.
        QCOMPARE(bar->toolButton(2)->property("box").toBool(), boxes);
        QCOMPARE(bar->toolButton(3)->property("box").toBool(), boxes);
        // The shape box keeps opening; in the restricted sets it offers kind and style only.
        QCOMPARE(bar->toolButton(4)->property("box").toBool(), true);
        for (BoxView* box : bar->boxViews())
            QCOMPARE(box->rootObject()->property("$minimal").toBool(), !boxes);
        // The size follows on the next turn of the event loop.
        QVERIFY(adjust.wait(VX::Test::scaledTimeout(10000)));
        // Hiding several buttons and resetting the settings must still lead to a single
        // needAdjust. By the time it arrives the bar already has its layout's preferred size, so a
        // receiver can place it by its width and height at once.
        QCOMPARE(adjust.count(), 1);
        QCOMPARE(bar->size(), bar->layout()->sizeHint());
    }

    // Only the answer sheet's set hides the pen box: hovering its button opens nothing.
    void restrictedSetOpensNoPenBox()
    {
        Bar b;
        b.bar->setupForLocalUser(false);
        b.bar->setToolSet(2);
        // Enter events are sent straight to the buttons, so the test needs no real pointer and
        // works wherever the window happens to lie. A sent event is handled before sendEvent
        // returns, which allows the visibility check on the next line.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(b.bar->toolButton(2), &enter);
        QVERIFY(!boxOf<VX::PenBoxView>(*b.bar)->isVisible());
        QCoreApplication::sendEvent(b.bar->toolButton(4), &enter);
        QVERIFY(boxOf<VX::ShapeBoxView>(*b.bar)->isVisible());
    }

    // A box choice for the current tool reports the tool once, after the setting changed;
    // for another tool it reports it twice: by the click, before the change, and after it.
    void boxChoiceReportsTheTool_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("tool");
        QTest::addColumn<QStringList>("seen");
        const QString w4 = QStringLiteral("w4"), w8 = QStringLiteral("w8");
        QTest::newRow("pen width, pen current") << "pen width" << 2 << 2 << QStringList{w8};
        // With the eraser current, the pen is first selected by a click while the width is still
        // 4, then reported again once it is 8. That gives w4 and w8, where the row above gives w8
        // alone.
        QTest::newRow("pen width, eraser current") << "pen width" << 5 << 2 << QStringList{w4, w8};
        QTest::newRow("pen colour, pen current") << "pen colour" << 2 << 2 << QStringList{"#48bd32"};
        QTest::newRow("pen colour, eraser current") << "pen colour" << 5 << 2 << QStringList{"#ec3450", "#48bd32"};
        QTest::newRow("text size, text current") << "text size" << 3 << 3 << QStringList{"s60"};
        QTest::newRow("text size, click current") << "text size" << 0 << 3 << QStringList{"s50", "s60"};
        QTest::newRow("text colour, select current") << "text colour" << 1 << 3 << QStringList{"#ec3450", "#48bd32"};
        // The shape box reports "chosen" before the value: both codes go out before the change.
        QTest::newRow("shape style, shape current") << "shape style" << 4 << 4 << QStringList{"l1"};
        // The pen is current, so the shape tool is both selected and reported before the new kind
        // arrives. Both readings are therefore still k1, and the new kind 3 is checked separately
        // at the end of the test.
        QTest::newRow("shape kind, pen current") << "shape kind" << 2 << 4 << QStringList{"k1", "k1"};
    }

    void boxChoiceReportsTheTool()
    {
        QFETCH(QString, choice);
        QFETCH(int, before);
        QFETCH(int, tool);
        QFETCH(QStringList, seen);
        Bar b;
        MainToolbarView* bar = b.bar;
        bar->setupForLocalUser(false);
        BoardGlobalData* pen = BoardGlobalData::getInstance();
        pen->resetPen(true);
        // The starting colour is fixed here so that the reading before the change is known:
        // #ec3450 in the table. QColor::name() returns lower case, which is why the table's values
        // are written that way.
        pen->setWritingColor(QColor("#EC3450"));
        pen->setTextColor(QColor("#EC3450"));
        bar->selectTool(before);
        QCOMPARE(currentTool(*bar), before);

        // What the setting was each time the tool's code went out.
        QStringList heard;
        // A spy keeps only the signal's arguments, so this slot samples the setting at the moment
        // of each report. Sender and receiver share a thread, so it runs inside the emit and shows
        // whether the setting changed before or after the code went out.
        connect(bar, &MainToolbarView::buttonClicked, this, [&heard, &choice, pen](int id) {
            if (choice.startsWith(QLatin1String("pen width")))
                heard << QStringLiteral("w%1").arg(pen->writingWidth());
            else if (choice == QLatin1String("pen colour"))
                heard << pen->writingColor().name();
            else if (choice == QLatin1String("text size"))
                heard << QStringLiteral("s%1").arg(pen->textSize());
            else if (choice == QLatin1String("text colour"))
                heard << pen->textColor().name();
            else if (choice == QLatin1String("shape style"))
                heard << QStringLiteral("l%1").arg(BoardShapeObject::toolStyle().lineStyle);
            else
                heard << QStringLiteral("k%1").arg(BoardShapeObject::toolStyle().kind);
            Q_UNUSED(id);
        });
        QSignalSpy clicks(bar, &MainToolbarView::buttonClicked);
        // The signals of the boxes are emitted from outside in place of clicks on their scenes.
        // This tests the bar's reaction alone, without depending on how a box lays out its items.
        if (choice == QLatin1String("pen width"))
            emit boxOf<VX::PenBoxView>(*bar)->widthChosen(8);
        else if (choice == QLatin1String("pen colour"))
            emit boxOf<VX::PenBoxView>(*bar)->colorChosen(QColor("#48BD32"));
        else if (choice == QLatin1String("text size"))
            emit boxOf<VX::TextBoxView>(*bar)->sizeChosen(60);
        else if (choice == QLatin1String("text colour"))
            emit boxOf<VX::TextBoxView>(*bar)->colorChosen(QColor("#48BD32"));
        else {
            // The box announces a choice before it says which.
            VX::ShapeBoxView* shapes = boxOf<VX::ShapeBoxView>(*bar);
            emit shapes->chosen();
            if (choice == QLatin1String("shape style"))
                emit shapes->styleChosen(2);
            else
                emit shapes->shapeChosen(3);
        }
        QCOMPARE(heard, seen);
        QCOMPARE(clicks.count(), seen.size());
        for (const QList<QVariant>& call : clicks)
            QCOMPARE(call.at(0).toInt(), tool);
        QCOMPARE(currentTool(*bar), tool);
        // Whichever tool was current before must be enabled again, or it could not be chosen by a
        // click any more.
        if (before != tool)
            QVERIFY(bar->toolButton(before)->isEnabled());
        // The shape readings above were taken before the value arrived, so they cannot show that
        // the choice was stored. This checks the final value directly.
        if (choice == QLatin1String("shape style"))
            QCOMPARE(BoardShapeObject::toolStyle().lineStyle, 2);
        if (choice == QLatin1String("shape kind"))
            QCOMPARE(BoardShapeObject::toolStyle().kind, 3);
    }

    void boxCodes_data()
    {
        // Signal names are kept as text because the boxes have different types and the test looks
        // the signal up at run time. A name must match the signal in the box class exactly, and a
        // renamed signal is caught when the test runs, not when it is compiled.
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<int>("code");
        QTest::newRow("screenshot shown") << QByteArray("screenshotShowWindowButtonClicked") << 51;
        QTest::newRow("screenshot hidden") << QByteArray("screenshotHideWindowButtonClicked") << 52;
        QTest::newRow("dice") << QByteArray("diceButtonClicked") << 101;
        QTest::newRow("race") << QByteArray("raceButtonClicked") << 102;
        QTest::newRow("clock") << QByteArray("clockButtonClicked") << 103;
        QTest::newRow("answer card") << QByteArray("answerCardButtonClicked") << 104;
        QTest::newRow("answer sheet") << QByteArray("answerSheetButtonClicked") << 105;
        QTest::newRow("screen share") << QByteArray("screenShareButtonClicked") << 106;
        QTest::newRow("save") << QByteArray("saveButtonClicked") << 107;
        QTest::newRow("load") << QByteArray("loadButtonClicked") << 108;
        QTest::newRow("reward card") << QByteArray("rewardCardButtonClicked") << 501;
        QTest::newRow("praise list") << QByteArray("praiseListButtonClicked") << 502;
    }

    void boxCodes()
    {
        QFETCH(QByteArray, signal);
        QFETCH(int, code);
        Bar b;
        b.bar->setupForLocalUser(true);
        QSignalSpy clicks(b.bar, &MainToolbarView::buttonClicked);
        // The name's prefix decides which box sends the signal. The cast to BoxView gives both
        // arms of the conditional a common pointer type; without it two unrelated derived pointers
        // would not compile.
        BoxView* box = signal.startsWith("screenshot") ? static_cast<BoxView*>(boxOf<VX::ScreenshotBoxView>(*b.bar))
                                                       : boxOf<VX::GadgetBoxView>(*b.bar);
        QVERIFY(box);
        // invokeMethod returns false when the box has no such signal without arguments, so a wrong
        // name fails here and is not mistaken for a missing report.
        QVERIFY(QMetaObject::invokeMethod(box, signal.constData()));
        QCOMPARE(codes(clicks), QList<int>{code});
    }

    void setupForLocalUser_data()
    {
        QTest::addColumn<bool>("teacher");
        QTest::newRow("teacher") << true;
        QTest::newRow("student") << false;
    }

    void setupForLocalUser()
    {
        QFETCH(bool, teacher);
        Bar b;
        MainToolbarView* bar = b.bar;
        // Praise is set before any box exists. The gadget box created by the next call must still
        // pick it up, as the teacher checks below show with the card visible and the list not.
        bar->setPraiseEnabled(true, false);
        bar->setupForLocalUser(teacher);
        QList<BoxView*> boxes = bar->boxViews();
        // The gadget box is made for teachers only, hence five boxes against four. The screenshot
        // box has to be the first in the list.
        QCOMPARE(boxes.size(), teacher ? 5 : 4);
        QVERIFY(qobject_cast<VX::ScreenshotBoxView*>(boxes.first()));
        QCOMPARE(boxes.first()->anchor(), bar->screenshotButton());
        for (BoxView* box : boxes) {
            QCOMPARE(box->parentWidget(), &b.window);
            QVERIFY(box->isHidden());
        }
        QCOMPARE(bar->toolboxButton()->isVisibleTo(bar), teacher);
        QCOMPARE(bar->separator()->isVisibleTo(bar), teacher);
        VX::GadgetBoxView* gadgets = boxOf<VX::GadgetBoxView>(*bar);
        QCOMPARE(gadgets != nullptr, teacher);
        if (teacher) {
            QCOMPARE(gadgets->anchor(), bar->toolboxButton());
            QCOMPARE(gadgets->rootObject()->property("praiseCardButtonVisible").toBool(), true);
            QCOMPARE(gadgets->rootObject()->property("praiseListButtonVisible").toBool(), false);
            bar->setPraiseEnabled(false, true);
            QCOMPARE(gadgets->rootObject()->property("praiseCardButtonVisible").toBool(), false);
            QCOMPARE(gadgets->rootObject()->property("praiseListButtonVisible").toBool(), true);
            // The box is opened on purpose, because changing the save setting is expected to close
            // an open toolbox as well as to update it.
            gadgets->show();
            bar->setSaveDataEnabled(true);
            QCOMPARE(gadgets->rootObject()->property("$saveDataEnable").toBool(), true);
            QVERIFY(gadgets->isHidden());
        } else {
            // Without a toolbox these find nothing to change.
            bar->setSaveDataEnabled(true);
            bar->setPraiseEnabled(true, true);
            for (BoxView* box : bar->boxViews())
                QCOMPARE(box->rootObject()->property("$saveDataEnable").toBool(), false);
        }

        // Joining again replaces the boxes: one box per button, one opens on hover.
        bar->setupForLocalUser(teacher);
        // Objects released with deleteLater stay children of the window until their deletion event
        // is delivered. Delivering it here lets the counts below cover only the boxes of the
        // second set-up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(bar->boxViews().size(), teacher ? 5 : 4);
        QCOMPARE(b.window.findChildren<BoxView*>().size(), teacher ? 5 : 4);
        for (QWidget* anchor : {static_cast<QWidget*>(bar->toolButton(2)), static_cast<QWidget*>(bar->screenshotButton())}) {
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(anchor, &enter);
            // Counting all visible boxes under the window, and not only the expected one, also
            // finds a leftover box still attached to the same button. The boxes are hidden after
            // each anchor so that the next count starts from zero.
            int open = 0;
            for (BoxView* box : b.window.findChildren<BoxView*>())
                open += box->isVisible() ? 1 : 0;
            QCOMPARE(open, 1);
            for (BoxView* box : b.window.findChildren<BoxView*>())
                box->hide();
        }
    }

    void dimmedTools()
    {
        Bar b;
        MainToolbarView* bar = b.bar;
        bar->setupForLocalUser(true);
        bar->selectTool(2);
        QSignalSpy clicks(bar, &MainToolbarView::buttonClicked);
        bar->setToolsDimmed(true);
        // Dimming drops the current pen and reports 0, so listeners learn that no tool is in use
        // any more.
        QCOMPARE(codes(clicks), QList<int>{0});
        QCOMPARE(currentTool(*bar), 0);
        QList<MainToolbarButton*> dimmable{bar->screenshotButton()};
        for (int id = 0; id <= 6; ++id)
            dimmable << static_cast<MainToolbarButton*>(bar->toolButton(id));
        for (MainToolbarButton* button : dimmable) {
            QVERIFY(button->testAttribute(Qt::WA_TransparentForMouseEvents));
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
            QVERIFY(effect);
            QCOMPARE(effect->opacity(), 0.5);
        }
        QVERIFY(!bar->toolboxButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The toolbox button is left out of the dimming and stays usable.
        QVERIFY(!bar->toolboxButton()->graphicsEffect());
        // The mouse cannot reach a dimmed button, code can.
        QTest::mouseClick(bar->toolButton(5), Qt::LeftButton);
        bar->selectTool(5);
        // Only one 5 is expected: it comes from selectTool, while the mouse click before it added
        // nothing.
        QCOMPARE(codes(clicks), (QList<int>{0, 5}));

        bar->setToolsDimmed(false);
        for (MainToolbarButton* button : dimmable) {
            QVERIFY(!button->testAttribute(Qt::WA_TransparentForMouseEvents));
            QVERIFY(!button->graphicsEffect());
        }
        // Taking the dimming away reports nothing and does not bring back the pen that was current
        // before it.
        QCOMPARE(codes(clicks), (QList<int>{0, 5}));
    }

    void orientation()
    {
        Bar b;
        MainToolbarView* bar = b.bar;
        bar->setupForLocalUser(true);
        const QString sheet = bar->styleSheet();
        const QSize toggle = bar->toggleButton()->size();
        // A new bar is already flat, so this call changes nothing: style sheet and toggle size
        // stay as built and the toggle has no style of its own yet. Styles are set only when the
        // orientation really changes, which matters to tests that need a styled bar.
        bar->setVertical(false);
        QCOMPARE(bar->styleSheet(), sheet);
        QCOMPARE(bar->toggleButton()->size(), toggle);
        QVERIFY(bar->toggleButton()->styleSheet().isEmpty());

        bar->setVertical(true);
        // Both layouts are fetched once and read again after the second flip, so the bar must turn
        // its existing layouts around and not replace them.
        auto* outer = static_cast<QBoxLayout*>(bar->layout());
        auto* inner = static_cast<QBoxLayout*>(bar->innerFrame()->layout());
        QCOMPARE(bar->toggleButton()->size(), QSize(24, 48));
        QCOMPARE(outer->direction(), QBoxLayout::LeftToRight);
        QCOMPARE(inner->direction(), QBoxLayout::TopToBottom);
        QCOMPARE(inner->contentsMargins(), QMargins(7, 15, 7, 15));
        QCOMPARE(bar->separator()->size(), QSize(30, 2));
        QVERIFY(bar->separator()->styleSheet().contains(QStringLiteral("HToolbarSeparator")));
        QVERIFY(bar->height() > bar->width());
        // The box property has the opposite sense to the bar's: a vertical bar gives its boxes
        // false and a horizontal one gives them true.
        for (BoxView* box : bar->boxViews())
            QCOMPARE(box->rootObject()->property("$vertical").toBool(), false);

        bar->setVertical(false);
        QCOMPARE(bar->toggleButton()->size(), QSize(48, 24));
        QCOMPARE(outer->direction(), QBoxLayout::BottomToTop);
        QCOMPARE(inner->direction(), QBoxLayout::LeftToRight);
        QCOMPARE(inner->contentsMargins(), QMargins(15, 7, 15, 7));
        QCOMPARE(bar->separator()->size(), QSize(2, 30));
        QVERIFY(bar->separator()->styleSheet().contains(QStringLiteral("VToolbarSeparator")));
        QVERIFY(bar->width() > bar->height());
        for (BoxView* box : bar->boxViews())
            QCOMPARE(box->rootObject()->property("$vertical").toBool(), true);
    }

    // The owner moves the bar back to its expanded place at every layout; a collapsed bar
    // is shifted out again each time.
    void collapsedAcrossLayouts_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::newRow("vertical") << true;
        QTest::newRow("horizontal") << false;
    }

    void collapsedAcrossLayouts()
    {
        QFETCH(bool, vertical);
        Bar b;
        MainToolbarView* bar = b.bar;
        bar->setVertical(vertical);
        const QPoint expanded(300, 300);
        bar->move(expanded);
        bar->applyCollapsedOffset(true);
        QCOMPARE(bar->pos(), expanded);
        // A vertical bar slides right by its inner frame plus 8 pixels, a horizontal one slides up
        // by the height of its frame. The offset is taken from the real frame size, and the check
        // after it makes sure the shift is large enough to tell the two positions apart.
        const QPoint shift = vertical ? QPoint(bar->innerFrame()->width() + 8, 0) : QPoint(0, -bar->innerFrame()->height());
        QVERIFY(shift.manhattanLength() > 30);

        bar->toggleButton()->click();
        QVERIFY(bar->isCollapsed());
        // The slide takes time, so the position is polled until it is reached. The toggle's "Out"
        // picture is polled as well before the layouts begin.
        QTRY_COMPARE_WITH_TIMEOUT(bar->pos(), expanded + shift, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(bar->toggleButton()->styleSheet().contains(QStringLiteral("Out")), 10000);
        // Each round starts from the expanded position, as the owner's layout does. Calling
        // applyCollapsedOffset without the move first would not match its use; repeating the pair
        // shows that the shift does not add up from one layout to the next.
        for (int layout = 0; layout < 3; ++layout) {
            bar->move(expanded);
            bar->applyCollapsedOffset(true);
            QCOMPARE(bar->pos(), expanded + shift);
        }
        bar->move(expanded);
        // With false the bar stays where it was put, even though it is still collapsed.
        bar->applyCollapsedOffset(false);
        QCOMPARE(bar->pos(), expanded);

        // Expanding slides it back to the place it was collapsed from.
        bar->move(expanded + shift);
        bar->toggleButton()->click();
        QVERIFY(!bar->isCollapsed());
        QTRY_COMPARE_WITH_TIMEOUT(bar->pos(), expanded, 10000);
        // Expanded and not under the pointer, the toggle is out of sight.
        QTRY_COMPARE_WITH_TIMEOUT(bar->toggleButton()->styleSheet(), QStringLiteral("border:none; background-color:transparent;"),
                                  10000);
        bar->applyCollapsedOffset(true);
        QCOMPARE(bar->pos(), expanded);
    }

    void toggleFollowsTheHover()
    {
        Bar b;
        b.placeAtRightEdge();
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        // Entering the bar itself, not the toggle, brings the toggle's picture up, and leaving
        // makes it transparent. The button is only styled away and not hidden.
        QCoreApplication::sendEvent(b.bar, &enter);
        QVERIFY(b.bar->toggleButton()->styleSheet().contains(QStringLiteral(":/Image/Main/ToggleHInButton.png")));
        QCoreApplication::sendEvent(b.bar, &leave);
        QCOMPARE(b.bar->toggleButton()->styleSheet(), QStringLiteral("border:none; background-color:transparent;"));
    }

    // A dark board takes the black pictures in both orientations, a light one the plain ones.
    void boardColourPicksTheLook_data()
    {
        QTest::addColumn<int>("board");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("light, vertical") << 0 << true;
        QTest::newRow("light, horizontal") << 0 << false;
        QTest::newRow("dark, vertical") << 2 << true;
        QTest::newRow("dark, horizontal") << 2 << false;
    }

    void boardColourPicksTheLook()
    {
        QFETCH(int, board);
        QFETCH(bool, vertical);
        // The id made current here matches the one in the record. The later check reads the board
        // value from the manager's course and not from the local result, so it shows that parsing
        // also updated the current course.
        PCourseManager::getInstance()->setCurrentCourseId(QStringLiteral("c-look"));
        const QByteArray record =
            QStringLiteral("{\"course_info\":{\"course_id\":\"c-look\",\"board\":%1}}").arg(board).toUtf8();
        VX::CourseInfo parsed;
        VX::parseCourseInfo(QJsonDocument::fromJson(record).object(), &parsed);
        QCOMPARE(PCourseManager::getInstance()->getCurrentCourse()->getInfo().board, board);
        VX::MainToolbarView bar;
        // The opposite orientation is set first so that the second call is a real change. A new
        // bar is flat, and asking for flat alone would leave its sheet as built.
        bar.setVertical(!vertical);
        bar.setVertical(vertical);
        const QString sheet = bar.styleSheet();
        // The sheet is copied and the course dropped before any further check. A failing check
        // returns at once, and would otherwise leave a dark board behind for the tests that
        // follow.
        PCourseManager::getInstance()->uninitialize();
        QVERIFY(!sheet.isEmpty());
        QCOMPARE(sheet.contains(QLatin1String(":/Image/MainBlack/")), board != 0);
        // The closing slash matters: ":/Image/Main/" does not match inside ":/Image/MainBlack/",
        // so each look is recognised by itself.
        QCOMPARE(sheet.contains(QLatin1String(":/Image/Main/")), board == 0);
    }

    void grabWithPenBox()
    {
        Bar b;
        b.window.resize(520, 720);
        b.bar->setupForLocalUser(true);
        b.bar->setToolSet(0);
        // The bar takes its new size in a later turn of the event loop. Placing it before that
        // would use the old width and height and leave it off the right edge.
        QTRY_VERIFY_WITH_TIMEOUT(b.bar->height() > 300, 10000);
        b.placeAtRightEdge();
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(b.bar, &enter);
        QCoreApplication::sendEvent(b.bar->toolButton(2), &enter);
        BoxView* pen = boxOf<VX::PenBoxView>(*b.bar);
        QVERIFY(pen->isVisible());
        // To the left of its button, vertically centred on it.
        const QPoint anchor = b.bar->toolButton(2)->mapTo(&b.window, QPoint(0, 0));
        // QRect::right() is the last pixel inside the box, one less than x plus width, hence the
        // extra 1. With the button at x 400 the box ends at 387 and the pixels 388 to 399 form the
        // gap of 12.
        QCOMPARE(pen->geometry().right(), anchor.x() - 12 - 1);
        QCOMPARE(pen->y(), anchor.y() + 13 - pen->height() / 2);
        VX::Test::saveGrab(&b.window, VX::Test::grabFolder(), QStringLiteral("maintoolbar_penbox.png"), 8, 2);

        // The toolbox of a course with scores and praise, beside a board.
        pen->hide();
        b.bar->setPraiseEnabled(true, true);
        b.bar->setSaveDataEnabled(true);
        QCoreApplication::sendEvent(b.bar->toolboxButton(), &enter);
        BoxView* gadgets = boxOf<VX::GadgetBoxView>(*b.bar);
        QVERIFY(gadgets->isVisible());
        QVERIFY(!pen->isVisible());
        // Four rows of tiles once the scene has laid the new items out, still beside the button.
        QTRY_VERIFY_WITH_TIMEOUT(gadgets->height() > 4 * 60, 10000);
        const QPoint toolbox = b.bar->toolboxButton()->mapTo(&b.window, QPoint(0, 0));
        QCOMPARE(gadgets->y(), toolbox.y() + 13 - gadgets->height() / 2);
        VX::Test::saveGrab(&b.window, VX::Test::grabFolder(), QStringLiteral("maintoolbar_gadgetbox.png"), 8, 2);
    }
};

VX_TEST_MAIN(TestMainToolbarView)
#include "tst_maintoolbarview.moc"
