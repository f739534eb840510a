// The chat list: the display form of message texts, the history per group, the group bar
// and its popup, and the QML list itself.

#include "driverroomentry.h"
#include "httpserver.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatgroupfilterview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

using VX::ChatDisplayView;
using VX::ChatGroupFilterView;

namespace {

// Needs an unsigned 32-bit type all the way: it is above 2147483647, and through int it would turn
// negative.
constexpr quint32 kLocalUid = 4000000001u;
constexpr quint32 kRoomId = 7101;

QObject* messageView(ChatDisplayView& view)
{
    return view.findQmlItem(QStringLiteral("chatMessageView"));
}

int messageCount(ChatDisplayView& view)
{
    QObject* list = messageView(view);
    // A missing list gives -1, so it cannot pass for an empty one where a test expects 0.
    return list ? QQmlProperty::read(list, QStringLiteral("count")).toInt() : -1;
}

// Delegates are visual children only, so they are looked up through the item tree.
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    // Depth first, with the item itself tested before its children. When several delegates share a
    // name, the first in childItems order is returned.
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

class TestChatDisplay : public QObject {
    Q_OBJECT

    VX::Test::DriverRoomEntry m_entry;

private slots:
    void initTestCase()
    {
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        // init() uses the instance without a check, so it has to exist before the first test.
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000001")));
    }

    void cleanupTestCase()
    {
        // Uninit goes through the instance, so it comes before destroyInstance. The user's
        // settings are dropped last.
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        VX::UserConfig::DestroyInstance();
    }

    void init()
    {
        // The settings outlive a test. Without this, the flag set in historyCap would still be on
        // in noHistoryWithoutGroups, which expects no history.
        VX::UserConfig::GetInstance()->SetGroupFlag(0);
    }

    void cleanup()
    {
        // Runs after each test, also after those that never entered a room, so leave() must cope
        // with that.
        m_entry.leave();
    }

    void displayHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        const QString img = QStringLiteral("<img src=\"qrc:/Emotion/%1.png\" width=\"24\" height=\"24\">");
        QTest::newRow("plain") << "hello" << "hello";
        // Each character is escaped exactly once. Were & replaced after <, the &lt; already
        // written would become &amp;lt;.
        QTest::newRow("special characters") << "<b>a&b</b> \"q\" 'x'"
                                            << "&lt;b&gt;a&amp;b&lt;/b&gt; &quot;q&quot; &#39;x&#39;";
        QTest::newRow("line break") << "one\ntwo" << "one<br>two";
        QTest::newRow("marker 1") << "[:1:]" << img.arg(1);
        // The markers run from 1 to 48. The rows just below try 0 and 49, the nearest values
        // outside.
        QTest::newRow("marker 48 inside text") << "a[:48:]b" << "a" + img.arg(48) + "b";
        QTest::newRow("marker 0 stays text") << "[:0:]" << "[:0:]";
        QTest::newRow("marker 49 stays text") << "[:49:]" << "[:49:]";
        // 7 is in range, but the number must be written without a leading zero, so [:07:] is left
        // as typed.
        QTest::newRow("leading zero stays text") << "[:07:]" << "[:07:]";
        QTest::newRow("lone close stays as typed") << "ok :]" << "ok :]";
        QTest::newRow("lone open stays as typed") << "[:12" << "[:12";
        // Only the inner [:3:] is a whole marker. The outer signs around it stay as text.
        QTest::newRow("nested marker") << "[:[:3:]:]" << "[:" + img.arg(3) + ":]";
        QTest::newRow("two markers") << "[:2:][:5:]" << img.arg(2) + img.arg(5);
        // What stands between the signs starts and ends with digits but is not a number, so no
        // image is made. The quotes are escaped, so they cannot close an attribute.
        QTest::newRow("hostile marker shown literally")
            << "[:1' src='http://127.0.0.1:9/x' width='4000:]"
            << "[:1&#39; src=&#39;http://127.0.0.1:9/x&#39; width=&#39;4000:]";
    }

    void displayHtml()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(VX::chatDisplayHtml(text), html);
    }

    // Neither the escaped hostile marker nor raw markup reaching the list makes it fetch.
    void hostileMarkerFetchesNothing()
    {
        VX::Test::HttpServer server;
        QVERIFY(server.start());
        ChatDisplayView view;
        view.show();
        // Delegates are made for a list that is shown, and without them there would be nothing
        // that could fetch.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString url = server.url(QStringLiteral("/x.png"));
        // This one takes the normal way in, through addMessage and its escaping. The next goes
        // straight to the QML method with a ready image tag.
        view.addMessage(kLocalUid, ChatDisplayView::PeerChatMessage,
                        "[:1' src='" + url + "' width='4000:]", 0, true);
        // Markup that got past the escaping is still not fetched by the list's engine.
        QVERIFY(view.invokeQmlMethod(QStringLiteral("chatMessageView"), "insertMessage", Q_ARG(QVariant, QString("1")),
                                     Q_ARG(QVariant, 2), Q_ARG(QVariant, QString("x")),
                                     Q_ARG(QVariant, "<img src=\"" + url + "\">"), Q_ARG(QVariant, 1)));
        // Both rows must be in the list first, otherwise the absence of requests would prove
        // nothing.
        QTRY_COMPARE(messageCount(view), 2);
        // Expected to time out: half a second passes without a request reaching the server.
        QVERIFY(!server.waitForRequests(1, 500));
        QCOMPARE(server.requestCount(), 0);
    }

    void historyCap()
    {
        // History is kept only with the group flag on, which init() has just turned off.
        VX::UserConfig::GetInstance()->SetGroupFlag(1);
        ChatDisplayView view;
        // One message for group 2, which the overflow of group 1 must not push out.
        view.addMessage(kLocalUid, ChatDisplayView::PeerChatMessage, QStringLiteral("other group"), 2, false);
        // One more than the limit: texts "0" to "500" make 501 messages, so "0" is dropped and "1"
        // becomes the oldest. The literal "500" below also pins the limit itself.
        for (int i = 0; i < ChatDisplayView::kHistoryLimit + 1; ++i)
            view.addMessage(kLocalUid, ChatDisplayView::PeerChatMessage, QString::number(i), 1, false);
        const QList<ChatDisplayView::StoredMessage> first = view.history(1);
        QCOMPARE(first.size(), ChatDisplayView::kHistoryLimit);
        QCOMPARE(first.first().text, QStringLiteral("1"));
        QCOMPARE(first.last().text, QStringLiteral("500"));
        QCOMPARE(view.history(2).size(), 1);
        // The last argument was false in each call, so the messages were stored but none reached
        // the visible list.
        QCOMPARE(messageCount(view), 0);
    }

    void noHistoryWithoutGroups()
    {
        ChatDisplayView view;
        view.addMessage(kLocalUid, ChatDisplayView::PeerChatMessage, QStringLiteral("a"), 0, true);
        QVERIFY(view.historyGroups().isEmpty());
        QCOMPARE(messageCount(view), 1);
        // Switching groups empties the list, and with no stored history there is nothing to fill
        // it again.
        view.showGroup(0);
        QCOMPARE(messageCount(view), 0);
    }

    // Steps over the room's groups: (clicks, expected index, left enabled, right enabled).
    void groupStepping_data()
    {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("groupId");
        QTest::addColumn<bool>("leftEnabled");
        QTest::addColumn<bool>("rightEnabled");
        // The bar's order is group 0 first, then 3 and 8 as joined, so index 1 stands for id 3 and
        // index 2 for id 8.
        QTest::newRow("start") << "" << 0 << 0u << false << true;
        QTest::newRow("one right") << "R" << 1 << 3u << true << true;
        QTest::newRow("to the last") << "RR" << 2 << 8u << true << false;
        // After two steps the right button is disabled, and click() on a disabled button does
        // nothing, so the third and fourth clicks are lost.
        QTest::newRow("past the last stays") << "RRRR" << 2 << 8u << true << false;
        QTest::newRow("back left") << "RRL" << 1 << 3u << true << true;
        QTest::newRow("past the first stays") << "RLLL" << 0 << 0u << false << true;
    }

    void groupStepping()
    {
        QFETCH(QString, clicks);
        QFETCH(int, index);
        QFETCH(uint, groupId);
        QFETCH(bool, leftEnabled);
        QFETCH(bool, rightEnabled);
        VX::Test::DriverRoomEntry& entry = m_entry;
        QVERIFY(entry.enter(kRoomId, kLocalUid, OrvixSdk::IDENTITY_TEACHER, "teacher", "local"));
        // Two students in two groups give the teacher's bar three entries, counting group 0.
        QCOMPARE(entry.driver()->join(11, OrvixSdk::IDENTITY_STUDENT, "s1", 3, "Lions"), 0);
        QCOMPARE(entry.driver()->join(12, OrvixSdk::IDENTITY_STUDENT, "s2", 8, "Tigers"), 0);
        // The driver has to finish both joins before the bar is built, since the bar takes its
        // groups from the room.
        VX::Test::OrvixDriver::waitIdle();

        ChatGroupFilterView bar;
        bar.setTeacherMode(true);
        QList<uint> changed;
        // Collects the announced ids in order, so the last one can be compared with where the bar
        // ended.
        connect(&bar, &ChatGroupFilterView::sigGroupChanged, this, [&changed](uint32_t id, QString) { changed << id; });
        auto* left = bar.findChild<QPushButton*>(QStringLiteral("grpLeftBtn"));
        auto* right = bar.findChild<QPushButton*>(QStringLiteral("grpRightBtn"));
        for (QChar c : clicks)
            (c == 'R' ? right : left)->click();
        QCOMPARE(bar.currentIndex(), index);
        QCOMPARE(bar.currentGroupId(), groupId);
        QCOMPARE(left->isEnabled(), leftEnabled);
        QCOMPARE(right->isEnabled(), rightEnabled);
        // The row without clicks announces nothing, and last() must not be called on an empty
        // list.
        if (!changed.isEmpty())
            QCOMPARE(changed.last(), groupId);
    }

    void studentBarHoldsOwnGroupOnly()
    {
        VX::UserConfig* config = VX::UserConfig::GetInstance();
        // A student's bar takes its one group from the user's settings, so no room is entered
        // here.
        config->SetGroupId(5);
        config->SetGroupName(QStringLiteral("<b>Owls</b>"));
        ChatGroupFilterView bar;
        bar.setTeacherMode(false);
        // Group 0 comes first and the student's own group after it, the order that the right
        // button steps through.
        QCOMPARE(bar.groupIds(), (QList<uint32_t>{0, 5}));
        // isHidden() and not !isVisible(): the bar itself is never shown, so its children would
        // count as invisible in any case. This asks whether the button was hidden explicitly.
        QVERIFY(bar.findChild<QPushButton*>(QStringLiteral("grpAllBtn"))->isHidden());
        bar.findChild<QPushButton*>(QStringLiteral("grpRightBtn"))->click();
        auto* label = bar.findChild<QLabel*>(QStringLiteral("GroupNameLabel"));
        QCOMPARE(label->text(), QStringLiteral("<b>Owls</b>"));
        // As plain text the label shows the tags as typed. Automatic detection would take the name
        // for rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // The settings are shared by the tests and init() resets only the flag, so the group is
        // put back here.
        config->SetGroupId(0);
        config->SetGroupName(QString());
    }

    // Rows of the popup: a row whose index or id does not match is logged and ignored.
    void popupRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<uint>("groupId");
        QTest::addColumn<uint>("selected");
        QTest::newRow("matching row") << 1 << 5u << 5u;
        QTest::newRow("index out of range") << 7 << 5u << 0u;
        QTest::newRow("negative index") << -1 << 5u << 0u;
        // Row 1 exists but holds id 5, not 9. Row and id must agree, so a click that no longer
        // fits the list selects nothing.
        QTest::newRow("id does not match") << 1 << 9u << 0u;
    }

    void popupRows()
    {
        QFETCH(int, row);
        QFETCH(uint, groupId);
        QFETCH(uint, selected);
        VX::UserConfig::GetInstance()->SetGroupId(5);
        ChatGroupFilterView bar;
        bar.setTeacherMode(false);
        // Called directly, since a real popup could not deliver an index such as 7 or -1 for a
        // list of two rows.
        bar.slotClickGroup(row, groupId, QStringLiteral("five"));
        // A rejected row leaves the bar at group 0, where it started.
        QCOMPARE(bar.currentGroupId(), selected);
        QVERIFY(!bar.isPopupOpen());
        VX::UserConfig::GetInstance()->SetGroupId(0);
    }

    void popupOpensFillsAndCloses()
    {
        VX::Test::DriverRoomEntry& entry = m_entry;
        QVERIFY(entry.enter(kRoomId, kLocalUid, OrvixSdk::IDENTITY_TEACHER, "teacher", "local"));
        QCOMPARE(entry.driver()->join(11, OrvixSdk::IDENTITY_STUDENT, "s1", 3, "Lions"), 0);
        VX::Test::OrvixDriver::waitIdle();
        ChatGroupFilterView bar;
        bar.setTeacherMode(true);
        bar.show();
        auto* expand = bar.findChild<QPushButton*>(QStringLiteral("grpAllBtn"));
        expand->click();
        QVERIFY(bar.isPopupOpen());
        QVERIFY(bar.popup()->isVisible());
        auto* model = qobject_cast<QStandardItemModel*>(bar.popup()->listView()->model());
        // Group 0 and the one group that has joined.
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->item(1)->text(), QStringLiteral("Lions"));
        // The id travels with the row in its own role, as the visible text holds only the name.
        QCOMPARE(model->item(1)->data(VX::ChatGroupDisplayView::kGroupIdRole).toUInt(), 3u);
        // Attached after the popup has opened, so it counts only the change made by the choice.
        QSignalSpy changed(&bar, &ChatGroupFilterView::sigGroupChanged);
        bar.popup()->onItemCliked(model->index(1, 0));
        QVERIFY(!bar.popup()->isVisible());
        QVERIFY(!bar.isPopupOpen());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bar.currentGroupId(), 3u);
        // One click must be enough. Had the bar still believed its popup to be open, this click
        // would not show it.
        expand->click();
        QVERIFY(bar.popup()->isVisible());
    }

    // However the popup goes away, the expand button follows: a click outside it, a press on
    // the button itself; the next click of the button opens it again.
    void popupClosedFromOutside_data()
    {
        QTest::addColumn<bool>("onButton");
        QTest::newRow("click outside") << false;
        QTest::newRow("press on the expand button") << true;
    }

    void popupClosedFromOutside()
    {
        QFETCH(bool, onButton);
        QVERIFY(m_entry.enter(kRoomId, kLocalUid, OrvixSdk::IDENTITY_TEACHER, "teacher", "local"));
        QWidget host;
        host.resize(400, 300);
        // Made on the heap because host owns it as a child and deletes it.
        auto* bar = new ChatGroupFilterView(&host);
        bar->move(60, 200);
        bar->setTeacherMode(true);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* expand = bar->findChild<QPushButton*>(QStringLiteral("grpAllBtn"));
        const QString closedLook = QStringLiteral("btn-zhankai_off");
        QTest::mouseClick(expand, Qt::LeftButton);
        QVERIFY(bar->isPopupOpen());
        QVERIFY(expand->styleSheet().contains(QStringLiteral("btn-zhankai_on")));
        VX::ChatGroupDisplayView* popup = bar->popup();
        // The press below is sent to the popup's window handle, so that window has to be up first.
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QCOMPARE(QApplication::activePopupWidget(), popup);

        // Through the popup's window, as the window system hands a press in popup mode.
        const QPoint global = onButton ? expand->mapToGlobal(expand->rect().center())
                                       : popup->mapToGlobal(QPoint(popup->width() + 30, popup->height() + 30));
        // A press inside the popup would choose a row instead of closing it, which is a different
        // path.
        QVERIFY(!popup->geometry().contains(global));
        // The position is outside the popup, so it is translated to the popup's own coordinates.
        // Sending the press to the button itself would bypass the popup that holds the mouse.
        QTest::mousePress(popup->windowHandle(), Qt::LeftButton, {}, popup->mapFromGlobal(global));
        QTRY_VERIFY(!popup->isVisible());
        QVERIFY(!bar->isPopupOpen());
        QVERIFY(expand->styleSheet().contains(closedLook));
        // Qt can replay the press that closed a popup to the widget below. On the expand button
        // that would open the popup again at once, so the replay is turned off there and left on
        // elsewhere.
        QCOMPARE(popup->testAttribute(Qt::WA_NoMouseReplay), onButton);

        QTest::mouseClick(expand, Qt::LeftButton);
        QVERIFY(popup->isVisible());
        QVERIFY(bar->isPopupOpen());
        // The bar goes while its popup is open: the popup's closing finds no bar.
    }

    // Nobody signed in: the chat pieces are made and used without the user's settings.
    void withoutSignedInUser()
    {
        VX::UserConfig::DestroyInstance();
        QVERIFY(!VX::UserConfig::GetInstance());
        {
            // Everything in this block is gone again before the user is created anew, so no widget
            // lives across the change.
            VX::PublicChatView panel;
            QVERIFY(!panel.findChild<ChatGroupFilterView*>());
            ChatDisplayView view;
            view.addMessage(kLocalUid, ChatDisplayView::MyChatMessage, QStringLiteral("hi"), 3, false);
            view.showGroup(3);
            ChatGroupFilterView bar;
            bar.setTeacherMode(false);
            // There are no settings to read the student's own group from, so only group 0 is left.
            QCOMPARE(bar.groupIds(), QList<uint32_t>{0});
        }
        // Needed by the tests that follow, as init() uses the instance without a check.
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000001")));
    }

    // A peer message while scrolled up lights the new-message flag; own messages and
    // notices scroll to the end.
    void newMessageFlag()
    {
        ChatDisplayView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Enough own messages to make the list taller than its view, so that it can be scrolled up
        // at all.
        for (int i = 0; i < 30; ++i)
            view.addMessage(kLocalUid, ChatDisplayView::MyChatMessage, QStringLiteral("line %1").arg(i), 0, true);
        QObject* list = messageView(view);
        QVERIFY(list);
        // The scroll to the end needs event loop time, hence the repeated check.
        QTRY_VERIFY(QQmlProperty::read(list, QStringLiteral("atYEnd")).toBool());
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        // Also proves that the content overflows: if all lines fitted, the list would still be at
        // its end.
        QTRY_VERIFY(!QQmlProperty::read(list, QStringLiteral("atYEnd")).toBool());
        view.addMessage(kLocalUid, ChatDisplayView::PeerChatMessage, QStringLiteral("peer"), 0, true);
        QVERIFY(QQmlProperty::read(list, QStringLiteral("newMessage")).toBool());
        // The flag must come instead of a scroll, so the reader's place is kept.
        QVERIFY(!QQmlProperty::read(list, QStringLiteral("atYEnd")).toBool());
        view.addMessage(0, ChatDisplayView::SystemChatMessage, QStringLiteral("notice"), 0, true);
        QTRY_VERIFY(QQmlProperty::read(list, QStringLiteral("atYEnd")).toBool());
        // Reaching the end clears the flag again, without a click on it.
        QTRY_VERIFY(!QQmlProperty::read(list, QStringLiteral("newMessage")).toBool());
        // Thirty own lines, one from the peer and one notice.
        QCOMPARE(messageCount(view), 32);
    }

    // Names are plain text, whatever they hold.
    void namesArePlainText()
    {
        VX::Test::DriverRoomEntry& entry = m_entry;
        QVERIFY(entry.enter(kRoomId, kLocalUid, OrvixSdk::IDENTITY_STUDENT, "me", "local"));
        // The name holds markup and two spaces in a row. The tags must survive as text, while the
        // spaces come back as one.
        QCOMPARE(entry.driver()->join(21, OrvixSdk::IDENTITY_TEACHER, "<i>Ms  Li</i>"), 0);
        VX::Test::OrvixDriver::waitIdle();
        QTRY_COMPARE(VX::chatSenderName(21), QStringLiteral("<i>Ms Li</i>"));
        QCOMPARE(VX::chatSenderIdentity(21), int(ChatDisplayView::TeacherIdentity));
        // A uid that is not in the room gets a name made from its number and counts as a student.
        QCOMPARE(VX::chatSenderName(99), QStringLiteral("UID:99"));
        QCOMPARE(VX::chatSenderIdentity(99), int(ChatDisplayView::StudentIdentity));
        ChatDisplayView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.addMessage(21, ChatDisplayView::PeerChatMessage, QStringLiteral("hi"), 0, true);
        QQuickItem* root = view.rootObject();
        // The delegate is built some time after the message is added, so the look-up is repeated
        // until it is there.
        QTRY_VERIFY(findItem(root, QStringLiteral("senderName")));
        QQuickItem* name = findItem(root, QStringLiteral("senderName"));
        QCOMPARE(QQmlProperty::read(name, QStringLiteral("text")).toString(), QStringLiteral("<i>Ms Li</i>"));
        // 0 is Text.PlainText in QML, the same value as Qt::PlainText.
        QCOMPARE(QQmlProperty::read(name, QStringLiteral("textFormat")).toInt(), 0);
        // The teacher's badge says so, and holds its word whole.
        QQuickItem* badge = findItem(root, QStringLiteral("roleBadge"));
        QQuickItem* role = findItem(root, QStringLiteral("roleText"));
        QVERIFY(badge && role);
        QVERIFY(badge->isVisible());
        QCOMPARE(QQmlProperty::read(role, QStringLiteral("text")).toString(), QString::fromUtf8("老师"));
        // Without a width above 0 the comparison below would hold for an empty badge too.
        QVERIFY(role->width() > 0);
        // At least 4 pixels wider than the word, so that the text does not touch the badge's edge
        // or get cut.
        QVERIFY(badge->width() >= role->width() + 4);
        QVERIFY(badge->height() >= role->height());
    }
};

// This main sets up a QApplication, which the widgets here need.
QTEST_MAIN(TestChatDisplay)
#include "tst_chatdisplay.moc"
