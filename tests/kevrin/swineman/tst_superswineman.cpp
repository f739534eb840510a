#include "testenvironment.h"

#include "base/locale.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/swineman/superswineman.h"
#include "kevrin/swineman/superswinemanresult.h"
#include "kevrin/swineman/swinemansound.h"

#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>

#include <deque>
#include <memory>

using VX::SuperSwineMan;
using VX::SuperSwineManResult;

namespace {

// Counts what the game asks of its sounds.
struct SoundLog {
    int jumps = 0;
    int musicStarts = 0;
    int stops = 0;
};

class CountingSound : public VX::SwineManSound {
public:
    explicit CountingSound(SoundLog* log) : m_log(log) {}
    void playMusic(const QString&) override
    {
        if (!m_playing)
            ++m_log->musicStarts;
        m_playing = true;
    }
    bool isMusicPlaying() const override { return m_playing; }
    void playJump() override { ++m_log->jumps; }
    void stopAll() override
    {
        ++m_log->stops;
        m_playing = false;
    }

private:
    SoundLog* m_log;
    bool m_playing = false;
};

// Random values given in turn, each chosen to give "k out of n".
class ScriptedRandom {
public:
    // The smallest value that gives k: the product's high word is exactly k.
    void push(int k, int n) { m_values.push_back(quint32(((quint64(k) << 32) + quint64(n) - 1) / quint64(n))); }
    quint32 next()
    {
        if (m_values.empty())
            return 0;
        const quint32 v = m_values.front();
        m_values.pop_front();
        return v;
    }

private:
    std::deque<quint32> m_values;
};

QString text(const char* key, int value)
{
    return VX::Locale::GetInstance()->GetStringFromID(QLatin1String(key)).arg(value);
}

} // namespace

class TstSuperSwineMan : public QObject {
    Q_OBJECT

private:
    SoundLog m_sounds;
    std::unique_ptr<QWidget> m_classWindow;

    // A game over the class window, not shown, started by hand.
    SuperSwineMan* newGame()
    {
        auto* game = new SuperSwineMan(m_classWindow.get());
        return game;
    }

private slots:
    void initTestCase()
    {
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        VX::SwineManSound::setFactory([this] { return std::make_unique<CountingSound>(&m_sounds); });
    }

    void init()
    {
        VX::GlobalConfig::GetInstance()->SetHighestSuperSwine(0);
        m_classWindow = std::make_unique<QWidget>();
        m_classWindow->resize(1280, 800);
        m_classWindow->show();
        m_sounds = SoundLog();
    }

    void cleanup() { m_classWindow.reset(); }

    void speed_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("speed");
        QTest::newRow("start") << qint64(0) << 14;
        QTest::newRow("3.999 s") << qint64(3999) << 14;
        QTest::newRow("4 s") << qint64(4000) << 15;
        QTest::newRow("8 s") << qint64(8000) << 16;
        QTest::newRow("61 s") << qint64(61000) << 29;
    }

    // The pictures move by the speed of the time played.
    void speed()
    {
        QFETCH(qint64, elapsed);
        QFETCH(int, speed);
        SuperSwineMan* game = newGame();
        qint64 now = 0;
        game->setElapsedClock([&now] { return now; });
        game->startGame();
        game->moveTimer()->stop();
        now = elapsed;
        QCOMPARE(game->speed(), speed);
        game->onMoveTick();
        QCOMPARE(game->obstacles().size(), 1);
        const int x = game->obstacles().first()->x;
        game->onMoveTick();
        QCOMPARE(game->obstacles().first()->x, x - speed);
        QCOMPARE(game->obstacles().first()->drawX, x);
        delete game;
    }

    // Obstacles come one per tick up to five, each a gap of 600 to below 1300 after the
    // last (a screen further while the last is on screen), standing on the ground.
    void obstacleGaps()
    {
        SuperSwineMan* game = newGame();
        QRandomGenerator seeded(46);
        game->setRandomSource([&seeded] { return seeded.generate(); });
        game->setElapsedClock([] { return qint64(0); });
        game->startGame();
        game->moveTimer()->stop();
        QCOMPARE(game->minGap(), 600);
        for (int tick = 1; tick <= 8; ++tick) {
            game->onMoveTick();
            QCOMPARE(game->obstacles().size(), qMin(tick, 5));
        }
        for (int i = 0; i < 500; ++i) {
            const int gap = game->randomGap();
            QVERIFY2(gap >= 600 && gap < 1300, qPrintable(QString::number(gap)));
        }
        const auto& obstacles = game->obstacles();
        for (int i = 1; i < obstacles.size(); ++i) {
            // The earlier one has moved one tick (14 px) more.
            const int gap = obstacles.at(i)->x - obstacles.at(i - 1)->x - 14;
            QVERIFY2(gap >= 600 && gap < 1300, qPrintable(QString::number(gap)));
        }
        for (const auto* sprite : obstacles)
            QCOMPARE(sprite->y + sprite->pixmap.height() - 1, SuperSwineMan::kGroundY);
        delete game;
    }

    // The scripted gap: the smallest and the largest of the range.
    void gapBounds()
    {
        SuperSwineMan* game = newGame();
        ScriptedRandom script;
        game->setRandomSource([&script] { return script.next(); });
        script.push(0, 1);
        QCOMPARE(game->randomGap(), 600);
        script.push(699, 700);
        QCOMPARE(game->randomGap(), 1299);
        delete game;
    }

    // The fourth cloud kind has no picture but travels and counts like the others.
    void invisibleCloud()
    {
        SuperSwineMan* game = newGame();
        ScriptedRandom script;
        game->setRandomSource([&script] { return script.next(); });
        game->setElapsedClock([] { return qint64(0); });
        // Four clouds at the start: kinds 3, 0, 1, 2, each with a height and a place.
        for (int kind : {3, 0, 1, 2}) {
            script.push(kind, 4);
            script.push(60, 120);
            script.push(100, 350);
        }
        game->startGame();
        game->moveTimer()->stop();
        QCOMPARE(game->clouds().size(), 4);
        const SuperSwineMan::Sprite invisible = game->clouds().first();
        QVERIFY(invisible.pixmap.isNull());
        QCOMPARE(invisible.y, 210);
        QCOMPARE(invisible.x, 1100);
        QCOMPARE(game->clouds().at(1).pixmap.size(), QSize(45, 29));
        // It travels: after enough ticks it leaves, and a new cloud comes in its place.
        game->onMoveTick();
        QCOMPARE(game->clouds().first().x, 1100 - 14);
        for (int tick = 0; tick < 100 && game->clouds().first().pixmap.isNull(); ++tick)
            game->onMoveTick();
        QVERIFY(!game->clouds().first().pixmap.isNull());
        QCOMPARE(game->clouds().size(), 4);
        delete game;
    }

    // An obstacle ends the game only with more than 3 px by 5 px in common with the pig,
    // also when the game is not painted.
    void collisions_data()
    {
        QTest::addColumn<int>("overlapX");
        QTest::addColumn<int>("overlapY");
        QTest::addColumn<bool>("ends");
        QTest::newRow("3 wide") << 3 << 72 << false;
        QTest::newRow("5 high") << 60 << 5 << false;
        QTest::newRow("3 by 5") << 3 << 5 << false;
        QTest::newRow("4 by 6") << 4 << 6 << true;
        QTest::newRow("full") << 60 << 60 << true;
    }

    void collisions()
    {
        QFETCH(int, overlapX);
        QFETCH(int, overlapY);
        QFETCH(bool, ends);
        VX::GlobalConfig::GetInstance()->SetHighestSuperSwine(3);
        SuperSwineMan* game = newGame();
        game->setElapsedClock([] { return qint64(0); });
        game->show();
        QVERIFY(game->moveTimer()->isActive());
        // Hidden: nothing is painted, the ticks go on.
        game->hide();
        game->moveTimer()->stop();
        game->onMoveTick();
        QCOMPARE(game->obstacles().size(), 1);
        SuperSwineMan::Sprite* sprite = game->obstacles().first();
        const QRect pig = game->pig()->geometry();
        QCOMPARE(pig, QRect(SuperSwineMan::kPigHome, QSize(90, 72)));
        // Placed so that after the next tick its box at (drawX, drawY) shares that much.
        sprite->x = pig.right() + 1 - overlapX;
        sprite->y = pig.top() + overlapY - sprite->pixmap.height();
        game->onMoveTick();
        QCOMPARE(game->isGameOver(), ends);
        QCOMPARE(game->moveTimer()->isActive(), false);
        if (ends) {
            auto* result = qobject_cast<SuperSwineManResult*>(game->resultPanel());
            QVERIFY(result);
            QCOMPARE(result->findChild<QLabel*>(QStringLiteral("SuperSwineManResultBest"))->text(),
                     text("IDS_HIGHEST_SCORE_V2", 3));
        }
        delete game;
    }

    // Each obstacle passed scores; beyond the best, the label and the setting follow at once.
    void bestScorePointByPoint()
    {
        VX::GlobalConfig::GetInstance()->SetHighestSuperSwine(2);
        SuperSwineMan* game = newGame();
        game->setElapsedClock([] { return qint64(0); });
        game->startGame();
        game->moveTimer()->stop();
        QVERIFY(!game->hintLabel());
        QCOMPARE(game->bestLabel()->text(), text("IDS_HIGHEST_SCORE_V1", 2));
        for (int point = 1; point <= 4; ++point) {
            game->onMoveTick();
            SuperSwineMan::Sprite* first = game->obstacles().first();
            // Just inside the left edge: the next tick takes it off.
            first->x = -first->pixmap.width() + 10;
            first->y = 0;
            const int before = game->obstacles().size();
            game->onMoveTick();
            QCOMPARE(game->score(), point);
            QCOMPARE(game->scoreLabel()->text(), text("IDS_CURRENT_SCORE_V2", point));
            QCOMPARE(game->best(), qMax(2, point));
            QCOMPARE(VX::GlobalConfig::GetInstance()->GetHighestSuperSwine(), qMax(2, point));
            QCOMPARE(game->bestLabel()->text(), text("IDS_HIGHEST_SCORE_V1", qMax(2, point)));
            QVERIFY(game->obstacles().size() <= before);
        }
        delete game;
    }

    // Space jumps, plays the jump and takes the first game's hint away for good.
    void jumpAndHint()
    {
        SuperSwineMan* game = newGame();
        game->show();
        QVERIFY(game->hintLabel());
        QVERIFY(game->hintLabel()->isVisible());
        QCOMPARE(m_sounds.musicStarts, 1);
        QTest::keyClick(game, Qt::Key_Space);
        QCOMPARE(game->jumpAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(game->jumpAnimation()->keyValueAt(0.5).toPoint(), SuperSwineMan::kJumpApex);
        QCOMPARE(m_sounds.jumps, 1);
        QVERIFY(game->hintLabel()->isHidden());
        QTRY_VERIFY(game->pig()->pos().y() < SuperSwineMan::kPigHome.y() - 100);
        QTRY_COMPARE(game->jumpAnimation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(game->pig()->pos(), SuperSwineMan::kPigHome);
        game->endGame();
        QTest::keyClick(game, Qt::Key_Space);
        QCOMPARE(m_sounds.jumps, 1);
        auto* result = qobject_cast<SuperSwineManResult*>(game->resultPanel());
        QVERIFY(result);
        result->againButton()->click();
        QVERIFY(!game->isGameOver());
        QVERIFY(game->hintLabel()->isHidden());
        // The music went on across the games.
        QCOMPARE(m_sounds.musicStarts, 1);
        delete game;
        QVERIFY(m_sounds.stops >= 1);
    }

    // A Space released in the first 500 ms of the result panel starts nothing.
    void resultGuard()
    {
        SuperSwineMan* game = newGame();
        game->setElapsedClock([] { return qint64(0); });
        game->show();
        game->endGame();
        auto* result = qobject_cast<SuperSwineManResult*>(game->resultPanel());
        QVERIFY(result);
        QVERIFY(result->isVisible());
        QSignalSpy again(result, &SuperSwineManResult::nextRound);
        QVERIFY(!result->isReady());
        QTest::keyRelease(result, Qt::Key_Space);
        QCOMPARE(again.size(), 0);
        QVERIFY(game->isGameOver());
        QTRY_VERIFY(result->isReady());
        QPointer<SuperSwineManResult> panel(result);
        QTest::keyRelease(result, Qt::Key_Space);
        QCOMPARE(again.size(), 1);
        QVERIFY(!game->isGameOver());
        QCOMPARE(game->score(), 0);
        QVERIFY(game->moveTimer()->isActive());
        QTRY_VERIFY(!panel);
        delete game;
    }

    // The result panel's close closes the game, which deletes itself.
    void closeFromResult()
    {
        SuperSwineMan::showIn(m_classWindow.get());
        QPointer<SuperSwineMan> game = m_classWindow->findChild<SuperSwineMan*>();
        QVERIFY(game);
        game->endGame();
        auto* result = qobject_cast<SuperSwineManResult*>(game->resultPanel());
        result->closeButton()->click();
        QTRY_VERIFY(!game);
        QCOMPARE(m_classWindow->findChildren<SuperSwineMan*>().size(), 0);
    }

    // One game per class window, centred in it.
    void showInTwice()
    {
        SuperSwineMan::showIn(m_classWindow.get());
        SuperSwineMan::showIn(m_classWindow.get());
        const auto games = m_classWindow->findChildren<SuperSwineMan*>();
        QCOMPARE(games.size(), 1);
        QCOMPARE(games.first()->pos(), QPoint(140, 50));
        QVERIFY(games.first()->isVisibleTo(m_classWindow.get()));
        games.first()->closeButton()->click();
        QTRY_COMPARE(m_classWindow->findChildren<SuperSwineMan*>().size(), 0);
        SuperSwineMan::showIn(m_classWindow.get());
        QCOMPARE(m_classWindow->findChildren<SuperSwineMan*>().size(), 1);
        SuperSwineMan::showIn(nullptr);
    }
};

VX_TEST_MAIN(TstSuperSwineMan)
#include "tst_superswineman.moc"
