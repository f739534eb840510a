/*
 * Tests the navigation bar alone in a plain window, against an HTTP server with scripted replies.
 * init() signs a user in and resets the stored switches; a case then sets what the bar reads while
 * being built, calls makeBar(), and clicks widgets or emits signals of the bar's partners. Results
 * are read from the bar's widgets and popups, the stored configuration, the toasts and the
 * requests the server recorded. cleanup() destroys the bar before it signs the user out.
 */
#include "testenvironment.h"

#include "apitestserver.h"
#include "clientfixture.h"
#include "httpserver.h"
#include "mainwindowtestsupport.h"

#include "base/widgets/commontitlebar.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/common/diskspacemanager.h"
#include "kevrin/mainwindow/changemodewidget.h"
#include "kevrin/mainwindow/navmenuwidget.h"
#include "kevrin/mainwindow/navnamedbutton.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/navwidget.h"
#include "base/widgets/roundcornermark.h"
#include "kevrin/mainwindow/schedule/data/coursedataholder.h"
#include "kevrin/mainwindow/score/navscorehelper.h"
#include "kevrin/mainwindow/score/scoresummarywidget.h"
#include "kevrin/mainwindow/usersetting/usersettingwidget.h"
#include "kevrin/settings/globalconfig.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using VX::NavNamedButton;
using VX::NavWidget;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::toastTexts;
namespace NavType = VX::NavType;

using VX::Test::text;

namespace {

const QString kPhone = QStringLiteral("13800138000");
// Above 2147483647, the largest signed 32-bit number, so a uid passed through an int somewhere
// would come out negative.
constexpr quint32 kUid = 4000000001u;
// The number apiPath() turns into the path of the score request.
constexpr int kUserScoreUrl = 52;

// A small one-colour PNG made in memory. Cases serve it as a reply, and avatarPaths() compares the
// saved file with it byte for byte.
QByteArray pngBytes(const QColor& color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The message boxes open right now, oldest first.
QList<VX::CustomMsgBox*> openBoxes()
{
    QList<VX::CustomMsgBox*> boxes;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        auto* box = qobject_cast<VX::CustomMsgBox*>(window);
        // A closed box can stay among the top-level widgets until it is deleted, so visibility
        // decides.
        if (box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

} // namespace

// The cases share one server. Its record is cleared before each case, but a request from an
// earlier bar may still come in late, so exact counts leave out the score path or look for a uid
// of their own.
class TstNavWidget : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Bound to m_service when the object is built, so it has to be declared after it.
    HttpServer& m_server = m_service.server();
    // The bar inside a window, as in the main window.
    std::unique_ptr<QWidget> m_window;
    // Not owned here: the bar belongs to the content widget inside m_window and dies with it, so
    // cleanup() clears this pointer too.
    NavWidget* m_nav = nullptr;

    // The content widget in between makes the bar's parent and its window two different widgets;
    // toasts are looked up on the former, the score card on the latter. A new call replaces the
    // previous window and its bar.
    NavWidget* makeBar()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 700);
        auto* content = new QWidget(m_window.get());
        content->resize(800, 700);
        m_nav = new NavWidget(content);
        // Shown last, because a child added to a window that is already visible would stay hidden.
        m_window->show();
        return m_nav;
    }

    VX::GlobalConfig* config() { return VX::GlobalConfig::GetInstance(); }

    // Requests other than the score keeper's ask for the user's score, which every bar sends.
    int requestsBesideTheScore() const
    {
        const QByteArray score = VX::Test::apiPath(kUserScoreUrl);
        const auto requests = m_server.requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [&score](const VX::Test::RecordedRequest& r) { return r.path != score; }));
    }

    // Answers the boxes one after another ("ok" or "cancel" each); the titles they had.
    QStringList answerBoxes(const QStringList& answers)
    {
        // Each answer expects exactly one open box, so a following box has to come up within the
        // click on the one before. A mismatch adds a sentence to the titles instead of failing
        // here, and the caller's comparison then prints it: one answer to two boxes gives the
        // first title and "a box too many". Anything but "ok" cancels.
        QStringList titles;
        for (const QString& answer : answers) {
            if (openBoxes().size() != 1)
                return titles << QStringLiteral("expected one box");
            VX::CustomMsgBox* box = openBoxes().first();
            titles << box->titleBar()->titleLabel()->text();
            (answer == QLatin1String("ok") ? box->okButton() : box->cancelButton())->click();
        }
        if (!openBoxes().isEmpty())
            titles << QStringLiteral("a box too many");
        return titles;
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start());
    }

    void cleanupTestCase() { m_service.stop(); }

    void init()
    {
        m_server.clearRequests();
        QVERIFY(VX::Test::signInUser(kUid, kPhone, QStringLiteral("Ann")));
        // The stored values outlive a case, so they are put back: no device tested, both switches
        // off, no avatar name.
        config()->SetDeviceDetectedFlag(0);
        config()->SetAutoOpenGL(false);
        config()->SetHighDpiScaling(false);
        config()->SetAvatar(QString());
    }

    void cleanup()
    {
        // The bar goes while its user is still signed in; menus and boxes left as windows of their
        // own follow.
        m_window.reset();
        m_nav = nullptr;
        VX::Test::deleteTopLevels();
        VX::Test::signOutUser();
    }

    // The bar opens on the schedule with the signed-in user's name above the page buttons,
    // which run top to bottom in navigation order.
    void construction()
    {
        NavWidget* nav = makeBar();
        QCOMPARE(nav->nameLabel()->text(), QStringLiteral("Ann"));
        QCOMPARE(nav->currentButton(), nav->button(NavType::Schedule));
        QVERIFY(nav->button(NavType::Schedule)->isChecked());
        // Stops before Menu and compares each button with the next, so the menu button's place is
        // checked as the lowest one.
        for (int type = NavType::Schedule; type < NavType::Menu; ++type) {
            QVERIFY(nav->button(type)->isVisible());
            QVERIFY(nav->button(type)->y() < nav->button(type + 1)->y());
            if (type != NavType::Schedule)
                QVERIFY(!nav->button(type)->isChecked());
        }
        QVERIFY(nav->nameLabel()->y() < nav->button(NavType::Schedule)->y());
        // The menu button is the last one down, so it would be the first cut off if the buttons
        // outgrew the 700 pixel high bar.
        QVERIFY(nav->rect().contains(nav->button(NavType::Menu)->geometry()));
        nav->setNickName(QStringLiteral("Bo"));
        QCOMPARE(nav->nameLabel()->text(), QStringLiteral("Bo"));
    }

    void pageButtons()
    {
        NavWidget* nav = makeBar();
        // takeFirst() below removes the recorded click, so the later counts of 0 mean that nothing
        // new was emitted.
        QSignalSpy clicked(nav, &NavWidget::btnClicked);
        QTest::mouseClick(nav->button(NavType::History), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.takeFirst().at(0).toInt(), int(NavType::History));
        QVERIFY(nav->button(NavType::History)->isChecked());
        QVERIFY(!nav->button(NavType::Schedule)->isChecked());
        // The current button again: stays checked, nothing emitted.
        QTest::mouseClick(nav->button(NavType::History), Qt::LeftButton);
        QVERIFY(nav->button(NavType::History)->isChecked());
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(nav->button(NavType::Dev), Qt::LeftButton);
        QCOMPARE(clicked.takeFirst().at(0).toInt(), int(NavType::Dev));
        QVERIFY(!nav->button(NavType::History)->isChecked());
        // The menu button is not a page.
        QTest::mouseClick(nav->button(NavType::Menu), Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        // Opening the menu leaves the page of the last page button current.
        QCOMPARE(nav->currentButton(), nav->button(NavType::Dev));
    }

    // Steps: "r<n>" resets the count to n, "c<n>" changes it by n.
    void courseBadge_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("reset 3") << QStringList{"r3"} << true << "3";
        QTest::newRow("reset 0 hides") << QStringList{"r3", "r0"} << false << "";
        // The text stops at 99, though the count given is 120.
        QTest::newRow("reset 120 shows 99") << QStringList{"r120"} << true << "99";
        QTest::newRow("reset replaces") << QStringList{"r50", "r4"} << true << "4";
        // 2 + 3 - 1 = 4: changes add to the last reset, and without a reset they start from 0, as
        // the last row shows.
        QTest::newRow("changes add up") << QStringList{"r2", "c3", "c-1"} << true << "4";
        QTest::newRow("change 0 is nothing") << QStringList{"r2", "c0"} << true << "2";
        QTest::newRow("changed to 0 hides") << QStringList{"r2", "c-2"} << false << "";
        QTest::newRow("change without reset") << QStringList{"c5"} << true << "5";
    }

    void courseBadge()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        NavWidget* nav = makeBar();
        for (const QString& step : steps) {
            // Cuts off the letter and keeps the sign: "r120" gives 120 and "c-2" gives -2.
            const int n = step.mid(1).toInt();
            if (step.startsWith(QLatin1Char('r')))
                nav->onCourseCornerNeedReset(n);
            else
                nav->onCourseCornerNeedChanged(n);
        }
        VX::RoundCornerMark* badge = nav->courseMark();
        QVERIFY(badge);
        QCOMPARE(badge->isVisible(), shown);
        // A hidden badge ends the case here, so the text column of those rows is not read.
        if (!shown)
            return;
        QCOMPARE(badge->text(), text);
        // Placed at the schedule button's right end, centred on its height.
        nav->grab();
        // The bar was rendered just before to settle its layout. As an example, a button at 0,100
        // of 200x40 and a badge of 20x16 give x = 200 - 20 - 10 = 170 and y = 100 + 20 - 8 = 112.
        const NavNamedButton* schedule = nav->button(NavType::Schedule);
        QCOMPARE(badge->x(), schedule->x() + schedule->width() - badge->width() - 10);
        QCOMPARE(badge->y(), schedule->y() + schedule->height() / 2 - badge->height() / 2);
    }

    void badgeClickShowsTheSchedule()
    {
        NavWidget* nav = makeBar();
        nav->onCourseCornerNeedReset(2);
        // Leaves the schedule first, as the bar starts on it and the badge click would change no
        // page. The spies come after this click, so it is not counted.
        QTest::mouseClick(nav->button(NavType::ICloud), Qt::LeftButton);
        QSignalSpy pages(nav, &NavWidget::btnClicked);
        QSignalSpy marks(nav, &NavWidget::courseMarkClicked);
        QTest::mouseClick(nav->courseMark(), Qt::LeftButton);
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages.at(0).at(0).toInt(), int(NavType::Schedule));
        QCOMPARE(marks.count(), 1);
        QVERIFY(nav->button(NavType::Schedule)->isChecked());
        // On the schedule already: the mark click is still announced.
        QTest::mouseClick(nav->courseMark(), Qt::LeftButton);
        QCOMPARE(pages.count(), 1);
        QCOMPARE(marks.count(), 2);
    }

    // The course data's counts reach the badge.
    void badgeFollowsTheCourseData()
    {
        NavWidget* nav = makeBar();
        VX::CourseDataHolder* courses = VX::CourseDataHolder::getInstance();
        // Emits the shared holder's own signals, so no course list has to be loaded. The change of
        // -1 further down applies to this 3 and gives 2.
        emit courses->incompleteCourseReset(3);
        QVERIFY(nav->courseMark()->isVisible());
        QCOMPARE(nav->courseMark()->text(), QStringLiteral("3"));
        emit courses->incompleteCountChanged(-1);
        QCOMPARE(nav->courseMark()->text(), QStringLiteral("2"));
        emit courses->incompleteCourseReset(0);
        QVERIFY(!nav->courseMark()->isVisible());
    }

    // The bar's score keeper asks for the user's score; its card pops up beside the avatar
    // while the pointer rests there.
    void scoreCardBesideTheAvatar()
    {
        // Scripted before the bar exists, because the bar asks for the score as soon as it is
        // built.
        m_server.setReply(VX::Test::apiPath(kUserScoreUrl),
                          HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\",\"score\":60,\"max_score\":90,"
                                                "\"target_item_is_set\":true,\"item_url\":\"\",\"uid\":4000000001}"));
        // A user of this case's own: score requests of earlier cases' bars may still be arriving.
        constexpr quint32 kScoreUid = 4000000077u;
        VX::Test::signOutUser();
        QVERIFY(VX::Test::signInUser(kScoreUid, kPhone, QStringLiteral("Ann")));
        NavWidget* nav = makeBar();
        VX::NavScoreHelper* score = nav->scoreHelper();
        QVERIFY(score);
        QTRY_COMPARE(score->state().score, 60);
        // Counts only requests whose body holds this case's uid; exactly one shows that a bar asks
        // once.
        const auto asked = VX::Test::requestsTo(m_server, VX::Test::apiPath(kUserScoreUrl));
        const auto ours = std::count_if(asked.cbegin(), asked.cend(), [](const auto& request) {
            return request.body.contains(QByteArray::number(kScoreUid));
        });
        QCOMPARE(ours, 1);
        VX::ScoreSummaryWidget* card = score->card();
        // The card hangs on the window, not on the bar: a child is clipped to its parent, and the
        // card lies past the bar's edge.
        QCOMPARE(card->parentWidget(), nav->window());
        QVERIFY(!card->isVisible());

        QWidget* avatar = nav->avatar();
        QEvent enter(QEvent::Enter);
        // Sent directly with no real pointer moving, so the card has to be visible when the call
        // returns.
        QApplication::sendEvent(avatar, &enter);
        QVERIFY(card->isVisible());
        // The avatar's top right corner in window coordinates, moved right by the gap.
        QCOMPARE(card->pos(), avatar->mapTo(nav->window(), QPoint(avatar->width() + VX::NavScoreHelper::kCardGap, 0)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(avatar, &leave);
        QVERIFY(!card->isVisible());
        // A click on the avatar still opens the settings panel.
        QTest::mouseClick(avatar, Qt::LeftButton);
        // The panel is created on demand, so the pointer is tested before its visibility.
        QTRY_VERIFY(nav->userSettingWidget() && nav->userSettingWidget()->isVisible());
    }

    // A gift the student chose in class becomes the card's target through the class-window
    // notifier, and the card fetches its picture.
    void chosenGiftBecomesTheCardsTarget()
    {
        // A score without a target: the pointer on the avatar then brings up no card, which the
        // first Enter below checks.
        m_server.setReply(VX::Test::apiPath(kUserScoreUrl),
                          HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\",\"score\":30,\"max_score\":90,"
                                                "\"target_item_is_set\":false,\"item_url\":\"\",\"uid\":4000000078}"));
        VX::Test::signOutUser();
        QVERIFY(VX::Test::signInUser(4000000078u, kPhone, QStringLiteral("Ann")));
        NavWidget* nav = makeBar();
        VX::NavScoreHelper* score = nav->scoreHelper();
        QTRY_COMPARE(score->state().score, 30);
        QVERIFY(!score->state().hasTarget());
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(nav->avatar(), &enter);
        QVERIFY(!score->card()->isVisible());

        const QByteArray picturePath = "/gift/bear.png";
        m_server.setReply(picturePath, HttpScript::text(200, pngBytes(Qt::red)));
        VX::AvailableGiftInfo gift;
        gift.item_id = 5;
        gift.item_name = QStringLiteral("Bear");
        // A full address on the test server, so the picture request can be counted there.
        gift.item_url = m_server.url(QString::fromLatin1(picturePath));
        emit VX::ClassroomWindowNotifier::getInstance()->chooseGiftDidFinish(gift);
        // The target is there as soon as the signal has been emitted, while the picture's request
        // is awaited below.
        QVERIFY(score->state().hasTarget());
        QCOMPARE(score->state().targetItemUrl(), gift.item_url);
        // One request on the picture's path; asking for it again would push the count past 1.
        QTRY_COMPARE(VX::Test::requestsTo(m_server, picturePath).size(), 1);
        QApplication::sendEvent(nav->avatar(), &enter);
        QVERIFY(score->card()->isVisible());
    }

    void deviceDot_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("shown");
        // Each passed device sets one bit: 1 for the microphone, while 6 = 2 + 4 covers speaker
        // and camera. The dot goes away only at exactly 7; 15 has these three bits and one more
        // and still shows it, so the value is compared as a whole.
        QTest::newRow("nothing tested") << 0 << true;
        QTest::newRow("microphone") << 1 << true;
        QTest::newRow("two passed") << 3 << true;
        QTest::newRow("speaker and camera") << 6 << true;
        QTest::newRow("all three") << 7 << false;
        QTest::newRow("unknown bits") << 15 << true;
    }

    void deviceDot()
    {
        QFETCH(int, flag);
        QFETCH(bool, shown);
        // The bar looks at the flag while being built, so it is stored first.
        config()->SetDeviceDetectedFlag(flag);
        NavWidget* nav = makeBar();
        VX::RoundCornerMark* dot = nav->deviceDetectMark();
        QVERIFY(dot);
        QCOMPARE(dot->size(), QSize(6, 6));
        QCOMPARE(dot->isVisible(), shown);
        if (shown) {
            nav->grab();
            const NavNamedButton* dev = nav->button(NavType::Dev);
            // The dot is 6 wide with 10 left free at the button's right end: a button 200 wide at
            // x 0 puts it at 184.
            QCOMPARE(dot->x(), dev->x() + dev->width() - 6 - 10);
        }
        // The flag changes while the bar is up.
        config()->SetDeviceDetectedFlag(shown ? 7 : 3);
        // Tells the bar of the new flag by calling its slot. The rows cover both directions: shown
        // ones go to 7 and hide the dot, the hidden one goes to 3 and brings it back.
        nav->onDeviceDetectedFlagChanged();
        QCOMPARE(dot->isVisible(), !shown);
    }

    void menuOpensAndCloses()
    {
        NavWidget* nav = makeBar();
        NavNamedButton* menuButton = nav->button(NavType::Menu);
        QTest::mouseClick(menuButton, Qt::LeftButton);
        VX::NavMenuWidget* menu = nav->menuWidget();
        QVERIFY(menu->isVisible());
        QVERIFY(menuButton->isChecked());
        // The menu is a window of its own, so its place is worked out in global coordinates.
        const QPoint at = menuButton->mapToGlobal(QPoint(0, 0));
        // 10 to the right of the button and 136 above its top: a button 200 wide at 50,600 puts
        // the menu at 260,464.
        QCOMPARE(menu->pos(), QPoint(at.x() + menuButton->width() + 10, at.y() - 136));
        // Rows in their order, with their texts.
        QCOMPARE(menu->highDpiButton()->text(), text("IDS_SYSTEM_DPI_SCALING"));
        QVERIFY(menu->highDpiButton()->y() < menu->compatibleModeButton()->y());
        QVERIFY(menu->compatibleModeButton()->y() < menu->clearCacheButton()->y());
        QVERIFY(menu->clearCacheButton()->y() < menu->aboutButton()->y());
        QVERIFY(menu->aboutButton()->y() < menu->quitButton()->y());
        menu->close();
        // The button is checked only while the menu is open; closing the menu releases it.
        QVERIFY(!menuButton->isChecked());

        QSignalSpy logout(nav, &NavWidget::menuLogoutBtnClicked);
        QSignalSpy about(nav, &NavWidget::menuAboutBtnClicked);
        // Opened anew before each row is tried, because choosing a row closes the menu.
        QTest::mouseClick(menuButton, Qt::LeftButton);
        menu->quitButton()->click();
        QCOMPARE(logout.count(), 1);
        QVERIFY(!menu->isVisible());
        QTest::mouseClick(menuButton, Qt::LeftButton);
        menu->aboutButton()->click();
        QCOMPARE(about.count(), 1);
        QVERIFY(!menu->isVisible());
        QVERIFY(!menuButton->isChecked());
    }

    void menuRowsFollowTheHover()
    {
        NavWidget* nav = makeBar();
        QTest::mouseClick(nav->button(NavType::Menu), Qt::LeftButton);
        VX::NavMenuWidget* menu = nav->menuWidget();
        // Comes from -1,-1, a point outside the row, as when the pointer moves in.
        QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(-1, -1));
        QCoreApplication::sendEvent(menu->aboutButton(), &enter);
        QCOMPARE(menu->aboutButton()->styleSheet(), menu->hoverStyle());
        QCOMPARE(menu->quitButton()->styleSheet(), menu->normalStyle());
        // No leave event is sent to the row before: entering one row alone has to set the other
        // back to normal.
        QCoreApplication::sendEvent(menu->quitButton(), &enter);
        QCOMPARE(menu->aboutButton()->styleSheet(), menu->normalStyle());
        QCOMPARE(menu->quitButton()->styleSheet(), menu->hoverStyle());
    }

    // Which popup, which of its buttons, the answers to the boxes, and what is stored then.
    void switches_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("before");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QStringList>("titles");
        const int gl = VX::ChangeModeWidget::CompatibleMode;
        const int dpi = VX::ChangeModeWidget::HighDpiScaling;
        const QString ensure = text("IDS_ENSURE_OPEN_COMPATIBLE_MODE");
        const QString tip = text("IDS_TIP");
        // Switching compatible mode on asks first and tells afterwards, so two boxes come one
        // after the other. A cancel at the first leaves the stored value alone and opens no second
        // box, as the next row shows.
        QTest::newRow("compatible on, both accepted") << gl << true << false << QStringList{"ok", "ok"} << true
                                                      << QStringList{ensure, tip};
        QTest::newRow("compatible on, first cancelled") << gl << true << false << QStringList{"cancel"} << false
                                                        << QStringList{ensure};
        // Choosing the state that is already stored runs through the same boxes again.
        QTest::newRow("compatible on when on") << gl << true << true << QStringList{"ok", "ok"} << true
                                               << QStringList{ensure, tip};
        // Switching off, like both directions of scaling, shows just the tip.
        QTest::newRow("compatible off") << gl << false << true << QStringList{"ok"} << false << QStringList{tip};
        QTest::newRow("scaling on") << dpi << true << false << QStringList{"ok"} << true << QStringList{tip};
        QTest::newRow("scaling on when on") << dpi << true << true << QStringList{"ok"} << true << QStringList{tip};
        QTest::newRow("scaling off") << dpi << false << true << QStringList{"ok"} << false << QStringList{tip};
    }

    void switches()
    {
        QFETCH(int, mode);
        QFETCH(bool, open);
        QFETCH(bool, before);
        QFETCH(QStringList, answers);
        QFETCH(bool, after);
        QFETCH(QStringList, titles);
        const bool compatible = mode == VX::ChangeModeWidget::CompatibleMode;
        (compatible ? config()->SetAutoOpenGL(before) : config()->SetHighDpiScaling(before));
        // Built after the old value is stored, so that the popup's check mark can follow it.
        NavWidget* nav = makeBar();
        QTest::mouseClick(nav->button(NavType::Menu), Qt::LeftButton);
        VX::NavMenuWidget* menu = nav->menuWidget();
        (compatible ? menu->compatibleModeButton() : menu->highDpiButton())->click();
        VX::ChangeModeWidget* popup = compatible ? menu->compatibleModeMenu() : menu->highDpiMenu();
        QVERIFY(popup && popup->isVisible());
        QCOMPARE(popup->mode(), mode);
        // The check marks the stored value.
        QCOMPARE(popup->checkIcon()->pos(), QPoint(53, before ? 14 : 34));
        // Beside the menu's right edge, level with the popup's own row: 30 below the menu's top
        // for compatible mode, 3 for scaling.
        QCOMPARE(popup->pos(), QPoint(menu->x() + menu->width(), menu->y() + (compatible ? 30 : 3)));

        (open ? popup->openButton() : popup->closeButton())->click();
        // Menu and popup are gone before the first box is answered. The click returns with that
        // box open, which lets answerBoxes() work through them.
        QVERIFY(!menu->isVisible());
        QVERIFY(!popup->isVisible());
        QCOMPARE(answerBoxes(answers), titles);
        QCOMPARE(compatible ? config()->GetAutoOpenGL() : config()->GetHighDpiScaling(), after);
        // The other switch is untouched.
        QVERIFY(!(compatible ? config()->GetHighDpiScaling() : config()->GetAutoOpenGL()));
    }

    void onePopupAtATime()
    {
        NavWidget* nav = makeBar();
        QTest::mouseClick(nav->button(NavType::Menu), Qt::LeftButton);
        VX::NavMenuWidget* menu = nav->menuWidget();
        menu->highDpiButton()->click();
        QVERIFY(menu->highDpiMenu()->isVisible());
        // The other row is clicked while the first popup is open, once in each direction, so
        // neither popup relies on the other's closing.
        menu->compatibleModeButton()->click();
        QVERIFY(menu->compatibleModeMenu()->isVisible());
        QVERIFY(!menu->highDpiMenu()->isVisible());
        menu->highDpiButton()->click();
        QVERIFY(!menu->compatibleModeMenu()->isVisible());
    }

    // How the photo address of the sign-in is turned into the bar's picture.
    void avatarPaths_data()
    {
        QTest::addColumn<QString>("path");  // on the loopback server; a full address when it has "://"
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<QString>("stored"); // the settings' avatar name; empty: none stored
        // The stored name is the file name without its ending.
        QTest::newRow("plain name") << "/pics/face.png" << true << "face";
        // The "avatar_" in front is dropped, leaving 0123abcd. In the next row nothing is left
        // after it, so the picture is fetched but an empty name is stored.
        QTest::newRow("uploaded avatar") << "/pics/avatar_0123abcd.png" << true << "0123abcd";
        QTest::newRow("avatar without digest") << "/pics/avatar_.png" << true << "";
        // A path ending in a slash gives no file name to save under, so no request goes out.
        QTest::newRow("no name") << "/pics/" << false << "";
        // Decodes to "..", which as a file name would mean the folder above.
        QTest::newRow("dot dot") << "/pics/%2E%2E" << false << "";
        QTest::newRow("not http") << "file:///etc/hostname" << false << "";
        QTest::newRow("no address") << "" << false << "";
    }

    void avatarPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, fetched);
        QFETCH(QString, stored);
        const QByteArray png = pngBytes(Qt::green);
        // A plain path is put on the test server; an empty one or a full address goes to the
        // sign-in as it stands.
        const QString url = path.isEmpty() || path.contains(QStringLiteral("://")) ? path : m_server.url(path);
        // Any path without a reply of its own gets the picture, so whether a fetch happens depends
        // on the bar and not on the server.
        m_server.setDefaultReply(HttpScript::text(200, png));
        VX::Test::signOutUser();
        QVERIFY(VX::Test::signInUser(kUid, kPhone, QStringLiteral("Ann"), url));

        NavWidget* nav = makeBar();
        QCOMPARE(nav->avatarUrl(), url);
        if (!fetched) {
            // Nothing announces a request that is not made, so a short fixed wait gives a wrong
            // one time to arrive before the count.
            QTest::qWait(100);
            QCOMPARE(requestsBesideTheScore(), 0);
            QVERIFY(nav->avatarLocalPath().isEmpty());
            QVERIFY(config()->GetAvatar().isEmpty());
            return;
        }
        const QString local = VX::UserSettingWidget::avatarCachePath(url);
        QTRY_COMPARE(nav->avatarLocalPath(), local);
        // The slash at the end keeps a neighbouring folder whose name merely starts the same from
        // passing.
        QVERIFY(local.startsWith(VX::UserConfig::GetInstance()->GetUserDir() + QLatin1Char('/')));
        QFile file(local);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The reply is saved byte for byte, not decoded and written again.
        QCOMPARE(file.readAll(), png);
        QCOMPARE(config()->GetAvatar(), stored);

        // The next bar shows the file at once and fetches nothing.
        m_server.clearRequests();
        // The first bar goes before the second is built, so the second can have the picture only
        // from the saved file.
        m_window.reset();
        NavWidget* again = makeBar();
        // Compared without a retry: the path is known when the constructor returns.
        QCOMPARE(again->avatarLocalPath(), local);
        QTest::qWait(50);
        QCOMPARE(requestsBesideTheScore(), 0);
    }

    void avatarDownloadFailure()
    {
        m_server.setReply("/pics/gone.png", HttpScript::text(404, "no"));
        VX::Test::signOutUser();
        // Signs in again with the photo's address, which the bar takes from the signed-in user
        // when it is built.
        QVERIFY(VX::Test::signInUser(kUid, kPhone, QStringLiteral("Ann"), m_server.url(QStringLiteral("/pics/gone.png"))));
        NavWidget* nav = makeBar();
        // The whole list is compared, so the failure has to be announced once and with no other
        // toast.
        QTRY_COMPARE(toastTexts(nav->parentWidget()), QStringList{text("IDS_AVATAR_DOWNLOAD_FAILED")});
        QVERIFY(nav->avatarLocalPath().isEmpty());
    }

    void userSettingPanelToggles()
    {
        NavWidget* nav = makeBar();
        // No panel exists until the avatar is first clicked. The second click only hides it, so
        // the same object can emit its signals below.
        QVERIFY(!nav->userSettingWidget());
        QTest::mouseClick(nav->avatar(), Qt::LeftButton);
        VX::UserSettingWidget* panel = nav->userSettingWidget();
        QVERIFY(panel && panel->isVisible());
        // Global position: 16 past the avatar's right edge and 41 below the bar's top.
        QCOMPARE(panel->pos(), nav->mapToGlobal(QPoint(nav->avatar()->x() + nav->avatar()->width() + 16, 41)));
        QTest::mouseClick(nav->avatar(), Qt::LeftButton);
        QVERIFY(!panel->isVisible());

        // The panel's outcomes reach the bar.
        VX::UserConfig::GetInstance()->SetNickName(QStringLiteral("Cy"));
        // The signal carries no name, so the bar reads it from the user's settings; that is why it
        // was stored there first.
        emit panel->nickNameUpdated();
        QCOMPARE(nav->nameLabel()->text(), QStringLiteral("Cy"));
        QVERIFY(toastTexts(m_window.get()).contains(text("IDS_NICK_NAME_UPDATE_SUCCEED")));
        emit panel->updateNickNameFailed();
        QVERIFY(toastTexts(m_window.get()).contains(text("IDS_NICK_NAME_NET_ERROR")));
        emit panel->updateAvatarFailed();
        QVERIFY(toastTexts(m_window.get()).contains(text("IDS_AVATAR_UPDATE_NET_ERROR")));

        const QByteArray png = pngBytes(Qt::blue);
        m_server.setReply("/pics/avatar_feed.png", HttpScript::text(200, png));
        const QString url = m_server.url(QStringLiteral("/pics/avatar_feed.png"));
        // The second argument names a file that the test does not create. The bar is expected to
        // end on the cache path of the address, filled from the server.
        emit panel->avatarUpdated(url, QStringLiteral("/somewhere/chosen.png"));
        QVERIFY(toastTexts(m_window.get()).contains(text("IDS_AVATAR_UPDATE_SUCCEED")));
        QTRY_COMPARE(nav->avatarLocalPath(), VX::UserSettingWidget::avatarCachePath(url));
        // The name avatar_feed.png gives "feed" by the same rule as at the sign-in.
        QCOMPARE(config()->GetAvatar(), QStringLiteral("feed"));
    }

    void clearCache()
    {
        NavWidget* nav = makeBar();
        VX::NavMenuWidget* menu = nav->menuWidget();
        VX::DiskSpaceManager* disk = VX::DiskSpaceManager::instance();
        // The disk manager is shared, so the spies watch its signals, whoever asked for the
        // clearing.
        QSignalSpy started(disk, &VX::DiskSpaceManager::clearAllCacheStart);
        QSignalSpy finished(disk, &VX::DiskSpaceManager::clearAllCacheFinished);
        {
            // Refused during a class: a toast over the bar's parent, nothing cleared.
            VX::Test::ClassroomStandIn classroom;
            // The classroom object lives to the end of this block, and its destruction ends the
            // class before the second attempt.
            QTest::mouseClick(nav->button(NavType::Menu), Qt::LeftButton);
            menu->clearCacheButton()->click();
            QVERIFY(!menu->isVisible());
            QCOMPARE(toastTexts(nav->parentWidget()), QStringList{text("IDS_LEAVE_CLASS_TIP")});
            // A refusal must not leave the row switched off, or the second attempt would click a
            // dead button.
            QVERIFY(menu->clearCacheButton()->isEnabled());
            QCOMPARE(started.count(), 0);
        }
        QTest::mouseClick(nav->button(NavType::Menu), Qt::LeftButton);
        menu->clearCacheButton()->click();
        // The start is announced within the click, so it is checked without waiting.
        QCOMPARE(started.count(), 1);
        // The row stays off until the clearing has ended.
        QVERIFY(!menu->clearCacheButton()->isEnabled());
        // wait() looks for a new signal only, so a finish that has already been recorded is tested
        // first; otherwise a quick clearing would run into the timeout.
        QVERIFY(finished.count() == 1 || finished.wait(VX::Test::scaledTimeout(10000)));
        QVERIFY(menu->clearCacheButton()->isEnabled());
    }
};

VX_TEST_MAIN(TstNavWidget)
#include "tst_navwidget.moc"
