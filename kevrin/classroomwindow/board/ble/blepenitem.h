#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QMovie;

namespace VX {

class MovieLabel;

// A smart pen as the pen list shows it.
struct BlePenInfo {
    enum State {
        NotConnected = 0,
        Connecting = 1,
        Connected = 2,
    };
    QString name;
    int state = NotConnected;
};

// A row of the pen list: the pen's name, a busy mark while it connects and a connected
// mark once it is. A left click asks for the pen.
class BlePenItem : public QFrame {
    Q_OBJECT
public:
    static constexpr int Width = 127;
    static constexpr int Height = 26;

    explicit BlePenItem(const BlePenInfo& info, QWidget* parent = nullptr);

    void setName(const QString& name);
    // 0, 1 and 2 as BlePenInfo::State; other values change nothing.
    void setState(int state);
    QString name() const;

    QLabel* nameLabel() const { return m_nameLabel; }
    MovieLabel* busyIndicator() const { return m_busy; }
    QLabel* connectedMark() const { return m_connected; }

signals:
    void signal_itemClick();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_nameLabel = nullptr;
    MovieLabel* m_busy = nullptr;
    QLabel* m_connected = nullptr;
};

// The busy animation of the pen list, 10 by 10, on a label of that size.
MovieLabel* makeBlePenBusyIndicator(QWidget* parent);
// Shows or hides a busy indicator with its animation running or stopped.
void setBlePenBusy(MovieLabel* indicator, bool busy);

} // namespace VX
