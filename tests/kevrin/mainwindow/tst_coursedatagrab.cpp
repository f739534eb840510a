/*
 * Renders the tip panel in its six states and the score card in two, and saves each as a picture
 * for a person to look at. The locale and the application style sheet are loaded once before the
 * first widget is built, so the pictures show real texts and the real skin. Each row builds its
 * own page, shows it, waits for or picks a settled moment, and passes it to save(), which adds the
 * shared folder and a fixed last argument.
 */
#include "testenvironment.h"

#include "grabsupport.h"

#include "base/locale.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/mainwindow/score/scoresummarywidget.h"
#include "kevrin/mainwindow/score/userscorestate.h"
#include "kevrin/common/tippanel.h"

#include <QFile>
#include <QMovie>
#include <QtTest>

using namespace VX;

// Pictures of the tip panel's states and of the score card under the skin, written next to
// this test program in "grabs/" for a look by eye.
class TstCourseDataGrab : public QObject {
    Q_OBJECT

private:
    QString m_folder;

    void save(QWidget* widget, const QString& name, int minColours)
    {
        VX::Test::saveGrab(widget, m_folder, name, minColours, 2);
    }

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QFile css(QStringLiteral(":/skin.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        // Set on the application, so widgets created later take the skin without a call of their
        // own.
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
        m_folder = VX::Test::grabFolder();
    }

    void tipPanelStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("loading") << 1 << "tippanel_1_loading.png";
        QTest::newRow("no course") << 2 << "tippanel_2_no_course.png";
        QTest::newRow("no past course") << 3 << "tippanel_3_no_history.png";
        QTest::newRow("nothing found") << 4 << "tippanel_4_no_result.png";
        QTest::newRow("network") << 5 << "tippanel_5_no_network.png";
        QTest::newRow("searching") << 6 << "tippanel_6_searching.png";
    }

    void tipPanelStates()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        QWidget page;
        page.setStyleSheet(QStringLiteral("background: #FFFFFF;"));
        page.resize(480, 320);
        // The page owns the panel and lives on the stack, so both are gone when the row ends.
        auto* panel = new TipPanel(&page);
        panel->setGeometry(page.rect());
        panel->setState(state);
        page.show();
        // The panel may have no movie in a state, in which case there is no frame to choose.
        if (QMovie* movie = panel->movie()) {
            // Picks a given frame beyond the first, so the saved picture depends less on how
            // quickly the test runs.
            movie->jumpToFrame(3);
            QVERIFY(!movie->currentPixmap().isNull());
        }
        save(&page, name, 7);
    }

    void scoreCard_data()
    {
        QTest::addColumn<bool>("reached");
        QTest::addColumn<QString>("name");
        QTest::newRow("on the way") << false << "scorecard_on_the_way.png";
        QTest::newRow("reached") << true << "scorecard_reached.png";
    }

    void scoreCard()
    {
        QFETCH(bool, reached);
        QFETCH(QString, name);
        UserScoreState state;
        GetUserScoreInfoResponse resp;
        resp.code = 0;
        // A reached card is made without a current target but with an earlier maximum of 300. The
        // other row has a current target and stands at 80 of 100.
        resp.target_item_is_set = !reached;
        resp.score = 80;
        resp.max_score = 100;
        resp.prev_max_score = reached ? 300 : 0;
        state.assign(resp);
        QWidget page;
        page.setStyleSheet(QStringLiteral("background: #F5F6FA;"));
        // The 40 extra pixels are 20 on each side, matching the move() below, and leave room for
        // the shadow around the card.
        page.resize(ScoreSummaryWidget::kWidth + 40, ScoreSummaryWidget::kHeight + 40);
        auto* card = new ScoreSummaryWidget(&state, &page);
        card->move(20, 20);
        page.show();
        // The picture is scaled on a pool thread; the bar glides to its value.
        QTRY_VERIFY(!card->picture()->pixmap(Qt::ReturnByValue).isNull());
        QTest::qWait(400);
        save(&page, name, 15);
    }
};

VX_TEST_MAIN(TstCourseDataGrab)
#include "tst_coursedatagrab.moc"
