// Pictures of the reward dialogs with the skin, for a look by eye: the card list while
// flipping and with the target reached, the gift chooser, the teacher's panel and the banner.
// PNGs go to grabs/ beside the test.

#include "grabsupport.h"
#include "scoretestsupport.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/score/congratulationwidget.h"
#include "kevrin/classroomwindow/score/scorepicture.h"
#include "kevrin/classroomwindow/score/scoresound.h"
#include "kevrin/classroomwindow/score/scoreusergiftinfoitem.h"
#include "kevrin/classroomwindow/score/scoreusergiftwidget.h"
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistqmlview.h"
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistwidget.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftqmlview.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"
#include "kevrin/settings/userconfig.h"

#include <QPalette>
#include <QPushButton>
#include <QQmlProperty>

using namespace VX;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// The demo gift pictures of the local service, under their cache names for these URLs.
QString demoGift(HttpServer& server, const QString& name)
{
    // The URL decides the cache file name through localPath, so the picture is stored under the
    // very URL that the dialog is later given. If the source picture cannot be opened, nothing is
    // written and the URL is returned all the same.
    const QString url = server.url(QStringLiteral("/gifts/") + name);
    // VX_SOURCE_DIR has to name the source tree; when it is unset the variable reads as an empty
    // string and the path starts at /localservice.
    QFile source(qEnvironmentVariable("VX_SOURCE_DIR") + QStringLiteral("/localservice/demofiles/gifts/") + name);
    if (source.open(QIODevice::ReadOnly))
        ScoreTest::writeFile(ScorePicture::localPath(url), source.readAll());
    return url;
}

} // namespace

// Each test builds one dialog on the stack, shows it, brings it to the wanted state and saves a
// picture. The checks before a grab make sure that the state was reached; how the picture looks is
// left to the eye. All tests share the server, the user config and the silent sound player set up
// in initTestCase.
class TestScoreGrab : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::applySkin());
        QVERIFY(VX::Test::startApiServer(m_server));
        // Requests with no reply of their own get this success answer.
        m_server.setDefaultReply(HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\",\"can_send_score\":true,\"left_time\":300}"));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000543")));
        // player() hands out a reference to the stored function, so assigning an empty lambda
        // keeps the run silent. cleanupTestCase sets it back to null.
        ScoreSound::player() = [](QObject*, const QString&) {};
    }

    void cleanupTestCase()
    {
        // Undone in the reverse order of initTestCase: the player, then the user config, and the
        // server last.
        ScoreSound::player() = nullptr;
        UserConfig::DestroyInstance();
        VX::Test::stopApiServer(m_server);
    }

    void cardList()
    {
        GetScoreCardNotifyResp info;
        // All three cards add up to 23, and 63 + 23 = 86 stays below the maximum of 100, so no
        // flip here can reach the target.
        info.score_list = {5, 10, 8};
        info.curr_score = 63;
        info.max_score = 100;
        info.item_name = QStringLiteral("Teddy bear");
        // demoGift fills the cache before the widget is built from info.
        info.item_url = demoGift(m_server, QStringLiteral("bear.png"));
        ScoreCardListWidget list(info);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QQuickItem* card = ScoreTest::findItem(list.cardRow()->rootObject(), QStringLiteral("scoreCard0"));
        QVERIFY(card);
        ScoreTest::click(list.cardRow(), card);
        // The click only starts the flip, so the count is polled for up to ten seconds instead of
        // being read at once.
        QTRY_COMPARE_WITH_TIMEOUT(list.flippedCount(), 1, 10000);
        QTest::qWait(400); // the bar's animation
        VX::Test::saveGrab(&list, VX::Test::grabFolder(), QStringLiteral("score_cardlist_flipping.png"), 20);
    }

    void targetReached()
    {
        GetScoreCardNotifyResp info;
        info.score_list = {40};
        // The score already equals the maximum of 100 before the card is reported as flipped.
        info.curr_score = 100;
        info.max_score = 100;
        info.item_name = QStringLiteral("Rocket");
        info.item_url = demoGift(m_server, QStringLiteral("rocket.png"));
        ScoreCardListWidget list(info);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The slot is called directly, without a click on the card. The next line does not wait,
        // so the target view has to exist by the time this call returns.
        list.onCardFlipped(40);
        QVERIFY(list.targetReachedView());
        QTest::qWait(500);
        VX::Test::saveGrab(&list, VX::Test::grabFolder(), QStringLiteral("score_cardlist_target.png"), 20);
    }

    void chooser()
    {
        GetAvailableGiftListResponse list;
        const QStringList names{QStringLiteral("bear.png"), QStringLiteral("rocket.png"), QStringLiteral("book.png"),
                                QStringLiteral("ball.png")};
        // Builds four gifts with ids 500 to 503. The name is the file name without its suffix, so
        // bear.png becomes "bear".
        for (int i = 0; i < names.size(); ++i) {
            AvailableGiftInfo gift;
            gift.item_id = 500 + i;
            gift.item_name = QFileInfo(names.at(i)).baseName();
            gift.item_url = demoGift(m_server, names.at(i));
            list.items << gift;
        }
        ScoreChooseGiftWidget chooser(list);
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        QQuickItem* root = chooser.carousel()->rootObject();
        ScoreTest::click(chooser.carousel(), ScoreTest::findItem(root, QStringLiteral("rightArrow")));
        // Polled because the index need not have changed when the click returns; only then does
        // the wait for the turn begin.
        QTRY_COMPARE(QQmlProperty::read(root, QStringLiteral("currentIndex")).toInt(), 1);
        QTest::qWait(600); // the turn
        ScoreTest::click(chooser.carousel(), ScoreTest::findItem(root, QStringLiteral("gift1")));
        // The confirm button must become enabled after the click on a gift; the grab shows it in
        // that state.
        QTRY_VERIFY(chooser.confirmButton()->isEnabled());
        QTest::qWait(200);
        VX::Test::saveGrab(&chooser, VX::Test::grabFolder(), QStringLiteral("score_choosegift.png"), 20);
    }

    void giftPanel()
    {
        ScoreUserGiftWidget panel;
        QVector<ScoreUserGiftInfoItem*> items;
        // Parent of the items, which deletes them when it goes out of scope; the vector holds
        // plain pointers and frees nothing.
        QObject owner;
        const QList<QPair<QString, QString>> members{{QStringLiteral("Xiao Ming"), QStringLiteral("Kite")},
                                                     {QStringLiteral("Xiao Hong"), QString()},
                                                     {QStringLiteral("Xiao Gang"), QString()}};
        for (int i = 0; i < members.size(); ++i) {
            UserGiftInfo info;
            info.uid = 20001 + i;
            info.mem_name = members.at(i).first;
            info.gift_name = members.at(i).second;
            auto* item = new ScoreUserGiftInfoItem(info, &owner);
            item->setInClass(true);
            // Gives the three rows three different states: Xiao Ming has a gift and gets
            // GiftChosen, i = 1 gets RemindAvailable, and i = 2 gets GiftChoosing.
            item->setState(info.gift_name.isEmpty() ? (i == 1 ? ScoreUserGiftInfoItem::RemindAvailable
                                                              : ScoreUserGiftInfoItem::GiftChoosing)
                                                    : ScoreUserGiftInfoItem::GiftChosen);
            items << item;
        }
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.onUserGiftInfoLoaded(items, false, 300);
        // The button may become enabled some time after the items are handed over, so the test
        // waits for it before the grab.
        QTRY_VERIFY_WITH_TIMEOUT(panel.mainButton()->isEnabled(), 10000);
        QTest::qWait(300);
        VX::Test::saveGrab(&panel, VX::Test::grabFolder(), QStringLiteral("score_giftpanel.png"), 20);
    }

    void banner()
    {
        QWidget canvas;
        canvas.resize(1000, 300);
        canvas.setAutoFillBackground(true);
        canvas.setPalette(QPalette(QColor(0x01, 0x75, 0x78)));
        // One minute is far longer than the waits below, at most about ten seconds, so the banner
        // is still up when the picture is taken. It is set before the banner is made.
        CongratulationWidget::holdMs() = 60000;
        // The canvas is the parent and deletes the banner, so the test does not.
        auto* banner = new CongratulationWidget({20001, QStringLiteral("Xiao Ming"), demoGift(m_server, QStringLiteral("ball.png"))},
                                                &canvas);
        canvas.show();
        banner->show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        // Waits for the resting place, centred across the canvas: (1000 - 235) / 2 = 382.5,
        // rounded to 383.
        QTRY_COMPARE_WITH_TIMEOUT(banner->geometry(), QRect(383, 55, 235, 50), 10000);
        QTest::qWait(400);
        VX::Test::saveGrab(&canvas, VX::Test::grabFolder(), QStringLiteral("score_banner.png"), 3);
    }
};

VX_TEST_MAIN(TestScoreGrab)
#include "tst_scoregrab.moc"
