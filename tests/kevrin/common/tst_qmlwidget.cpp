/*
 * Drives VX::QmlWidget with small QML files and checks loading, access to items by object name,
 * tooltips, hover and the reaction to scene graph errors. Log output reaches the tests through
 * g_lines, which the sink installed in initTestCase fills for the rest of the run. The tests act
 * on a view through its public methods, through events sent to it, or by emitting its signals
 * themselves. The auto OpenGL switch and the log lines outlive a test, so a test that depends on
 * them resets them first.
 */
#include "kevrin/common/qml/qmlwidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include <QFrame>
#include <QLabel>

#include "base/widgets/custommsgbox.h"
#include "kevrin/settings/globalconfig.h"

#include "testenvironment.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QToolTip>

namespace {

// Keeps growing during the run. A test that searches it clears it first, otherwise a line logged
// for an earlier view could satisfy its check.
QStringList g_lines;

void collect(int, const char* line)
{
    g_lines << QString::fromUtf8(line);
}

// Scans the widgets of the whole application, so a box is found whatever its parent is. Hidden
// boxes are left out, which means that a box already closed but not yet deleted does not count.
QList<VX::CustomMsgBox*> openBoxes()
{
    QList<VX::CustomMsgBox*> boxes;
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* box = qobject_cast<VX::CustomMsgBox*>(w)) {
            if (box->isVisible())
                boxes << box;
        }
    }
    return boxes;
}

// QTipLabel is a private class of Qt and cannot be named in a cast, so it is recognised by its
// class name. Returns null while no tip is showing.
QWidget* tipLabel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

class TestQmlWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VX::setLogSink(&collect);
        // missingContextSwitchesToSoftware looks up IDS_OPENGL_TIP and needs a text that is not
        // empty.
        VX::Locale::GetInstance()->LoadFromFile(":/Locales/zh-CN.txt");
    }

    void loadsFromEmbeddedFolder()
    {
        g_lines.clear();
        QWidget parent;
        VX::QmlWidget view("Test/TestView.qml", &parent);
        QCOMPARE(view.source(), QUrl("qrc:///Qml/Test/TestView.qml"));
        QCOMPARE(view.status(), QQuickWidget::Ready);
        QVERIFY(view.rootObject());
        // The module beside the views imports by name.
        QCOMPARE(view.rootObject()->property("badgeText").toString(), QString("badge"));
        QVERIFY(g_lines.join('\n').contains("[Qml] Loading 'TestView.qml': "));
        // The flag is compared twice, once as the QML side saw it and once through the C++ helper;
        // both must follow the application attribute.
        QCOMPARE(view.rootObject()->property("swSeen").toBool(),
                 QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL));
        QCOMPARE(view.helper()->sw(), QCoreApplication::testAttribute(Qt::AA_UseSoftwareOpenGL));
    }

    void parentedViewFloats()
    {
        QWidget parent;
        VX::QmlWidget floating("Test/TestView.qml", &parent);
        // Qt needs this attribute to blend a translucent QQuickWidget with the widgets below it,
        // so it goes together with the transparent clear colour.
        QVERIFY(floating.testAttribute(Qt::WA_AlwaysStackOnTop));
        QCOMPARE(floating.quickWindow()->color(), QColor(Qt::transparent));
        QCOMPARE(floating.resizeMode(), QQuickWidget::SizeViewToRootObject);

        VX::QmlWidget alone("Test/TestView.qml", nullptr);
        QVERIFY(!alone.testAttribute(Qt::WA_AlwaysStackOnTop));
        QVERIFY(alone.quickWindow()->color() != QColor(Qt::transparent));
    }

    void invokesMethods()
    {
        VX::QmlWidget view("Test/TestView.qml", nullptr);
        // "RootObject" addresses the root item itself. Functions written in QML take their
        // parameters as QVariant, hence the wrapping of the number and the string.
        QVERIFY(view.invokeQmlMethod("RootObject", "greet", Q_ARG(QVariant, 7),
                                     Q_ARG(QVariant, QString("seven"))));
        const QVariantList args = view.rootObject()->property("lastArgs").toList();
        QCOMPARE(args, (QVariantList{7, QString("seven")}));

        // Any other name: the first item of that name below the root.
        QVERIFY(view.invokeQmlMethod("inner", "bump", Q_ARG(QVariant, 3)));
        QObject* inner = view.findQmlItem("inner");
        QCOMPARE(inner->property("counter").toInt(), 3);

        // Both failures give false: no item of that name, and an item that lacks the function.
        QVERIFY(!view.invokeQmlMethod("nobody", "bump", Q_ARG(QVariant, 1)));
        QVERIFY(!view.invokeQmlMethod("inner", "noSuchFunction"));
    }

    void setsProperties()
    {
        VX::QmlWidget view("Test/TestView.qml", nullptr);
        view.setQmlProperty("RootObject", "label", QString("changed"));
        QCOMPARE(view.rootObject()->property("label").toString(), QString("changed"));
        view.setQmlProperty("inner", "counter", 41);
        QCOMPARE(view.findQmlItem("inner")->property("counter").toInt(), 41);
        // There is no result to compare; the write to an unknown name just has to return quietly.
        view.setQmlProperty("nobody", "counter", 1);
    }

    void brokenFileLeavesViewEmpty()
    {
        VX::QmlWidget view("Test/Broken.qml", nullptr);
        // A file that does not load leaves the root null, and the calls by name below must cope
        // with that.
        QVERIFY(!view.rootObject());
        QVERIFY(!view.invokeQmlMethod("RootObject", "greet"));
        view.setQmlProperty("RootObject", "label", QString("x"));

        VX::QmlWidget missing("Test/NoSuchView.qml", nullptr);
        QVERIFY(!missing.rootObject());
    }

    void engineWarningsAreLogged()
    {
        g_lines.clear();
        VX::QmlWidget view("Test/Warning.qml", nullptr);
        QVERIFY(view.rootObject());
        // Polled, because the warning need not have been logged yet when the constructor returns.
        QTRY_VERIFY(g_lines.join('\n').contains("[Qml] Warning 'Warning.qml': "));
        QVERIFY(g_lines.join('\n').contains("undefinedThing"));
    }

    void tooltipProtocol()
    {
        VX::QmlWidget view("Test/TestView.qml", nullptr);
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QObject* item = view.findQmlItem("_tooltip_");
        QVERIFY(item);
        // Calling the item by name takes the place of a real hover, so the test does not depend on
        // the mouse or on hover delays.
        QVERIFY(QMetaObject::invokeMethod(item, "tooltipAboutToShow"));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("hello tip"));
        QWidget* label = tipLabel();
        QVERIFY(label);
        // Shown at the item's top right corner: scene point (10 + 120, 10).
        const QPoint anchor = view.mapToGlobal(QPoint(130, 10));
        // Leaves room for the small shift between the requested point and the label.
        // manhattanLength adds both distances: a label 2 to the right and 16 below gives 18 and
        // passes.
        QVERIFY2((label->pos() - anchor).manhattanLength() <= 20,
                 qPrintable(QString("%1,%2 vs %3,%4").arg(label->x()).arg(label->y())
                                .arg(anchor.x()).arg(anchor.y())));
        QVERIFY(QMetaObject::invokeMethod(item, "tooltipAboutToHide"));
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void enterAndLeaveReachTheScene()
    {
        VX::QmlWidget view("Test/TestView.qml", nullptr);
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Sent straight to the view, so the real cursor position does not matter.
        QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), view.mapToGlobal(QPoint(50, 50)));
        QApplication::sendEvent(&view, &enter);
        QTRY_VERIFY(view.rootObject()->property("hovered").toBool());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&view, &leave);
        QTRY_VERIFY(!view.rootObject()->property("hovered").toBool());
    }

    void otherSceneGraphErrorsAreOnlyLogged()
    {
        g_lines.clear();
        VX::GlobalConfig::GetInstance()->SetAutoOpenGL(false);
        QWidget window;
        VX::QmlWidget view("Test/TestView.qml", &window);
        // Qt names one kind only; 0 is the other value the enumeration can hold.
        const auto otherKind = QQuickWindow::SceneGraphError(0);
        // Signals are public in Qt, so the test can raise the error itself without a failing
        // graphics context.
        emit view.sceneGraphError(otherKind, "something else");
        QVERIFY(g_lines.join('\n').contains("QtQuick Error::message=something else"));
        QVERIFY(!VX::GlobalConfig::GetInstance()->GetAutoOpenGL());
        QVERIFY(openBoxes().isEmpty());
    }

    void missingContextSwitchesToSoftware()
    {
        // Must start as false, or the check after the error would prove nothing. The test leaves
        // the switch on, so a test added after this one has to set the value it needs.
        VX::GlobalConfig::GetInstance()->SetAutoOpenGL(false);
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        VX::QmlWidget view("Test/TestView.qml", &window);
        emit view.sceneGraphError(QQuickWindow::ContextNotAvailable, "no context");
        QVERIFY(VX::GlobalConfig::GetInstance()->GetAutoOpenGL());
        // Polled, since the box need not be open yet when the emit returns.
        QTRY_COMPARE(openBoxes().size(), 1);
        VX::CustomMsgBox* box = openBoxes().first();
        QCOMPARE(box->parentWidget(), &window);
        const QString tip = VX::Locale::GetInstance()->GetStringFromID("IDS_OPENGL_TIP");
        QVERIFY(!tip.isEmpty());
        bool textShown = false;
        // Compares all labels in the box, so the test does not depend on which of them carries the
        // text.
        for (QLabel* label : box->findChildren<QLabel*>())
            textShown |= label->text() == tip;
        QVERIFY(textShown);

        // A second error opens a second box; the switch stays on.
        emit view.sceneGraphError(QQuickWindow::ContextNotAvailable, "no context");
        QTRY_COMPARE(openBoxes().size(), 2);
        QVERIFY(VX::GlobalConfig::GetInstance()->GetAutoOpenGL());

        // A QPointer turns null when its object is deleted, so this shows that accepting the box
        // also frees it.
        QPointer<VX::CustomMsgBox> first = box;
        first->accept();
        QTRY_VERIFY(first.isNull());
        // openBoxes returns a list of its own, so closing boxes inside the loop does not disturb
        // the iteration.
        for (VX::CustomMsgBox* other : openBoxes())
            other->reject();
        QTRY_VERIFY(openBoxes().isEmpty());
    }
};

VX_TEST_MAIN(TestQmlWidget)
#include "tst_qmlwidget.moc"
