/*
 * Drives the supervision window against a local HTTP server with scripted replies, and reads the
 * outcome from the window's widgets, the current peeker and the server's request log. A test calls
 * serve() first, because opening the window starts the requests, and then polls until the answers
 * have taken effect. The window, the peeker and the message boxes are reachable process-wide, so
 * cleanup() takes them down between tests. The server lives for the whole run, while its request
 * log is emptied before each test.
 */
#include "apitestserver.h"
#include "httpserver.h"
#include "jsontext.h"

#include "base/locale.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "common/ui/pcombobox.h"
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "kevrin/supervisionwindow/supervisionfiltertoolbar.h"
#include "kevrin/supervisionwindow/supervisionlistview.h"
#include "kevrin/supervisionwindow/supervisionpageselector.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"
#include "kevrin/websocket/websocketcoursedispatchagent.h"
#include "kevrin/websocket/websocketjobdispatcher.h"
#include "sdk/orvix/peeker.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using VX::SupervisionWindow;
using VX::Test::apiPath;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::j;

namespace {

// Builds a class list reply in which every value follows from the index, so a test can work out
// what it should see. Class 2, for example, is "c2" in room 2 with host 7002 and subject 4; odd
// ones get subject 3. A count of 0 gives a successful reply with an empty list.
QByteArray classes(int count)
{
    QStringList items;
    for (int i = 1; i <= count; ++i)
        items << QStringLiteral("{\"course_id\":\"c%1\",\"room_id\":%1,\"host_uid\":%2,\"course_time\":1700000000,"
                                "\"nick_name\":\"Host %1\",\"subject\":%3,\"grade\":1,\"dept_id\":11}")
                     .arg(i)
                     .arg(7000 + i)
                     .arg(i % 2 ? 3 : 4);
    return QStringLiteral("{\"code\":0,\"infos\":[%1]}").arg(items.join(',')).toUtf8();
}

// Department 11 is a child of 10, and classes() puts every class in 11. A filter on 10 therefore
// keeps them only if it takes in the children too.
const QByteArray kOrgConf = j("{'code':0,'subject_list':[{'subject_id':3,'subject_name':'Maths'},"
                              "{'subject_id':4,'subject_name':'Music'}],"
                              "'grade_list':[{'grade_id':1,'grade_name':'One'}],"
                              "'dept_list':[{'dept_id':10,'dept_name':'School','parent_id':0},"
                              "{'dept_id':11,'dept_name':'Juniors','parent_id':10}]}");

// The box is looked up among the top-level widgets because the window offers no accessor for it
// here. Returning null while none is visible lets a test poll this function.
VX::CustomMsgBox* openMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<VX::CustomMsgBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Compares the whole text and searches nested children as well. It does not ask whether the toast
// is visible.
bool hasToast(QWidget* window, const QString& text)
{
    for (VX::ToastWidget* toast : window->findChildren<VX::ToastWidget*>()) {
        if (toast->text() == text)
            return true;
    }
    return false;
}

QString ids(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

class TestSupervisionWindow : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

    // The default address has to keep port 9100, which showsTheRunningClasses() expects the peeker
    // to use.
    void serve(const QByteArray& classList, const QByteArray& address = j("{'code':0,'service_addr':'127.0.0.1:9100'}"))
    {
        m_server.setReply(apiPath(36), HttpScript::text(200, kOrgConf));
        m_server.setReply(apiPath(35), HttpScript::text(200, address));
        m_server.setReply(apiPath(34), HttpScript::text(200, classList));
    }

    // Counts since the last clearRequests(), comparing the full request target.
    int requestsTo(const QByteArray& path) const
    {
        int n = 0;
        for (const auto& r : m_server.requests())
            n += r.target == path ? 1 : 0;
        return n;
    }

    // Opens the window and waits for its first page.
    SupervisionWindow* open()
    {
        SupervisionWindow::showInstance();
        SupervisionWindow* window = SupervisionWindow::currentInstance();
        // This waits for exposure, not for data, so callers still poll for whatever the replies
        // bring. Null means that there is no window or that it was not exposed in time.
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase()
    {
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::startApiServer(m_server));
        // 8 columns x 5 rows.
        SupervisionWindow::setAvailableSizeSource([] { return QSize(1366, 728); });
    }

    void cleanupTestCase() { VX::Test::stopApiServer(m_server); }

    void init() { m_server.clearRequests(); }

    void cleanup()
    {
        SupervisionWindow::closeInstance();
        QTRY_VERIFY(!SupervisionWindow::currentInstance());
        QTRY_VERIFY(!OrvixSdk::Peeker::current());
        // A box left visible would be picked up by openMessageBox() in the next test.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<VX::CustomMsgBox*>(w))
                w->deleteLater();
        }
    }

    void showsTheRunningClasses()
    {
        serve(classes(45));
        // Not open(): its wait runs the event loop, and the first page could arrive before the
        // mask has been checked.
        SupervisionWindow::showInstance();
        SupervisionWindow* window = SupervisionWindow::currentInstance();
        QVERIFY(window);
        // Until the first page comes, the mask covers the window.
        QVERIFY(window->loadingMask() && window->loadingMask()->isVisible());
        QVERIFY(!window->pageSelector()->isVisible());
        QCOMPARE(window->contentFrame()->size(), QSize(1349, 728));
        QCOMPARE(window->pos(), QPoint(9, -5));
        QTRY_VERIFY_WITH_TIMEOUT(window->courseManager()->pageCount() == 2, 5000);
        QVERIFY(!window->loadingMask()->isVisible());
        QVERIFY(window->pageSelector()->isVisible());
        QCOMPARE(window->listView()->listModel()->rowCount(), 40);
        // The address came before the classes: the peeker runs with the first page's hosts.
        QVERIFY(OrvixSdk::Peeker::current());
        QCOMPARE(OrvixSdk::Peeker::current()->port(), 9100);
        std::vector<unsigned int> peeked;
        OrvixSdk::Peeker::current()->get_peek_users(&peeked);
        QCOMPARE(peeked.size(), size_t(40));
        // Host ids start at 7001, so the front entry belongs to the first class of the page.
        QCOMPARE(peeked.front(), 7001u);
        // The tool bar got the configuration and applied the root department.
        QTRY_COMPARE(window->filterToolbar()->subjectBox()->count(), 3);
        QCOMPARE(window->filterToolbar()->filterData().dept_id_list, (QList<int>{10, 11}));

        // The root department is a filter: the shown pages are the filtered list's.
        QVERIFY(window->courseManager()->filteredData()->isFiltered());
        // The selector's next arrow moves one page on.
        auto* next = window->pageSelector()->findChild<QPushButton*>("SupervisionPageSelector_next");
        QTest::mouseClick(next, Qt::LeftButton);
        // Pages count from 0, so 1 is the second page. It starts at class 40 + 1 and holds the
        // remaining 5.
        QCOMPARE(window->courseManager()->filteredData()->currentPage(), 1);
        QCOMPARE(window->pageSelector()->currentPage(), 1);
        QCOMPARE(window->listView()->listModel()->index(0).data(VX::SupervisionListModel::CourseIdRole).toString(),
                 QStringLiteral("c41"));
        // The vector still holds the 40 hosts of the first page. A size of 5 shows both that the
        // call replaces the content and that peeking follows the visible page.
        OrvixSdk::Peeker::current()->get_peek_users(&peeked);
        QCOMPARE(peeked.size(), size_t(5));

        // A subject filter shows the matching classes only.
        window->filterToolbar()->subjectBox()->setCurrentIndex(2); // Music: even rooms
        QVERIFY(window->courseManager()->filteredData()->isFiltered());
        QCOMPARE(window->listView()->listModel()->index(0).data(VX::SupervisionListModel::CourseIdRole).toString(),
                 QStringLiteral("c2"));
        // The even numbers from 2 to 44 are 22 classes, which fit on one page of 40. That c2 comes
        // first also shows that the filter left the second page.
        QCOMPARE(window->pageSelector()->pageCount(), 1);
    }

    void oneWindow()
    {
        serve(classes(3));
        SupervisionWindow* first = open();
        // The second call must hand back the open window without loading again; the request counts
        // below would show a reload.
        SupervisionWindow::showInstance();
        QCOMPARE(SupervisionWindow::currentInstance(), first);
        // Only the class list is polled for. The two plain comparisons after it rely on the other
        // requests having reached the server by then.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(apiPath(34)), 1, 5000);
        QCOMPARE(requestsTo(apiPath(36)), 1);
        QCOMPARE(requestsTo(apiPath(35)), 1);
    }

    void showCloseShow()
    {
        serve(classes(3));
        // A QPointer, because the window object outlives closeInstance() until the event loop
        // deletes it. The instance and the peeker, in contrast, must be gone as soon as the call
        // returns.
        QPointer<SupervisionWindow> first = open();
        QTRY_VERIFY_WITH_TIMEOUT(OrvixSdk::Peeker::current(), 5000);
        SupervisionWindow::closeInstance();
        QVERIFY(!SupervisionWindow::currentInstance());
        QVERIFY(!OrvixSdk::Peeker::current());
        QTRY_VERIFY(!first);
        SupervisionWindow::closeInstance(); // nothing left to close
        // From here on the log holds only the second window's requests, so a count of 1 proves
        // that it loaded afresh.
        m_server.clearRequests();
        SupervisionWindow* second = open();
        QVERIFY(second);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(apiPath(35)), 1, 5000);
        QCOMPARE(requestsTo(apiPath(36)), 1);
        QTRY_VERIFY_WITH_TIMEOUT(OrvixSdk::Peeker::current(), 5000);
    }

    // Each row breaks one reply and leaves the other valid, so either failure alone must lead to
    // the box.
    void errorBoxCloses_data()
    {
        QTest::addColumn<QByteArray>("classList");
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("address refused") << classes(3) << j("{'code':5}");
        QTest::newRow("class list refused") << j("{'code':5}") << j("{'code':0,'service_addr':'127.0.0.1:9100'}");
    }

    void errorBoxCloses()
    {
        QFETCH(QByteArray, classList);
        QFETCH(QByteArray, address);
        serve(classList, address);
        QPointer<SupervisionWindow> window = open();
        QTRY_VERIFY_WITH_TIMEOUT(openMessageBox(), 5000);
        VX::CustomMsgBox* box = openMessageBox();
        QCOMPARE(box->contentLabel()->text(), ids("IDS_NET_ERROR"));
        // OK is the only way on, whether the box has no cancel button or merely hides it.
        QVERIFY(!box->cancelButton() || !box->cancelButton()->isVisible());
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        // Confirming the box closes the window, which is then deleted from the event loop, hence
        // the polling.
        QTRY_VERIFY(!window);
        QVERIFY(!SupervisionWindow::currentInstance());
        QVERIFY(!OrvixSdk::Peeker::current());
    }

    void emptyFirstPage()
    {
        // An empty list with code 0 is a valid answer: it must lead to the empty view and not to
        // the error box.
        serve(classes(0));
        SupervisionWindow* window = open();
        QTRY_VERIFY_WITH_TIMEOUT(window->emptyWidget() && window->emptyWidget()->isVisible(), 5000);
        QVERIFY(!window->loadingMask()->isVisible());
        QVERIFY(!window->pageSelector()->isVisible());
        QVERIFY(!OrvixSdk::Peeker::current());
        // A class starts: the grid comes back and the peeker starts.
        VX::WebSocketJobDispatcher::instance()->courseDispatchAgent()->dispatch(
            160, QStringLiteral("{\"course_id\":\"n1\",\"room_id\":9,\"host_uid\":9009,\"course_time\":5,\"dept_id\":11}"));
        // Checked without waiting, so the dispatch must have updated the view by the time it
        // returned. Only the peeker below may take longer.
        QVERIFY(!window->emptyWidget()->isVisible());
        QVERIFY(window->pageSelector()->isVisible());
        // The peeker starts once the peek address is in.
        QTRY_VERIFY(OrvixSdk::Peeker::current());
    }

    void launcherAnswers()
    {
        serve(classes(2));
        // The launcher's refusal carries its own msg, but the toast expected below is the
        // localized text.
        m_server.setReply(apiPath(12), HttpScript::text(200, j("{'code':9,'msg':'gone'}")));
        SupervisionWindow* window = open();
        QTRY_VERIFY_WITH_TIMEOUT(window->courseManager()->pageCount() == 1, 5000);
        VX::SupervisionListView* view = window->listView();
        // Row 1 is the second class, the "c2" looked for in the request body at the end.
        // visualRect() gives viewport coordinates, so the clicks go to the viewport.
        const QRect cell = view->visualRect(view->listModel()->index(1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        // Sent: the mask covers the window until the launcher answers.
        QVERIFY(window->loadingMask()->isVisible());
        // A second click while the first is pending does nothing.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTRY_VERIFY_WITH_TIMEOUT(!window->loadingMask()->isVisible(), 5000);
        QVERIFY(hasToast(window, ids("IDS_FETCH_COURSE_INFO_NET_ERROR")));
        // Two clicks, one request: the second fell into the time when the first was pending.
        QCOMPARE(requestsTo(apiPath(12)), 1);
        QCOMPARE(m_server.requests().last().body.contains("\"c2\""), true);
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc code has to be included here as well.
QTEST_MAIN(TestSupervisionWindow)
#include "tst_supervisionwindow.moc"
