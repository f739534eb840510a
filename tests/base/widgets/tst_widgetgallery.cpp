// Grabs every dialog and widget of the kit, with the skin applied, to PNG files under
// <build>/tests/base/widgets/widget-gallery/ so the look can be inspected by eye.
#include "base/locale.h"
#include "base/widgets/animatedprogressbar.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/custominputdlg.h"
#include "base/widgets/customlineedit.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/customprogressbar.h"
#include "base/widgets/customtextdlg.h"
#include "base/widgets/masklayerdlg.h"
#include "base/widgets/shadowview.h"
#include "base/widgets/toastwidget.h"

#include "testenvironment.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace VX;

namespace {

// A global, because a Qt message handler is a plain function and can't carry an object. It is
// filled only while initTestCase() has the handler installed.
QStringList g_styleWarnings;

// Keeps messages such as Qt's "Could not parse application stylesheet". Anything else that arrives
// while it is installed is dropped, not passed on to the previous handler, so it should stay
// installed only briefly.
void collectStyleWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && (message.contains(QLatin1String("style"), Qt::CaseInsensitive)
                               || message.contains(QLatin1String("parse"), Qt::CaseInsensitive)))
        g_styleWarnings << message;
}

// fromRgba() keeps the alpha, whereas the QColor constructor that takes a QRgb ignores it. The
// check for a see-through edge in messageBoxes() needs it.
QColor colorAt(const QImage& image, const QPoint& p)
{
    return QColor::fromRgba(image.pixel(p));
}

} // namespace

// The output directory and the application style sheet are set up once and shared by all tests.
// The parent window is new for each test, so no widget is carried over from one to the next.
class TestWidgetGallery : public QObject {
    Q_OBJECT
private:
    QDir m_out;
    // Valid from init() to cleanup(). Widgets created with new and given this parent are deleted
    // along with it.
    QWidget* m_parent = nullptr;

    // Grabs the widget, writes <name>.png and returns the same image for pixel checks. grab() also
    // renders widgets that were never shown, which the progress bars rely on. A failed write only
    // gives a warning, so the checks still run on the image in memory. Names must be unique, or a
    // later picture replaces an earlier one.
    QImage save(QWidget* widget, const QString& name)
    {
        const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        if (!image.save(m_out.filePath(name + QStringLiteral(".png"))))
            qWarning("could not save %s", qPrintable(name));
        return image;
    }

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QDir build(QCoreApplication::applicationDirPath());
        // mkpath() also succeeds when the directory already exists, so a new run writes over the
        // pictures of the last one.
        QVERIFY(build.mkpath(QStringLiteral("widget-gallery")));
        m_out = QDir(build.filePath(QStringLiteral("widget-gallery")));

        QFile skin(QStringLiteral(":/skin.css"));
        QVERIFY(skin.open(QIODevice::ReadOnly | QIODevice::Text));
        // Installed before the style sheet is set, so that errors from parsing it are caught as
        // well as those from polishing the probe.
        const QtMessageHandler previous = qInstallMessageHandler(collectStyleWarnings);
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
        // Polishing is where a broken rule would be reported.
        CustomMsgBox probe(nullptr, QStringLiteral("probe"));
        probe.ensurePolished();
        probe.grab();
        // Restored before the check below, because a failing QVERIFY2 returns at once and would
        // leave the collecting handler in place for the later tests.
        qInstallMessageHandler(previous);
        QVERIFY2(g_styleWarnings.isEmpty(), qPrintable(g_styleWarnings.join(QLatin1Char('\n'))));
    }

    void init()
    {
        m_parent = new QWidget;
        m_parent->setGeometry(0, 0, 800, 500);
        m_parent->setAutoFillBackground(true);
        QPalette pal = m_parent->palette();
        pal.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xF9));
        m_parent->setPalette(pal);
        m_parent->show();
    }

    // QtTest calls this after each test, even a failed one, so the parent doesn't leak when a
    // check returns early.
    void cleanup()
    {
        delete m_parent;
        m_parent = nullptr;
    }

    void messageBoxes_data()
    {
        QTest::addColumn<int>("buttons");
        // The value is a bit mask: 1 is the ok button, 2 is cancel, and 3 is both together.
        QTest::newRow("ok") << 1;
        QTest::newRow("cancel") << 2;
        QTest::newRow("both") << 3;
    }

    void messageBoxes()
    {
        QFETCH(int, buttons);
        CustomMsgBox::showAsync(m_parent, QStringLiteral("Notice"),
                                QStringLiteral("The class is over. Thank you for joining."), {}, {},
                                buttons);
        // showAsync() returns no box to the test, so the box is looked up among the parent's
        // children.
        auto* box = m_parent->findChild<CustomMsgBox*>();
        QVERIFY(box);
        const QImage image = save(box, QStringLiteral("msgbox_%1").arg(buttons));
        QCOMPARE(image.size(), QSize(430, 210));
        // The first point is the middle of the 430-pixel width, on the white body. The second is
        // on the left edge, which must be nearly transparent: an alpha below 64 of 255.
        QCOMPARE(colorAt(image, {215, 120}), QColor(Qt::white));
        QCOMPARE(colorAt(image, {0, 100}).alpha() < 64, true);
        if (buttons & 1) {
            // The main button carries the skin's teal-to-green gradient.
            QPushButton* ok = box->okButton();
            // The point is 3 pixels inside the button's left edge at half its height. It is mapped
            // to box coordinates because the image shows the whole box.
            const QPoint left = ok->mapTo(box, QPoint(3, ok->height() / 2));
            const QColor c = colorAt(image, left);
            QVERIFY2(c.green() > c.red() + 80 && c.blue() > c.red() + 80, qPrintable(c.name()));
        }
        // The box over its darkened parent, as the user sees it.
        QImage scene = m_parent->grab().toImage();
        {
            QPainter painter(&scene);
            painter.drawImage(m_parent->mapFromGlobal(box->pos()), image);
        }
        scene.save(m_out.filePath(QStringLiteral("msgbox_%1_over_parent.png").arg(buttons)));
        box->close();
    }

    void inputBox()
    {
        // The dialog is on the stack but has a parent. It is destroyed when the test returns,
        // before cleanup() deletes the parent, so it isn't deleted twice.
        CustomInputDlg dlg(m_parent);
        dlg.setTitle(QStringLiteral("New folder"));
        dlg.setContent(QStringLiteral("Name"));
        dlg.setTip(QStringLiteral("At most 100 characters"));
        dlg.show();
        // The text goes in as key events, the way a user types it, not through a setter.
        QTest::keyClicks(dlg.edit(), QStringLiteral("Lessons"));
        const QImage image = save(&dlg, QStringLiteral("inputbox"));
        QCOMPARE(image.size(), QSize(420, 200));
        QCOMPARE(colorAt(image, {10, 100}), QColor(Qt::white));
    }

    void textBox()
    {
        CustomTextDlg dlg(m_parent, QStringLiteral("Terms"), 3);
        dlg.setContentText(QStringLiteral("First paragraph.###Second paragraph."));
        dlg.show();
        QVERIFY(!save(&dlg, QStringLiteral("textbox")).isNull());
    }

    void framelessAndShadowDialogs()
    {
        MovableFramelessDlg plain(m_parent);
        plain.addTitleButtons(7);
        plain.resize(300, 160);
        plain.show();
        QVERIFY(!save(&plain, QStringLiteral("frameless_title_buttons")).isNull());

        ShadowDlg shadow(m_parent);
        shadow.addTitleButtons(3);
        // The layout belongs to the content frame, not to the dialog itself. The frame then owns
        // the layout and, through it, the title bar.
        auto* layout = new QVBoxLayout(shadow.contentFrame());
        auto* title = new CommonTitleBar;
        title->setTitle(QStringLiteral("Shadow dialog"));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(title);
        layout->addStretch();
        shadow.resize(320, 200);
        shadow.show();
        const QImage image = save(&shadow, QStringLiteral("shadowdlg"));
        // The title buttons come from the embedded images: not plain white there.
        auto* close = shadow.findChild<QPushButton*>(QStringLiteral("CommonWndCloseBtn"));
        QCOMPARE(close->size(), QSize(20, 20));
        // The button keeps 15 pixels from the top and right edges: with a width of 320 and a
        // 20-pixel button, x is 285.
        QCOMPARE(close->geometry(), QRect(320 - 15 - 20, 15, 20, 20));
    }

    void toastAndPanels()
    {
        ToastWidget toast(m_parent, QStringLiteral("Saved to the cloud drive"), 10000, false);
        toast.show();
        const QImage toastImage = save(&toast, QStringLiteral("toast"));
        // Sampled 2 pixels below the top edge at mid-width. value() is the largest of red, green
        // and blue, so below 80 means dark whatever the hue.
        QVERIFY(colorAt(toastImage, {toast.width() / 2, 2}).value() < 80);

        ShadowView view(m_parent);
        view.resize(200, 120);
        view.show();
        QVERIFY(!save(&view, QStringLiteral("shadowview")).isNull());

        auto* card = new QLabel(QStringLiteral("card"), m_parent);
        card->setGeometry(300, 300, 120, 80);
        card->setAutoFillBackground(true);
        // The card takes ownership of the effect, and the parent owns the card, so neither is
        // deleted here.
        card->setGraphicsEffect(new CustomAroundShadowEffect(card));
        card->show();
        save(m_parent, QStringLiteral("around_shadow_effect"));
    }

    void searchBoxAndBars()
    {
        auto* box = new CustomEditBox(m_parent);
        box->setGeometry(20, 20, 200, 30);
        box->show();
        save(box, QStringLiteral("searchbox_empty"));
        box->setText(QStringLiteral("Zhang"));
        box->setFocus();
        // Focus may only arrive once the window system has activated the window, so the state is
        // polled. Grabbing straight away could save the inactive look.
        QTRY_COMPARE(box->lineEdit()->property("state").toString(), QStringLiteral("active"));
        QVERIFY(!save(box, QStringLiteral("searchbox_active")).isNull());

        CustomProgressBar bar(m_parent);
        bar.resize(100, 10);
        bar.setFilledColor(QColor(3, 181, 173));
        bar.setValue(60);
        save(&bar, QStringLiteral("progress_blocks"));

        AnimatedProgressBar animated(m_parent);
        animated.resize(200, 8);
        animated.setValue(70);
        // Grabbed without returning to the event loop, so the picture shows the bar as it is right
        // after setValue().
        save(&animated, QStringLiteral("progress_animated"));
        // The only check that looks for a picture on disk, since save() merely warns when it can't
        // write.
        QVERIFY(QFile::exists(m_out.filePath(QStringLiteral("progress_animated.png"))));
    }
};

VX_TEST_MAIN(TestWidgetGallery)
#include "tst_widgetgallery.moc"
