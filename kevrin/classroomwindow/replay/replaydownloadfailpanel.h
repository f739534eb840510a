#pragma once

#include <QFrame>

class QPushButton;

namespace VX {

// Takes the download panel's place when the record file could not be fetched; offers a reload.
class ReplayDownloadFailPanel : public QFrame {
    Q_OBJECT
public:
    explicit ReplayDownloadFailPanel(QWidget* parent = nullptr);

    QPushButton* reloadButton() const { return m_reloadButton; }

signals:
    void signal_reload();

private:
    QPushButton* m_reloadButton = nullptr;
};

} // namespace VX
