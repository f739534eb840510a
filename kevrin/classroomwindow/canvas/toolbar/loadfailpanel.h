#pragma once

#include <QFrame>

namespace VX {

// "Failed to load" with a reload button, laid over a page that did not load.
class LoadFailPanel : public QFrame {
    Q_OBJECT
public:
    explicit LoadFailPanel(QWidget* parent = nullptr);

signals:
    void signal_reload();
};

} // namespace VX
