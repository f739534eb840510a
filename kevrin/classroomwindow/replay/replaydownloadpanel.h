#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;

namespace VX {

// Covers the replay window while its record file downloads and loads: a tip and a percentage.
class ReplayDownloadPanel : public QFrame {
    Q_OBJECT
public:
    explicit ReplayDownloadPanel(QWidget* parent = nullptr);

    // Not clamped: the bar keeps its 0 to 100 range.
    void setProgress(int percent);
    void setTip(const QString& tip);

    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* tipLabel() const { return m_tipLabel; }
    QLabel* progressLabel() const { return m_progressLabel; }

private:
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_tipLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
};

} // namespace VX
