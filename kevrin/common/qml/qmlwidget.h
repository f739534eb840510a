#pragma once

#include "kevrin/common/qml/qmlview.h"

#include <QQuickWindow>

#include <functional>

class QQmlEngine;

namespace VX {

// Base of every QML view of the client.
class QmlWidget : public QmlView<QQuickWidget, QWidget> {
    Q_OBJECT
public:
    explicit QmlWidget(const QString& source, QWidget* parent = nullptr);
    ~QmlWidget() override;

protected:
    // Lets a view set its engine up (network access, import paths) before the source loads.
    QmlWidget(const QString& source, QWidget* parent, const std::function<void(QQmlEngine*)>& prepareEngine);

    bool event(QEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void onSceneGraphError(QQuickWindow::SceneGraphError error, const QString& message);
};

} // namespace VX
