// The video tile with its function bar, as the teacher's client and a student's client
// show it, over the in-process room: button sets, state icons and hints, title and name,
// the level meter, and every button reaching the room.

#include "cameratestsupport.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/customroundedprogressbar.h"
#include "kevrin/camera/peerfunctionview.h"
#include "kevrin/camera/praise/peerpraiseview.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QLabel>
#include <QMovie>
#include <QScopeGuard>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <utility>

using namespace VX;
using CameraTest::frameOf;
using CameraTest::member;
using ModelTest::Classroom;

namespace {

// The client itself enters under this id. A tile given a user with it is the client's own tile,
// which the stall test uses to tell the client's own camera from another member's.
constexpr uint32_t kLocal = 1000;
constexpr uint32_t kStudent = 2001;

// Whether the icon or hint of that object name is shown on the tile.
bool shown(PeerView* tile, const QString& name)
{
    // The search goes through the tile's whole widget tree. A label that does not exist counts as
    // not shown, so a misspelt name passes where "not shown" is expected.
    auto* label = tile->findChild<QLabel*>(name);
    if (!label)
        return false;
    // An icon's label sits in a PeerIconView and it is that parent which is hidden, while a hint's
    // label is hidden itself. isHidden() reads the widget's own hidden flag, so the answer holds
    // even when the test window was never shown; isVisible() would be false there.
    QWidget* w = qobject_cast<PeerIconView*>(label->parentWidget()) ? label->parentWidget() : label;
    return !w->isHidden();
}

// Names come in the order of buttonIds(), so comparing the result with a list checks the order of
// the buttons as well as the set.
QStringList buttonNames(PeerFunctionView* bar)
{
    QStringList names;
    for (int id : bar->buttonIds())
        names << bar->button(id)->objectName();
    return names;
}

// Blocks of the meter drawn in the bar's colour, counted from a column of its picture.
int litBlocks(CustomRoundedProgressBar* bar)
{
    // grab() renders the widget without it being on screen, so the meter can be read in a window
    // that is never shown.
    const QImage image = bar->grab().toImage();
    int blocks = 0;
    bool inBlock = false;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb p = image.pixel(image.width() / 2, y);
        // Only pure white counts, so a smoothed or dimmed edge pixel ends a block instead of
        // joining two.
        const bool lit = qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255;
        // A block is counted where a lit run begins: rows lit, lit, dark, lit give 2.
        if (lit && !inBlock)
            ++blocks;
        inBlock = lit;
    }
    return blocks;
}

// Where a widget over the picture stands in the tile: its place within the tile's child that
// holds it, which stands at the tile's corner wherever it is parked.
QRect placeInTile(QWidget* widget, QWidget* tile)
{
    // The walk stops below the tile's direct child and leaves that child's own position out. For a
    // widget at (4, 2) in a holder at (10, 90), whose parent is the tile's child, the result is
    // (14, 92) wherever that child is moved. A widget placed directly on the tile keeps its own
    // position.
    QPoint at = widget->pos();
    for (QWidget* p = widget->parentWidget(); p && p != tile && p->parentWidget() != tile; p = p->parentWidget())
        at += p->pos();
    return QRect(at, widget->size());
}

// Pixels of the area that are near white (text and meter blocks over a grey picture).
int whitePixels(const QImage& image, QRect area)
{
    int n = 0;
    // The area is clipped to the picture, since pixel() must not be called outside it. An area
    // wholly outside becomes empty, the loops do not run and the count is 0.
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The comparison yields a bool, which adds 1 for a near-white pixel and 0 otherwise.
            n += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
        }
    }
    return n;
}

} // namespace

// Each test enters its own room where it needs one, makes tiles in a window built on demand and
// acts on the user, the tile or the room. cleanup() then drops both, so nothing of a room or a
// tile carries over to the next data row. Settings held in statics are not covered by that and are
// put back by guards in the tests that change them.
class TstPeerView : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Classroom> m_class;
    // Parent and therefore owner of the tiles from tileFor(); it is empty until the first tile is
    // asked for.
    std::unique_ptr<QWidget> m_window;

    // The client's skin on every widget until the guard goes.
    static auto styledAsTheClient()
    {
        // The skin comes from the compiled-in resources. If it cannot be opened the test goes on
        // unstyled, and the colour checks are what notice it.
        QFile skin(QStringLiteral(":/skin.css"));
        if (skin.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
        // The returned guard must be kept in a named variable: a discarded one would take the
        // style off again at once. It clears the whole application style sheet, so rules a test
        // appends to the skin go with it.
        return qScopeGuard([] { qApp->setStyleSheet(QString()); });
    }

    // The identity is that of the client looking at the tiles, not of the member shown in them. It
    // decides whether a tile gets a function bar: the tests find one for a teacher and none for a
    // student.
    bool enter(uint32_t identity)
    {
        m_class = std::make_unique<Classroom>();
        return m_class->enter(kLocal, identity);
    }

    // The returned pointer is owned by m_window and is valid until cleanup(). A second call in the
    // same test puts another tile into the same window at the same place.
    PeerView* tileFor(QSharedPointer<PUser> user, int stripMode = 0)
    {
        if (!m_window) {
            m_window = std::make_unique<QWidget>();
            m_window->resize(1200, 800);
        }
        auto* tile = new PeerView(user, 5, stripMode, m_window.get());
        tile->move(100, 100);
        return tile;
    }

private slots:
    void initTestCase()
    {
        VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
        // The tests take their expected strings from uiText(), so the texts must be loaded before
        // any data function runs.
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(ModelTest::startModel());
    }

    void cleanupTestCase() { ModelTest::stopModel(); }

    // QtTest calls this after each data row, also after a failed one. The window goes first and
    // takes the tiles with it, then the tile manager, and the room last, so that tiles are
    // destroyed while the manager and the room still exist.
    void cleanup()
    {
        m_window.reset();
        PeerViewManager::destroyInstance();
        m_class.reset();
    }

    // The lists give the expected buttons in the order of the bar. An assistant's tile has the
    // student's first five: mid(0, 5) leaves out the praise button.
    void buttonSets_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<QStringList>("buttons");
        const QStringList student{"FunctionStageButton",        "FunctionMicrophoneButton",
                                  "FunctionReportEchoButton",   "FunctionAuthorizeAllButton",
                                  "FunctionAuthorizePenButton", "FunctionGivePraisingButton"};
        QTest::newRow("student") << 6u << student;
        QTest::newRow("observer as a student") << 3u << student;
        QTest::newRow("teacher") << 9u
                                 << QStringList{"FunctionStageButton", "FunctionMicrophoneButton",
                                                "FunctionCloseAllMicrophonesButton",
                                                "FunctionOpenAllMicrophonesButton"};
        QTest::newRow("assistant") << 12u << QStringList(student.mid(0, 5));
    }

    void buttonSets()
    {
        QFETCH(uint, identity);
        QFETCH(QStringList, buttons);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        // For the teacher row the tile is built for an assistant and only then given a teacher, so
        // the row also checks that setUser() exchanges the button set and does not keep the one
        // from construction.
        PeerView* tile = tileFor(member(2500, identity == 9 ? 12 : identity));
        if (identity == 9)
            tile->setUser(member(kLocal + 1, 9));
        QVERIFY(tile->functionView());
        QCOMPARE(buttonNames(tile->functionView()), buttons);
        // Checkable exactly where a second tool tip exists.
        for (int id : tile->functionView()->buttonIds())
            QCOMPARE(tile->functionView()->button(id)->isCheckable(), id == 1 || id == 2 || id == 4 || id == 5);
    }

    void noBarAndNoDragForAStudent()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        PeerView* tile = tileFor(member(kStudent, 6));
        // Without rights there is no bar object at all, not an empty one, so code that uses
        // functionView() must reckon with null.
        QVERIFY(!tile->functionView());
        QVERIFY(!tile->getMoveableState());
        QVERIFY(!tile->isMovable());
    }

    void toolTipsFollowTheCheckedState_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("off");
        QTest::addColumn<QString>("on");
        QTest::newRow("stage") << 1 << "IDS_FUNCTION_STAGE_BUTTON" << "IDS_FUNCTION_STAGE_OFF_BUTTON";
        QTest::newRow("microphone") << 2 << "IDS_FUNCTION_MICROPHONE_BUTTON" << "IDS_FUNCTION_MICROPHONE_OFF_BUTTON";
        QTest::newRow("authorise") << 4 << "IDS_FUNCTION_AUTHORIZE_ALL_BUTTON"
                                   << "IDS_FUNCTION_AUTHORIZE_ALL_OFF_BUTTON";
        QTest::newRow("pen") << 5 << "IDS_FUNCTION_AUTHORIZE_PEN_BUTTON" << "IDS_FUNCTION_AUTHORIZE_PEN_OFF_BUTTON";
    }

    void toolTipsFollowTheCheckedState()
    {
        QFETCH(int, id);
        QFETCH(QString, off);
        QFETCH(QString, on);
        // The bar needs neither a room nor a real tile: plain widgets stand for the tile it is
        // anchored to and the window it lies in.
        QWidget window;
        QWidget tile(&window);
        PeerFunctionView bar(6, &tile, &window);
        // Each checkable button has a setter of its own; the default branch serves id 5, the last
        // id in the data.
        const auto set = [&bar, id](bool checked) {
            switch (id) {
            case 1: bar.setStageChecked(checked); break;
            case 2: bar.setMicrophoneChecked(checked); break;
            case 4: bar.setAuthorizeAllChecked(checked); break;
            default: bar.setAuthorizePenChecked(checked); break;
            }
        };
        // Checked before any setter has run, so the unchecked tool tip has to be there from
        // construction.
        QCOMPARE(bar.button(id)->toolTip(), uiText(off));
        set(true);
        QVERIFY(bar.button(id)->isChecked());
        QCOMPARE(bar.button(id)->toolTip(), uiText(on));
        // Two missing or equal texts would let the comparisons around this one pass without
        // showing that the tool tip changes.
        QVERIFY(!uiText(on).isEmpty() && uiText(on) != uiText(off));
        set(false);
        QCOMPARE(bar.button(id)->toolTip(), uiText(off));
        // A teacher's bar has no such button and ignores the call.
        PeerFunctionView teacherBar(9, &tile, &window);
        teacherBar.setAuthorizePenChecked(true);
        teacherBar.setButtonVisible(6, false);
        QCOMPARE(teacherBar.buttonIds(), (QList<int>{1, 2, 7, 8}));
    }

    // Every button of both bars shows its drawn face in every state: the state's backdrop at
    // the edge and a glyph in the middle, the checked glyph another one where it undoes the
    // click. A picture of each bar in each state goes to VX_TEST_OUTPUT_DIR when set.
    void functionBarButtonsAreDrawn_data()
    {
        QTest::addColumn<int>("identity");
        QTest::newRow("teacher's own tile") << 9;
        QTest::newRow("student's tile") << 6;
    }

    void functionBarButtonsAreDrawn()
    {
        QFETCH(int, identity);
        // Declared before the widgets, so it is destroyed after them and they keep the skin for
        // their whole life.
        const auto unstyle = styledAsTheClient();
        QWidget window;
        window.resize(400, 200);
        QWidget tile(&window);
        tile.setGeometry(150, 60, 160, 120);
        PeerFunctionView bar(identity, &tile, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bar.show();
        // The container need not stand at its place at once when the bar is shown. Waiting for the
        // corner keeps the pictures below from catching it on the way.
        QTRY_COMPARE(bar.container()->pos(), QPoint(0, 0));

        // What a button's face must look like in one state: the colour near its edge and the
        // colour of its glyph.
        struct State {
            const char* name;
            QRgb backdrop;
            QRgb glyph;
        };
        // "normal" has to come first, because the checked glyphs are compared with the masks
        // stored during that pass.
        const State states[] = {{"normal", qRgb(0x55, 0x55, 0x55), qRgb(255, 255, 255)},
                                {"hover", qRgb(0x03, 0xB5, 0xAD), qRgb(255, 255, 255)},
                                {"checked", qRgb(0xFF, 0x9C, 0x63), qRgb(255, 255, 255)},
                                {"disabled", qRgb(0x3A, 0x3A, 0x3A), qRgb(0x80, 0x80, 0x80)}};
        // Each channel may be off by up to 12, so a backdrop of 0x55 (85) accepts 73 to 97.
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 12 && std::abs(qGreen(a) - qGreen(b)) <= 12
                && std::abs(qBlue(a) - qBlue(b)) <= 12;
        };
        // The glyph's pixels of a button face, as a mask: those nearer the glyph's colour than
        // the backdrop's, inside the rounded edge.
        const auto glyphOf = [&](const QImage& face, QRgb glyph, QRgb backdrop) {
            // The distance is the sum of the three channel differences. In the normal state a grey
            // of 171 is 252 from white and 258 from the backdrop 85, so it belongs to the glyph;
            // at 170 both are 255 and the tie goes to the backdrop.
            const auto distance = [](QRgb a, QRgb b) {
                return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            };
            QVector<bool> mask;
            // Two pixels are left off on each side. A face of 20 by 20 gives 16 rows of 16, that
            // is 256 entries, row by row, so two masks of equal size can be compared pixel for
            // pixel.
            for (int y = 2; y < face.height() - 2; ++y) {
                for (int x = 2; x < face.width() - 2; ++x)
                    mask << (distance(face.pixel(x, y), glyph) < distance(face.pixel(x, y), backdrop));
            }
            return mask;
        };
        const QString folder = qEnvironmentVariable("VX_TEST_OUTPUT_DIR");
        QHash<int, QVector<bool>> normalGlyphs;
        for (const State& state : states) {
            // The whole bar is put into the state before anything is checked, so that the one
            // picture of the container shows the buttons together. Both properties are set in each
            // pass, which also takes back what the previous state left behind.
            for (int id : bar.buttonIds()) {
                QPushButton* b = bar.button(id);
                const bool checked = QByteArray(state.name) == "checked";
                // A button that cannot be checked has no checked face; it is passed over here and
                // again in the checking loop.
                if (checked && !b->isCheckable())
                    continue;
                b->setChecked(checked);
                b->setEnabled(QByteArray(state.name) != "disabled");
            }
            // The pointer is parked in a far corner of the window, so that the button the hover
            // pass ended on does not keep its hover face in the pictures of later states.
            QTest::mouseMove(&window, QPoint(390, 190));
            const QImage picture = bar.container()->grab().toImage();
            if (!folder.isEmpty())
                picture.save(QStringLiteral("%1/function-bar-%2-%3.png").arg(folder).arg(identity).arg(state.name));
            for (int id : bar.buttonIds()) {
                QPushButton* b = bar.button(id);
                if (QByteArray(state.name) == "checked" && !b->isCheckable())
                    continue;
                if (QByteArray(state.name) == "hover") {
                    QTest::mouseMove(b);
                    // The enter event arrives through the event loop, so the hover face may be
                    // grabbed only after the button knows the pointer is over it.
                    QTRY_VERIFY2(b->underMouse(), qPrintable(b->objectName()));
                }
                const QImage face = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QString what = QStringLiteral("%1 %2").arg(b->objectName(), QLatin1String(state.name));
                QVERIFY2(face.width() >= 20, qPrintable(what));
                // The sample is taken at the left edge halfway down: outside the glyph in the
                // middle and away from the rounded corners.
                QVERIFY2(near(face.pixel(2, face.height() / 2), state.backdrop),
                         qPrintable(what + QStringLiteral(" backdrop %1").arg(face.pixel(2, face.height() / 2), 0, 16)));
                const QVector<bool> glyph = glyphOf(face, state.glyph, state.backdrop);
                const int lit = int(std::count(glyph.begin(), glyph.end(), true));
                // The bounds catch both a missing glyph and a face flooded with the glyph's
                // colour. Of 256 mask entries, from 25 to 128 may belong to the glyph.
                QVERIFY2(lit >= glyph.size() / 10 && lit <= glyph.size() / 2,
                         qPrintable(what + QStringLiteral(" glyph pixels %1 of %2").arg(lit).arg(glyph.size())));
                // The normal masks are kept by button id. A checked button must then differ in
                // shape, not just in backdrop, since the mask is worked out against the backdrop
                // of its own state.
                if (QByteArray(state.name) == "normal")
                    normalGlyphs.insert(id, glyph);
                else if (QByteArray(state.name) == "checked")
                    QVERIFY2(glyph != normalGlyphs.value(id), qPrintable(what));
            }
        }
    }

    void stageButtonHidesTheBarAtOnce()
    {
        QWidget window;
        window.resize(600, 400);
        QWidget tile(&window);
        tile.setGeometry(100, 100, 180, 135);
        PeerFunctionView bar(6, &tile, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bar.show();
        QVERIFY(bar.isVisible());
        QSignalSpy stage(&bar, &PeerFunctionView::stageButtonClicked);
        bar.button(1)->click();
        // There is no waiting here: a click on the stage button hides the bar within the click,
        // unlike hide(), which only starts a delay.
        QVERIFY(!bar.isVisible());
        QCOMPARE(stage.size(), 1);
        // The signal carries the state after the click. The button is checkable and starts
        // unchecked, so the first click reports true and the second false.
        QCOMPARE(stage.first().first().toBool(), true);
        bar.show();
        bar.button(1)->click();
        QCOMPARE(stage.last().first().toBool(), false);
    }

    void barPlacement_data()
    {
        QTest::addColumn<QRect>("tile");
        QTest::addColumn<bool>("alignRight");
        QTest::addColumn<QString>("expect"); // under, over, right
        QTest::newRow("under a tile") << QRect(100, 100, 180, 135) << false << "under";
        // This tile ends at row 494 of a window 500 high. A bar two pixels below it would start at
        // row 497 and have three rows left, so it has to lie over the tile instead.
        QTest::newRow("over the lower edge near the bottom") << QRect(100, 360, 180, 135) << false << "over";
        // alignRight alone does not decide: this tile, 60 wide, is narrower than the bar and their
        // right edges meet, while the 400 wide tile of the next row still gets a centred bar.
        QTest::newRow("right-aligned when narrower") << QRect(500, 100, 60, 45) << true << "right";
        QTest::newRow("centred when wide enough") << QRect(100, 100, 400, 300) << true << "under";
    }

    void barPlacement()
    {
        QFETCH(QRect, tile);
        QFETCH(bool, alignRight);
        QFETCH(QString, expect);
        QWidget window;
        window.resize(800, 500);
        QWidget anchor(&window);
        anchor.setGeometry(tile);
        PeerFunctionView bar(6, &anchor, &window);
        bar.setAlignRight(alignRight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bar.show();
        const QRect g = bar.geometry();
        if (expect == QLatin1String("right")) {
            QCOMPARE(g.right(), tile.right());
            // QRect::bottom() is the last row inside the rectangle, so + 1 is the first row below
            // the tile and + 2 the gap. For a tile at 100 with height 135, bottom() is 234 and the
            // bar starts at 237.
            QCOMPARE(g.top(), tile.bottom() + 1 + 2);
        } else if (expect == QLatin1String("under")) {
            QCOMPARE(g.left(), tile.left() + tile.width() / 2 - g.width() / 2);
            QCOMPARE(g.top(), tile.bottom() + 1 + 2);
        } else {
            // Over the tile, the two lower edges coincide and no gap is kept.
            QCOMPARE(g.bottom(), tile.bottom());
        }
    }

    void leavingFoldsOnlyAfterTheDelay()
    {
        QWidget window;
        window.resize(600, 400);
        QWidget tile(&window);
        tile.setGeometry(100, 100, 180, 135);
        PeerFunctionView bar(6, &tile, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bar.show();
        bar.hide(); // the pointer left the tile
        // hide() has only started the delay at this point; the bar is still there and can be kept
        // by the pointer entering it.
        QVERIFY(bar.isHidePending());
        QEvent enter(QEvent::Enter);
        // The event is sent directly, so the result does not depend on where the real pointer is.
        QApplication::sendEvent(&bar, &enter);
        QVERIFY(!bar.isHidePending());
        // Gives a hide that was not really cancelled the time to take effect before the bar is
        // looked at.
        QTest::qWait(250);
        QVERIFY(bar.isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&bar, &leave);
        // The pointer leaving the bar starts the delay by itself, with no call of hide(), so the
        // end is waited for.
        QTRY_VERIFY(!bar.isVisible());
    }

    void stateBitsShowTheIcons_data()
    {
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QStringList>("icons");
        QTest::addColumn<QList<int>>("checked");
        // With no bit set there is still an icon: one of the two microphone icons is expected in
        // each row, never both.
        QTest::newRow("nothing") << 0u << QStringList{"MicrophoneOffIcon"} << QList<int>{};
        QTest::newRow("microphone") << uint(OrvixSdk::USER_STATE_MIC) << QStringList{"MicrophoneOnIcon"}
                                    << QList<int>{2};
        QTest::newRow("stage and authorised")
            << uint(OrvixSdk::USER_STATE_STAGE | OrvixSdk::USER_STATE_AUTH)
            << QStringList{"MicrophoneOffIcon", "AuthorizeIcon"} << QList<int>{1, 4};
        QTest::newRow("pen") << uint(OrvixSdk::USER_STATE_PEN) << QStringList{"MicrophoneOffIcon", "AuthorizePenIcon"}
                             << QList<int>{5};
    }

    void stateBitsShowTheIcons()
    {
        QFETCH(uint, bits);
        QFETCH(QStringList, icons);
        QFETCH(QList<int>, checked);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        // The stage needs seats before the room is asked to put the student on it.
        m_class->driver().setStageSeatCount(10);
        QVERIFY(m_class->join(kStudent, OrvixSdk::IDENTITY_STUDENT));
        PeerView* tile = tileFor(PUserManager::getInstance()->getUser(kStudent));
        // The tile exists before the room changes the student, so it has to follow the change and
        // not just read the state when it is built. The row without bits checks the tile as
        // constructed.
        if (bits)
            QVERIFY(m_class->roomSets(kStudent, bits, true));
        for (const char* name :
             {"MicrophoneOnIcon", "MicrophoneOffIcon", "AuthorizeIcon", "AuthorizePenIcon"})
            QCOMPARE(shown(tile, QString::fromLatin1(name)), icons.contains(QString::fromLatin1(name)));
        auto* meter = tile->findChild<CustomRoundedProgressBar*>();
        // The meter is shown exactly while the microphone bit is set, whatever the other bits are.
        QCOMPARE(!meter->isHidden(), bool(bits & OrvixSdk::USER_STATE_MIC));
        // Only these four buttons are checkable, so only they mirror a state bit.
        for (int id : {1, 2, 4, 5})
            QCOMPARE(tile->functionView()->button(id)->isChecked(), checked.contains(id));
    }

    void hintsForAwayAndDevices()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(m_class->join(kStudent, OrvixSdk::IDENTITY_STUDENT));
        const QSharedPointer<PUser> user = PUserManager::getInstance()->getUser(kStudent);
        PeerView* tile = tileFor(user);
        // One label serves for the different hints: state 3 gives it the microphone and camera
        // name, state 1 renames it for the microphone alone. The pointer found here therefore
        // stays good although a search by the old name would fail.
        user->setDevAuthState(3);
        auto* both = tile->findChild<QLabel*>(QStringLiteral("PeerViewMicCameraUnAuthState"));
        QVERIFY(both && !both->isHidden());
        QCOMPARE(both->size(), tile->fitToStripWidth(QSize(150, 28)));
        user->setDevAuthState(1);
        QCOMPARE(both->objectName(), QStringLiteral("PeerViewMicUnAuthState"));
        QCOMPARE(both->size(), tile->fitToStripWidth(QSize(104, 28)));
        // Away hides the hint; back again, the hint returns.
        user->setAFKState(1);
        QVERIFY(shown(tile, QStringLiteral("PeerViewAFKIcon")));
        // The device state is still 1 while the member is away. The hint is only covered up, which
        // is why ending the absence is enough to bring it back.
        QVERIFY(both->isHidden());
        user->setAFKState(0);
        QVERIFY(!shown(tile, QStringLiteral("PeerViewAFKIcon")));
        QVERIFY(!both->isHidden());
        user->setDevAuthState(0);
        QVERIFY(both->isHidden());
    }

    void narrowStripShrinksTheHint()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        PeerView* tile = tileFor(member(kStudent, 6));
        const QSize strip = PeerView::stripTileSize(tile->window());
        const QSize wide(strip.width() + 100, 40);
        const QSize fitted = tile->fitToStripWidth(wide);
        QCOMPARE(fitted.width(), strip.width());
        // The height shrinks by the same factor as the width and is cut down, not rounded. With a
        // strip 200 wide, 300 by 40 becomes 200 by 26, from 26.67.
        QCOMPARE(fitted.height(), int(40.0f * (float(strip.width()) / float(wide.width()))));
        // A size that already fits comes back unchanged; it is not stretched to the strip.
        QCOMPARE(tile->fitToStripWidth(QSize(10, 5)), QSize(10, 5));
    }

    void titleAndName_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("title");
        QTest::newRow("teacher") << 9u << "" << uiText("IDS_MAIN_SPEAKER");
        QTest::newRow("assistant") << 12u << "grp" << uiText("IDS_ASSISTANT");
        QTest::newRow("student of a group") << 6u << QStringLiteral("一二三四") << QStringLiteral("一二三四");
        // Without a group the title label is left alone. It is empty here because nothing was
        // written to it before.
        QTest::newRow("student without a group keeps the text") << 6u << "" << "";
    }

    void titleAndName()
    {
        QFETCH(uint, identity);
        QFETCH(QString, group);
        QFETCH(QString, title);
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        // The teacher row again starts from a student's tile and changes the user afterwards, so
        // the title has to be written anew by setUser().
        PeerView* tile = tileFor(member(2600, identity == 9 ? 6 : identity, 0, "nick", group.toUtf8().constData()));
        if (identity == 9)
            tile->setUser(member(2600, 9, 0, "nick"));
        auto* label = tile->findChild<QLabel*>(QStringLiteral("PeerTitleLabel"));
        QFont font = label->font();
        // A fixed pixel size makes the expected width independent of the platform's font;
        // adjustControlsState() below then works the size out from this font.
        font.setPixelSize(12);
        label->setFont(font);
        tile->adjustControlsState();
        QCOMPARE(label->text(), title);
        // The width is one font size per character plus 6. The group of four characters gives 12 *
        // 4 + 6 = 54, and an empty title still has 6.
        QCOMPARE(label->size(), QSize(12 * title.size() + 6, 15));
    }

    void nameIsElidedToTheTileWidth()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        const QString longName = QStringLiteral("A rather long nickname that cannot fit");
        PeerView* tile = tileFor(member(2700, 6, 0, longName.toUtf8().constData()));
        tile->layoutNameLabel(180);
        auto* name = tile->findChild<QLabel*>(QStringLiteral("PeerViewNameLabel"));
        // The name gets what 16 and 25 pixels leave of the tile's width: 180 - 16 - 25 = 139, the
        // limit the elided text is measured against below.
        QCOMPARE(name->width(), 180 - 16 - 25);
        QVERIFY(name->text().endsWith(QChar(0x2026)));
        QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= 139);
        // The full name has to come back when there is room again, so eliding must start from the
        // whole name and not from the shortened text in the label.
        tile->layoutNameLabel(1000);
        QCOMPARE(name->text(), longName);
    }

    // The title and the name, drawn over the picture from what they show, look as plain labels
    // with the same text, font and style, also after any of these changes.
    void titleAndNameLookAsPlainLabels()
    {
        const auto unstyle = styledAsTheClient();
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        PeerView* tile = tileFor(member(2650, 6, 0, "nick", "grp"));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Builds an ordinary QLabel with the same text, font, alignment, size and style and
        // compares the two renderings. Channels, alpha included, may differ by 2, which allows for
        // rounding in blending but not for a shifted or differently coloured glyph.
        const auto sameAsPlain = [](QLabel* label) {
            QWidget holder;
            auto* plain = new QLabel(&holder);
            // The skin's rules can select by object name, so the copy needs the same name to be
            // styled alike.
            plain->setObjectName(label->objectName());
            plain->setStyleSheet(label->styleSheet());
            plain->setFont(label->font());
            plain->setAlignment(label->alignment());
            plain->setFixedSize(label->size());
            plain->setText(label->text());
            const QImage expected = plain->grab().toImage();
            const QImage shown = label->grab().toImage();
            if (shown.size() != expected.size())
                return false;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb a = shown.pixel(x, y);
                    const QRgb b = expected.pixel(x, y);
                    if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2
                        || qAbs(qBlue(a) - qBlue(b)) > 2 || qAbs(qAlpha(a) - qAlpha(b)) > 2)
                        return false;
                }
            }
            return true;
        };
        for (const char* name : {"PeerTitleLabel", "PeerViewNameLabel"}) {
            auto* label = tile->findChild<QLabel*>(QString::fromLatin1(name));
            QVERIFY(label);
            QVERIFY(label->isVisible());
            const QImage first = label->grab().toImage();
            QVERIFY(sameAsPlain(label));
            // Each comparison is made once directly after a change and once after the event loop
            // has run, so that a drawing which is out of date before the queued work, or made
            // wrong by it, is found.
            QCoreApplication::processEvents();
            QVERIFY2(sameAsPlain(label), name);
            // Nothing has changed since the first grab, so drawing again has to give the identical
            // picture.
            QCOMPARE(label->grab().toImage(), first);
            label->setText(QStringLiteral("Ww"));
            QVERIFY2(sameAsPlain(label), name);
            // Makes sure the new text really changed the drawing; otherwise the comparisons would
            // say little about following a change.
            QVERIFY(label->grab().toImage() != first);
            QCoreApplication::processEvents();
            QVERIFY2(sameAsPlain(label), name);
            // The rule is appended, so among equally specific ones it wins over those before it,
            // and the label's own sheet goes before the application's.
            label->setStyleSheet(label->styleSheet() + QStringLiteral("QLabel{color:#20e040;}"));
            QVERIFY2(sameAsPlain(label), name);
            QCoreApplication::processEvents();
            QVERIFY2(sameAsPlain(label), name);
        }
    }

    // Over a picture, what lies over it is drawn by the picture widget alone, so that a new
    // picture repaints one widget: no other widget of the tile lies over the picture, and the
    // tile's picture shows the name, the microphone state, the level and the praise count,
    // following them as they change. Without the picture they are widgets again.
    void overlayIsDrawnWithThePicture()
    {
        const auto unstyle = styledAsTheClient();
        // The state icons get colours of their own (the skin draws them empty).
        qApp->setStyleSheet(qApp->styleSheet()
                            + QStringLiteral("#MicrophoneOffIcon{background:#ff0000;}"
                                             "#MicrophoneOnIcon{background:#00ff00;}"));
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        const QSharedPointer<PUser> user =
            member(kStudent, OrvixSdk::IDENTITY_STUDENT, OrvixSdk::USER_STATE_STAGE, "WWWW");
        PeerView* tile = tileFor(user);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Before the first frame there is no picture to draw on, so name and icons are still
        // ordinary widgets.
        QVERIFY(!tile->isOverlayPainted());
        const CameraTest::Picture picture(40, 30);
        tile->onVideoFrame(picture.frame);
        QTRY_VERIFY(tile->isOverlayPainted());
        // The probes below use tile coordinates as pixel positions in the grabbed picture. That
        // works only while one unit of the tile is one pixel of the picture.
        QCOMPARE(tile->grab().size(), tile->size());

        for (QWidget* w : tile->findChildren<QWidget*>()) {
            if (w == tile->videoWidget() || !w->isVisible())
                continue;
            // The widgets whose content the picture draws are not hidden but parked outside the
            // tile's rectangle. That is why visible ones are allowed as long as they do not meet
            // it, and why placeInTile() is needed to find where they are drawn.
            const QRect shownAt(w->mapTo(tile, QPoint()), w->size());
            QVERIFY2(!shownAt.intersects(tile->rect()),
                     qPrintable(w->objectName() + QLatin1String(w->metaObject()->className())));
        }

        auto* name = tile->findChild<QLabel*>(QStringLiteral("PeerViewNameLabel"));
        auto* micOff = tile->findChild<QLabel*>(QStringLiteral("MicrophoneOffIcon"));
        auto* micOn = tile->findChild<QLabel*>(QStringLiteral("MicrophoneOnIcon"));
        auto* meter = tile->volumeBar();
        QLabel* praise = tile->praiseView()->praiseLabel();
        // Each call grabs the tile again, so a QTRY check around it sees the current drawing and
        // not an old one.
        const auto colourAt = [tile](QWidget* w) {
            return tile->grab().toImage().pixel(placeInTile(w, tile).center());
        };
        const auto isRed = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; };
        const auto isGreen = [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; };
        const auto whiteIn = [tile](QWidget* w) { return whitePixels(tile->grab().toImage(), placeInTile(w, tile)); };

        // The name in white over the grey picture, the microphone shut, no meter, no praise.
        const QRgb middle = tile->grab().toImage().pixel(tile->rect().center());
        // The middle must show the frame's grey, within 11 of 86, and not the light avatar; only
        // then do the white and coloured pixels below tell something about the overlay.
        QVERIFY2(qAbs(qRed(middle) - 86) < 12 && qAbs(qGreen(middle) - 86) < 12,
                 qPrintable(QString::number(middle, 16)));
        QVERIFY2(whiteIn(name) > 10, qPrintable(QString::number(whiteIn(name))));
        QVERIFY2(isRed(colourAt(micOff)), qPrintable(QString::number(colourAt(micOff), 16)));
        QVERIFY(meter->isHidden());
        QCOMPARE(whiteIn(praise), 0);

        // Microphone open and loud: the open icon and the meter's blocks.
        user->setMicState(true);
        // The microphone is opened on the user and the level is given to the tile, so two separate
        // paths have to reach the drawing.
        tile->setAudioLevel(100);
        QTRY_VERIFY2(isGreen(colourAt(micOn)), qPrintable(QString::number(colourAt(micOn), 16)));
        QVERIFY(!isRed(colourAt(micOff)) || placeInTile(micOff, tile).intersects(placeInTile(micOn, tile)));
        QTRY_VERIFY(whiteIn(meter) > 20);
        const int loud = whiteIn(meter);
        tile->setAudioLevel(0);
        // The limit is relative because the number of white pixels depends on the meter's drawing:
        // after 200 at full level, silence has to bring fewer than 50.
        QTRY_VERIFY(whiteIn(meter) < loud / 4);

        // Praised: the count in the corner.
        user->setPraiseCount(3, false);
        QCOMPARE(praise->text(), uiText("IDS_MULTIPLY") + QStringLiteral("3"));
        QTRY_VERIFY(whiteIn(praise) > 5);

        // A praise plays over the picture: meanwhile what lies over it shows as widgets, in
        // place, and once it is over the picture draws it again.
        PeerPraiseView::soundPlayer() = [](PeerPraiseView*) {};
        auto silent = qScopeGuard([] { PeerPraiseView::soundPlayer() = nullptr; });
        // No frames arrive during the animation, which can outlast the stall time. Holding the
        // picture keeps the avatar from taking its place meanwhile.
        tile->setPictureHeld(true);
        tile->praiseView()->setPraised();
        QVERIFY(tile->praiseView()->praiseAnimation());
        QVERIFY(!tile->isOverlayPainted());
        QVERIFY(tile->videoWidget()->overlay().isNull());
        // mapTo() gives the real position and placeInTile() the one without the parked holder.
        // They agree only when the holder is back at the tile's corner.
        QCOMPARE(QRect(name->mapTo(tile, QPoint()), name->size()), placeInTile(name, tile));
        QCOMPARE(QRect(praise->mapTo(tile, QPoint()), praise->size()), placeInTile(praise, tile));
        QTRY_VERIFY_WITH_TIMEOUT(tile->isOverlayPainted(), 10000);
        QVERIFY(!tile->videoWidget()->overlay().isNull());
        QTRY_VERIFY(whiteIn(praise) > 5);
        // The hold has to end here, or the stall tested next could not happen.
        tile->setPictureHeld(false);

        // Without the picture (it stalled) the widgets show over the avatar as ever.
        const int stallMs = std::exchange(PeerView::pictureStallMs(), 100);
        auto restore = qScopeGuard([stallMs] { PeerView::pictureStallMs() = stallMs; });
        QTRY_VERIFY(tile->isAvatarShown());
        QVERIFY(!tile->isOverlayPainted());
        QVERIFY(tile->videoWidget()->overlay().isNull());
        QCOMPARE(QRect(name->mapTo(tile, QPoint()), name->size()), placeInTile(name, tile));
        QVERIFY(name->isVisible());
    }

    void meterShowsTheLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("blocks");
        QTest::newRow("0") << 0 << 0;
        // The rows fit eight blocks of 12.5 each, lit only when full: 12 falls short of the first,
        // 50 fills four and 100 all eight.
        QTest::newRow("12") << 12 << 0;
        QTest::newRow("50") << 50 << 4;
        QTest::newRow("100") << 100 << 8;
        QTest::newRow("above 100 clamps") << 300 << 8;
        QTest::newRow("negative clamps") << -5 << 0;
    }

    void meterShowsTheLevel()
    {
        QFETCH(int, level);
        QFETCH(int, blocks);
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        // The microphone bit is set because the meter is hidden without it.
        PeerView* tile = tileFor(member(2800, 6, OrvixSdk::USER_STATE_MIC));
        tile->setAudioLevel(level);
        auto* meter = tile->findChild<CustomRoundedProgressBar*>();
        QCOMPARE(meter->size(), QSize(16, 50));
        QCOMPARE(litBlocks(meter), blocks);
    }

    void eachButtonReachesTheRoom_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<uint>("bit");
        QTest::addColumn<bool>("on");
        QTest::newRow("stage on") << 1 << uint(OrvixSdk::USER_STATE_STAGE) << true;
        QTest::newRow("stage off") << 1 << uint(OrvixSdk::USER_STATE_STAGE) << false;
        QTest::newRow("microphone on") << 2 << uint(OrvixSdk::USER_STATE_MIC) << true;
        QTest::newRow("microphone off") << 2 << uint(OrvixSdk::USER_STATE_MIC) << false;
        QTest::newRow("authorise") << 4 << uint(OrvixSdk::USER_STATE_AUTH) << true;
        QTest::newRow("pen") << 5 << uint(OrvixSdk::USER_STATE_PEN) << true;
        QTest::newRow("pen off") << 5 << uint(OrvixSdk::USER_STATE_PEN) << false;
    }

    void eachButtonReachesTheRoom()
    {
        QFETCH(int, id);
        QFETCH(uint, bit);
        QFETCH(bool, on);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        m_class->driver().setStageSeatCount(10);
        QVERIFY(m_class->join(kStudent, OrvixSdk::IDENTITY_STUDENT));
        CameraTest::seatCourse(7);
        QVERIFY(m_class->ensureHelper());
        // The room starts with the bit clear, and the steps below bring it to the row's starting
        // point. "stage on" sets nothing, "microphone off" sets the stage bit and then the
        // microphone bit, and "stage off" sets the stage bit and confirms it.
        QCOMPARE(m_class->roomBits(kStudent) & bit, 0u);
        // Everything but putting on stage starts on stage; turning off starts from on.
        if (!(on && bit == OrvixSdk::USER_STATE_STAGE))
            QVERIFY(m_class->roomSets(kStudent, OrvixSdk::USER_STATE_STAGE, true));
        if (!on && bit != OrvixSdk::USER_STATE_STAGE)
            QVERIFY(m_class->roomSets(kStudent, bit, true));
        if (!on && bit == OrvixSdk::USER_STATE_STAGE)
            QVERIFY(m_class->roomBits(kStudent) & bit);
        // The tile is made after the room's state is prepared, so its buttons have to take their
        // checked state from the user at construction.
        PeerView* tile = tileFor(PUserManager::getInstance()->getUser(kStudent));
        // A click toggles the button, so it must stand at the opposite of the wanted state first;
        // otherwise the click would ask for the wrong change.
        QCOMPARE(tile->functionView()->button(id)->isChecked(), !on);
        tile->functionView()->button(id)->click();
        ModelTest::settle();
        QTRY_COMPARE(m_class->roomBits(kStudent) & bit, on ? bit : 0u);
    }

    void echoAndRoomMicrophoneButtons()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(m_class->join(kStudent, OrvixSdk::IDENTITY_STUDENT));
        PeerView* student = tileFor(PUserManager::getInstance()->getUser(kStudent));
        student->functionView()->button(3)->click();
        ModelTest::settle();
        // The echo button changes no state bit. What can be observed is the one control message
        // that arrives at the student.
        QTRY_COMPARE(m_class->driver().member(kStudent)->received(OrvixSdk::RoomEventKind::CtrlMessage).size(), 1);

        PeerView* teacher = tileFor(PUserManager::getInstance()->getLocalUser());
        teacher->setUser(PUserManager::getInstance()->getLocalUser());
        QVERIFY(teacher->functionView());
        // These two buttons are not checkable: 8 only opens and 7 only closes, and both work on
        // the mode of the room, not on the bits of a member.
        teacher->functionView()->button(8)->click();
        ModelTest::settle();
        QTRY_VERIFY(m_class->driver().room().roomMode() & OrvixSdk::ROOM_MODE_ALL_MIC_OPEN);
        teacher->functionView()->button(7)->click();
        ModelTest::settle();
        QTRY_VERIFY(!(m_class->driver().room().roomMode() & OrvixSdk::ROOM_MODE_ALL_MIC_OPEN));
    }

    void offStageBringsTheAvatarBack()
    {
        // A teacher stays shown off stage, so the tile follows the stage bit itself.
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        const QSharedPointer<PUser> teacher = member(9001, OrvixSdk::IDENTITY_TEACHER, OrvixSdk::USER_STATE_STAGE);
        PeerView* tile = tileFor(member(0, OrvixSdk::IDENTITY_TEACHER, 0));
        tile->setUser(teacher);
        m_window->show();
        const CameraTest::Picture picture(40, 30);
        tile->onVideoFrame(picture.frame);
        // The video widget is brought up through the event loop after the first frame, hence the
        // wait before the spy is set.
        QTRY_VERIFY(!tile->videoWidget()->isHidden());
        // One request per change: later frames bring nothing more up.
        QSignalSpy shows(tile, &PeerView::signal_showVideo);
        tile->onVideoFrame(picture.frame);
        QCOMPARE(shows.size(), 0);
        teacher->setStageState(false);
        // Leaving the stage hides the picture within the call, so there is no wait here.
        QVERIFY(tile->videoWidget()->isHidden());
        tile->onVideoFrame(picture.frame);
        // A frame that still arrives off stage must not ask for the video to be shown again.
        QCOMPARE(shows.size(), 0);
        teacher->setStageState(true);
        tile->onVideoFrame(picture.frame);
        tile->onVideoFrame(picture.frame);
        // Two frames follow the return to the stage but only the first makes a request, although
        // the widget may not be up yet when the second comes.
        QCOMPARE(shows.size(), 1);
        QTRY_VERIFY(!tile->videoWidget()->isHidden());
        QCOMPARE(frameOf(tile), QSize(40, 30));
    }

    // Frames that stop (camera off, stream lost) must not leave the last picture standing:
    // after the stall time the tile shows its avatar, as a member without a camera does,
    // and the next frame brings the picture back. Steady frames keep it.
    void stalledPictureGivesWayToTheAvatar_data()
    {
        QTest::addColumn<int>("framesFor"); // ms of frames every 40 ms; -1 none at all
        QTest::addColumn<bool>("stopsAtTheEnd");
        QTest::addColumn<uint>("uid");
        QTest::newRow("no camera: avatar as ever") << -1 << true << kStudent;
        QTest::newRow("one frame, then none") << 0 << true << kStudent;
        QTest::newRow("frames for a while, then none") << 900 << true << kStudent;
        QTest::newRow("frames keep coming") << 900 << false << kStudent;
        QTest::newRow("own camera stops: the avatar, nothing awaited") << 900 << true << kLocal;
    }

    void stalledPictureGivesWayToTheAvatar()
    {
        QFETCH(int, framesFor);
        QFETCH(bool, stopsAtTheEnd);
        QFETCH(uint, uid);
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        const auto unstyle = styledAsTheClient();
        const int stallMs = std::exchange(PeerView::pictureStallMs(), 300);
        auto restore = qScopeGuard([stallMs] { PeerView::pictureStallMs() = stallMs; });
        PeerView* tile = tileFor(member(uid, OrvixSdk::IDENTITY_STUDENT, OrvixSdk::USER_STATE_STAGE));
        auto* avatar = tile->findChild<QFrame*>(QStringLiteral("PeerViewDefaultAvatarWhite"));
        QVERIFY(avatar);
        m_window->show();
        const CameraTest::Picture picture(40, 30);
        // Picture and avatar are checked together, so a moment with both or neither counts as
        // neither state.
        const auto pictureShown = [&] { return !tile->videoWidget()->isHidden() && avatar->isHidden(); };
        const auto avatarShown = [&] { return tile->videoWidget()->isHidden() && !avatar->isHidden(); };

        if (framesFor < 0) {
            // More than twice the shortened stall time of 300 ms, so a timer running without a
            // first frame would have shown its effect.
            QTest::qWait(700);
            QVERIFY(avatarShown());
            // No picture yet is not a lost one.
            auto* label = tile->findChild<QLabel*>(QStringLiteral("PeerReconnectingLabel"));
            // The label may not exist at all at this point, so a missing one is as good as a
            // hidden one.
            QVERIFY(!label || label->isHidden());
            return;
        }
        // The stall counts from the last frame handed over.
        QElapsedTimer stalled;
        tile->onVideoFrame(picture.frame);
        stalled.start();
        QTRY_VERIFY(pictureShown());
        QElapsedTimer feeding;
        feeding.start();
        // With framesFor 0 the loop is not entered and the single frame above stands alone. Rows
        // that keep sending go on to 1200 ms, four stall times, so a stall counted from the first
        // frame would show up.
        while (feeding.elapsed() < framesFor || (!stopsAtTheEnd && feeding.elapsed() < 1200)) {
            QTest::qWait(40);
            // A loaded machine can hold the next frame back past the stall time (a coarse timer
            // fires up to 5 % early): the avatar came rightly, and this frame brings the picture back.
            const bool late = stalled.elapsed() >= PeerView::pictureStallMs() * 9 / 10;
            tile->onVideoFrame(picture.frame);
            stalled.start();
            if (late) {
                QTRY_VERIFY(pictureShown());
                continue;
            }
            QVERIFY2(pictureShown(), qPrintable(QStringLiteral("avatar after %1 ms of frames").arg(feeding.elapsed())));
        }
        if (!stopsAtTheEnd)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(avatarShown(), 3000);
        // The lower limit shows that the avatar did not come too early. It lies below the 300 ms
        // set above because a coarse timer may fire a little ahead of time.
        QVERIFY2(stalled.elapsed() >= 250, qPrintable(QString::number(stalled.elapsed())));
        // Another member's avatar says the picture is awaited back.
        const auto reconnecting = [tile] {
            auto* label = tile->findChild<QLabel*>(QStringLiteral("PeerReconnectingLabel"));
            return label && label->isVisible() && label->text() == uiText("IDS_TILE_RECONNECTING")
                && tile->rect().contains(label->geometry());
        };
        // For the client's own camera there is no stream to wait for, so its tile shows the avatar
        // without the text.
        QCOMPARE(reconnecting(), uid != kLocal);
        // The avatar's picture in its middle, not an empty box.
        const QImage shown = tile->grab().toImage();
        const QRgb middle = shown.pixel(avatar->geometry().center());
        QVERIFY2(qRed(middle) > 0xD0 && qGreen(middle) > 0xE0 && qBlue(middle) > 0xE0,
                 qPrintable(QString::number(middle, 16)));
        if (!qEnvironmentVariableIsEmpty("VX_TEST_OUTPUT_DIR") && uid != kLocal)
            shown.save(qEnvironmentVariable("VX_TEST_OUTPUT_DIR") + QStringLiteral("/tile-reconnecting.png"));
        // The next frame brings the picture back.
        tile->onVideoFrame(picture.frame);
        QTRY_VERIFY(pictureShown());
        QVERIFY(!reconnecting());
        QCOMPARE(frameOf(tile), QSize(40, 30));
    }

    // A paused replay sends no frames: the tiles keep the picture they stopped at past the
    // stall time; playing on, the stall counts again from then.
    void heldPictureStandsWhileTheReplayIsPaused()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        const int stallMs = std::exchange(PeerView::pictureStallMs(), 300);
        // Hold and registration live in the tile manager, so they are undone here as well, even
        // when a check fails halfway.
        auto restore = qScopeGuard([stallMs] {
            PeerView::pictureStallMs() = stallMs;
            VX::PeerViewManager::getInstance()->holdPictures(false);
            VX::PeerViewManager::getInstance()->removePeerView(kStudent);
        });
        PeerView* tile = tileFor(member(kStudent, OrvixSdk::IDENTITY_STUDENT, OrvixSdk::USER_STATE_STAGE));
        // holdPictures() is called on the manager, so the tile must be registered there for the
        // hold to reach it.
        VX::PeerViewManager::getInstance()->addPeerView(kStudent, tile);
        auto* avatar = tile->findChild<QFrame*>(QStringLiteral("PeerViewDefaultAvatarWhite"));
        QVERIFY(avatar);
        m_window->show();
        const CameraTest::Picture picture(40, 30);
        const auto pictureShown = [&] { return !tile->videoWidget()->isHidden() && avatar->isHidden(); };
        tile->onVideoFrame(picture.frame);
        QTRY_VERIFY(pictureShown());
        VX::PeerViewManager::getInstance()->holdPictures(true);
        // More than three stall times without a frame.
        QTest::qWait(1000);
        QVERIFY(pictureShown());
        QCOMPARE(frameOf(tile), QSize(40, 30));
        VX::PeerViewManager::getInstance()->holdPictures(false);
        // The last frame is over 1000 ms old by now. If the time were counted from it and not from
        // the release, the picture would be overdue already.
        QVERIFY(pictureShown());
        QTRY_VERIFY_WITH_TIMEOUT(!pictureShown(), 3000);
    }

    void raisedHandShowsForItsTimeFromTheLastRaise()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        // Shortened from the 5000 ms which the guard sets again; the value is shared by the tiles.
        PeerView::handupDurationMs() = 400;
        auto restore = qScopeGuard([] { PeerView::handupDurationMs() = 5000; });
        PeerView* tile = tileFor(member(kStudent, 6));
        tile->showHandUp();
        QVERIFY(tile->isHandupShown());
        QVERIFY(tile->handupMovie()->isValid());
        QCOMPARE(tile->handupMovie()->frameCount(), 4);
        QTest::qWait(250);
        // At the check below 500 ms have passed since the first raise, more than the 400 allowed,
        // but only about 250 since this one. The hand is still up only if the second call
        // restarted the time.
        tile->showHandUp(); // again: the time starts over
        QTest::qWait(250);
        QVERIFY(tile->isHandupShown());
        QTRY_VERIFY(!tile->isHandupShown());
        // The animation has to stop with the hiding, not run on unseen.
        QCOMPARE(tile->handupMovie()->state(), QMovie::NotRunning);
        // A raised hand reaches the tile through the tile manager.
        PeerViewManager::getInstance()->addPeerView(kStudent, tile);
        // The signal carries only the member's id. The manager finds the tile by it, so the
        // registration above has to come first.
        emit ZoneFrameWrapper::getInstance()->signal_on_user_handup(kStudent);
        QVERIFY(tile->isHandupShown());
    }

    void invisibleMemberLeavesAtOnce()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        m_class->driver().setStageSeatCount(10);
        QVERIFY(m_class->join(kStudent, OrvixSdk::IDENTITY_STUDENT, 0, OrvixSdk::USER_STATE_STAGE));
        PeerView* tile = tileFor(PUserManager::getInstance()->getUser(kStudent));
        QSignalSpy left(tile, &PeerView::signalPeerLeaved);
        QVERIFY(m_class->roomSets(kStudent, OrvixSdk::USER_STATE_STAGE, false));
        // The signal must have been sent by the time roomSets() returns, and only once. This holds
        // for a student; a teacher's tile stays when the stage bit goes.
        QCOMPARE(left.size(), 1);
        QVERIFY(tile->isHidden());
    }
};

// Creates the application object the widgets need and runs the private slots as tests. The class
// with Q_OBJECT is defined in a source file, so its generated moc code has to be included here.
QTEST_MAIN(TstPeerView)
#include "tst_peerview.moc"
