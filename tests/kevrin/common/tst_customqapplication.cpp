/*
 * Exercises the application class through the one real instance that main builds, so the tests
 * share its style, its loaded locale and its handling of events. The menu tests send a context
 * menu event to a line edit and inspect the popup from a timer that fires while it is open. Other
 * tests send gestures, show windows, compare the application style with its base style and create
 * a QML object from a type that a hook registered. That hook has to be added before the
 * application is constructed, which is why main is written out here.
 */
#include "kevrin/common/customproxystyle.h"
#include "kevrin/common/customqapplication.h"

#include "base/locale.h"

#include "testenvironment.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QWindow>
#include <QtQml>
#include <QtTest>

// In a named namespace: the enum's meta functions of a class in an anonymous one are reported
// unused.
namespace CustomAppTest {

class ProbeView : public QObject {
    Q_OBJECT
public:
    // Q_ENUM puts the enum into the meta object, which is how QML can resolve ProbeView.Busy. Busy
    // is 1, so it can't be mistaken for a property left at 0.
    enum ProbeStatus { Idle, Busy };
    Q_ENUM(ProbeStatus)
    using QObject::QObject;
};

} // namespace CustomAppTest

using CustomAppTest::ProbeView;

namespace {

// Counts runs of the hook, so that a registration added twice but run once can be told from one
// run twice.
int g_registrations = 0;

void registerProbe()
{
    ++g_registrations;
    qmlRegisterType<ProbeView>("Classroom.Probe", 1, 0, "ProbeView");
}

class CountingLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    int menuEvents = 0;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // Counts the events that reach the widget's own handler. The menu tests expect none, as
        // the application is to deal with the event earlier.
        ++menuEvents;
        QLineEdit::contextMenuEvent(event);
    }
};

class EventCounter : public QWidget {
public:
    QList<QEvent::Type> seen;

protected:
    bool event(QEvent* event) override
    {
        // Recorded before the base class handles it, so an event shows up here whether or not
        // QWidget accepts it.
        seen << event->type();
        return QWidget::event(event);
    }
};

// Copy of what the popup looked like while it was open, so that the checks can run after it has
// closed. With no popup, shown stays false and the rest stays at its defaults.
struct ShownMenu {
    bool shown = false;
    QString objectName;
    Qt::WindowFlags flags;
    bool translucent = false;
    QStringList texts;
};

// Sends a right click to the line edit and describes the popup that came up, if any.
ShownMenu rightClick(QLineEdit* edit)
{
    ShownMenu result;
    // Queued before the event is sent, since opening the menu may block in an event loop of its
    // own. The timer then fires inside that loop; otherwise the processEvents calls below run it.
    // Both happen before result, captured by reference, goes out of scope.
    QTimer::singleShot(0, [&result] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        result.shown = true;
        result.objectName = menu->objectName();
        result.flags = menu->windowFlags();
        result.translucent = menu->testAttribute(Qt::WA_TranslucentBackground);
        // Separators are written as "|", so an unexpected one would show up as a difference in the
        // compared list.
        for (QAction* action : menu->actions())
            result.texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
        // Closing the popup lets a blocking menu return to sendEvent and leaves no popup open for
        // the next test.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &event);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return result;
}

int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The comparison adds 1 for each pixel that is not opaque white, so an untouched white
        // image gives 0.
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != qRgb(255, 255, 255);
    }
    return count;
}

} // namespace

class TestCustomQApplication : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The expected menu texts are Chinese, so the locale is loaded before any menu is opened.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(qobject_cast<VX::CustomQApplication*>(QCoreApplication::instance()));
    }

    void lineEditMenu_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("policy");
        QTest::addColumn<QStringList>("expected");

        const QStringList all{QStringLiteral("剪切"), QStringLiteral("复制"), QStringLiteral("粘贴"),
                              QStringLiteral("全部选择")};
        QTest::newRow("enabled") << true << false << int(Qt::DefaultContextMenu) << all;
        // With this policy Qt would normally just emit customContextMenuRequested; the
        // application's menu is expected all the same.
        QTest::newRow("custom policy") << true << false << int(Qt::CustomContextMenu) << all;
        // A read-only edit can't be changed, so cut and paste are missing from the list rather
        // than present but disabled.
        QTest::newRow("read-only keeps its own names")
            << true << true << int(Qt::DefaultContextMenu)
            << QStringList{QStringLiteral("复制"), QStringLiteral("全部选择")};
    }

    void lineEditMenu()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, readOnly);
        QFETCH(int, policy);
        QFETCH(QStringList, expected);

        QWidget window;
        auto* edit = new CountingLineEdit(QStringLiteral("some text"), &window);
        edit->setEnabled(enabled);
        edit->setReadOnly(readOnly);
        edit->setContextMenuPolicy(Qt::ContextMenuPolicy(policy));
        edit->selectAll();
        window.show();
        // The popup is placed by global coordinates, so the window has to be on screen before the
        // click is sent.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const ShownMenu menu = rightClick(edit);
        QVERIFY(menu.shown);
        QCOMPARE(menu.objectName, QStringLiteral("CustomLineEdit_menu"));
        QCOMPARE(menu.texts, expected);
        QVERIFY(menu.flags.testFlag(Qt::Popup));
        QVERIFY(menu.flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(menu.translucent);
        // The menu came up without the line edit's own handler being called, so no second,
        // standard menu can follow.
        QCOMPARE(edit->menuEvents, 0);
        QVERIFY(!QApplication::activePopupWidget());
    }

    void noMenuWhereNoneBelongs_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("policy");
        QTest::newRow("disabled") << false << int(Qt::DefaultContextMenu);
        // Here the edit is enabled, so the policy alone has to keep the menu away.
        QTest::newRow("no context menu") << true << int(Qt::NoContextMenu);
    }

    void noMenuWhereNoneBelongs()
    {
        QFETCH(bool, enabled);
        QFETCH(int, policy);
        QWidget window;
        auto* edit = new CountingLineEdit(QStringLiteral("text"), &window);
        edit->setEnabled(enabled);
        edit->setContextMenuPolicy(Qt::ContextMenuPolicy(policy));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!rightClick(edit).shown);
    }

    void lineEditGoneDuringMenu()
    {
        QWidget window;
        // The QPointer turns null when the edit is deleted, which is how the test sees the
        // deletion. The window does not delete it again, because a destroyed child leaves its
        // parent's list.
        QPointer<QLineEdit> edit = new QLineEdit(QStringLiteral("text"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Deletes the edit while its menu is open. The sendEvent call below must still return,
        // with the popup closed and without touching the deleted widget.
        QTimer::singleShot(0, [&edit] {
            QVERIFY(QApplication::activePopupWidget());
            delete edit.data();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(edit.data(), &event);
        QVERIFY(edit.isNull());
        QVERIFY(!QApplication::activePopupWidget());
    }

    void gesturesSwallowed()
    {
        EventCounter widget;
        QGestureEvent gesture{QList<QGesture*>()};
        QApplication::sendEvent(&widget, &gesture);
        QNativeGestureEvent native(Qt::ZoomNativeGesture, nullptr, QPointF(1, 1), QPointF(1, 1), QPointF(1, 1),
                                   0.5, 0, 0);
        QApplication::sendEvent(&widget, &native);
        // An ordinary event serves as the control: it must be the single entry in the list, which
        // shows that recording works and that both gestures were stopped.
        QEvent other(QEvent::User);
        QApplication::sendEvent(&widget, &other);
        QCOMPARE(widget.seen, QList<QEvent::Type>{QEvent::User});
    }

    // Showing a window goes its normal way: an untitled one stays untitled (the window system
    // names it after the application), one with a title of its own keeps it.
    void windowsKeepTheirTitles_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("title");

        QTest::newRow("dialog") << int(Qt::Dialog) << QString();
        QTest::newRow("frameless window") << int(Qt::Window | Qt::FramelessWindowHint) << QString();
        QTest::newRow("tool window") << int(Qt::Tool | Qt::FramelessWindowHint) << QString();
        QTest::newRow("pop-up") << int(Qt::Popup) << QString();
        QTest::newRow("titled dialog") << int(Qt::Dialog) << QStringLiteral("课堂监控");
    }

    void windowsKeepTheirTitles()
    {
        QFETCH(int, flags);
        QFETCH(QString, title);

        QWidget window(nullptr, Qt::WindowFlags(flags));
        window.resize(120, 80);
        window.setWindowTitle(title);
        // The child is hidden explicitly so that showing the window does not show it too. It then
        // gets a show of its own later and must not receive a title from it.
        auto* child = new QWidget(&window);
        child->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        child->show();
        QCOMPARE(window.windowTitle(), title);
        // What the window system is given, too.
        QVERIFY(window.windowHandle());
        QCOMPARE(window.windowHandle()->title(), title);
        QVERIFY(child->windowTitle().isEmpty());
        window.hide();
    }

    void styleHints()
    {
        // The cast gives null if the application runs with another style, which would make the
        // checks below meaningless.
        auto* style = qobject_cast<VX::CustomProxyStyle*>(QApplication::style());
        QVERIFY(style);
        QLineEdit edit;
        QCOMPARE(edit.style(), QApplication::style());
        QCOMPARE(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &edit), 50);
        QCOMPARE(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay, nullptr, &edit), 50);
        // A hint that the proxy does not change must give the same answer as the base style.
        QCOMPARE(style->styleHint(QStyle::SH_Menu_SubMenuPopupDelay),
                 style->baseStyle()->styleHint(QStyle::SH_Menu_SubMenuPopupDelay));
        QVERIFY(!QApplication::isEffectEnabled(Qt::UI_FadeTooltip));
        QVERIFY(!QApplication::isEffectEnabled(Qt::UI_AnimateTooltip));
    }

    void focusRectNeverDrawn()
    {
        auto* style = qobject_cast<VX::CustomProxyStyle*>(QApplication::style());
        QVERIFY(style);
        QStyleOptionFocusRect option;
        option.rect = QRect(2, 2, 36, 16);
        // Some Qt styles draw the focus frame only after a keyboard focus change, so that state is
        // set along with the focus.
        option.state = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange | QStyle::State_Enabled;
        option.backgroundColor = Qt::white;

        // Paints one primitive on a fresh white 40 x 20 image with the same option, so two results
        // differ only through the style or the element.
        const auto paint = [&option](const QStyle* painterStyle, QStyle::PrimitiveElement element) {
            QImage image(40, 20, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painterStyle->drawPrimitive(element, &option, &painter);
            // Painting has to end before the image is returned, as the painter still refers to it
            // until then.
            painter.end();
            return image;
        };
        // The platform style draws one; ours does not, and other primitives stay as they were.
        QVERIFY(inkedPixels(paint(style->baseStyle(), QStyle::PE_FrameFocusRect)) > 0);
        QCOMPARE(inkedPixels(paint(style, QStyle::PE_FrameFocusRect)), 0);
        QCOMPARE(paint(style, QStyle::PE_FrameLineEdit), paint(style->baseStyle(), QStyle::PE_FrameLineEdit));
    }

    void qmlRegistrationHook()
    {
        // The hook has already run at this point, before any QML engine exists, and once in spite
        // of the two adds in main.
        QCOMPARE(g_registrations, 1);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The import resolves only if the hook registered the module, and the property shows that
        // the enum came along with the type.
        component.setData("import Classroom.Probe 1.0\nProbeView { property int s: ProbeView.Busy }", QUrl());
        QScopedPointer<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("s").toInt(), int(ProbeView::Busy));
    }
};

int main(int argc, char** argv)
{
    // Declared first so that it is set up before the application and, as locals are destroyed in
    // reverse order, torn down after it.
    VX::Test::TestEnvironment environment;
    VX::CustomQApplication::addQmlTypeRegistration(&registerProbe);
    // A second add of the same registration does not run it twice.
    VX::CustomQApplication::addQmlTypeRegistration(&registerProbe);
    VX::CustomQApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("classroom"));
    QTEST_SET_MAIN_SOURCE_PATH
    TestCustomQApplication tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_customqapplication.moc"
