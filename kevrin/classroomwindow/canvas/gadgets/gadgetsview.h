#pragma once

#include "kevrin/common/qml/qmlwidget.h"

#include <QPoint>

#include <functional>
#include <optional>

namespace VX {

// Tool ids; the same numbers are the tool type of the service's close request.
enum GadgetsId { TimerGadgetId = 1, RaceGadgetId = 2, DiceGadgetId = 5 };

// A class tool floating on the canvas: loads its QML, places itself once, is dragged inside
// the canvas, shows the close button to its owner and tells a click from a drag.
class GadgetsView : public QmlWidget {
    Q_OBJECT
public:
    // Where the view goes when it first shows.
    enum Placement { PlacementCentred = 1, PlacementTopLeft = 2 };

    GadgetsView(int gadgetId, int placement, const QString& qmlFile, QWidget* parent,
                const std::function<void(QQmlEngine*)>& prepareEngine = {});
    ~GadgetsView() override;

    void setOwner(bool owner);
    void setObserver(bool observer);
    bool isOwner() const;
    bool isObserver() const;
    int gadgetId() const { return m_gadgetId; }

    void showGadget();
    void closeGadget();
    void shake();

    // The last press and release moved the view by less than 10 pixels.
    bool wasClick() const;

    // While held, the QML show animation does not show the widget.
    void setShowHeld(bool held) { m_showHeld = held; }

signals:
    void shown();
    void closed();

public slots:
    void onAboutToShow();
    void onAboutToClose();
    void onAboutToDestroy();
    void onDragging(int x, int y);
    void onDragBegun(int x, int y);
    void onDragFinished(int x, int y);

protected:
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Calls a function of the content item "main".
    void callContent(const char* method, const QVariant& argument = QVariant());

private:
    // Moves to `target`, keeping the old x or y where the new one would leave the parent.
    void moveInside(QPoint target);

    bool m_firstShow = true;
    bool m_showHeld = false;
    std::optional<QPoint> m_dragOffset;
    QPoint m_dragBeginPos;
    QPoint m_dragEndPos;
    int m_gadgetId = 0;
    int m_placement = 0;
};

} // namespace VX
