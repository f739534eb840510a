#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QVector>

#include <functional>
#include <memory>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace VX {

class SwineManSound;

// The hidden pig-running game over the class window: the pig jumps with Space, obstacles
// and clouds scroll in ever faster, each obstacle passed scores, a touch ends the game.
// Deletes itself when closed.
class SuperSwineMan : public QFrame {
    Q_OBJECT
public:
    struct Sprite {
        QPixmap pixmap;
        int drawX = 0;
        int drawY = 0;
        int x = 0;
        int y = 0;
    };

    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 700;
    static constexpr int kGroundY = 575;
    static const QPoint kPigHome;
    static const QPoint kJumpApex;

    // Opens a game over parent unless one is open there already.
    static void showIn(QWidget* parent);

    explicit SuperSwineMan(QWidget* parent);
    ~SuperSwineMan() override;

    // Where random numbers (unsigned 32-bit) and the game's elapsed milliseconds come from;
    // the global generator and a clock started with each game unless set.
    void setRandomSource(std::function<quint32()> source) { m_random = std::move(source); }
    void setElapsedClock(std::function<qint64()> clock) { m_elapsedClock = std::move(clock); }

    void startGame();
    // One movement tick: obstacles, then clouds, each tested against the pig.
    void onMoveTick();
    void moveObstacles();
    void moveClouds();
    void spawnObstacle(int lastX);
    void spawnCloud();
    void nextRunFrame();
    void setScore(int score);
    void addScore();
    void endGame();
    int speed() const;
    QRect groundBand() const;
    QRect skyBand() const;
    int randomGap();
    int minGap() const;
    // Whether a sprite drawn at (drawX, drawY) touches the pig: more than 3 px wide and
    // 5 px high in common.
    bool touchesPig(const Sprite& sprite) const;

    bool isGameOver() const { return gameOver; }
    int score() const { return m_score; }
    int best() const { return m_best; }
    const QList<Sprite*>& obstacles() const { return m_obstacles; }
    QVector<Sprite>& clouds() { return m_clouds; }
    QLabel* pig() const { return m_pig; }
    QLabel* scoreLabel() const { return m_scoreLabel; }
    QLabel* bestLabel() const { return m_bestLabel; }
    QLabel* hintLabel() const { return m_hintLabel; }
    QPushButton* closeButton() const { return m_closeButton; }
    QTimer* moveTimer() const { return m_moveTimer; }
    QPropertyAnimation* jumpAnimation() const { return m_jumpAnimation; }
    QWidget* resultPanel() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadObstacles();
    void loadClouds();
    void loadPigPictures();
    void showResult();
    void clearObstacles();
    // A uniform integer below n, and one from lo to below hi.
    int randomBelow(int n);
    int randomBetween(int lo, int hi);
    qint64 elapsedMs() const;
    // Moves a sprite's picture toward its place (unless the game is over) and draws it.
    void drawGliding(QPainter* painter, Sprite* sprite);

    QLabel* m_pig = nullptr;
    QTimer* m_moveTimer = nullptr;
    QTimer* m_repaintTimer = nullptr;
    QTimer* m_frameTimer = nullptr;
    QPropertyAnimation* m_jumpAnimation = nullptr;
    QElapsedTimer m_clock;
    bool gameOver = false;
    QPixmap m_jumpPicture;
    QPixmap m_dizzyPicture;
    QVector<QPixmap> m_runFrames;
    int m_frameIndex = 0;
    QPixmap m_obstaclePictures[4];
    QList<Sprite*> m_obstacles;
    QPixmap m_cloudPictures[3];
    QVector<Sprite> m_clouds;
    QLabel* m_scoreLabel = nullptr;
    QLabel* m_bestLabel = nullptr;
    int m_score = 0;
    int m_best = 0;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_hintLabel = nullptr;
    std::unique_ptr<SwineManSound> m_sound;
    std::function<quint32()> m_random;
    std::function<qint64()> m_elapsedClock;
};

} // namespace VX
