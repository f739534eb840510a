#pragma once

#include "kevrin/common/qml/qmlwidget.h"

#include <QPointer>

class QTimer;

namespace VX {

// A tool box: a QML panel that opens beside its tool-bar button while the pointer rests on
// the button or on the box, and reports the choices made in it.
class BoxView : public QmlWidget {
    Q_OBJECT
public:
    static constexpr int kHideDelayMs = 250;

    BoxView(const QString& source, QWidget* anchor, QWidget* parent);
    ~BoxView() override;

    // Back to the default choices; reports nothing.
    void reset();
    void setMinimal(bool minimal);
    void setSaveDataEnable(bool enable);
    void setBoxVertical(bool vertical);
    bool isBoxVertical() const { return m_vertical; }
    void setBoardColor(int color);
    QWidget* anchor() const { return m_anchor; }
    QTimer* hideTimer() const { return m_hideTimer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    enum class Relay { Direct, ChosenFirst, HideFirst };
    // Passes the root's signals of these signatures ("name(args)") on as this box's own.
    void relayRootSignals(const QList<QByteArray>& signatures, Relay relay);

private:
    // Beside the anchor: to its left in a row, below it in a column.
    void place();

    bool m_vertical = false;
    QTimer* m_hideTimer = nullptr;
    QPointer<QWidget> m_anchor;
};

} // namespace VX
