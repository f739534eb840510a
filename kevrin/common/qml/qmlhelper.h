#pragma once

#include <QObject>

namespace VX {

// The "helper" object every QML view sees: tooltips and the software-rendering flag.
class QmlHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sw READ sw NOTIFY softwareRenderingChanged)
public:
    explicit QmlHelper(QObject* parent = nullptr);

    bool sw() const;

signals:
    void softwareRenderingChanged();

public slots:
    void onTooltipAboutToShow();
    void onTooltipAboutToHide();
};

} // namespace VX
