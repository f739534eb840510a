/*
 * Hosts a QML file as a widget, passes pointer enter and leave on to the scene and reacts when no
 * graphics context is available. The engine hook runs first, then the source loads, then the look
 * of an embedded view is set.
 */
#include "qmlwidget.h"

#include "base/locale.h"
#include <QFrame>

#include "base/widgets/custommsgbox.h"
#include "kevrin/settings/globalconfig.h"

#include <QCoreApplication>

namespace VX {

QmlWidget::QmlWidget(const QString& source, QWidget* parent)
    : QmlWidget(source, parent, {})
{
}

QmlWidget::QmlWidget(const QString& source, QWidget* parent, const std::function<void(QQmlEngine*)>& prepareEngine)
    : QmlView<QQuickWidget, QWidget>(parent)
{
    // Settings such as import paths must reach the engine before the load below uses them.
    if (prepareEngine)
        prepareEngine(engine());
    setSource(source);
    // An embedded view is see-through, which needs stacking on top, and takes its size from the
    // QML root; one without a parent keeps the defaults.
    if (parent) {
        setClearColor(Qt::transparent);
        setAttribute(Qt::WA_AlwaysStackOnTop);
        setResizeMode(QQuickWidget::SizeViewToRootObject);
    }
    connect(this, &QQuickWidget::sceneGraphError, this, &QmlWidget::onSceneGraphError);
}

QmlWidget::~QmlWidget() = default;

bool QmlWidget::event(QEvent* e)
{
    if (e->type() == QEvent::Enter)
        enterEvent(e);
    else if (e->type() == QEvent::Leave)
        leaveEvent(e);
    return QmlView<QQuickWidget, QWidget>::event(e);
}

void QmlWidget::enterEvent(QEvent* e)
{
    // The scene lives in an off-screen QQuickWindow that gets no pointer crossing of its own.
    if (QQuickWindow* window = quickWindow())
        QCoreApplication::sendEvent(window, e);
}

void QmlWidget::leaveEvent(QEvent* e)
{
    if (QQuickWindow* window = quickWindow())
        QCoreApplication::sendEvent(window, e);
}

void QmlWidget::onSceneGraphError(QQuickWindow::SceneGraphError error, const QString& message)
{
    VXLOG_WARNING("QtQuick Error:", message);
    if (error != QQuickWindow::ContextNotAvailable)
        return;
    // Set before the box opens, so it does not hinge on the answer.
    GlobalConfig::GetInstance()->SetAutoOpenGL(true);
    QWidget* top = window();
    CustomMsgBox::showAsync(top, Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_TIP")),
                            Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_OPENGL_TIP")),
                            [] { QCoreApplication::quit(); }, std::function<void()>(),
                            CustomMsgBox::OkButton, QString(), QString(),
                            top ? top->rect() : QRect());
}

} // namespace VX
