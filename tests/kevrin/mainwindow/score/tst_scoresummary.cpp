/*
 * Checks the score card at three levels: the values UserScoreState works out from replies, notices
 * and gift choices, the ScoreSummaryWidget that shows them, and NavScoreHelper, which feeds the
 * card and pops it up. The table-driven tests write a state's history as short text steps, which
 * apply() turns into the real response structures, so one row can cover several transitions. A
 * local HTTP server plays the score service and the picture host, and its request log is emptied
 * before each test, so request counts belong to that test alone. One signed-in user serves the
 * whole run; the last test removes it and creates it again.
 */
#include "testenvironment.h"

#include "apitestserver.h"
#include "clientfixture.h"
#include "jsontext.h"

#include "base/widgets/animatedprogressbar.h"
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/mainwindow/score/navscorehelper.h"
#include "kevrin/mainwindow/score/scoresummarywidget.h"
#include "kevrin/mainwindow/score/userscorestate.h"
#include "kevrin/settings/userconfig.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QPropertyAnimation>
#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::HttpScript;
using VX::Test::j;

namespace {

// Above 2147483647 on purpose: a uid that passes through a signed 32-bit int on its way would come
// out negative and fail the comparison in keeperFeedsTheCard().
constexpr quint32 kUid = 4000000007u;

// Applies "assign set score max url prev prevurl", "card cur max url" or "gift url".
void apply(UserScoreState& state, const QString& step)
{
    // Empty parts are kept, so an empty URL still holds its place: "assign 1 80 100  0 p" gives an
    // empty p[4] and leaves p[5] as "0". A URL with a space in it would shift the fields after it.
    const QStringList p = step.split(QLatin1Char(' '));
    // The fields are read by position without a length check: "assign" needs six words after it,
    // "card" three and "gift" one. Any other first word is handled as "gift".
    if (p[0] == "assign") {
        GetUserScoreInfoResponse resp;
        resp.code = 0;
        resp.target_item_is_set = p[1] == "1";
        resp.score = p[2].toInt();
        resp.max_score = p[3].toInt();
        resp.item_url = p[4];
        resp.prev_max_score = p[5].toInt();
        resp.prev_item_url = p[6];
        resp.uid = kUid;
        state.assign(resp);
    } else if (p[0] == "card") {
        GetScoreCardNotifyResp card;
        card.curr_score = p[1].toInt();
        card.max_score = p[2].toInt();
        card.item_url = p[3];
        state.applyScoreCard(card);
    } else {
        AvailableGiftInfo gift;
        // A gift choice carries a picture URL but no scores here, so what the state shows as score
        // and target afterwards comes from the earlier steps.
        gift.item_url = p[1];
        state.applyChosenGift(gift);
    }
}

// Encodes a plain 40 by 40 picture in memory. The same bytes serve as a file already on disk and
// as the body of a server reply.
QByteArray pngBytes(const QColor& colour)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// A reply with a real, decodable picture. The colour has no part in the checks, which tell
// pictures apart by their path.
HttpScript pngScript(const QColor& colour)
{
    HttpScript script;
    script.body = pngBytes(colour);
    script.headers << "Content-Type: image/png";
    return script;
}

} // namespace

class TstScoreSummary : public QObject {
    Q_OBJECT

private:
    // Must stay declared before m_server: members are initialised in declaration order, and
    // m_server is a reference obtained from this object.
    VX::Test::LocalService m_service;
    VX::Test::HttpServer& m_server = m_service.server();

    // Replays the steps in order on a fresh state, so what a later step keeps or overrides of an
    // earlier one shows in the result.
    static UserScoreState stateOf(const QStringList& steps)
    {
        UserScoreState state;
        for (const QString& step : steps)
            apply(state, step);
        return state;
    }

    // Everything on the card that a user reads.
    static QStringList visibleTexts(ScoreSummaryWidget& card)
    {
        QStringList texts;
        // The order is fixed as title, score, target, missing points; the expected lists in the
        // tests have to follow it.
        for (QLabel* label : {card.titleLabel(), card.scoreLabel(), card.targetLabel(), card.missingLabel()}) {
            // isVisibleTo() asks whether the label would show if the card did. It therefore works
            // while the card itself is hidden, which keeperFeedsTheCard() relies on before the
            // pointer arrives.
            if (label->isVisibleTo(&card))
                texts << label->text();
        }
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000001")));
        UserConfig::GetInstance()->SetUid(kUid);
    }

    void cleanupTestCase() { m_service.stop(); }

    // The tests that expect no download compare the request count with 0, so requests of an
    // earlier test must not be left in the log.
    void init() { m_server.clearRequests(); }

    void derivedValues_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");  // current target toGo url hasTarget reached
        // Without a target the difference is still worked out, 100 - 50 = 50; it is hasTarget = 0
        // that tells the card to hide.
        QTest::newRow("no target") << QStringList{"assign 0 50 100 u 0 p"} << "50 100 50 u 0 0";
        // No current target, but an earlier one of 300: the state reports 300 of 300 with the
        // earlier gift's picture p, and the reply's own score of 10 does not appear.
        QTest::newRow("target reached before") << QStringList{"assign 0 10 0 u 300 p"} << "300 300 0 p 1 1";
        QTest::newRow("on the way") << QStringList{"assign 1 80 100 u 0 p"} << "80 100 20 u 1 0";
        // 130 of 100 leaves 0 to go, not -30. The reached flag stays 0 here, yet the card
        // congratulates for the same state, as cardContent_data() shows.
        QTest::newRow("score past the target") << QStringList{"assign 1 130 100 u 0 p"} << "130 100 0 u 1 0";
        QTest::newRow("card on the way") << QStringList{"assign 1 80 100 u 0 p", "card 90 100 g"} << "90 100 10 g 1 0";
        // A notice with the score equal to the maximum raises the reached flag, and its picture g
        // replaces u.
        QTest::newRow("card reaches the target")
            << QStringList{"assign 1 80 100 u 0 p", "card 100 100 g"} << "100 100 0 g 1 1";
        // Choosing a gift swaps the picture and lowers the reached flag, while both scores stay at
        // 100 until the next notice.
        QTest::newRow("new gift after reaching")
            << QStringList{"assign 1 80 100 u 0 p", "card 100 100 g", "gift n"} << "100 100 0 n 1 0";
        // The notice after the choice brings the new target: 200 - 20 = 180 to go, and the flag
        // stays down.
        QTest::newRow("new gift with a new target")
            << QStringList{"assign 1 80 100 u 0 p", "card 100 100 g", "gift n", "card 20 200 n"}
            << "20 200 180 n 1 0";
        // The true difference, 2147483647 + 2147483647 = 4294967294, does not fit in an int; the
        // expected result is held at the int maximum.
        QTest::newRow("extremes do not overflow")
            << QStringList{"assign 1 -2147483647 2147483647 u 0 p"} << "-2147483647 2147483647 2147483647 u 1 0";
    }

    // Puts the six values into one string, so a failing row prints all of them side by side
    // instead of just the first that differs.
    void derivedValues()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        const UserScoreState state = stateOf(steps);
        // Each arg() fills the lowest marker still left, so the order of these calls must match
        // the order noted at the "expected" column.
        const QString actual = QStringLiteral("%1 %2 %3 %4 %5 %6")
                                   .arg(state.currentScore())
                                   .arg(state.targetScore())
                                   .arg(state.scoreToGo())
                                   .arg(state.targetItemUrl())
                                   .arg(int(state.hasTarget()))
                                   .arg(state.showReachedTarget);
        QCOMPARE(actual, expected);
    }

    void cardContent_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("barMaximum");
        QTest::addColumn<int>("barValue");
        // The two -1 are never compared, because cardContent() returns before it looks at the bar
        // when no text is expected.
        QTest::newRow("no target: all hidden") << QStringList{"assign 0 50 100 u 0 p"} << QStringList() << -1 << -1;
        QTest::newRow("on the way")
            << QStringList{"assign 1 80 100 u 0 p"}
            << QStringList{"我的任务积分", "80积分", "100积分", "还差20积分"} << 100 << 80;
        QTest::newRow("reached before: full bar")
            << QStringList{"assign 0 10 0 u 300 p"} << QStringList{"我的任务积分", "恭喜你获得积分礼物"} << 300 << 300;
        // The bar's maximum is 100, so a score of 130 has to end as 100 rather than run past the
        // end.
        QTest::newRow("score past the target: bar at its end")
            << QStringList{"assign 1 130 100 u 0 p"} << QStringList{"我的任务积分", "恭喜你获得积分礼物"} << 100 << 100;
        QTest::newRow("card reaches the target")
            << QStringList{"assign 1 80 100 u 0 p", "card 100 100 g"} << QStringList{"我的任务积分", "恭喜你获得积分礼物"}
            << 100 << 100;
    }

    void cardContent()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, texts);
        QFETCH(int, barMaximum);
        QFETCH(int, barValue);
        // Filled by the constructor when there is a target; the keeper updates it after that.
        const UserScoreState state = stateOf(steps);
        // The state is declared before the card and so outlives it; the card is given its address,
        // not a copy.
        ScoreSummaryWidget card(&state);
        card.show();
        card.updateContent(state);
        QCOMPARE(visibleTexts(card), texts);
        // An empty text list stands for a card without content, so the bar and the picture must be
        // hidden together with the labels.
        const bool shown = !texts.isEmpty();
        QCOMPARE(card.progressBar()->isVisible(), shown);
        QCOMPARE(card.picture()->isVisible(), shown);
        if (!shown)
            return;
        QCOMPARE(card.progressBar()->maximum(), barMaximum);
        // The bar moves to its value over time, so the value is polled; the maximum is expected at
        // once.
        QTRY_COMPARE(card.progressBar()->value(), barValue);
        // Labels are sized to their texts.
        QCOMPARE(card.scoreLabel()->size(), card.scoreLabel()->sizeHint());
    }

    void cardShape()
    {
        UserScoreState state = stateOf({"assign 1 80 100 u 0 p"});
        ScoreSummaryWidget card(&state);
        QCOMPARE(card.objectName(), QStringLiteral("ScoreSummaryWidget"));
        QCOMPARE(card.size(), QSize(294, 126));
        // Equal minimum and maximum sizes mean that neither a layout nor the user can resize the
        // card.
        QCOMPARE(card.minimumSize(), card.maximumSize());
        card.show();
        QCOMPARE(card.progressBar()->geometry(), QRect(20, 77, 187, 6));
        QCOMPARE(card.progressBar()->objectName(), QStringLiteral("ScoreProgressBar"));
        QCOMPARE(card.titleLabel()->pos(), QPoint(20, 20));
        QCOMPARE(card.titleLabel()->objectName(), QStringLiteral("ScoreSummary14px"));
        QCOMPARE(card.scoreLabel()->pos(), QPoint(20, 55));
        QCOMPARE(card.targetLabel()->pos(), QPoint(145, 56));
        QCOMPARE(card.targetLabel()->minimumWidth(), 60);
        // Tests just the right-align bit, so the vertical alignment is left open.
        QVERIFY(card.targetLabel()->alignment() & Qt::AlignRight);
        QCOMPARE(card.missingLabel()->pos(), QPoint(20, 86));
        QCOMPARE(card.picture()->geometry(), QRect(224, 54, 50, 50));
        // The cast gives null for a missing effect or one of another type, and the check below
        // stops the test before the pointer is used.
        auto* shadow = qobject_cast<CustomAroundShadowEffect*>(card.graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->color(), QColor(72, 72, 72, 255));
        QCOMPARE(shadow->blurRadius(), 10.0);
        QCOMPARE(shadow->distance(), 0.1);
        // Without a picture set yet, the program's logo.
        UserScoreState none;
        ScoreSummaryWidget empty(&none);
        QVERIFY(empty.picture()->currentKey().startsWith(QStringLiteral(":/Icon/logo.ico")));
    }

    // A gift picture already in the temporary folder is shown without a download.
    void pictureOnDiskUsedAsIs()
    {
        const QString url = m_server.url(QStringLiteral("/gift/ready.png"));
        // Asks for the path the card itself should look at. The file must be complete there before
        // the card is built, as the constructor already chooses the picture.
        const QString path = UserConfig::LocalPathForUrl(QUrl(url));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::red));
        file.close();
        const UserScoreState state = stateOf({"assign 1 80 100 " + url + " 0 p"});
        ScoreSummaryWidget card(&state);
        QCOMPARE(card.picturePath(), path);
        // The key begins with the picture's path and may go on after it, so only the beginning is
        // compared.
        QVERIFY(card.picture()->currentKey().startsWith(path));
        // Gives an unwanted download time to reach the server; a count of 0 taken at once would
        // prove little.
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // A missing picture is fetched, the default shown meanwhile; a late picture of an
    // earlier target is not shown.
    void pictureFetchedForTheCurrentTargetOnly()
    {
        const QString first = m_server.url(QStringLiteral("/gift/first.png"));
        const QString second = m_server.url(QStringLiteral("/gift/second.png"));
        HttpScript held = pngScript(Qt::blue);
        // The server keeps this reply back until release("first"), which makes the first picture
        // arrive after the second for certain.
        held.holdTag = "first";
        m_server.setReply("/gift/first.png", held);
        m_server.setReply("/gift/second.png", pngScript(Qt::green));

        UserScoreState state = stateOf({"assign 1 80 100 " + first + " 0 p"});
        ScoreSummaryWidget card(&state);
        QVERIFY(card.picture()->currentKey().startsWith(QStringLiteral(":/Image/Score/default_img.png")));
        // Waits until the server really holds the first request. Changing the target earlier might
        // mean that no late picture exists at all.
        QTRY_COMPARE(m_server.heldCount("first"), 1);
        // The same target again starts no second transfer.
        card.updateContent(state);

        // The notice changes the picture URL while the first transfer is still open, so two
        // downloads overlap.
        apply(state, "card 90 100 " + second);
        card.updateContent(state);
        const QString secondPath = UserConfig::LocalPathForUrl(QUrl(second));
        QTRY_VERIFY(card.picture()->currentKey().startsWith(secondPath));

        m_server.release("first");
        const QString firstPath = UserConfig::LocalPathForUrl(QUrl(first));
        // The file on disk proves that the late transfer was completed. The short wait after it
        // gives a wrong switch back to the first picture time to show.
        QTRY_VERIFY(QFileInfo(firstPath).isFile());
        QTest::qWait(50);
        QVERIFY(card.picture()->currentKey().startsWith(secondPath));
        QCOMPARE(VX::Test::requestsTo(m_server, "/gift/first.png").size(), 1);
    }

    // URLs that must give no local path and no request: the default picture stays in place for
    // each of them.
    void picturesOnlyFromTheWeb_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("local file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.png";
        // The scheme is fine, but the path ends in a slash and leaves no name to store the picture
        // under.
        QTest::newRow("no file name") << "https://cdn.example.com/";
        QTest::newRow("empty") << "";
    }

    void picturesOnlyFromTheWeb()
    {
        QFETCH(QString, url);
        const UserScoreState state = stateOf({"assign 1 80 100 " + url + " 0 p"});
        ScoreSummaryWidget card(&state);
        QVERIFY(card.picturePath().isEmpty());
        QVERIFY(card.picture()->currentKey().startsWith(QStringLiteral(":/Image/Score/default_img.png")));
        QTest::qWait(30);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // The keeper asks for the score, follows the notices and pops the card up beside the
    // avatar while the pointer rests on it.
    void keeperFeedsTheCard()
    {
        // The picture URL in this reply is empty, so the test deals with scores alone and starts
        // no download.
        m_server.setReply(VX::Test::apiPath(52), HttpScript::text(200, j("{'code':0,'msg':'ok','score':80,"
                                                                         "'max_score':100,'target_item_is_set':true,"
                                                                         "'item_url':'','uid':4000000007}")));
        QWidget window;
        window.resize(1060, 680);
        auto* avatar = new QWidget(&window);
        avatar->setGeometry(20, 100, 40, 40);
        // Declared after the window, so the helper is destroyed first, while the avatar it watches
        // still exists.
        NavScoreHelper helper;
        helper.setAnchor(avatar);
        window.show();
        QTRY_COMPARE(helper.state().score, 80);
        const QJsonObject body =
            QJsonDocument::fromJson(VX::Test::requestsTo(m_server, VX::Test::apiPath(52)).first().body).object();
        // JSON numbers are read as doubles, which hold this uid exactly; reading it as an int
        // would not.
        QCOMPARE(body.value("uid").toDouble(), double(kUid));
        ScoreSummaryWidget* card = helper.card();
        QCOMPARE(card->parentWidget(), &window);
        QCOMPARE(visibleTexts(*card), (QStringList{"我的任务积分", "80积分", "100积分", "还差20积分"}));
        QVERIFY(!card->isVisible());

        QEvent enter(QEvent::Enter);
        // sendEvent() delivers before it returns, so the card's visibility can be checked on the
        // next line without waiting.
        QApplication::sendEvent(avatar, &enter);
        QVERIFY(card->isVisible());
        // The card is a child of the window, so these are window coordinates: the avatar's left
        // edge 20 plus its width 40 plus the gap, level with its top at 100.
        QCOMPARE(card->pos(), QPoint(20 + 40 + NavScoreHelper::kCardGap, 100));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(avatar, &leave);
        QVERIFY(!card->isVisible());

        // Handed straight to the dispatcher without a socket, and the card is expected to have
        // changed by the time the call returns.
        WebSocketJobDispatcher::instance()->dispatch(
            121, QStringLiteral("{\"curr_score\":100,\"max_score\":100,\"item_url\":\"\"}"));
        QCOMPARE(visibleTexts(*card), (QStringList{"我的任务积分", "恭喜你获得积分礼物"}));
        // A notice that does not decode changes nothing.
        WebSocketJobDispatcher::instance()->dispatch(121, QStringLiteral("{\"curr_score\":[1]}"));
        QCOMPARE(helper.state().score, 100);
        AvailableGiftInfo gift;
        gift.item_url = QString();
        // The notice with 100 of 100 had raised the reached flag; the gift choice has to lower it
        // again.
        helper.onFinishedChooseGiftNotifier(gift);
        QCOMPARE(helper.state().showReachedTarget, 0);

        // A reply without a target hides the card and the pointer no longer brings it up.
        QApplication::sendEvent(avatar, &enter);
        QVERIFY(card->isVisible());
        // Apart from the code the reply keeps its defaults, with neither a current target nor an
        // earlier one filled in.
        GetUserScoreInfoResponse none;
        none.code = 0;
        helper.onGetUserScoreInfoResp(none);
        QVERIFY(!card->isVisible());
        QApplication::sendEvent(avatar, &enter);
        QVERIFY(!card->isVisible());
    }

    // Without a user the helper must send no request, and without an anchor its card has no parent
    // widget.
    void nobodySignedInAsksNothing()
    {
        UserConfig::DestroyInstance();
        {
            // The inner block ends the helper's life before a user exists again, so it cannot
            // start asking for that user.
            NavScoreHelper helper;
            QTest::qWait(30);
            QCOMPARE(m_server.requestCount(), 0);
            QVERIFY(!helper.card()->parent());
        }
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000001")));
        UserConfig::GetInstance()->SetUid(kUid);
    }
};

VX_TEST_MAIN(TstScoreSummary)
#include "tst_scoresummary.moc"
