#pragma once

#include <QFrame>

class QLabel;
class QMovie;

namespace VX {

class MovieLabel;

// The causes a failed conversion may have, one paragraph each: shown by the converting
// panel and the cloud-drive file lists.
QString conversionFailureTooltip();

// Laid over a courseware while the service converts its file: an animation and a tip, or
// after a failure a mark, a tip and the list of possible causes.
class ConvertingPanel : public QFrame {
    Q_OBJECT
public:
    explicit ConvertingPanel(QWidget* parent = nullptr);

    // 0 converting; any other value failed.
    void setState(int state);
    int state() const { return m_state; }

private:
    MovieLabel* m_animationLabel = nullptr;
    QLabel* m_tipLabel = nullptr;
    QLabel* m_detailLabel = nullptr;
    QMovie* m_movie = nullptr;
    int m_state = 0;
};

} // namespace VX
