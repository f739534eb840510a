/*
 * Drives the pen, text, shape, screenshot, gadget and praise boxes, QML popups that belong to a
 * tool button, with mouse clicks on their items and with enter and leave events sent by hand. A
 * test builds a Stage for the window and the button and then makes its box on it; before items are
 * clicked, the box is shown and the event loop runs once so that the layout can settle. Tests that
 * cover several box types take a maker function from their data table. What the boxes emit is
 * recorded and compared afterwards, which shows both the order of signals and whether the box was
 * still open. QML warnings are gathered by a message handler installed for the whole run.
 */
#include "testenvironment.h"

#include "qmlclick.h"

#include "kevrin/classroomwindow/canvas/main/box/gadgetboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/penboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/praiseboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/screenshotboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/shapeboxview.h"
#include "kevrin/classroomwindow/canvas/main/box/textboxview.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>

using BarsTest::clickItem;
using BarsTest::findItem;
using BarsTest::findItemIn;
using VX::BoxView;

namespace {

// Warnings and errors of the QML engine while a box loads and changes.
QStringList g_warnings;
// The handler that was in place before ours. Messages are passed on to it, so they still reach the
// test output.
QtMessageHandler g_previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Debug and info messages are left out, so a console.log in the QML does not count as a
    // warning.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        g_warnings << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

using BoxMaker = std::function<BoxView*(QWidget* anchor, QWidget* parent)>;

// The caller owns the box although it also has a parent. In the tests the unique_ptr is declared
// after the Stage, so the box is deleted first and the window does not delete it a second time.
template <typename Box>
BoxMaker maker()
{
    return [](QWidget* anchor, QWidget* parent) -> BoxView* { return new Box(anchor, parent); };
}

// A window with one tool button at a known place, as the tool bar would hold it.
struct Stage {
    Stage()
    {
        window.resize(800, 600);
        holder = new QWidget(&window);
        holder->setGeometry(500, 100, 100, 300);
        anchor = new QPushButton(holder);
        // Inside the window the button is at (500 + 37, 100 + 150) = (537, 250). Because of the
        // holder in between, a box has to map coordinates and cannot use the button's own
        // position.
        anchor->setGeometry(37, 150, 26, 26);
        window.show();
    }
    QWidget window;
    // Owned by the window through the parent chain, like the anchor; both go when the Stage goes.
    QWidget* holder = nullptr;
    QPushButton* anchor = nullptr;
};

// An unknown name gives an invalid QVariant, which reads as 0 or false. Only a comparison with
// another value proves that the property exists.
QVariant rootProperty(BoxView* box, const char* name) { return box->rootObject()->property(name); }

} // namespace

// Lets QTest::addColumn and QFETCH carry the makers in a data table. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(BoxMaker)

class TestBoxView : public QObject {
    Q_OBJECT

public slots:
    // Not a test: a private slot would be run as one, after its box is gone.
    void noteVisibility() { m_visibleWhenHeard << m_heardBox->isVisible(); }

private slots:
    void initTestCase() { g_previousHandler = qInstallMessageHandler(collectWarnings); }

    // Runs before each data row as well, so a warning is charged to the box that caused it.
    void init() { g_warnings.clear(); }

    void everyBoxLoadsWithoutWarnings_data()
    {
        QTest::addColumn<BoxMaker>("make");
        QTest::addColumn<QString>("source");
        QTest::newRow("pen") << maker<VX::PenBoxView>() << "PenBoxView.qml";
        QTest::newRow("text") << maker<VX::TextBoxView>() << "TextBoxView.qml";
        QTest::newRow("shape") << maker<VX::ShapeBoxView>() << "ShapeBoxView.qml";
        QTest::newRow("screenshot") << maker<VX::ScreenshotBoxView>() << "ScreenshotBoxView.qml";
        QTest::newRow("gadget") << maker<VX::GadgetBoxView>() << "GadgetBoxView.qml";
        QTest::newRow("praise") << maker<VX::PraiseBoxView>() << "PraiseBoxView.qml";
    }

    void everyBoxLoadsWithoutWarnings()
    {
        QFETCH(BoxMaker, make);
        QFETCH(QString, source);
        Stage stage;
        std::unique_ptr<BoxView> box(make(stage.anchor, &stage.window));
        // The source has been loaded without errors by the time the constructor returns.
        QCOMPARE(box->status(), QQuickWidget::Ready);
        QVERIFY(box->source().toString().endsWith(QStringLiteral("/Box/") + source));
        QVERIFY(box->rootObject());
        // The box marks its anchor with this property; while it is false, hovering the button does
        // nothing.
        QCOMPARE(stage.anchor->property("box").toBool(), true);
        // Every look and arrangement is laid out once, shown, with both board colours.
        for (int colour : {0, 1}) {
            box->setBoardColor(colour);
            // One flag turns all the switches on or off together, which makes four passes with the
            // two colours.
            for (bool vertical : {false, true}) {
                box->setBoxVertical(vertical);
                box->setMinimal(vertical);
                box->setSaveDataEnable(vertical);
                // Set by name so that one loop serves all boxes: on a root without such a
                // property, setProperty() only adds a dynamic one and causes no warning.
                box->rootObject()->setProperty("praiseCardButtonVisible", vertical);
                box->rootObject()->setProperty("praiseListButtonVisible", vertical);
                box->show();
                QCoreApplication::processEvents();
                // The card and its arrow, even with every item of a menu hidden.
                QVERIFY(box->width() >= 14);
                QVERIFY(box->height() >= 14);
                box->reset();
                box->hide();
            }
        }
        // Colour 1 was set last, so the value has to have reached the QML root.
        QCOMPARE(rootProperty(box.get(), "$boardColor").toInt(), 1);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    // Each choice in the shape box says first that something was chosen, then what.
    void shapeChoiceAnnouncedFirst_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shape") << "shapeGroup" << "choice_3" << "shape 3";
        QTest::newRow("style") << "styleGroup" << "choice_2" << "style 2";
        QTest::newRow("width") << "widthGroup" << "choice_8" << "width 8";
        // The item name has the colour in capitals, but QColor::name() gives lower case, hence the
        // different spelling in the expected text.
        QTest::newRow("colour") << "colorGroup" << "color_#3381FF" << "colour #3381ff";
    }

    void shapeChoiceAnnouncedFirst()
    {
        QFETCH(QString, group);
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        Stage stage;
        VX::ShapeBoxView box(stage.anchor, &stage.window);
        box.show();
        QCoreApplication::processEvents();
        // The connections are direct, so the order of the entries is the order in which the box
        // emitted.
        QStringList heard;
        connect(&box, &VX::ShapeBoxView::chosen, this, [&heard] { heard << QStringLiteral("chosen"); });
        connect(&box, &VX::ShapeBoxView::shapeChosen, this, [&heard](int v) { heard << QStringLiteral("shape %1").arg(v); });
        connect(&box, &VX::ShapeBoxView::styleChosen, this, [&heard](int v) { heard << QStringLiteral("style %1").arg(v); });
        connect(&box, &VX::ShapeBoxView::widthChosen, this, [&heard](int v) { heard << QStringLiteral("width %1").arg(v); });
        connect(&box, &VX::ShapeBoxView::colorChosen, this,
                [&heard](const QColor& c) { heard << QStringLiteral("colour ") + c.name(); });
        // The group is looked up first, because a name like "choice_2" does not say which group it
        // belongs to. A missing group or entry ends as a null item, for which clickItem() returns
        // false.
        QVERIFY(clickItem(&box, findItemIn(findItem(&box, group), entry)));
        QCOMPARE(heard, (QStringList{QStringLiteral("chosen"), expected}));
        // The shape box stays open on a choice.
        QVERIFY(box.isVisible());
    }

    void resetGoesBackToTheDefaults_data()
    {
        QTest::addColumn<BoxMaker>("make");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QVariant>("picked");
        QTest::addColumn<QVariant>("initial");
        // Each picked value differs from the default beside it; otherwise a reset that did nothing
        // would pass.
        QTest::newRow("pen width") << maker<VX::PenBoxView>() << "widthGroup" << "choice_14" << QVariant(14) << QVariant(4);
        QTest::newRow("pen colour") << maker<VX::PenBoxView>() << "colorGroup" << "color_#48BD32" << QVariant("#48BD32")
                                    << QVariant("#EC3450");
        QTest::newRow("text size") << maker<VX::TextBoxView>() << "sizeGroup" << "choice_70" << QVariant(70) << QVariant(50);
        QTest::newRow("text colour") << maker<VX::TextBoxView>() << "colorGroup" << "color_#FFCC01" << QVariant("#FFCC01")
                                     << QVariant("#EC3450");
        QTest::newRow("shape kind") << maker<VX::ShapeBoxView>() << "shapeGroup" << "choice_6" << QVariant(6) << QVariant(1);
        QTest::newRow("shape style") << maker<VX::ShapeBoxView>() << "styleGroup" << "choice_2" << QVariant(2) << QVariant(1);
        QTest::newRow("shape width") << maker<VX::ShapeBoxView>() << "widthGroup" << "choice_14" << QVariant(14)
                                     << QVariant(2);
        QTest::newRow("shape colour") << maker<VX::ShapeBoxView>() << "colorGroup" << "color_#A429CA" << QVariant("#A429CA")
                                      << QVariant("#EC3450");
    }

    void resetGoesBackToTheDefaults()
    {
        QFETCH(BoxMaker, make);
        QFETCH(QString, group);
        QFETCH(QString, entry);
        QFETCH(QVariant, picked);
        QFETCH(QVariant, initial);
        Stage stage;
        std::unique_ptr<BoxView> box(make(stage.anchor, &stage.window));
        box->show();
        QCoreApplication::processEvents();
        QQuickItem* choices = findItem(box.get(), group);
        QVERIFY(choices);
        // Compared as strings, since the data holds numbers for some groups and colour names for
        // others.
        QCOMPARE(choices->property("current").toString(), initial.toString());
        QVERIFY(clickItem(box.get(), findItemIn(choices, entry)));
        QCOMPARE(choices->property("current").toString(), picked.toString());

        // Resetting shows the defaults and reports nothing.
        const QMetaObject* meta = box->metaObject();
        // Starting at methodOffset() leaves out inherited signals, so only those the box class
        // declares itself are watched. The slot takes no arguments and therefore fits signals of
        // any signature.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                connect(box.get(), meta->method(i), this, metaObject()->method(metaObject()->indexOfSlot("countReport()")));
        }
        // Counting starts here, after the click above, so only the reset is measured.
        m_reports = 0;
        box->reset();
        QCOMPARE(choices->property("current").toString(), initial.toString());
        QCOMPARE(m_reports, 0);
    }

    void countReport() { ++m_reports; }

    // The box stays open while the pointer moves from the button into the box within the
    // hide delay, and closes that delay after the pointer left it.
    void hoverHandOver()
    {
        Stage stage;
        VX::PenBoxView box(stage.anchor, &stage.window);
        QCOMPARE(box.hideTimer()->interval(), 250);
        QVERIFY(box.hideTimer()->isSingleShot());
        QVERIFY(!box.isVisible());

        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        // The event goes to the button, yet the box opens: it watches its anchor for enter and
        // leave.
        QCoreApplication::sendEvent(stage.anchor, &enter);
        QVERIFY(box.isVisible());
        QVERIFY(!box.hideTimer()->isActive());
        // Leaving the button only starts the delay, which gives the pointer time to cross the gap
        // to the box.
        QCoreApplication::sendEvent(stage.anchor, &leave);
        QVERIFY(box.hideTimer()->isActive());
        QCoreApplication::sendEvent(&box, &enter);
        QVERIFY(!box.hideTimer()->isActive());
        QVERIFY(box.isVisible());
        // The delay that would have closed it has passed; the pointer is in the box.
        QTest::qWait(400);
        QVERIFY(box.isVisible());
        QCoreApplication::sendEvent(&box, &leave);
        QVERIFY(box.hideTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!box.isVisible(), 10000);
    }

    void anchorWithoutBoxIgnored()
    {
        Stage stage;
        VX::TextBoxView box(stage.anchor, &stage.window);
        // Switches the hover handling off for this button without destroying the box.
        stage.anchor->setProperty("box", false);
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(stage.anchor, &enter);
        QVERIFY(!box.isVisible());
        // Shown directly, to prove that Leave is ignored as well: no timer starts and the box
        // stays.
        box.show();
        QCoreApplication::sendEvent(stage.anchor, &leave);
        QVERIFY(!box.hideTimer()->isActive());
        QVERIFY(box.isVisible());
        // Switched back on, the anchor opens the box again.
        box.hide();
        stage.anchor->setProperty("box", true);
        QCoreApplication::sendEvent(stage.anchor, &enter);
        QVERIFY(box.isVisible());
    }

    void placement_data()
    {
        QTest::addColumn<bool>("vertical");
        // The flag describes the box, not the bar: a box that is not vertical sits beside a
        // vertical bar, and a vertical box hangs below a horizontal one.
        QTest::newRow("to the left of a vertical bar's button") << false;
        QTest::newRow("below a horizontal bar's button") << true;
    }

    void placement()
    {
        QFETCH(bool, vertical);
        Stage stage;
        VX::ShapeBoxView box(stage.anchor, &stage.window);
        box.setBoxVertical(vertical);
        QCOMPARE(box.isBoxVertical(), vertical);
        QCOMPARE(rootProperty(&box, "$vertical").toBool(), vertical);
        box.show();
        QCoreApplication::processEvents();
        // The layout may settle the size after the first show: place it once more.
        box.hide();
        box.show();
        const QPoint a = stage.anchor->mapTo(&stage.window, QPoint(0, 0));
        QCOMPARE(a, QPoint(537, 250));
        if (vertical) {
            // Centred under the 26 pixel wide button, whose middle is at 537 + 13 = 550.
            QCOMPARE(box.x(), a.x() + 26 / 2 - box.width() / 2);
            // A gap of 12 pixels below the button: 250 + 26 + 12 = 288.
            QCOMPARE(box.y(), a.y() + 26 + 12);
            QVERIFY(box.height() > box.width());
        } else {
            // The same gap to the left: the box takes its own width plus 12 off the button's x, so
            // its width decides where it starts.
            QCOMPARE(box.x(), a.x() - box.width() - 12);
            QCOMPARE(box.y(), a.y() + 26 / 2 - box.height() / 2);
            QVERIFY(box.geometry().right() < a.x());
        }
    }

    // A menu choice closes the box before anybody hears of it.
    void menuChoiceHidesFirst_data()
    {
        QTest::addColumn<BoxMaker>("make");
        QTest::addColumn<QString>("item");
        // The signals belong to the derived classes while the test holds a BoxView, so they are
        // kept in the string form that SIGNAL() makes and found by name at run time.
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("gadget dice") << maker<VX::GadgetBoxView>() << "Dice" << QByteArray(SIGNAL(diceButtonClicked()));
        QTest::newRow("gadget save") << maker<VX::GadgetBoxView>() << "BlackBoardExport"
                                     << QByteArray(SIGNAL(saveButtonClicked()));
        QTest::newRow("gadget reward") << maker<VX::GadgetBoxView>() << "RewardCard"
                                       << QByteArray(SIGNAL(rewardCardButtonClicked()));
        QTest::newRow("screenshot hide") << maker<VX::ScreenshotBoxView>() << "hideWindowItem"
                                         << QByteArray(SIGNAL(screenshotHideWindowButtonClicked()));
        QTest::newRow("praise list") << maker<VX::PraiseBoxView>() << "praiseListItem"
                                     << QByteArray(SIGNAL(praiseListButtonClicked()));
    }

    void menuChoiceHidesFirst()
    {
        QFETCH(BoxMaker, make);
        QFETCH(QString, item);
        QFETCH(QByteArray, signal);
        Stage stage;
        std::unique_ptr<BoxView> box(make(stage.anchor, &stage.window));
        // The save, reward and list entries are hidden until these switches are on, and
        // clickItem() refuses an item that is not visible.
        box->setSaveDataEnable(true);
        box->rootObject()->setProperty("praiseCardButtonVisible", true);
        box->rootObject()->setProperty("praiseListButtonVisible", true);
        box->show();
        QCoreApplication::processEvents();
        QSignalSpy spy(box.get(), signal.constData());
        m_visibleWhenHeard.clear();
        // Set before the click, because noteVisibility() reads through this pointer as soon as the
        // signal arrives.
        m_heardBox = box.get();
        connect(box.get(), signal.constData(), this, SLOT(noteVisibility()));
        QVERIFY(clickItem(box.get(), findItem(box.get(), item)));
        QCOMPARE(spy.count(), 1);
        // One entry, and it is false: the box was already hidden when its signal went out.
        QCOMPARE(m_visibleWhenHeard, QList<bool>{false});
    }

    void gadgetItemsFollowTheirSwitches()
    {
        Stage stage;
        VX::GadgetBoxView box(stage.anchor, &stage.window);
        box.show();
        QCoreApplication::processEvents();
        // A missing item counts as not shown. Each of the four names checked as hidden is checked
        // as visible later, so a misspelt name cannot pass unnoticed.
        auto shown = [&box](const char* name) {
            QQuickItem* item = findItem(&box, QLatin1String(name));
            return item && item->isVisible();
        };
        for (const char* always : {"AnswerCard", "Clock", "AnswerSheet", "Dice", "Race", "ScreenShare"})
            QVERIFY2(shown(always), always);
        QVERIFY(!shown("BlackBoardImport"));
        QVERIFY(!shown("BlackBoardExport"));
        QVERIFY(!shown("PraiseList"));
        QVERIFY(!shown("RewardCard"));
        // Saving controls both blackboard entries; the reward card and the praise list each have a
        // switch of their own.
        box.setSaveDataEnable(true);
        box.setPraiseCardButtonVisible(true);
        QVERIFY(shown("BlackBoardImport"));
        QVERIFY(shown("BlackBoardExport"));
        QVERIFY(shown("RewardCard"));
        QVERIFY(!shown("PraiseList"));
        box.setPraiseListButtonVisible(true);
        QVERIFY(shown("PraiseList"));
    }

private:
    int m_reports = 0;
    QList<bool> m_visibleWhenHeard;
    // Not owned and not cleared after the test, so it may be read only while the box of the
    // running test exists.
    BoxView* m_heardBox = nullptr;
};

VX_TEST_MAIN(TestBoxView)
#include "tst_boxview.moc"
