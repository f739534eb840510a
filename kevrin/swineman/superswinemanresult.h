#pragma once

#include "base/widgets/masklayerwidget.h"

class QPushButton;

namespace VX {

// The end of a game: its score and the best one, "play again" and close. Space starts the
// next game once the panel has been up for 500 ms. Deleted on close.
class SuperSwineManResult : public MaskLayerWidget {
    Q_OBJECT
public:
    SuperSwineManResult(int score, int best, QWidget* parent);

    bool isReady() const { return ready; }
    QPushButton* againButton() const { return m_againButton; }
    QPushButton* closeButton() const { return m_closeButton; }

signals:
    void nextRound();
    void needClose();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool ready = false;
    QPushButton* m_againButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace VX
