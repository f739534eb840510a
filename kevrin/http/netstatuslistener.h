#pragma once

#include <QObject>

#include <functional>

namespace VX {

// Runs its callback once when the network works again after its owner saw a network
// error, and relays the HTTP core's 401 report.
class NetStatusListener : public QObject {
    Q_OBJECT
public:
    explicit NetStatusListener(std::function<void()> callback, QObject* parent = nullptr);

    // Arms the listener; the next "network usable" state runs the callback once.
    void setNetErrorOccurred();

signals:
    void httpFatalErrorOccurred();

private slots:
    void slotNetStatusChanged(int stateCdoe);

private:
    bool m_armed = false;
    std::function<void()> m_callback;
};

} // namespace VX
