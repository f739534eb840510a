/*
 * Shadow dialogs, mask layers, the shadow effect, rounded corners and the opacity fade are checked
 * mostly by grabbing widgets into images and reading single pixels. Sample points are chosen from
 * the geometry set in each test, so moving a widget means moving its points too. The blur is
 * compared with a slow reference version, and the sharing of cached shadows with a counter of
 * shadows made. Two small window classes with identical signals show which windows the dialogs
 * follow. The application style sheet is the state tests share, and it is reset after each one.
 */
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/masklayerdlg.h"
#include "base/widgets/masklayerwidget.h"
#include "base/widgets/opacityanidlg.h"
#include "base/widgets/roundcornerdlg.h"
#include "base/widgets/shadowdlg.h"
#include "base/widgets/shadowview.h"

#include "testenvironment.h"

#include <QFile>
#include <QFrame>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <vector>

using namespace VX;

namespace {

// Stands in for the classroom window: it declares itself the way the kit looks for.
class StandInClassroom : public MovableFramelessDlg {
    Q_OBJECT
    Q_CLASSINFO("VxWindowRole", "ClassroomWindow")
public:
    using MovableFramelessDlg::MovableFramelessDlg;
signals:
    // The tests emit these themselves in place of a real change of window state.
    void signal_enterFullScreen();
    void signal_restoreNormalWindow();
};

// Same signals, no declaration: must be left alone.
class UndeclaredWindow : public MovableFramelessDlg {
    Q_OBJECT
public:
    using MovableFramelessDlg::MovableFramelessDlg;
signals:
    void signal_enterFullScreen();
    void signal_restoreNormalWindow();
};

// Reads the flag from the widget, not from the window system, so the answer does not depend on the
// platform's window manager.
bool onTop(const QWidget* w)
{
    return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Alpha counts too: white that is partly transparent does not pass as card.
bool isWhite(QRgb c)
{
    return c == qRgba(255, 255, 255, 255);
}

// Sets the style sheet for the whole application. A failing QVERIFY leaves just this helper, so
// the calling test runs on, though it is marked as failed.
void applySkin()
{
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

} // namespace

// Paints one colour that a plain member sets: a change that sends no event. A half card
// leaves its right half transparent.
class PlainColour : public QWidget {
public:
    using QWidget::QWidget;
    // A bare member without a setter: assigning it triggers neither a repaint nor an event.
    QColor colour{0, 0, 255};
    bool half = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(half ? QRect(0, 0, width() / 2, height()) : rect(), colour);
    }
};

// Three box passes along rows then columns, each value the floor of its window's mean and
// nothing outside the image, done the slow and plain way.
std::vector<int> referenceBlur(std::vector<int> a, int w, int h, int radius)
{
    // The half width of the window is a third of the radius, at least 1: a radius of 20 gives 6
    // and a window of 13, a radius of 2 gives 1 and a window of 3.
    const int r = std::max(1, radius / 3);
    std::vector<int> b(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                // The range is cut at the image edge but the divisor stays 2 * r + 1, so outside
                // pixels count as zero and edges fade. A single pixel of 255 with r = 2 goes to 51
                // after the row and 10 after the column, then to 2 and to 0.
                for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k)
                    sum += a[y * w + k];
                // Results go to the second buffer, since writing in place would feed blurred
                // values into the next window. The division rounds down at each step, so the order
                // and number of passes affect the exact result.
                b[y * w + x] = sum / (2 * r + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k)
                    sum += b[k * w + x];
                a[y * w + x] = sum / (2 * r + 1);
            }
    }
    return a;
}

class TestShadowDlg : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and data row, failed ones included, so a skin set
    // by one test cannot colour the next.
    void cleanup() { qApp->setStyleSheet(QString()); }

    void shadowImagesAreEmbedded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("left") << "shadow_left" << QSize(10, 4);
        QTest::newRow("right") << "shadow_right" << QSize(10, 4);
        QTest::newRow("top") << "shadow_top" << QSize(4, 10);
        QTest::newRow("bottom") << "shadow_bottom" << QSize(4, 10);
        QTest::newRow("left top") << "shadow_left_top" << QSize(10, 10);
        QTest::newRow("right top") << "shadow_right_top" << QSize(10, 10);
        QTest::newRow("right bottom") << "shadow_right_bottom" << QSize(10, 10);
        QTest::newRow("left bottom") << "shadow_left_bottom" << QSize(10, 10);
    }

    void shadowImagesAreEmbedded()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        // A missing resource gives a null image of size 0 by 0, so the size comparison also proves
        // that the file is there.
        const QImage image(QStringLiteral(":/Image/Common/%1.png").arg(name));
        QCOMPARE(image.size(), size);
    }

    void whiteCardOnGrab()
    {
        ShadowDlg dlg;
        dlg.resize(100, 80);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.shadowWidth(), 5);
        // Converted so that pixel returns plain, not premultiplied, colour with alpha. The size
        // check that follows assumes one image pixel per widget unit.
        const QImage image = dlg.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(100, 80));

        int white = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 100; ++x) {
                const QRgb c = image.pixel(x, y);
                // The card spans x from 5 to 94 and y from 5 to 74, which is the 100 by 80 dialog
                // less 5 on each side.
                const bool inCard = QRect(5, 5, 90, 70).contains(x, y);
                if (inCard) {
                    QVERIFY2(isWhite(c), qPrintable(QStringLiteral("card %1,%2").arg(x).arg(y)));
                    ++white;
                } else {
                    // The border is a faint shadow, never the card; only the far corners fade out.
                    const bool corner = (x < 5 || x >= 95) && (y < 5 || y >= 75);
                    QVERIFY2(qAlpha(c) < 64 && (corner || qAlpha(c) > 0),
                             qPrintable(QStringLiteral("shadow %1,%2 alpha %3").arg(x).arg(y).arg(qAlpha(c))));
                }
            }
        }
        QCOMPARE(white, 90 * 70);
        // The shadow darkens toward the card.
        QVERIFY(qAlpha(image.pixel(0, 40)) < qAlpha(image.pixel(4, 40)));
        QVERIFY(qAlpha(image.pixel(50, 79)) < qAlpha(image.pixel(50, 75)));

        // The content frame fills the card.
        QCOMPARE(dlg.contentFrame()->geometry(), QRect(5, 5, 90, 70));
    }

    void followsDeclaredClassroomWindow()
    {
        StandInClassroom room;
        room.resize(600, 400);
        room.show();
        // The dialog's parent is a child widget, so the classroom window has to be found further
        // up than the direct parent.
        auto* holder = new QWidget(&room);
        // Both dialogs are declared after the room and so are destroyed first. In the other order
        // the room would delete them as its children while they live on the stack.
        ShadowDlg visibleDlg(holder);
        visibleDlg.resize(100, 80);
        visibleDlg.show();
        ShadowDlg hiddenDlg(&room);

        emit room.signal_enterFullScreen();
        QVERIFY(onTop(&visibleDlg));
        // Qt hides a widget when its window flags change, so a visible dialog must be shown again.
        // One that was hidden must not pop up through the same step.
        QVERIFY(visibleDlg.isVisible());
        QVERIFY(onTop(&hiddenDlg));
        QVERIFY(!hiddenDlg.isVisible());

        emit room.signal_restoreNormalWindow();
        QVERIFY(!onTop(&visibleDlg));
        QVERIFY(visibleDlg.isVisible());
        QVERIFY(!onTop(&hiddenDlg));
        QVERIFY(!hiddenDlg.isVisible());
    }

    void ignoresUndeclaredWindow()
    {
        UndeclaredWindow other;
        other.show();
        ShadowDlg dlg(&other);
        dlg.show();
        emit other.signal_enterFullScreen();
        QVERIFY(!onTop(&dlg));
        QVERIFY(dlg.isVisible());
        // The signals are the same as in the declared class, so it is the class info that decides.
        // A null window is simply not a classroom.
        QVERIFY(!ShadowDlg::isClassroomWindow(&other));
        QVERIFY(!ShadowDlg::isClassroomWindow(nullptr));
    }

    void followLaterOnlyOnRequest()
    {
        StandInClassroom room;
        room.show();
        ShadowDlg dlg;
        dlg.show();
        // A parent given later does not connect by itself.
        dlg.setParent(&room, dlg.windowFlags());
        dlg.show();
        emit room.signal_enterFullScreen();
        QVERIFY(!onTop(&dlg));

        dlg.followClassroomWindow(&room);
        dlg.followClassroomWindow(&room); // connecting twice must not double up
        emit room.signal_enterFullScreen();
        QVERIFY(onTop(&dlg));
        QVERIFY(dlg.isVisible());
        emit room.signal_restoreNormalWindow();
        QVERIFY(!onTop(&dlg));
    }

    void maskCoversParentCard_data()
    {
        QTest::addColumn<bool>("shadowParent");
        QTest::addColumn<QRect>("maskRect");
        // A shadow dialog offers its card, 400 - 10 by 300 - 10 at (5, 5). A plain parent without
        // a layout is covered from edge to edge.
        QTest::newRow("shadow dialog parent") << true << QRect(5, 5, 390, 290);
        QTest::newRow("parent without layout") << false << QRect(0, 0, 400, 300);
    }

    void maskCoversParentCard()
    {
        QFETCH(bool, shadowParent);
        QFETCH(QRect, maskRect);
        applySkin();

        QScopedPointer<QWidget> parent(shadowParent ? new ShadowDlg : new QWidget);
        parent->resize(400, 300);
        // The plain parent needs a white ground of its own, so that both rows darken the same
        // colour; the shadow dialog already paints a white card.
        if (!shadowParent) {
            parent->setAutoFillBackground(true);
            QPalette pal = parent->palette();
            pal.setColor(QPalette::Window, Qt::white);
            parent->setPalette(pal);
        }
        parent->show();

        auto* dlg = new MaskLayerDlg(parent.data());
        // A guarded pointer that turns null when the frame is deleted, which the last check needs.
        QPointer<QFrame> mask = dlg->maskFrame();
        QVERIFY(mask);
        QCOMPARE(mask->objectName(), QStringLiteral("MaskLayerFrame"));
        // The mask belongs to the parent and not to the dialog. Deleting the dialog would
        // therefore not remove it by Qt's ownership rules alone.
        QCOMPARE(mask->parentWidget(), parent.data());
        QCOMPARE(mask->geometry(), maskRect);
        QVERIFY(mask->isHidden());

        dlg->resize(200, 100);
        dlg->show();
        QVERIFY(mask->isVisible());

        // 70 % black over white leaves about 77 in every channel.
        const QImage image = parent->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // White times 0.3 is 76.5, and the margin of 3 absorbs rounding. Equal channels and full
        // alpha rule out a tint or a hole.
        auto darkened = [&](int x, int y) {
            const QRgb c = image.pixel(x, y);
            return qAlpha(c) == 255 && qAbs(qRed(c) - 77) <= 3 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
        };
        QVERIFY(darkened(maskRect.left(), maskRect.top()));
        QVERIFY(darkened(maskRect.right(), maskRect.bottom()));
        QVERIFY(darkened(maskRect.center().x(), maskRect.center().y()));
        if (shadowParent) {
            // One pixel outside the card, at x = 4 and x = 395, is shadow border and must stay
            // free of the mask.
            QVERIFY(!darkened(maskRect.left() - 1, maskRect.top()));
            QVERIFY(!darkened(maskRect.right() + 1, maskRect.bottom()));
        }

        dlg->hide();
        QVERIFY(mask->isHidden());

        // The dialog deletes its mask.
        delete dlg;
        QVERIFY(mask.isNull());
    }

    void maskFollowsEnabledSwitch()
    {
        QWidget parent;
        parent.resize(300, 200);
        parent.show();
        MaskLayerDlg dlg(&parent);
        dlg.setMaskEnabled(false);
        dlg.show();
        QVERIFY(dlg.maskFrame()->isHidden());
        dlg.setMaskEnabled(true);
        // The dialog goes through hide and show before the check, so the test promises that the
        // switch counts at the next show and says nothing about a dialog already open.
        dlg.hide();
        dlg.show();
        QVERIFY(dlg.maskFrame()->isVisible());
    }

    void maskWithoutParentNeverFloats()
    {
        QWidget parent;
        parent.resize(320, 240);
        MaskLayerDlg dlg;
        QVERIFY(dlg.maskFrame());
        QVERIFY(!dlg.maskFrame()->parentWidget());
        dlg.show();
        // A parentless mask would be a stray window of its own.
        QVERIFY(dlg.maskFrame()->isHidden());
        dlg.hide();

        // One call moves both: the dialog gets the parent yet stays a window, and the mask becomes
        // a child of that parent and takes its full size.
        dlg.setMaskParent(&parent);
        QCOMPARE(dlg.parentWidget(), &parent);
        QVERIFY(dlg.isWindow());
        QCOMPARE(dlg.maskFrame()->parentWidget(), &parent);
        QCOMPARE(dlg.maskFrame()->size(), QSize(320, 240));
        dlg.setParent(nullptr, dlg.windowFlags());
    }

    void maskPanelLeavesMaskToParent()
    {
        QWidget parent;
        auto* layout = new QVBoxLayout(&parent);
        // Four different margins, so that a swapped side would show. The mask fills what they
        // leave: 300 - 7 - 9 = 284 wide and 200 - 8 - 10 = 182 high.
        layout->setContentsMargins(7, 8, 9, 10);
        parent.resize(300, 200);
        parent.show();
        auto* panel = new MaskLayerWidget(&parent);
        QPointer<QFrame> mask = panel->maskFrame();
        QCOMPARE(mask->geometry(), QRect(7, 8, 300 - 16, 200 - 18));
        QVERIFY(mask->isHidden());
        panel->hide();
        panel->show();
        QVERIFY(mask->isVisible());
        panel->hide();
        QVERIFY(mask->isHidden());
        // A geometry given by hand replaces the one worked out from the margins.
        panel->setMaskGeometry(QRect(1, 2, 3, 4));
        QCOMPARE(mask->geometry(), QRect(1, 2, 3, 4));
        delete panel;
        // Unlike the dialog, the panel leaves its mask behind, and the parent deletes it.
        QVERIFY(!mask.isNull());
    }

    void shadowViewPaintsCard()
    {
        ShadowView view;
        view.resize(100, 80);
        QCOMPARE(view.contentFrame()->objectName(), QStringLiteral("ShadowViewContent"));
        // The view is never shown; a grab sends the pending resize and layout first. The samples
        // are the first and last card pixels, then the columns just outside at x = 4 and x = 95.
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(isWhite(image.pixel(5, 5)));
        QVERIFY(isWhite(image.pixel(94, 74)));
        QVERIFY(!isWhite(image.pixel(4, 40)));
        QVERIFY(!isWhite(image.pixel(95, 40)));
        QCOMPARE(view.contentFrame()->geometry(), QRect(5, 5, 90, 70));
    }

    void effectBoundingRect()
    {
        CustomAroundShadowEffect effect;
        // The default distance of 4 and blur of 10 add up to 14 on each side, so 10 grows to 10 +
        // 28 = 38. With 1 and 2 the margin is 3 and the size 16.
        QCOMPARE(effect.boundingRectFor(QRectF(0, 0, 10, 10)), QRectF(-14, -14, 38, 38));
        // setProperty returns true only for a declared property; a misspelt name would create a
        // dynamic one and return false.
        QVERIFY(effect.setProperty("_distance", 1.0));
        QVERIFY(effect.setProperty("_blurRadius", 2.0));
        QCOMPARE(effect.boundingRectFor(QRectF(0, 0, 10, 10)), QRectF(-3, -3, 16, 16));
        QCOMPARE(effect.property("_distance").toDouble(), 1.0);
        QCOMPARE(effect.property("_blurRadius").toDouble(), 2.0);
    }

    void effectCastsShadowOnlyWhenReaching_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("blur");
        QTest::addColumn<bool>("shadow");
        QTest::newRow("defaults") << 4.0 << 10.0 << true;
        QTest::newRow("none") << 0.0 << 0.0 << false;
    }

    void effectCastsShadowOnlyWhenReaching()
    {
        QFETCH(double, distance);
        QFETCH(double, blur);
        QFETCH(bool, shadow);

        QWidget container;
        container.resize(150, 150);
        container.setAutoFillBackground(true);
        QPalette pal = container.palette();
        pal.setColor(QPalette::Window, Qt::white);
        container.setPalette(pal);
        auto* card = new QWidget(&container);
        card->setGeometry(50, 50, 50, 50);
        card->setAutoFillBackground(true);
        QPalette cardPal = card->palette();
        cardPal.setColor(QPalette::Window, QColor(0, 0, 255));
        card->setPalette(cardPal);
        auto* effect = new CustomAroundShadowEffect(card);
        effect->setDistance(distance);
        effect->setBlurRadius(blur);
        // The card takes ownership of the effect and deletes it.
        card->setGraphicsEffect(effect);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));

        const QImage image = container.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The card itself is drawn unchanged over its shadow.
        QCOMPARE(image.pixel(75, 75), qRgb(0, 0, 255));
        // Three pixels left of the card, well inside the default reach of 14. With distance and
        // blur both at 0 the effect has no reach, so this pixel keeps the white of the container.
        const QRgb beside = image.pixel(47, 75);
        QCOMPARE(beside != qRgb(255, 255, 255), shadow);
        if (shadow)
            QVERIFY(qRed(beside) < 255 && qRed(beside) == qGreen(beside) && qGreen(beside) == qBlue(beside));
        // Far away nothing changes.
        QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));
    }

    // Shadows are kept between paints; one whose card changed its look is made afresh, and a
    // second card of the same size and look casts the same shadow.
    void effectShadowFollowsItsCard()
    {
        QWidget container;
        container.resize(200, 120);
        container.setAutoFillBackground(true);
        QPalette pal = container.palette();
        pal.setColor(QPalette::Window, Qt::white);
        container.setPalette(pal);
        QWidget* cards[2];
        for (int i = 0; i < 2; ++i) {
            cards[i] = new QWidget(&container);
            // The cards are 100 pixels apart, so each sample on the first has its twin at x + 100
            // on the second.
            cards[i]->setGeometry(30 + i * 100, 35, 50, 50);
            cards[i]->setAutoFillBackground(true);
            QPalette cardPal = cards[i]->palette();
            cardPal.setColor(QPalette::Window, QColor(0, 0, 255));
            cards[i]->setPalette(cardPal);
            cards[i]->setGraphicsEffect(new CustomAroundShadowEffect(cards[i]));
        }
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));

        QImage image = container.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb beside = image.pixel(27, 60);
        QVERIFY(beside != qRgb(255, 255, 255));
        QCOMPARE(image.pixel(127, 60), beside);
        QCOMPARE(image.pixel(15, 10), image.pixel(115, 10));

        // The first card no longer draws anything: it casts no shadow any more.
        cards[0]->setAutoFillBackground(false);
        image = container.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.pixel(27, 60), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(55, 60), qRgb(255, 255, 255));
        // The neighbour has the same size and must keep its shadow when the first card loses its
        // own.
        QCOMPARE(image.pixel(127, 60), beside);

        // Back as it was, the same shadow again.
        cards[0]->setAutoFillBackground(true);
        cards[0]->update();
        image = container.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.pixel(27, 60), beside);
    }

    // A kept picture is drawn while the card stays as it is, and made again once an event
    // reaches the card or a widget inside it, or the owner announces a change of its own.
    void cachedSourceFollowsItsWidget()
    {
        QWidget container;
        container.resize(160, 120);
        container.setAutoFillBackground(true);
        QPalette pal = container.palette();
        pal.setColor(QPalette::Window, Qt::white);
        container.setPalette(pal);
        auto* card = new QWidget(&container);
        card->setGeometry(40, 30, 80, 60);
        auto* inner = new PlainColour(card);
        inner->setGeometry(0, 0, 80, 60);
        auto* effect = new CustomAroundShadowEffect(card);
        card->setGraphicsEffect(effect);
        // From here the effect may draw a stored picture of the card instead of rendering it for
        // each paint.
        effect->setCachedSource(card);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        // Takes a fresh grab on each call, at the centre of the card. The mask drops the alpha
        // byte, so only the colour is compared.
        auto colourAt = [&container] { return container.grab().toImage().pixel(80, 60) & 0xFFFFFF; };
        QCOMPARE(colourAt(), qRgb(0, 0, 255) & 0xFFFFFF);

        // A widget shown inside the card is an event: drawn at once.
        auto* badge = new QWidget(card);
        // In container coordinates the badge starts at (110, 80), and the sample at (115, 85) is
        // its middle. It needs its own show because the card is already visible.
        badge->setGeometry(70, 50, 10, 10);
        badge->setAutoFillBackground(true);
        QPalette badgePal = badge->palette();
        badgePal.setColor(QPalette::Window, QColor(255, 0, 0));
        badge->setPalette(badgePal);
        badge->show();
        QCOMPARE(container.grab().toImage().pixel(115, 85) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);

        // A colour changed by a call alone needs the owner's word.
        inner->colour = QColor(0, 255, 0);
        // Without this call the stored blue picture would still be valid, as nothing has told the
        // effect about the new colour.
        effect->invalidateSource();
        QCOMPARE(colourAt(), qRgb(0, 255, 0) & 0xFFFFFF);

        // A card grown or shrunk is drawn at its new size.
        card->resize(40, 30);
        QCOMPARE(container.grab().toImage().pixel(100, 70) & 0xFFFFFF, qRgb(255, 255, 255) & 0xFFFFFF);
    }

    void blurSpreadsAlphaEvenly()
    {
        QImage image(41, 41, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // A block of 5 by 5 opaque pixels in the middle. Radius 6 means r = 2, and three passes
        // carry alpha at most 6 pixels outwards, so nothing reaches the image edge and is lost
        // there.
        for (int y = 18; y <= 22; ++y)
            for (int x = 18; x <= 22; ++x)
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        CustomAroundShadowEffect::blurAlpha(image, 6);
        const int centre = qAlpha(image.pixel(20, 20));
        QVERIFY(centre > 0 && centre < 255);
        QCOMPARE(qAlpha(image.pixel(16, 20)), qAlpha(image.pixel(24, 20)));
        QCOMPARE(qAlpha(image.pixel(20, 16)), qAlpha(image.pixel(20, 24)));
        QVERIFY(qAlpha(image.pixel(15, 20)) > 0);
        QVERIFY(qAlpha(image.pixel(15, 20)) < centre);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        int total = 0;
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                total += qAlpha(image.pixel(x, y));
        // A box blur moves alpha around but keeps (almost) all of it.
        QVERIFY(qAbs(total - 25 * 255) < 25 * 255 / 10);
    }

    void blurIsThreeExactBoxPasses_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("radius");
        // The sizes put the window in different relations to the image: radius 4 gives a window of
        // 3, while radius 20 gives 13, which is wider than the image of 3 by 5.
        QTest::newRow("card") << QSize(37, 23) << 4;
        QTest::newRow("wide window") << QSize(41, 29) << 20;
        QTest::newRow("radius under three") << QSize(9, 7) << 2;
        QTest::newRow("window wider than the image") << QSize(3, 5) << 20;
        QTest::newRow("one pixel") << QSize(1, 1) << 6;
        QTest::newRow("one column") << QSize(1, 30) << 9;
    }

    // Any alpha at all, spots and full rows alike, comes out as the plain passes give it.
    void blurIsThreeExactBoxPasses()
    {
        QFETCH(QSize, size);
        QFETCH(int, radius);
        const int w = size.width();
        const int h = size.height();
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        std::vector<int> alpha(size_t(w) * size_t(h));
        // The seed comes from the row's own values, so each row sees the same noise on every run
        // and a failure can be repeated.
        QRandomGenerator random(uint(w * 131 + h * 7 + radius));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Opaque and empty runs beside noise, so that sums reach their top.
                const int a = y % 4 == 0 ? 255 : (y % 4 == 1 ? 0 : int(random.bounded(256)));
                alpha[size_t(y * w + x)] = a;
                // The colour channels differ from alpha but do not exceed it, as the premultiplied
                // format requires. The expected pixels hold alpha in all four channels, so any
                // trace of the original colour would fail.
                image.setPixel(x, y, qRgba(a / 2, 0, a, a));
            }
        CustomAroundShadowEffect::blurAlpha(image, radius);
        const std::vector<int> expected = referenceBlur(alpha, w, h, radius);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int a = expected[size_t(y * w + x)];
                QCOMPARE(image.pixel(x, y), qRgba(a, a, a, a));
            }
    }

    void effectShadowFollowsShapeNotContent_data()
    {
        QTest::addColumn<QColor>("otherColour");
        QTest::addColumn<bool>("otherHalf");
        QTest::addColumn<bool>("otherTurned");
        QTest::addColumn<bool>("shared");
        QTest::newRow("other colour") << QColor(255, 0, 0) << false << false << true;
        QTest::newRow("same colour") << QColor(0, 0, 255) << false << false << true;
        // Half transparency alters the alpha shape although the outline is the same, so no sharing
        // takes place.
        QTest::newRow("translucent colour") << QColor(0, 0, 255, 128) << false << false << false;
        QTest::newRow("other shape") << QColor(0, 0, 255) << true << false << false;
        QTest::newRow("other size") << QColor(0, 0, 255) << false << true << false;
    }

    // Cards of one size and alpha shape share one blurred shadow whatever they show; a card of
    // another shape or size gets its own.
    void effectShadowFollowsShapeNotContent()
    {
        QFETCH(QColor, otherColour);
        QFETCH(bool, otherHalf);
        QFETCH(bool, otherTurned);
        QFETCH(bool, shared);

        // A size no other case has drawn, so that nothing is cached yet.
        static int round = 0;
        // The shadow cache outlives a single test, so each row takes a new width: 61, 63 and so on
        // up to 69. Even the widest card ends at x = 98, and its shadow stays clear of the one
        // around the second card at x = 170.
        const QSize size(61 + 2 * round++, 33);
        QWidget container;
        container.resize(320, 140);
        container.setAutoFillBackground(true);
        QPalette pal = container.palette();
        pal.setColor(QPalette::Window, Qt::white);
        container.setPalette(pal);
        auto* first = new PlainColour(&container);
        first->setGeometry(QRect(QPoint(30, 30), size));
        auto* other = new PlainColour(&container);
        other->setGeometry(QRect(QPoint(170, 30), otherTurned ? size.transposed() : size));
        other->colour = otherColour;
        other->half = otherHalf;
        for (QWidget* card : {static_cast<QWidget*>(first), static_cast<QWidget*>(other)})
            card->setGraphicsEffect(new CustomAroundShadowEffect(card));
        // Read before the first paint, because showing the container may already create the
        // shadows.
        const quint64 before = CustomAroundShadowEffect::shadowsMade();
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));

        const QImage image = container.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The counter covers the whole process, so only its growth means something: one shadow for
        // two cards that share, two otherwise.
        QCOMPARE(CustomAroundShadowEffect::shadowsMade() - before, shared ? 1u : 2u);
        // Each card casts its own shadow, the same one where they share it.
        const QRgb beside = image.pixel(27, 45);
        QVERIFY(beside != qRgb(255, 255, 255));
        if (shared)
            QCOMPARE(image.pixel(167, 45), beside);
        // A translucent card is blended with what lies beneath it, so its pixel would not equal
        // the plain colour.
        if (otherColour.alpha() == 255)
            QCOMPARE(image.pixel(175, 40), otherColour.rgb());

        // Drawn again, both come from the cache.
        container.grab();
        QCOMPARE(CustomAroundShadowEffect::shadowsMade() - before, shared ? 1u : 2u);
    }

    void roundCornerMask()
    {
        RoundCornerDlg dlg;
        // The dialog is not shown in this test, so the mask has to be there from the size change
        // alone.
        dlg.setFixedSize(100, 60);
        const QRegion mask = dlg.mask();
        QVERIFY(!mask.isEmpty());
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(99, 59)));
        QVERIFY(mask.contains(QPoint(50, 0)));
        QVERIFY(mask.contains(QPoint(0, 30)));
        QVERIFY(mask.contains(QPoint(50, 30)));
        // The mask must follow a new radius at once, without another resize. The corner circle is
        // centred near (20, 20), and (3, 3) is about 24 away from that, hence outside.
        dlg.setRadius(20);
        QVERIFY(!dlg.mask().contains(QPoint(3, 3)));
        QVERIFY(dlg.mask().contains(QPoint(20, 20)));
    }

    void opacityDialogFades()
    {
        QWidget parent;
        parent.setGeometry(40, 40, 400, 300);
        parent.show();
        OpacityAniDlg dlg(&parent);
        // A short fade keeps the test quick; the long wait below is just an upper bound for slow
        // machines.
        dlg.setFadeDuration(10);
        dlg.resize(100, 100);
        // The spy must exist before show, or a very short fade could finish unseen.
        QSignalSpy finished(&dlg, &OpacityAniDlg::showAniFinished);
        dlg.show();
        QVERIFY(finished.wait(VX::Test::scaledTimeout(2000)));
        dlg.close();
        // Checked directly after close without running the event loop, so closing has to hide the
        // dialog straight away.
        QVERIFY(!dlg.isVisible());
    }
};

// As in the other test, the moc output follows because Q_OBJECT classes are defined in this source
// file.
VX_TEST_MAIN(TestShadowDlg)
#include "tst_shadowdlg.moc"
