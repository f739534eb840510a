/*
 * Exercises the schedule's course cards as live widgets and checks what they show, which requests
 * they send and which signals they pass on. A typical test fills a CourseInfo, wraps it in a
 * shared CourseInfoObject and gives it to card(), which puts the new widget into a shown page; the
 * test then changes the object, emits its signals or sends events to the widgets. HTTP goes to one
 * scripted local server that runs for the whole class and records requests. Qt Test calls init()
 * and cleanup() around every test function and data row, so the request log, the sign-in and the
 * page start afresh each time. Process-wide hooks that a test sets, such as the log sink or the
 * launcher factory, are put back by that test itself.
 */
#include "testenvironment.h"

// Before the client fixture: its LocalService would hide the service's namespace.
#include "fakepushpeer.h"

#include "clientfixture.h"
#include "httpserver.h"
#include "logcapture.h"
#include "mainwindowtestsupport.h"

#include "base/logfront.h"
#include "base/widgets/roundimglabel.h"
#include "base/widgets/customaroundshadoweffect.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/mainwindow/mainwindow.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxbottom.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxupper.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxuppermask.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"
#include "kevrin/mainwindow/schedule/courseinfobox/elidedtextlabel.h"
#include "base/widgets/roundcornermark.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"
#include "kevrin/websocket/globalwebsocketmanager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QBuffer>
#include <QtTest>

#include <memory>

using VX::CourseInfo;
using VX::CourseInfoBoxWidget;
using VX::CourseInfoObject;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::toastTexts;

using VX::Test::text;

namespace {

// init() signs in with this number and course() names it as the host's phone, so the tests run as
// the host unless they change the account. kOther exists only to be a different account.
const QString kHost = QStringLiteral("13800138000");
const QString kOther = QStringLiteral("13900139000");
constexpr qint64 kStart = 1700000000; // 06:13 in UTC+08:00

// Baseline record that tests copy and alter one field at a time. It sets no flag, replay data or
// courseware path, so a test that depends on one of those assigns it before calling card().
CourseInfo course(const QString& id = QStringLiteral("c1"))
{
    CourseInfo c;
    c.course_id = id;
    c.room_id = 77;
    c.host_uid = 4000000001u;
    c.host_phone = kHost;
    c.course_name = QStringLiteral("Algebra");
    c.invitationCode = QStringLiteral("1234567");
    c.course_time = kStart;
    c.teacher_info.nick_name = QStringLiteral("Ms Li");
    return c;
}

// A widget that never had the property set yields an invalid QVariant, which converts to false, so
// "never marked" and "marked false" both count as not urgent.
bool urgent(const QWidget* widget)
{
    return widget->property("urgent").toBool();
}

// Delivery is synchronous: the target's handlers have finished when this returns, so callers can
// check the result at once and need no real mouse pointer. The event may live on the stack because
// sendEvent() does not take ownership.
void sendEvent(QObject* target, QEvent::Type type)
{
    QEvent event(type);
    QCoreApplication::sendEvent(target, &event);
}

// Body for the courseware request's answer. Code 0 stands for acceptance in the tests below, and
// the path is nested under mate_info. The msg key is present even when no message is given, so the
// "no message" row sends an empty string and not a missing key.
QByteArray mateReply(int code, const QString& netPath, const QString& msg = QString())
{
    return QJsonDocument(QJsonObject{{"code", code}, {"msg", msg}, {"mate_info", QJsonObject{{"net_path", netPath}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, and a slot named like a
// test plus _data supplies its rows. Helpers such as list() and card() therefore have to stay
// outside the slots section.
class TstCourseInfoBox : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    // Bound to the member above it. Members are initialised in declaration order, so m_service has
    // to stay declared before this reference.
    HttpServer& m_server = m_service.server();
    // Cards live in a list inside a page, as in the schedule.
    std::unique_ptr<QWidget> m_page;

    // Builds the page on first use in a test; cleanup() drops it, so the next test gets a new one.
    // The page is shown because isVisible() is true only when all ancestors are shown as well, and
    // many checks rest on isVisible().
    QWidget* list()
    {
        if (!m_page) {
            m_page = std::make_unique<QWidget>();
            m_page->resize(600, 400);
            auto* cards = new QWidget(m_page.get());
            cards->resize(600, 400);
            // The layout installs itself on the widget passed to it and is owned by it, so no
            // pointer is kept; card() gets it back through layout().
            new QVBoxLayout(cards);
            m_page->show();
        }
        // An unnamed findChild() looks at direct children before deeper ones, and the list is the
        // first child the page was given, so the list is found and not a card inside it.
        return m_page->findChild<QWidget*>();
    }

    // The list is the card's parent and owns it, so callers may ignore the returned pointer. A
    // test that deletes a card early may do so too, since a destroyed QWidget leaves its parent.
    // Kind 0 gives the upcoming card, while 2 and 3 give the history card.
    CourseInfoBoxWidget* card(const QSharedPointer<CourseInfoObject>& info, int kind = 0)
    {
        CourseInfoBoxWidget* made = VX::createCourseInfoBox(info, kind, list());
        list()->layout()->addWidget(made);
        made->show();
        // Adding a widget only posts a layout request. Delivering those requests here settles
        // positions and sizes without running the event loop, so tests can compare geometry
        // straight away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return made;
    }

private slots:
    void initTestCase()
    {
        // Pages and windows come and go between tests. Without this, closing the last visible one
        // could make the application quit in the middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start());
        VX::TimeCalibrator::instance()->setUtc8Available(true);
    }

    void cleanupTestCase() { m_service.stop(); }

    void init()
    {
        // Request counts are absolute in the tests, for example exactly 0 or 1, so requests left
        // from the previous row must not be counted.
        m_server.clearRequests();
        QVERIFY(VX::Test::signInUser(4000000001u, kHost, QStringLiteral("Host")));
    }

    void cleanup()
    {
        // The page goes first and takes its cards along, so they are already destroyed when the
        // user is signed out. Resetting the pointer to null is also what makes list() build a new
        // page next time.
        m_page.reset();
        VX::Test::deleteTopLevels();
        VX::Test::signOutUser();
    }

    void makesTheKindAsked()
    {
        auto info = QSharedPointer<CourseInfoObject>::create(course());
        CourseInfoBoxWidget* upcoming = card(info, 0);
        // Compares the exact class. A qobject_cast would also accept the history card, which
        // derives from this one, and so could not tell the two kinds apart.
        QCOMPARE(upcoming->metaObject(), &CourseInfoBoxWidget::staticMetaObject);
        QCOMPARE(upcoming->objectName(), QStringLiteral("CourseInfoBoxWidget"));
        QCOMPARE(upcoming->info(), QSharedPointer<const CourseInfoObject>(info));
        QCOMPARE(upcoming->parentWidget(), list());
        CourseInfoBoxWidget* past = card(info, 2);
        QVERIFY(qobject_cast<VX::CourseInfoHistoryBoxWidget*>(past));
        QCOMPARE(past->bottom()->objectName(), QStringLiteral("CourseInfoHistoryBoxBottom"));
        QVERIFY(!past->bottom()->coursewareButton()->isVisible());
        QVERIFY(past->findChild<QPushButton*>(QStringLiteral("CourseInfoHistoryReplayBtn"))->isVisible());
        QVERIFY(qobject_cast<VX::CourseInfoHistoryBoxWidget*>(card(info, 3)));
        // Upper part above the bar.
        QVERIFY(upcoming->upper()->y() < upcoming->bottom()->y());
        // Both parts are 270 wide, and their heights of 110 and 40 make 150 in all.
        QCOMPARE(upcoming->upper()->size(), QSize(270, 110));
        QCOMPARE(upcoming->bottom()->size(), QSize(270, 40));
    }

    // Flags 2 and 3 must give the urgent look; 0, 1 and a number with no meaning to the card, 57,
    // must not. An empty teacher name is expected to show as a dash.
    void fill_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("invitation");
        QTest::addColumn<QString>("teacher");
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("urgentLook");
        QTest::addColumn<QString>("teacherShown");
        QTest::newRow("plain") << "Algebra" << "1234567" << "Ms Li" << 0 << false << "Ms Li";
        QTest::newRow("no invitation") << "Algebra" << "" << "Ms Li" << 0 << false << "Ms Li";
        QTest::newRow("no teacher name") << "Algebra" << "1234567" << "" << 0 << false << "-";
        QTest::newRow("starting soon") << "Algebra" << "1234567" << "Ms Li" << 2 << true << "Ms Li";
        QTest::newRow("started") << "Algebra" << "1234567" << "Ms Li" << 3 << true << "Ms Li";
        QTest::newRow("over") << "Algebra" << "1234567" << "Ms Li" << 1 << false << "Ms Li";
        QTest::newRow("unknown flag") << "Algebra" << "1234567" << "Ms Li" << 57 << false << "Ms Li";
        // Sixty wide characters and forty W are meant to overflow both labels. The empty
        // teacherShown is never compared in this row, because fill() then checks only for the
        // ellipsis.
        QTest::newRow("long name") << QString(60, QChar(0x6570)) << "1" << QString(40, QLatin1Char('W')) << 0 << false
                                   << "";
    }

    void fill()
    {
        QFETCH(QString, name);
        QFETCH(QString, invitation);
        QFETCH(QString, teacher);
        QFETCH(int, flag);
        QFETCH(bool, urgentLook);
        QFETCH(QString, teacherShown);
        CourseInfo c = course();
        c.course_name = name;
        c.invitationCode = invitation;
        c.teacher_info.nick_name = teacher;
        c.flag = flag;
        CourseInfoBoxWidget* box = card(QSharedPointer<CourseInfoObject>::create(c));
        VX::CourseInfoBoxUpper* upper = box->upper();

        QCOMPARE(upper->inviteLabel()->isVisible(), !invitation.isEmpty());
        if (!invitation.isEmpty())
            QCOMPARE(upper->inviteLabel()->text(), text("IDS_INVITE_CODE") + QLatin1Char(' ') + invitation);
        // kStart is 22:13:20 UTC, and eight hours more give 06:13:20 on the following day. The
        // expected text is fixed, so it has to hold whatever time zone the test machine uses.
        QCOMPARE(upper->timeLabel()->text(), QStringLiteral("06:13"));
        QCOMPARE(upper->courseNameLabel()->fullText(), name);
        QCOMPARE(urgent(upper), urgentLook);
        QCOMPARE(urgent(upper->timeLabel()), urgentLook);
        QCOMPARE(urgent(upper->courseNameLabel()), urgentLook);
        // The separator and the urgent look exclude each other: an urgent card hides it.
        QCOMPARE(upper->spliter()->isVisible(), !urgentLook);

        // Measured with the label's own font and not assumed, so the branch below and the item
        // count follow the fonts of the machine running the test.
        const int nameWidth = VX::ElidedTextLabel::measuredWidth(upper->courseNameLabel(), name);
        if (nameWidth > 480) {
            // Elided at the right to what fits two lines of 240.
            QVERIFY(upper->courseNameLabel()->text().endsWith(QChar(0x2026)));
            QVERIFY(VX::ElidedTextLabel::measuredWidth(upper->courseNameLabel(), upper->courseNameLabel()->text()) <= 480);
            // The tooltip carries the full name only when the label had to cut it; the other
            // branch expects it to be empty.
            QCOMPARE(upper->courseNameLabel()->toolTip(), name);
            QVERIFY(upper->teacherNameLabel()->text().endsWith(QChar(0x2026)));
        } else {
            QCOMPARE(upper->courseNameLabel()->text(), name);
            QVERIFY(upper->courseNameLabel()->toolTip().isEmpty());
            QCOMPARE(upper->teacherNameLabel()->text(), teacherShown);
        }
        // A name of two lines gets a stretch under it: one layout item more.
        const int items = upper->contentLayout()->count();
        // Six items are the base. A name narrower than 240 on a plain card gives 6, the same name
        // with flag 2 gives 7, and the long name with flag 0 also gives 7. A change to the upper
        // part's layout has to be matched here.
        const int expected = 6 + (nameWidth >= 240 ? 1 : 0) + (urgentLook ? 1 : 0);
        QCOMPARE(items, expected);
    }

    // Guards against the urgent look being applied twice. Each application would insert another
    // spacing item, so the layout's item count shows whether a repeated notice was ignored.
    void urgentOnce()
    {
        auto info = QSharedPointer<CourseInfoObject>::create(course());
        CourseInfoBoxWidget* box = card(info);
        // Taken as a baseline so that the checks depend only on what the notices add, not on how
        // many items the layout has.
        const int plain = box->upper()->contentLayout()->count();
        QVERIFY(!urgent(box->upper()));
        // The course notices change the flag first, then signal.
        info->info.flag = 2;
        emit info->almostStart();
        QVERIFY(urgent(box->upper()));
        QVERIFY(!box->upper()->spliter()->isVisible());
        QCOMPARE(box->upper()->contentLayout()->count(), plain + 1);
        info->info.flag = 3;
        // Two further notices, one of them of the earlier stage, must neither add an item nor take
        // the urgent look away.
        emit info->alreadyStart();
        emit info->almostStart();
        QCOMPARE(box->upper()->contentLayout()->count(), plain + 1);
        QVERIFY(urgent(box->upper()));

        // Urgent from the start: a later notice adds no second spacing.
        CourseInfo soon = course(QStringLiteral("c2"));
        soon.flag = 2;
        auto soonInfo = QSharedPointer<CourseInfoObject>::create(soon);
        CourseInfoBoxWidget* soonBox = card(soonInfo);
        // Already includes the spacing added when the card was built with flag 2, so the notice
        // that follows must leave the number as it is.
        const int count = soonBox->upper()->contentLayout()->count();
        emit soonInfo->almostStart();
        QCOMPARE(soonBox->upper()->contentLayout()->count(), count);
    }

    // A course that is not over offers the overlay without any replay data. Once it is over, with
    // flag 1, both the replay flag and a URL are required; two rows give just one of them and
    // expect no overlay.
    void overlay_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("isrecord");
        QTest::addColumn<QString>("recordUrl");
        QTest::addColumn<bool>("offered");
        QTest::newRow("upcoming") << 0 << 0 << "" << true;
        QTest::newRow("starting soon") << 2 << 0 << "" << true;
        QTest::newRow("over, no replay") << 1 << 0 << "" << false;
        QTest::newRow("over, replay flag without url") << 1 << 1 << "" << false;
        QTest::newRow("over, url without replay flag") << 1 << 0 << "https://r/x" << false;
        QTest::newRow("over with replay") << 1 << 1 << "https://r/x" << true;
    }

    void overlay()
    {
        QFETCH(int, flag);
        QFETCH(int, isrecord);
        QFETCH(QString, recordUrl);
        QFETCH(bool, offered);
        CourseInfo c = course();
        c.flag = flag;
        c.isrecord = isrecord;
        c.recordurl = recordUrl;
        CourseInfoBoxWidget* box = card(QSharedPointer<CourseInfoObject>::create(c));
        // The overlay is created on the first hover that may show it, so the accessor returns null
        // until then. For a course that offers nothing it stays null even after the hover.
        QVERIFY(!box->mask());
        sendEvent(box->upper(), QEvent::Enter);
        if (!offered) {
            QVERIFY(!box->mask());
            return;
        }
        VX::CourseInfoBoxUpperMask* mask = box->mask();
        QVERIFY(mask && mask->isVisible());
        QCOMPARE(mask->parentWidget(), box->upper());
        // A child's geometry is in its parent's coordinates, so equality with the parent's rect
        // means that the overlay covers the whole upper part.
        QCOMPARE(mask->geometry(), box->upper()->rect());
        QCOMPARE(mask->entranceButton()->objectName(), QStringLiteral("CourseInfoBoxUpperMask_entrance"));
        QCOMPARE(mask->entranceButton()->size(), QSize(90, 28));
        QCOMPARE(mask->entranceButton()->text(), text("IDS_ENTER_CLASS"));
        QVERIFY(mask->entranceButton()->isEnabled());
        sendEvent(box->upper(), QEvent::Leave);
        QVERIFY(!mask->isVisible());
        // While a class is open the button says so and does nothing.
        VX::Test::ClassroomStandIn classroom;
        sendEvent(box->upper(), QEvent::Enter);
        QCOMPARE(mask->entranceButton()->text(), text("IDS_ALREADY_IN_CLASS"));
        QVERIFY(!mask->entranceButton()->isEnabled());
        QCOMPARE(box->mask(), mask);
    }

    // Follows the click from the overlay to the launcher of the main window, then repeats it with
    // the window gone.
    void enterButtonGoesToTheMainWindow()
    {
        VX::Test::FakePushPeer peer;
        QVERIFY(peer.listen());
        // The peer must be listening already, because its port becomes part of the address. Being
        // declared after the peer, the manager is also destroyed before it.
        VX::GlobalWebSocketManager push(QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        VX::Test::LauncherStandIn* launcher = nullptr;
        // The lambda stores the launcher through a reference to a local variable, which is how the
        // test can later read the recorded launches. The factory has to be set before the window
        // is constructed.
        VX::MainWindow::setClassroomLauncherFactory([&launcher](QObject* parent) {
            launcher = new VX::Test::LauncherStandIn(parent);
            return launcher;
        });
        auto* window = new VX::MainWindow;
        // Cleared as soon as the window exists, since the factory is static and would otherwise
        // outlive the local variable its lambda refers to.
        VX::MainWindow::setClassroomLauncherFactory(nullptr);

        CourseInfoBoxWidget* box = card(QSharedPointer<CourseInfoObject>::create(course()));
        sendEvent(box->upper(), QEvent::Enter);
        box->mask()->entranceButton()->click();
        QCOMPARE(launcher->launches.size(), 1);
        QCOMPARE(launcher->launches.first().course_id, QStringLiteral("c1"));
        QCOMPARE(launcher->launches.first().room_id, 77u);
        QVERIFY(!box->mask()->isVisible());
        // The launcher was made with the parent handed to the factory and may go with it, so its
        // records are read before this point and not after.
        delete window;
        // Without a main window the click only hides the overlay.
        sendEvent(box->upper(), QEvent::Enter);
        box->mask()->entranceButton()->click();
        QVERIFY(!box->mask()->isVisible());
    }

    // The dot marks the one case where something is left to do: the host with no courseware.
    // Another account sees the same file name and icon, but its buttons are disabled. An empty
    // icon column means that no icon may be visible.
    void courseware_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("netPath");
        QTest::addColumn<QString>("buttonText"); // "name" for the file name
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<QString>("icon");
        QTest::newRow("host, none") << kHost << "" << text("IDS_ADD_CW") << true << true << "";
        QTest::newRow("other, none") << kOther << "" << text("IDS_NO_CW") << false << false << "";
        QTest::newRow("host, pdf") << kHost << "/d/a.pdf" << "name" << true << false << "CourseInfoBoxPDFIcon";
        QTest::newRow("other, pdf") << kOther << "/d/a.pdf" << "name" << false << false << "CourseInfoBoxPDFIcon";
        QTest::newRow("host, picture") << kHost << "/d/a.png" << "name" << true << false << "";
        // The upper-case suffix checks that the file type is recognised regardless of case.
        QTest::newRow("host, word") << kHost << "/d/a.DOCX" << "name" << true << false << "CourseInfoBoxWordIcon";
        QTest::newRow("host, slides") << kHost << "/d/a.pptx" << "name" << true << false << "CourseInfoBoxPPTIcon";
        QTest::newRow("host, audio") << kHost << "/d/a.mp3" << "name" << true << false << "CourseInfoBoxAudioIcon";
        QTest::newRow("host, video") << kHost << "/d/a.mp4" << "name" << true << false << "CourseInfoBoxVideoIcon";
        QTest::newRow("host, no suffix") << kHost << "/d/notes" << "name" << true << false << "";
    }

    void courseware()
    {
        QFETCH(QString, account);
        QFETCH(QString, netPath);
        QFETCH(QString, buttonText);
        QFETCH(bool, enabled);
        QFETCH(bool, dot);
        QFETCH(QString, icon);
        // Has to come before card(), because the bar's buttons depend on whether the signed-in
        // account is the course's host.
        VX::UserConfig::GetInstance()->SetAccount(account);
        CourseInfo c = course();
        c.mate_info.net_path = netPath;
        CourseInfoBoxWidget* box = card(QSharedPointer<CourseInfoObject>::create(c));
        VX::CourseInfoBoxBottom* bar = box->bottom();
        // For a row marked "name" the last part of the path is expected, so /d/a.pdf shows as
        // a.pdf.
        QCOMPARE(bar->coursewareButton()->text(), buttonText == QLatin1String("name") ? QFileInfo(netPath).fileName() : buttonText);
        QCOMPARE(bar->coursewareButton()->isEnabled(), enabled);
        QCOMPARE(bar->arrowButton()->isEnabled(), enabled);
        QCOMPARE(bar->dot()->isVisible(), dot);
        QCOMPARE(bar->dot()->size(), QSize(4, 4));
        QCOMPARE(bar->dot()->color(), QColor(QStringLiteral("#03B5AD")));
        if (icon.isEmpty()) {
            // Either state is accepted: an icon label that was never created, or one that is
            // hidden.
            QVERIFY(!bar->iconLabel() || !bar->iconLabel()->isVisible());
            return;
        }
        QVERIFY(bar->iconLabel()->isVisible());
        QCOMPARE(bar->iconLabel()->objectName(), icon);
        QCOMPARE(bar->iconLabel()->size(), QSize(18, 18));
        // In the dot's place, left of the button.
        QVERIFY(bar->iconLabel()->x() < bar->coursewareButton()->x());
        // Back to no courseware: the dot returns to its place.
        bar->setMate(QString(), false);
        // The same bar is switched from file to none and back to a file, to check that icon and
        // dot take turns in one place and are never both visible.
        QVERIFY(!bar->iconLabel()->isVisible());
        QVERIFY(bar->dot()->isVisible());
        QVERIFY(bar->dot()->x() < bar->coursewareButton()->x());
        bar->setMate(QStringLiteral("/d/b.pdf"), false);
        QVERIFY(bar->iconLabel()->isVisible());
        QVERIFY(!bar->dot()->isVisible());
    }

    void longCoursewareNameElidedInTheMiddle()
    {
        CourseInfo c = course();
        // The distinctive tail is what the test looks for: cutting in the middle must keep the end
        // of the name and its suffix readable, within a text width of 166.
        c.mate_info.net_path = QStringLiteral("/d/") + QString(80, QLatin1Char('x')) + QStringLiteral("_end.pdf");
        CourseInfoBoxWidget* box = card(QSharedPointer<CourseInfoObject>::create(c));
        const QString shown = box->bottom()->coursewareButton()->text();
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.endsWith(QStringLiteral("end.pdf")));
        QVERIFY(box->bottom()->fontMetrics().horizontalAdvance(shown) <= 166);
    }

    void withoutAPickerTheButtonDoesNothing()
    {
        CourseInfoBoxWidget* box = card(QSharedPointer<CourseInfoObject>::create(course()));
        box->bottom()->coursewareButton()->click();
        // The absence of a request cannot be waited for, so the event loop runs for a short time
        // in which a wrongly sent one would reach the server.
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // Picks from the one picker: which card sends, and what.
    void mateSelection_data()
    {
        // The course id the pick was made for. A pick reaches cards that did not ask for it, so a
        // card must compare this with its own course and ignore the rest.
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("netPath");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("sent");
        QTest::newRow("this card's pick") << "c1" << "/d/new.pdf" << true << true;
        QTest::newRow("another card's pick") << "c9" << "/d/new.pdf" << true << false;
        QTest::newRow("the same file") << "c1" << "/d/old.pdf" << true << false;
        QTest::newRow("no file") << "c1" << "" << true << false;
        QTest::newRow("nobody signed in") << "c1" << "/d/new.pdf" << false << false;
    }

    void mateSelection()
    {
        QFETCH(QString, owner);
        QFETCH(QString, netPath);
        QFETCH(bool, signedIn);
        QFETCH(bool, sent);
        // Scripted for the unsent rows as well, so a request made by mistake would be answered
        // normally and show up only in the count.
        m_server.setReply("/course/operate_mates", HttpScript::text(200, mateReply(0, netPath)));
        CourseInfo c = course();
        c.mate_info.net_path = QStringLiteral("/d/old.pdf");
        CourseInfoBoxWidget* box = card(QSharedPointer<CourseInfoObject>::create(c));
        VX::UserConfig::GetInstance()->SetBizType(5);
        // Signed out after the card was built, so the card has to look at the sign-in when the
        // pick arrives and not rely on its state at creation.
        if (!signedIn)
            VX::Test::signOutUser();
        box->slotMateSelected(owner, netPath, true);
        if (!sent) {
            QTest::qWait(100);
            QCOMPARE(m_server.requestCount(), 0);
            return;
        }
        QVERIFY(m_server.waitForRequests(1, 5000));
        const QJsonObject body = QJsonDocument::fromJson(m_server.requests().first().body).object();
        QCOMPARE(m_server.requests().first().path, QByteArray("/course/operate_mates"));
        QCOMPARE(body.value("course_id").toString(), QStringLiteral("c1"));
        QCOMPARE(body.value("cmd").toInt(), 1);
        QCOMPARE(body.value("net_path").toString(), netPath);
        QCOMPARE(body.value("biz_type").toInt(), 5);
        // The true passed as the last argument of slotMateSelected() travels as the number 1.
        QCOMPARE(body.value("public").toInt(), 1);
    }

    // Code 0 applies the file. Code 3 asks for a logout and shows no toast, while another refusal
    // shows the server's message. A failed transfer and an unreadable body share one network error
    // text. A star means that exactly one toast or logout is expected, whatever its wording.
    void mateAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("toast");  // over the card's grandparent
        QTest::addColumn<QString>("logout"); // through the registered main window
        QTest::newRow("accepted") << 200 << mateReply(0, "/d/new.pdf") << true << "" << "";
        QTest::newRow("refused") << 200 << mateReply(5, "", "no such file") << false << "no such file" << "";
        QTest::newRow("refused, no message") << 200 << mateReply(5, "") << false << "*" << "";
        QTest::newRow("sign-in gone") << 200 << mateReply(3, "") << false << "" << "*";
        QTest::newRow("transport failure") << 500 << QByteArray("down") << false << text("IDS_SET_MATE_NET_ERROR") << "";
        QTest::newRow("not json") << 200 << QByteArray("<html>") << false << text("IDS_SET_MATE_NET_ERROR") << "";
    }

    void mateAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, applied);
        QFETCH(QString, toast);
        QFETCH(QString, logout);
        VX::Test::MainWindowStandIn main;
        VX::registerResponseErrorWindow(&main);
        m_server.setReply("/course/operate_mates", HttpScript::text(status, reply));
        auto info = QSharedPointer<CourseInfoObject>::create(course());
        CourseInfoBoxWidget* box = card(info);
        QSignalSpy announced(info.data(), &CourseInfoObject::mateHttpUpdated);
        box->slotMateSelected(QStringLiteral("c1"), QStringLiteral("/d/new.pdf"), false);
        // The request's helper goes once it has the answer.
        QTRY_VERIFY(m_server.requestCount() == 1 && !info->findChild<VX::CourseHttpHelper*>());
        // Done ahead of the comparisons, since a failing one returns from the function at once and
        // would leave a pointer to the destroyed local window registered.
        VX::unregisterResponseErrorWindow(&main);

        // Only an accepted answer is announced through the course object. After a refusal the
        // button keeps the host's "add" text, because the course had no courseware before.
        QCOMPARE(announced.count(), applied ? 1 : 0);
        QCOMPARE(box->bottom()->coursewareButton()->text(),
                 applied ? QStringLiteral("new.pdf") : text("IDS_ADD_CW"));
        // A card's parent is the list and its grandparent the page, so searching from the page
        // finds the toasts shown for the card.
        const QStringList toasts = toastTexts(m_page.get());
        if (toast.isEmpty())
            QVERIFY2(toasts.isEmpty(), qPrintable(toasts.join('|')));
        else if (toast == QLatin1String("*"))
            QCOMPARE(toasts.size(), 1);
        else
            QCOMPARE(toasts, QStringList{toast});
        QCOMPARE(main.logouts.size(), logout.isEmpty() ? 0 : 1);
    }

    // The answer to "set main courseware" is the course's: a card dropped from the list while
    // its request waits loses nothing, and the card made again for the course shows it.
    void mateAnswerKeptWhenTheCardIsDropped()
    {
        HttpScript held = HttpScript::text(200, mateReply(0, "/d/new.pdf"));
        // The server keeps a tagged reply back until release() is called with the same tag, which
        // gives the test a sure moment to delete the card while the request is open.
        held.holdTag = "mate";
        m_server.setReply("/course/operate_mates", held);
        auto info = QSharedPointer<CourseInfoObject>::create(course());
        QSignalSpy announced(info.data(), &CourseInfoObject::mateHttpUpdated);
        // As the course holders do: the record takes the answer.
        connect(info.data(), &CourseInfoObject::mateHttpUpdated, info.data(),
                [course = info.data()](QSharedPointer<VX::CourseMateResponse> resp) { course->info.mate_info = resp->mate_info; });
        // Slots run in the order they were connected, so the record holds the answer before
        // anything a card made from here on connects to that signal. The lambda keeps a plain
        // pointer because a shared one would make the object keep itself alive through its own
        // connection.
        QPointer<CourseInfoBoxWidget> box = card(info);
        box->slotMateSelected(QStringLiteral("c1"), QStringLiteral("/d/new.pdf"), false);
        // Makes sure the request has reached the server before the card is deleted; otherwise the
        // test might only show a request that was never sent.
        QTRY_COMPARE(m_server.heldCount("mate"), 1);
        delete box.data();
        CourseInfoBoxWidget* again = card(info);
        // The answer is still held, so the new card must start out without courseware. The later
        // change of text can then only come from the released answer.
        QCOMPARE(again->bottom()->coursewareButton()->text(), text("IDS_ADD_CW"));
        QCOMPARE(m_server.release("mate"), 1);
        QTRY_COMPARE(announced.count(), 1);
        QCOMPARE(announced.first().first().value<QSharedPointer<VX::CourseMateResponse>>()->mate_info.net_path,
                 QStringLiteral("/d/new.pdf"));
        QTRY_COMPARE(again->bottom()->coursewareButton()->text(), QStringLiteral("new.pdf"));
        QVERIFY(toastTexts(m_page.get()).isEmpty());
    }

    // A card made again for a course it showed before writes no info lines; a change does.
    void cardsMadeAgainWriteNoInfoLines()
    {
        // The sink is process-wide, so it is taken off again at the end of the test. The capture
        // is cleared next, to count only what these cards write.
        VX::setLogSink(&VX::Test::LogCapture::sink);
        VX::Test::LogCapture::clear();
        const auto lines = [] {
            // The course id "again" is used by no other test here, which keeps lines about other
            // courses out of the count.
            return VX::Test::LogCapture::count(QStringLiteral("course_id=again"));
        };
        auto info = QSharedPointer<CourseInfoObject>::create(course(QStringLiteral("again")));
        delete card(info);
        const int first = lines();
        QVERIFY(first >= 1);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("m_info->data().course_id=again")), 1);
        // Three more cards for unchanged data must leave the total where the first card put it.
        for (int i = 0; i < 3; ++i)
            delete card(info);
        QCOMPARE(lines(), first);
        CourseInfo renamed = course(QStringLiteral("again"));
        renamed.course_name = QStringLiteral("Geometry");
        // Changing the name makes the data new again, so the next card must write one line, this
        // time with Geometry in it.
        info->setInfo(renamed);
        delete card(info);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("m_info->data().course_id=again,m_info->data().course_name=Geometry")), 1);
        VX::setLogSink(nullptr);
    }

    void followsItsCourse()
    {
        auto info = QSharedPointer<CourseInfoObject>::create(course());
        CourseInfoBoxWidget* box = card(info);
        QSignalSpy gone(box, &CourseInfoBoxWidget::infoBoxDeleted);
        CourseInfo changed = course();
        changed.course_name = QStringLiteral("Geometry");
        changed.invitationCode.clear();
        // Storing the data and announcing it are separate steps: the card is checked only after
        // updated() has been emitted, the way holders of the object have to do it.
        info->setInfo(changed);
        emit info->updated();
        QCOMPARE(box->upper()->courseNameLabel()->text(), QStringLiteral("Geometry"));
        QVERIFY(!box->upper()->inviteLabel()->isVisible());
        emit info->over();
        QCOMPARE(gone.count(), 1);
        // The card only reports that it should go and does not delete itself: after over() the
        // same box is still there to answer deleted(), which brings the count to 2.
        emit info->deleted();
        QCOMPARE(gone.count(), 2);
    }

    // A change of the course reaches the class open for it, and only that one.
    void openClassFollowsTheCourse()
    {
        auto info = QSharedPointer<CourseInfoObject>::create(course());
        auto other = QSharedPointer<CourseInfoObject>::create(course(QStringLiteral("c2")));
        // The returned pointers are not needed, as the list owns both cards and they stay alive
        // until cleanup().
        card(info);
        card(other);
        VX::ClassroomWindow window(0);
        // Gives the window course c1, the id by which later updates are matched to it.
        window.updateCourseInfo(course());
        CourseInfo renamed = course();
        renamed.course_name = QStringLiteral("Algebra II");
        renamed.mate_info.net_path = QStringLiteral("/d/b.pdf");
        info->setInfo(renamed);
        emit info->updated();
        QCOMPARE(window.getCourseInfo().course_name, QStringLiteral("Algebra II"));
        QCOMPARE(window.getCourseInfo().mate_info.net_path, QStringLiteral("/d/b.pdf"));
        CourseInfo otherRenamed = course(QStringLiteral("c2"));
        otherRenamed.course_name = QStringLiteral("Not this one");
        other->setInfo(otherRenamed);
        emit other->updated();
        // Checks the id as well as the name, since an unfiltered update would replace the whole
        // record with that of c2.
        QCOMPARE(window.getCourseInfo().course_id, QStringLiteral("c1"));
        QCOMPARE(window.getCourseInfo().course_name, QStringLiteral("Algebra II"));
    }

    // SERVER stands for the loopback server, which has the photo.
    void teacherPhoto_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("requests");
        QTest::newRow("on disk") << "http://SERVER/t/li.png" << true << true << 0;
        QTest::newRow("fetched once for two cards") << "http://SERVER/t/li.png" << false << true << 1;
        // The last path part decodes to two dots, which names the parent directory and not a file.
        // The card has to fall back to the default avatar without asking the server.
        QTest::newRow("unsafe name") << "https://p.example.com/t/%2E%2E" << false << false << 0;
        QTest::newRow("not http") << "file:///tmp/li.png" << false << false << 0;
    }

    void teacherPhoto()
    {
        QFETCH(QString, url);
        QFETCH(bool, onDisk);
        QFETCH(bool, shown);
        QFETCH(int, requests);
        // The server's address is known only at run time, so the data rows carry a placeholder.
        // URLs without it pass through unchanged.
        url.replace(QStringLiteral("SERVER"), m_server.authority());
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        m_server.setReply("/t/li.png", HttpScript::text(200, png));
        const QString local = VX::UserConfig::LocalPathForUrl(QUrl(url));
        // The fetched photo is stored under this path, so a file left by another row or an aborted
        // run would make the next fetch look unnecessary and spoil the count.
        QFile::remove(local);
        if (onDisk)
            QVERIFY(image.save(local));
        CourseInfo c = course();
        c.teacher_info.photo_url = url;
        CourseInfoBoxWidget* box = card(QSharedPointer<CourseInfoObject>::create(c));
        CourseInfoBoxWidget* second = card(QSharedPointer<CourseInfoObject>::create(c));
        for (CourseInfoBoxWidget* made : {box, second}) {
            // The key is compared by its beginning only, so whatever may follow the path in it
            // does not matter here.
            VX::RoundImgLabel* avatar = made->upper()->avatar();
            if (shown)
                QTRY_VERIFY(avatar->currentKey().startsWith(local));
            else
                QTRY_VERIFY(avatar->currentKey().startsWith(QStringLiteral(":/Image/Content/schedule/icon_infobox_avatar.png")));
        }
        // Gives a second, unwanted download time to reach the server before the requests are
        // counted.
        QTest::qWait(20);
        QCOMPARE(m_server.requestCount(), requests);
        QFile::remove(local);
    }

    // Hovering raises the blur from 4 to 20 and the distance from 0 to 3, and leaving brings both
    // back. The radius is polled because it need not change at once; the distance is then read
    // directly, so it has to have arrived by the time the radius has.
    void shadowFollowsTheHover()
    {
        CourseInfoBoxWidget* box = card(QSharedPointer<CourseInfoObject>::create(course()));
        VX::CustomAroundShadowEffect* shadow = box->shadow();
        QCOMPARE(shadow->blurRadius(), 4.0);
        QCOMPARE(shadow->distance(), 0.0);
        QCOMPARE(shadow->offset(), QPoint(0, 2));
        QCOMPARE(shadow->color(), QColor(0, 0, 0, 12));
        sendEvent(box, QEvent::Enter);
        QTRY_COMPARE(shadow->blurRadius(), 20.0);
        QCOMPARE(shadow->distance(), 3.0);
        sendEvent(box, QEvent::Leave);
        QTRY_COMPARE(shadow->blurRadius(), 4.0);
        QCOMPARE(shadow->distance(), 0.0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included below, after the class definition; without it the program would not link.
VX_TEST_MAIN(TstCourseInfoBox)
#include "tst_courseinfobox.moc"
