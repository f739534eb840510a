/*
 * Runs a jumping game in a frame on top of its parent: the pig keeps its horizontal position while
 * obstacles and clouds travel left. startGame starts three timers: the 20 ms one moves sprites and
 * scores, the 10 ms one repaints so that pictures glide between those steps, and the 50 ms one
 * changes the running picture. A touch found in a move or in a paint calls endGame, which sets
 * gameOver, stops the timers and opens the result panel; its next round calls startGame again.
 * Speed grows with elapsed time.
 */
#include "kevrin/swineman/superswineman.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/swineman/superswinemanresult.h"
#include "kevrin/swineman/swinemansound.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>

namespace VX {

// Top left corner of the pig at rest and at the top of a jump: the same x, 504 - 314 = 190 pixels
// higher.
const QPoint SuperSwineMan::kPigHome(56, 504);
const QPoint SuperSwineMan::kJumpApex(56, 314);

namespace {

const QString kPictures = QStringLiteral(":/Image/OurBrenlo/");
const QSize kPigSize(90, 72);
const QSize kObstacleSizes[4] = {QSize(60, 60), QSize(48, 58), QSize(47, 84), QSize(83, 58)};
const QSize kCloudSizes[3] = {QSize(45, 29), QSize(117, 53), QSize(74, 48)};
constexpr int kObstacleCount = 5;
constexpr int kCloudCount = 4;

// Stretches to exactly the given size, so spawnObstacle can take the height from the size table. A
// missing picture is logged and stays a null pixmap, whose width is 0 and which therefore touches
// nothing.
QPixmap picture(const QString& name, const QSize& size)
{
    const QPixmap pixmap(kPictures + name);
    if (pixmap.isNull())
        VXLOG_WARNING("game picture missing", name);
    return pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QString formatted(const char* key, int value)
{
    return Locale::GetInstance()->GetStringFromID(QLatin1String(key)).arg(value);
}

} // namespace

void SuperSwineMan::showIn(QWidget* parent)
{
    // One game per parent; the search covers nested children as well.
    if (!parent || parent->findChild<SuperSwineMan*>())
        return;
    auto* game = new SuperSwineMan(parent);
    game->show();
}

SuperSwineMan::SuperSwineMan(QWidget* parent)
    : QFrame(parent), m_sound(SwineManSound::create())
{
    setObjectName(QStringLiteral("SuperSwineMan"));
    setStyleSheet(QStringLiteral("QFrame#SuperSwineMan{border:1px solid black;border-radius: 4px;background:white;}"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    if (parent)
        move(parent->width() / 2 - width() / 2, parent->height() / 2 - height() / 2);
    m_best = GlobalConfig::GetInstance()->GetHighestSuperSwine();

    m_pig = new QLabel(this);
    m_pig->setFixedSize(kPigSize);
    m_pig->setScaledContents(true);
    m_pig->move(kPigHome);
    auto* ground = new QLabel(this);
    ground->setStyleSheet(QStringLiteral("QLabel{background: #2A3554;}"));
    ground->setGeometry(0, kGroundY, kWidth, 4);
    m_scoreLabel = new QLabel(this);
    m_scoreLabel->setStyleSheet(QStringLiteral("QLabel{color: #2A3554; font-size: 36px;}"));
    m_scoreLabel->move(797, 64);
    m_scoreLabel->setMinimumWidth(200);
    m_bestLabel = new QLabel(formatted("IDS_HIGHEST_SCORE_V1", m_best), this);
    m_bestLabel->setStyleSheet(QStringLiteral("QLabel{color: #2A3554; font-size: 16px;}"));
    m_bestLabel->move(799, 114);
    m_bestLabel->setMinimumWidth(200);
    m_closeButton = new QPushButton(this);
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton{border-image: url(:/Image/OurBrenlo/close_btn.png);}"));
    m_closeButton->setFixedSize(40, 40);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->move(940, 20);
    // Without focus the button cannot take the space key, which is for jumping.
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    if (m_best < 1) {
        m_hintLabel = new QLabel(this);
        m_hintLabel->setStyleSheet(QStringLiteral("QLabel{border-image:url(:/Image/OurBrenlo/remind.png);}"));
        m_hintLabel->setFixedSize(210, 34);
        m_hintLabel->move(395, 616);
    }

    m_moveTimer = new QTimer(this);
    m_repaintTimer = new QTimer(this);
    m_frameTimer = new QTimer(this);
    connect(m_moveTimer, &QTimer::timeout, this, &SuperSwineMan::onMoveTick);
    connect(m_repaintTimer, &QTimer::timeout, this, [this] {
        update(groundBand());
        update(skyBand());
    });
    connect(m_frameTimer, &QTimer::timeout, this, &SuperSwineMan::nextRunFrame);
    m_jumpAnimation = new QPropertyAnimation(m_pig, "pos", m_pig);
    m_jumpAnimation->setEasingCurve(QEasingCurve::OutInCubic);
    connect(m_jumpAnimation, &QPropertyAnimation::finished, this, &SuperSwineMan::nextRunFrame);
}

SuperSwineMan::~SuperSwineMan()
{
    releaseKeyboard();
    if (m_sound)
        m_sound->stopAll();
    // The list owns its obstacles as plain heap objects; the clouds are held by value and need no
    // such step.
    clearObstacles();
}

// Scales a 32-bit number to 0..n-1 by multiplying and keeping the upper half: for n = 4,
// 0x80000000 gives 2. A set m_random replaces the global generator.
int SuperSwineMan::randomBelow(int n)
{
    const quint32 r = m_random ? m_random() : QRandomGenerator::global()->generate();
    return int((quint64(r) * quint64(n)) >> 32);
}

int SuperSwineMan::randomBetween(int lo, int hi)
{
    return lo + randomBelow(hi - lo);
}

qint64 SuperSwineMan::elapsedMs() const
{
    if (m_elapsedClock)
        return m_elapsedClock();
    return m_clock.isValid() ? m_clock.elapsed() : 0;
}

void SuperSwineMan::showEvent(QShowEvent* event)
{
    // Being shown again neither restarts a running round nor starts one behind the result; the
    // next round comes from the panel.
    if (!gameOver && !m_repaintTimer->isActive())
        startGame();
    QFrame::showEvent(event);
}

void SuperSwineMan::hideEvent(QHideEvent* event)
{
    // The grab would otherwise keep taking key events while the game is hidden.
    releaseKeyboard();
    QFrame::hideEvent(event);
}

void SuperSwineMan::startGame()
{
    gameOver = false;
    m_clock.start();
    m_moveTimer->start(20);
    m_repaintTimer->start(10);
    m_frameTimer->start(50);
    m_pig->move(kPigHome);
    grabKeyboard();
    loadObstacles();
    loadPigPictures();
    loadClouds();
    setScore(0);
    m_sound->playMusic(QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound/background.mp3"));
}

void SuperSwineMan::clearObstacles()
{
    qDeleteAll(m_obstacles);
    m_obstacles.clear();
}

void SuperSwineMan::loadObstacles()
{
    clearObstacles();
    for (int kind = 0; kind < 4; ++kind) {
        if (m_obstaclePictures[kind].isNull())
            m_obstaclePictures[kind] = picture(QStringLiteral("baffle%1.png").arg(kind + 1), kObstacleSizes[kind]);
    }
}

void SuperSwineMan::loadPigPictures()
{
    if (m_runFrames.isEmpty()) {
        for (int i = 1; i <= 4; ++i)
            m_runFrames << picture(QStringLiteral("pig_running_%1.png").arg(i), kPigSize);
    }
    if (m_dizzyPicture.isNull())
        m_dizzyPicture = picture(QStringLiteral("pig_giddiness.png"), kPigSize);
    if (m_jumpPicture.isNull())
        m_jumpPicture = picture(QStringLiteral("pig_jump.png"), kPigSize);
    m_frameIndex = 0;
    m_pig->setPixmap(m_runFrames.first());
}

void SuperSwineMan::loadClouds()
{
    for (int kind = 0; kind < 3; ++kind) {
        if (m_cloudPictures[kind].isNull())
            m_cloudPictures[kind] = picture(QStringLiteral("cloud%1.png").arg(kind + 1), kCloudSizes[kind]);
    }
    for (int i = 0; i < kCloudCount; ++i)
        spawnCloud();
}

int SuperSwineMan::speed() const
{
    // Pixels per move tick: 14, plus a quarter for each whole second, cut to an integer. After 10
    // s that is 16.5, so 16; the speed rises by one every 4 s.
    return int(std::floor(double(elapsedMs()) / 1000.0) * 0.25 + 14);
}

QRect SuperSwineMan::groundBand() const { return QRect(0, 325, width(), 250); }

QRect SuperSwineMan::skyBand() const { return QRect(0, 150, width(), 250); }

int SuperSwineMan::minGap() const { return int(width() * 0.6); }

int SuperSwineMan::randomGap()
{
    const int a = minGap();
    const int b = int(width() * 1.3);
    return randomBetween(qMin(a, b), qMax(a, b));
}

void SuperSwineMan::onMoveTick()
{
    if (!gameOver)
        moveObstacles();
    if (!gameOver)
        moveClouds();
}

bool SuperSwineMan::touchesPig(const Sprite& sprite) const
{
    const QRect box(sprite.drawX, sprite.drawY, sprite.pixmap.width(), sprite.pixmap.height());
    const QRect common = box.intersected(m_pig->geometry());
    // Overlaps up to 3 pixels wide or 5 high are forgiven, so a hit needs at least 4 by 6. The
    // test uses the drawn position, not the target x.
    return common.isValid() && common.width() > 3 && common.height() > 5;
}

void SuperSwineMan::moveObstacles()
{
    const int step = speed();
    for (int i = 0; i < m_obstacles.size();) {
        Sprite* sprite = m_obstacles.at(i);
        const int x = sprite->x - step;
        if (x > -sprite->pixmap.width()) {
            // The drawn position restarts at the old x, and x becomes the target that paints glide
            // towards until the next tick.
            sprite->drawX = sprite->x;
            sprite->drawY = sprite->y;
            sprite->x = x;
            // Also when nothing is painted (the game hidden): a touch ends the game.
            if (!gameOver && touchesPig(*sprite)) {
                // Comes before the picture change: it stops the frame timer, so the dizzy picture
                // is not overwritten. That picture is set only when the pig's left edge lies left
                // of the obstacle's.
                endGame();
                if (m_pig->x() < sprite->drawX)
                    m_pig->setPixmap(m_dizzyPicture);
                return;
            }
            ++i;
        } else {
            // Fully past the left edge, so it scores a point. The index stays, because the next
            // obstacle moves into this place.
            delete m_obstacles.takeAt(i);
            addScore();
        }
    }
    // At most one is added per tick, so an empty list fills over five ticks. New ones go behind
    // the last, which keeps the list ordered from left to right.
    if (m_obstacles.size() < kObstacleCount)
        spawnObstacle(m_obstacles.isEmpty() ? width() : m_obstacles.last()->x);
}

void SuperSwineMan::spawnObstacle(int lastX)
{
    const int kind = randomBelow(4);
    auto* sprite = new Sprite;
    sprite->pixmap = m_obstaclePictures[kind];
    int x = lastX + randomGap();
    // At a width of 1000 and a gap of 600, a last obstacle at 100 would put the next at 700, in
    // plain view; the extra width makes it 1700. An empty list passes 1000 and gives 1600.
    if (lastX < width())
        x += width();
    sprite->x = x;
    sprite->y = kGroundY - kObstacleSizes[kind].height() + 1;
    m_obstacles.append(sprite);
}

void SuperSwineMan::moveClouds()
{
    const int step = speed();
    for (int i = 0; i < m_clouds.size();) {
        Sprite& sprite = m_clouds[i];
        const int x = sprite.x - step;
        if (x > -sprite.pixmap.width()) {
            sprite.drawX = sprite.x;
            sprite.drawY = sprite.y;
            sprite.x = x;
            ++i;
        } else {
            m_clouds.remove(i);
        }
    }
    if (m_clouds.size() < kCloudCount)
        spawnCloud();
}

void SuperSwineMan::spawnCloud()
{
    const int kind = randomBelow(4);
    Sprite sprite;
    // The fourth kind has no picture: a gap in the sky that still travels.
    if (kind < 3)
        sprite.pixmap = m_cloudPictures[kind];
    // Gives 150 to 269; the tallest cloud, 53 pixels, then ends at 321 at the latest, inside the
    // sky band.
    sprite.y = 150 + randomBelow(120);
    sprite.x = width() + randomBelow(350);
    m_clouds.append(sprite);
}

void SuperSwineMan::setScore(int score)
{
    m_score = score;
    m_scoreLabel->setText(formatted("IDS_CURRENT_SCORE_V2", m_score));
    m_scoreLabel->adjustSize();
}

void SuperSwineMan::addScore()
{
    setScore(m_score + 1);
    if (m_score > m_best) {
        // Point by point, so a game closed early keeps its best.
        GlobalConfig::GetInstance()->SetHighestSuperSwine(m_score);
        m_best = m_score;
        m_bestLabel->setText(formatted("IDS_HIGHEST_SCORE_V1", m_best));
        m_bestLabel->adjustSize();
    }
}

void SuperSwineMan::nextRunFrame()
{
    if (m_jumpAnimation->state() == QAbstractAnimation::Running || m_runFrames.isEmpty())
        return;
    m_frameIndex = (m_frameIndex + 1) % m_runFrames.size();
    m_pig->setPixmap(m_runFrames.at(m_frameIndex));
}

void SuperSwineMan::drawGliding(QPainter* painter, Sprite* sprite)
{
    int d = sprite->drawX;
    if (!gameOver) {
        // Covers a fifth of the remaining distance per paint, at least one pixel and never beyond
        // the target. From 100 to 86, 2.8 is cut to 2 and gives 98; the 12 left then give 96. Once
        // the game is over, pictures stay where they were drawn.
        const int step = qMax(1, int((d - sprite->x) * 0.2));
        d = qMax(d - step, sprite->x);
    }
    if (!sprite->pixmap.isNull())
        painter->drawPixmap(d, sprite->y, sprite->pixmap);
    sprite->drawX = d;
}

void SuperSwineMan::paintEvent(QPaintEvent* event)
{
    // The window's own look first, the moving pictures over it.
    QFrame::paintEvent(event);
    QPainter painter(this);
    // QRegion::contains with a rectangle means overlap, not full cover. The two bands share y 325
    // to 399, so repainting either one enters both branches.
    if (event->region().contains(groundBand())) {
        for (Sprite* sprite : qAsConst(m_obstacles)) {
            if (sprite->x < width())
                drawGliding(&painter, sprite);
            // Gliding moves the drawn position between ticks, so a touch can first show up here.
            if (!gameOver && touchesPig(*sprite)) {
                endGame();
                if (m_pig->x() < sprite->drawX)
                    m_pig->setPixmap(m_dizzyPicture);
            }
        }
    }
    if (event->region().contains(skyBand())) {
        for (Sprite& sprite : m_clouds) {
            if (sprite.x < width())
                drawGliding(&painter, &sprite);
        }
    }
}

void SuperSwineMan::keyPressEvent(QKeyEvent* event)
{
    if (!gameOver && event->key() == Qt::Key_Space) {
        // Start and end are both home, with the apex at half time, 250 ms. OutInCubic slows
        // towards the middle, so the pig lingers at the top: after 125 ms it is already 87.5% of
        // the way up.
        m_jumpAnimation->setDuration(500);
        m_jumpAnimation->setStartValue(kPigHome);
        m_jumpAnimation->setEndValue(kPigHome);
        m_jumpAnimation->setKeyValueAt(0.5, kJumpApex);
        m_pig->setPixmap(m_jumpPicture);
        // A press in mid-air does not restart the jump.
        if (m_jumpAnimation->state() != QAbstractAnimation::Running)
            m_jumpAnimation->start();
        m_sound->playJump();
        if (m_hintLabel)
            m_hintLabel->hide();
    }
    QFrame::keyPressEvent(event);
}

void SuperSwineMan::endGame()
{
    // Set first, so that later tests in the same tick or paint do not end the game a second time.
    gameOver = true;
    update();
    m_moveTimer->stop();
    m_repaintTimer->stop();
    m_frameTimer->stop();
    // Leaves the pig where it is, even in mid-air, and then emits no finished signal; startGame
    // moves it home.
    m_jumpAnimation->stop();
    releaseKeyboard();
    showResult();
}

void SuperSwineMan::showResult()
{
    auto* result = new SuperSwineManResult(m_score, m_best, this);
    result->move(width() / 2 - result->width() / 2, height() / 2 - result->height() / 2);
    connect(result, &SuperSwineManResult::needClose, this, &QWidget::close);
    connect(result, &SuperSwineManResult::nextRound, this, [this, result] {
        result->close();
        startGame();
    });
    result->raise();
    result->show();
}

QWidget* SuperSwineMan::resultPanel() const { return findChild<SuperSwineManResult*>(); }

} // namespace VX
