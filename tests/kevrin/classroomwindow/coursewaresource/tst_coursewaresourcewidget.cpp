// The courseware source picker against a loopback server: the source list (business
// filter, one request at a time, bad and failed replies), the tabs and their icons, the
// extension page's selection with the course id, and the cloud-drive files checked before
// the canvas gets them. Once on the real engine the demo extension page sends its pick.

#include "clientfixture.h"
#include "httpserver.h"
#include "logcapture.h"
#include "modeltestsupport.h"
#include "grabsupport.h"
#include "sourcetestsupport.h"
#include "webenginetestmain.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/base/webenginejscontext.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"
#include "kevrin/classroomwindow/coursewaresource/coursewarehostconfig.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourcetabbar.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourcewidget.h"
#include "kevrin/classroomwindow/coursewaresource/tabwidget.h"
#include "kevrin/filesystem/fileitem.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/filesystemwidget.h"
#include "kevrin/settings/userconfig.h"

#include <QBuffer>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QFile>
#include <QStackedLayout>
#include <QUrlQuery>
#include <QWebEnginePage>

#include <memory>

// Drives the picker with replies scripted on the loopback server and reads the outcome from
// signals, widget state, toasts and the captured log. initTestCase starts the shared service, user
// configuration and model once and scripts the icons and pages; init then builds a new room, class
// window and picker for each test call, and cleanup destroys them. A test usually scripts a reply,
// triggers the request through a tab button or the file table, waits with a time limit and
// compares. Scripted replies outlive a test while recorded requests and log lines are cleared in
// init, so a test sets the replies it depends on and may count requests from zero.
Q_DECLARE_METATYPE(const VX::FileItem*)

using VX::CoursewareSourceWidget;
using VX::Test::HttpScript;

namespace {

constexpr uint kLocal = 100;
// Chosen to fit the whitelists in businessFilter: 3 is in {1, 3} and not in {7}.
constexpr int kBizType = 3;
// The same text is written out in the address of lesson.pdf in fileCheck, where the log is
// searched for it. Changing it here without changing that reply would make the search pass for
// nothing.
const QString kToken = QStringLiteral("tk-9d04aa");

// Encodes an 8 by 8 picture of one colour in memory. PNG loses nothing and the picture is flat, so
// a pixel read back from a decoded icon equals the colour given here.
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

using VX::Test::sourceFile;
using VX::Test::webChannelScript;

} // namespace

// The service lives for the whole run, while the room, window and picker live for one test call. A
// test that needs another identity or no class window replaces m_room or m_window itself after
// init.
class TstCoursewareSourceWidget : public QObject {
    Q_OBJECT

private:
    VX::Test::LocalService m_service;
    std::unique_ptr<ModelTest::Classroom> m_room;
    // Supplies the course id "c-77" that the picker puts into addresses. Resetting it is how a
    // test gets the case without a class window.
    std::unique_ptr<SourceTest::ClassroomStandIn> m_window;
    // Not a unique_ptr, because the picker deletes itself once a file is handed on. The QPointer
    // then turns null, which fileCheck waits for and which keeps the delete in cleanup from
    // freeing it twice.
    QPointer<CoursewareSourceWidget> m_picker;

    VX::Test::HttpServer& server() { return m_service.server(); }
    QString url(const QString& path) { return server().url(path); }
    // Counts exact path matches since the last clearRequests. Tests use it to show that a request
    // was not sent, which no signal could tell them.
    int requests(const QByteArray& path)
    {
        int n = 0;
        for (const VX::Test::RecordedRequest& request : server().requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    // Builds one entry of the source list. A page starting with "/" is put on the loopback server,
    // and anything else is passed on as written, which is how businessFilter gets a file address
    // into the list.
    QJsonObject source(const QString& name, const QJsonArray& whitelist = QJsonArray(),
                       const QString& page = QStringLiteral("/ext/page.html"))
    {
        return QJsonObject{{"url", page.startsWith('/') ? url(page) : page},
                           {"name", name},
                           {"parameters", QJsonArray{"uid"}},
                           {"normal_icon", url("/icons/checked_off.png")},
                           {"checked_icon", url("/icons/on.png")},
                           {"biz_whitelist", whitelist}};
    }

    // Replaces the reply for later requests to this path, so a test can answer the first request
    // well and the next one differently.
    void replySources(const QJsonArray& sources)
    {
        server().setReply("/netdisk/source_info",
                          HttpScript::text(200, QJsonDocument(QJsonObject{{"code", 0}, {"sourceInfo", sources}})
                                                    .toJson(QJsonDocument::Compact)));
    }

    // The extension page opened and its list answered.
    bool openExtensions()
    {
        // Both spies exist before the button is switched, so an answer cannot slip past between
        // the request and the wait.
        QSignalSpy done(m_picker->hostConfig(), &VX::CoursewareHostConfig::configUpdated);
        QSignalSpy failed(m_picker->hostConfig(), &VX::CoursewareHostConfig::configUpdateFailed);
        // setChecked does nothing on a button that is already checked. A caller that wants a
        // second request has to switch to the cloud tab first.
        m_picker->extensionTabButton()->setChecked(true);
        // True means that an answer came, good or bad. failedRequestToast relies on this, so a
        // caller that needs a good reply must check the tabs as well.
        return QTest::qWaitFor([&] { return done.size() + failed.size() > 0; }, 5000);
    }

    // Scripts the directory reply, opens the root and waits until the model reports the new path.
    // Rows may be looked up only after this returned true.
    bool listFiles(const QByteArray& body)
    {
        server().setReply("/netdisk/cd_pc", HttpScript::text(200, body));
        VX::FileSystemTableView* table = m_picker->fileSystemWidget()->tableView();
        QSignalSpy done(table->tableModel(), &VX::FileSystemTableModel::pathChanged);
        table->cdDir(QStringLiteral("/"), false);
        return QTest::qWaitFor([&] { return done.size() > 0; }, 5000);
    }

    // Looks a row up by the name the model made from the path, for example "setup.exe" for
    // "/setup.exe" and "docs" for "/docs/". Returns -1 when the name is not listed.
    int rowOf(const QString& name)
    {
        VX::FileSystemTableModel* model = m_picker->fileSystemWidget()->tableView()->tableModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->itemAt(row)->name == name)
                return row;
        }
        return -1;
    }

    // Emits the table's own signal instead of sending a mouse event, so the row need not be on
    // screen. The list must already hold the name, since rowOf would otherwise give -1 as the row.
    void clickRow(const QString& name, int column = 1)
    {
        VX::FileSystemTableView* table = m_picker->fileSystemWidget()->tableView();
        emit table->rowClicked(table->tableModel()->index(rowOf(name), column));
    }

private slots:
    void initTestCase()
    {
        // Installed before anything else starts, so that lines logged during the start are
        // captured too, and taken out last in cleanupTestCase.
        VX::setLogSink(VX::Test::LogCapture::sink);
        // QSignalSpy stores arguments by their metatype, so the pointer type has to be registered
        // before a spy on fileSelected is made.
        qRegisterMetaType<const VX::FileItem*>();
        QVERIFY(m_service.start());
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("picker-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        VX::UserConfig::GetInstance()->SetToken(kToken);
        VX::UserConfig::GetInstance()->SetBizType(kBizType);
        QVERIFY(ModelTest::startModel());
        server().setReply("/icons/checked_off.png", HttpScript::text(200, pngBytes(Qt::gray)));
        server().setReply("/icons/on.png", HttpScript::text(200, pngBytes(Qt::blue)));
        // The status is 200 on purpose: the download succeeds and only the decoding as a picture
        // can fail, which is the case tabIcons needs.
        server().setReply("/icons/not-a-picture.png", HttpScript::text(200, "<html>no</html>"));
        HttpScript page = HttpScript::text(200, "<html><body>source</body></html>");
        // Tells the engine to show the body as a page. The script further down gets its own type
        // for the same reason.
        page.headers << "Content-Type: text/html";
        server().setReply("/ext/page.html", page);
        // The demo page is read from the source tree, so realExtensionPage runs the page as it
        // stands there. It is served from the same folder as the channel script.
        HttpScript extension = HttpScript::text(200, sourceFile(QStringLiteral("localservice/courseware/extension.html")));
        extension.headers << "Content-Type: text/html; charset=utf-8";
        server().setReply("/courseware/extension.html", extension);
        HttpScript channel = HttpScript::text(200, webChannelScript());
        channel.headers << "Content-Type: application/javascript";
        server().setReply("/courseware/qwebchannel.js", channel);
    }

    void cleanupTestCase()
    {
        // Already null after a normal cleanup, and deleting null does nothing.
        delete m_picker;
        m_room.reset();
        m_window.reset();
        ModelTest::stopModel();
        VX::UserConfig::DestroyInstance();
        m_service.stop();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        m_room = std::make_unique<ModelTest::Classroom>();
        // A QVERIFY that fails in init makes Qt Test skip the test function, so tests may take the
        // teacher's room for granted.
        QVERIFY(m_room->enter(kLocal, OrvixSdk::IDENTITY_TEACHER));
        m_window = std::make_unique<SourceTest::ClassroomStandIn>(QStringLiteral("c-77"));
        // The user configuration outlives the single test and sameTabDoesNotReload changes the
        // token, so it is put back here.
        VX::UserConfig::GetInstance()->SetToken(kToken);
        // Created without a parent, so the test owns it until cleanup or until the picker deletes
        // itself.
        m_picker = new CoursewareSourceWidget(nullptr);
        // Requests and log lines are cleared last, so that those caused by building the picker do
        // not spoil the exact counts in the tests.
        server().clearRequests();
        VX::Test::LogCapture::clear();
    }

    void cleanup()
    {
        // The picker goes first, while the room and the window it was created after still exist.
        delete m_picker;
        m_room.reset();
        m_window.reset();
    }

    // Four sources go in and two come out for business type 3. "all" has an empty whitelist and
    // passes, "ours" lists 3 and passes, "theirs" lists only 7 and drops out, and "not web" drops
    // out for its file address although its whitelist is empty.
    void businessFilter()
    {
        replySources({source("all"), source("ours", QJsonArray{1, kBizType}), source("theirs", QJsonArray{7}),
                      source("not web", QJsonArray(), QStringLiteral("file:///etc/hosts"))});
        // A configuration object of its own, so the filter is checked on the emitted list without
        // the widget's tabs in between.
        VX::CoursewareHostConfig config;
        QSignalSpy updated(&config, &VX::CoursewareHostConfig::configUpdated);
        config.requestSources();
        QVERIFY(updated.wait());
        const auto sources = updated.first().first().value<QVector<VX::CoursewareSourceInfo>>();
        QCOMPARE(sources.size(), 2);
        QCOMPARE(sources.at(0).name, QStringLiteral("all"));
        QCOMPARE(sources.at(1).name, QStringLiteral("ours"));
        QCOMPARE(sources.at(1).parameters, QVector<QString>{"uid"});
        QCOMPARE(sources.at(1).biz_whitelist, (QVector<int>{1, kBizType}));
        // Checked after the signal: the flag has to be down again, or the request further down
        // would not start.
        QVERIFY(!config.isRequestInFlight());

        // Nobody signed in sees nothing.
        VX::UserConfig::DestroyInstance();
        config.requestSources();
        // wait() counts only signals that come while it runs. It therefore also shows that without
        // a user the list is still reported, and later through the event loop rather than inside
        // requestSources.
        QVERIFY(updated.wait());
        QVERIFY(updated.last().first().value<QVector<VX::CoursewareSourceInfo>>().isEmpty());
        // Later tests use the same instance and init restores only the token, so the user id and
        // the business type have to be set again here.
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("picker-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        VX::UserConfig::GetInstance()->SetToken(kToken);
        VX::UserConfig::GetInstance()->SetBizType(kBizType);
    }

    void oneRequestInFlight()
    {
        // This reply has no "code" item, and its source still has to become a tab further down.
        HttpScript held = HttpScript::text(200, QJsonDocument(QJsonObject{{"sourceInfo", QJsonArray{source("a")}}})
                                                    .toJson(QJsonDocument::Compact));
        // The server keeps the reply back until release("sources"), which holds the first request
        // open while the tabs are switched.
        held.holdTag = "sources";
        server().setReply("/netdisk/source_info", held);
        QSignalSpy updated(m_picker->hostConfig(), &VX::CoursewareHostConfig::configUpdated);
        // Two switches to the extension page with one to the cloud page between them. The second
        // one finds the first request still running and must not start another.
        m_picker->extensionTabButton()->setChecked(true);
        m_picker->cloudTabButton()->setChecked(true);
        m_picker->extensionTabButton()->setChecked(true);
        QVERIFY(server().waitForRequests(1, 5000));
        // With the reply held the first request is certainly unfinished, so a count of one on the
        // next line means that the second switch was refused and not just that it came after the
        // end.
        QTRY_COMPARE(server().heldCount("sources"), 1);
        QCOMPARE(requests("/netdisk/source_info"), 1);
        // The page is switched at once and does not wait for the list.
        QCOMPARE(m_picker->mainStack()->currentIndex(), 1);
        server().release("sources");
        QVERIFY(updated.wait());
        QCOMPARE(m_picker->tabBar()->tabs().size(), 1);
        // Every switch to the page asks again once nothing runs.
        replySources({source("a"), source("b")});
        m_picker->cloudTabButton()->setChecked(true);
        m_picker->extensionTabButton()->setChecked(true);
        QVERIFY(updated.wait());
        // Two in all: the held request and the one after it. Had the picker queued the refused
        // switch, there would be a third.
        QCOMPARE(requests("/netdisk/source_info"), 2);
        QCOMPARE(m_picker->tabBar()->tabs().size(), 2);
    }

    // These bodies are all sent with status 200, so they pass the network layer and fail at
    // reading the list. The empty list is well-formed and still belongs here, because it leaves
    // nothing to show either.
    void unreadableReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>");
        QTest::newRow("empty list") << QByteArray("{\"code\":0,\"sourceInfo\":[]}");
        QTest::newRow("list of the wrong type") << QByteArray("{\"sourceInfo\":{\"url\":\"http://x/\"}}");
        QTest::newRow("element of the wrong type") << QByteArray("{\"sourceInfo\":[7]}");
        QTest::newRow("name not text") << QByteArray("{\"sourceInfo\":[{\"url\":\"http://x/\",\"name\":{}}]}");
    }

    // The label shows over the tabs of the last good reply, which stay.
    void unreadableReplies()
    {
        QFETCH(QByteArray, body);
        // A good reply comes first, so that there is a tab which the bad one could wrongly remove.
        replySources({source("first")});
        QVERIFY(openExtensions());
        QCOMPARE(m_picker->tabBar()->tabs().size(), 1);
        // The picker is not shown in this test, so isVisible would be false whatever the label
        // does. isHidden reads the label's own flag.
        QVERIFY(m_picker->noResourcesLabel()->isHidden());
        server().setReply("/netdisk/source_info", HttpScript::text(200, body));
        m_picker->cloudTabButton()->setChecked(true);
        QVERIFY(openExtensions());
        QVERIFY(!m_picker->noResourcesLabel()->isHidden());
        QCOMPARE(m_picker->tabBar()->tabs().size(), 1);
        QCOMPARE(m_picker->tabBar()->tabs().first()->text(), QStringLiteral("first"));
        // Back on the cloud page the label goes.
        m_picker->cloudTabButton()->setChecked(true);
        QVERIFY(m_picker->noResourcesLabel()->isHidden());
    }

    // Status 500 takes the failure signal instead of the label: the user sees a toast, and the tab
    // of the earlier good reply stays.
    void failedRequestToast()
    {
        replySources({source("first")});
        QVERIFY(openExtensions());
        server().setReply("/netdisk/source_info", HttpScript::text(500, "down"));
        m_picker->cloudTabButton()->setChecked(true);
        QVERIFY(openExtensions());
        QCOMPARE(VX::Test::toastTexts(m_picker), QStringList{QString::fromUtf8("更新资源库失败,请重试")});
        QCOMPARE(m_picker->tabBar()->tabs().size(), 1);
        // The flag must come down after a failure as well, since a request that counts as running
        // blocks the next one.
        QVERIFY(!m_picker->hostConfig()->isRequestInFlight());
    }

    // Which picture is which follows the request, even when the normal one's name says
    // "checked"; a reply that is not a picture leaves the tab without one.
    void tabIcons()
    {
        QJsonObject broken = source("broken");
        // insert replaces the address in this copy only. The checked picture of the same tab stays
        // good, so one bad reply must not cost the tab both pictures.
        broken.insert("normal_icon", url("/icons/not-a-picture.png"));
        replySources({source("pictures"), broken});
        QVERIFY(openExtensions());
        const QList<VX::TabWidget*> tabs = m_picker->tabBar()->tabs();
        QCOMPARE(tabs.size(), 2);
        VX::TabWidget* tab = tabs.first();
        // The local path comes from the address the picture was asked for, so the two pictures of
        // a tab cannot be swapped by what their names say.
        QCOMPARE(tab->normalIconPath(), VX::UserConfig::LocalPathForUrl(QUrl(url("/icons/checked_off.png"))));
        // The tabs are there before their pictures, which are downloaded separately, so this has
        // to poll.
        QTRY_VERIFY(!tab->normalIcon().isNull() && !tab->checkedIcon().isNull());
        // Samples a point inside the flat picture, away from edges that scaling could blend.
        auto colour = [](const QIcon& icon) { return icon.pixmap(8, 8).toImage().pixelColor(4, 4); };
        QCOMPARE(colour(tab->normalIcon()), QColor(Qt::gray));
        QCOMPARE(colour(tab->checkedIcon()), QColor(Qt::blue));
        // Checked: the checked picture; unchecked: the normal one.
        QCOMPARE(colour(tab->icon()), QColor(Qt::blue));
        // Checking the second tab unchecks the first, which must then go back to its normal
        // picture without a new download.
        tabs.at(1)->click();
        QCOMPARE(colour(tab->icon()), QColor(Qt::gray));

        VX::TabWidget* other = tabs.at(1);
        QTRY_VERIFY(!other->checkedIcon().isNull());
        QVERIFY(other->normalIcon().isNull());
    }

    // Counts page loads by the log line written for each. Opening the page loads the first tab
    // without a click, clicking that tab again loads nothing, and clicking the second one loads
    // once more, so the count goes 1, 1, 2.
    void sameTabDoesNotReload()
    {
        // The item b=1 tells the second address from the first and must survive when the course id
        // and token are added.
        replySources({source("a"), source("b", QJsonArray(), QStringLiteral("/ext/page.html?b=1"))});
        QVERIFY(openExtensions());
        QVERIFY(m_picker->extensionWebView());
        const QUrl first = m_picker->lastTabUrl();
        QCOMPARE(QUrlQuery(first).queryItemValue("courseid"), QStringLiteral("c-77"));
        QCOMPARE(QUrlQuery(first).queryItemValue("token"), kToken);
        // The engine takes the address over later than lastTabUrl does, so this one is polled.
        QTRY_COMPARE(m_picker->extensionWebView()->url(), first);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("web view load url")), 1);

        // An address built now would carry the new token. That lastTabUrl still equals the first
        // one proves the click on the open tab was ignored before any address was built.
        VX::UserConfig::GetInstance()->SetToken(QStringLiteral("tk-renewed"));
        m_picker->tabBar()->tabs().first()->click();
        QCOMPARE(m_picker->lastTabUrl(), first);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("web view load url")), 1);

        m_picker->tabBar()->tabs().at(1)->click();
        QCOMPARE(QUrlQuery(m_picker->lastTabUrl()).queryItemValue("b"), QStringLiteral("1"));
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("web view load url")), 2);
        // The page addresses carry the token, and the line that logs a load must still leave it
        // out, for the old token and the renewed one alike.
        QVERIFY(!VX::Test::LogCapture::text().contains(kToken));
        QVERIFY(!VX::Test::LogCapture::text().contains(QStringLiteral("tk-renewed")));
    }

    // Covers where the course id goes and which messages count. It is appended with "?" or "&"
    // depending on the address, left out without a class window, and a message without a usable
    // web address emits nothing.
    void selection_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("url"); // empty: nothing is emitted
        QTest::addColumn<QString>("name");
        QTest::newRow("no query") << "{\"url\":\"http://h/w.html\",\"courseName\":\"W\"}" << true
                                  << "http://h/w.html?courseid=c-77" << "W";
        QTest::newRow("after own items") << "{\"url\":\"http://h/w.html?a=1\",\"courseName\":\"W\"}" << true
                                         << "http://h/w.html?a=1&courseid=c-77" << "W";
        // Here "?a=1" belongs to the fragment, so the address has no query in the sense of QUrl.
        // The course id has to go to the end of the whole text; placed before the "#", the page's
        // own routing would not see it.
        QTest::newRow("hash-routed") << "{\"url\":\"http://h/#/r?a=1\",\"courseName\":\"W\"}" << true
                                     << "http://h/#/r?a=1&courseid=c-77" << "W";
        // An id that the page set itself wins: 9 stays although the window's course is c-77, and
        // no second courseid is added.
        QTest::newRow("course id kept") << "{\"url\":\"http://h/w.html?x=1&courseid=9\",\"courseName\":\"W\"}" << true
                                        << "http://h/w.html?x=1&courseid=9" << "W";
        QTest::newRow("no class window") << "{\"url\":\"http://h/w.html\",\"courseName\":\"W\"}" << false
                                         << "http://h/w.html" << "W";
        // A bad name costs only the name, which becomes empty. The address is still good, so the
        // selection goes through.
        QTest::newRow("name not text") << "{\"url\":\"http://h/w.html\",\"courseName\":{\"a\":1}}" << false
                                       << "http://h/w.html" << "";
        QTest::newRow("not http") << "{\"url\":\"javascript:alert(1)\",\"courseName\":\"W\"}" << true << "" << "";
        // An array is not unpacked to its first element, even when that is a valid address.
        QTest::newRow("url not text") << "{\"url\":[\"http://h/\"],\"courseName\":\"W\"}" << true << "" << "";
        QTest::newRow("not JSON") << "http://h/w.html" << true << "" << "";
        QTest::newRow("no url") << "{\"courseName\":\"W\"}" << true << "" << "";
    }

    // Hands the message straight to the picker's slot, so no page or engine is needed. The window
    // is dropped before the call, because the course id is looked up while the message is handled.
    void selection()
    {
        QFETCH(QString, message);
        QFETCH(bool, window);
        QFETCH(QString, url);
        QFETCH(QString, name);
        if (!window)
            m_window.reset();
        QSignalSpy selected(m_picker.data(), &CoursewareSourceWidget::webCoursewareSelected);
        m_picker->onSourceUrlRecived(message);
        QCOMPARE(selected.size(), url.isEmpty() ? 0 : 1);
        if (url.isEmpty())
            return;
        QCOMPARE(selected.first().at(0).toString(), url);
        QCOMPARE(selected.first().at(1).toString(), name);
    }

    // Only the string form counts.
    void selectionAsObjectIgnored()
    {
        replySources({source("a")});
        QVERIFY(openExtensions());
        QSignalSpy selected(m_picker.data(), &CoursewareSourceWidget::webCoursewareSelected);
        // Messages go in at the context, where the page's script would deliver them. Both carry
        // the same pick, so a total of one shows that the map was dropped and the text accepted.
        m_picker->extensionContext()->onMsg(QVariantMap{{"url", "http://h/w.html"}, {"courseName", "W"}});
        m_picker->extensionContext()->onMsg(QStringLiteral("{\"url\":\"http://h/w.html\",\"courseName\":\"W\"}"));
        QCOMPARE(selected.size(), 1);
    }

    // The last three rows differ by identity and status only: shared.pdf has trans_status 1 and
    // opens for the teacher but not for the student, and status 4 is treated like 1 for the
    // student.
    void fileCheck_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("toast"); // empty: the file is handed on and the picker closes
        // Copied into uint because Qt Test compares the type of a value with that of its column,
        // and the bare enumerator would not match.
        const uint teacher = OrvixSdk::IDENTITY_TEACHER;
        const uint student = OrvixSdk::IDENTITY_STUDENT;
        QTest::newRow("unsupported") << teacher << "setup.exe" << QString::fromUtf8("不支持的文件格式");
        QTest::newRow("pdf") << teacher << "lesson.pdf" << QString();
        QTest::newRow("board file") << teacher << "notes.bs" << QString();
        QTest::newRow("public converting, teacher") << teacher << "shared.pdf" << QString();
        QTest::newRow("public converting, student")
            << student << "shared.pdf" << QString::fromUtf8("只有主讲人可以打开正在转码中的公共课件");
        QTest::newRow("public status 4, student")
            << student << "shared4.pdf" << QString::fromUtf8("只有主讲人可以打开正在转码中的公共课件");
    }

    void fileCheck()
    {
        QFETCH(uint, identity);
        QFETCH(QString, name);
        QFETCH(QString, toast);
        // init entered as a teacher, so the room is replaced by one with the identity of this row.
        m_room = std::make_unique<ModelTest::Classroom>();
        QVERIFY(m_room->enter(kLocal, identity));
        QVERIFY(listFiles("{\"code\":0,\"cd_dir\":\"/\",\"dirs\":[],\"files\":[{\"filepath\":\"/setup.exe\",\"fileurl\":\"http://h/setup.exe\",\"upload_status\":2},{\"filepath\":\"/lesson.pdf\",\"fileurl\":\"http://h/lesson.pdf?token=tk-9d04aa\",\"trans_status\":2,\"upload_status\":2},{\"filepath\":\"/notes.bs\",\"fileurl\":\"http://h/notes.bs\",\"upload_status\":2},{\"filepath\":\"/shared.pdf\",\"fileurl\":\"http://h/shared.pdf\",\"trans_status\":1,\"upload_status\":2,\"public\":true},{\"filepath\":\"/shared4.pdf\",\"fileurl\":\"http://h/shared4.pdf\",\"trans_status\":4,\"upload_status\":2,\"public\":true}]}"));
        QVERIFY(rowOf(name) >= 0);
        QSignalSpy selected(m_picker.data(), &CoursewareSourceWidget::fileSelected);
        // The name is copied while the signal is being handled, since the item may be gone
        // together with the picker by the time it is compared.
        QString seen;
        connect(m_picker.data(), &CoursewareSourceWidget::fileSelected, this,
                [&seen](const VX::FileItem* item) { seen = item->name; });
        m_picker->show();
        // A click in column 0 must not open the file. Doing it first shows that the later signal
        // comes from the click in column 1.
        clickRow(name, 0);
        QCOMPARE(selected.size(), 0);
        clickRow(name);
        if (toast.isEmpty()) {
            QCOMPARE(selected.size(), 1);
            QCOMPARE(seen, name);
            // The picker closes and deletes itself through the event loop, some time after
            // fileSelected, so this waits for the pointer to turn null.
            QTRY_VERIFY(m_picker.isNull());
            const QStringList picked = VX::Test::LogCapture::linesWith(QStringLiteral("item->url()="));
            QCOMPARE(picked.size(), 1);
            // lesson.pdf is the row with a token in its address, so it is the one that shows the
            // token is cut out of this line.
            QVERIFY2(!picked.first().contains(kToken), qPrintable(picked.first()));
        } else {
            QCOMPARE(selected.size(), 0);
            QCOMPARE(VX::Test::toastTexts(m_picker), QStringList{toast});
            QVERIFY(m_picker->isVisible());
        }
    }

    // The size column shows the longest size a file can have whole, in the table's font.
    void sizesShowWhole()
    {
        // 1073636966 / 1048576 is about 1023.8999996, which rounds to 1023.9. It stays just below
        // the next unit, where the number would become short again.
        QVERIFY(listFiles("{\"code\":0,\"cd_dir\":\"/\",\"dirs\":[],\"files\":[{\"filepath\":\"/big.mp4\",\"fileurl\":\"http://h/big.mp4\",\"upload_status\":2,\"file_size\":1073636966}]}"));
        VX::FileSystemTableView* table = m_picker->fileSystemWidget()->tableView();
        const int row = rowOf(QStringLiteral("big.mp4"));
        QVERIFY(row >= 0);
        const QString size = table->tableModel()->index(row, VX::FileSystemTableView::SizeColumn).data().toString();
        QCOMPARE(size, QStringLiteral("1023.9MB"));
        m_picker->show();
        // Column widths are read only once the window is up, when the table has been given its
        // real size.
        QVERIFY(QTest::qWaitForWindowExposed(m_picker.data()));
        const int needed = table->fontMetrics().horizontalAdvance(size) + 8;
        QVERIFY2(table->horizontalHeader()->sectionSize(VX::FileSystemTableView::SizeColumn) >= needed,
                 qPrintable(QString::number(needed)));
    }

    // A click on a folder lists it instead of selecting it. The reply is swapped after the root is
    // listed, because both listings use the same path on the server, and clearing the requests
    // first leaves only the click's own to be counted.
    void folderRowOpensFolder()
    {
        QVERIFY(listFiles("{\"code\":0,\"cd_dir\":\"/\",\"dirs\":[{\"dir\":\"/docs/\",\"create_time\":1600000300}],\"files\":[]}"));
        server().clearRequests();
        server().setReply("/netdisk/cd_pc", HttpScript::text(200, "{\"code\":0,\"cd_dir\":\"/docs/\",\"dirs\":[],\"files\":[]}"));
        clickRow(QStringLiteral("docs"));
        QTRY_COMPARE(m_picker->fileSystemWidget()->tableView()->currentPath(), QStringLiteral("/docs/"));
        QCOMPARE(requests("/netdisk/cd_pc"), 1);
    }

    // Files the service converts are fetched again before the check.
    void fetchedFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("toast"); // empty: handed on
        // The object is left open, and each row that uses it adds its two states and the closing
        // "}}".
        const QByteArray head = "{\"code\":0,\"file\":{\"filepath\":\"/talk.pptx\",\"fileurl\":\"http://h/talk.pptx\",";
        QTest::newRow("converted") << 200 << head + "\"trans_status\":2,\"upload_status\":2}}" << QString();
        // Status 4 is still handed on here. The refusal in fileCheck concerns students and public
        // files, while this is a teacher with a file of their own.
        QTest::newRow("still converting goes on") << 200 << head + "\"trans_status\":4,\"upload_status\":2}}"
                                                  << QString();
        QTest::newRow("conversion failed") << 200 << head + "\"trans_status\":3,\"upload_status\":2}}"
                                           << QString::fromUtf8("转码失败，请删除后重新打开");
        QTest::newRow("still uploading") << 200 << head + "\"trans_status\":0,\"upload_status\":1}}"
                                         << QString::fromUtf8("正在处理，请稍后打开");
        // A refusal inside a good HTTP reply and a plain HTTP 500 must give the same toast.
        QTest::newRow("refused") << 200 << QByteArray("{\"code\":3,\"msg\":\"no\"}")
                                 << QString::fromUtf8("获取文件信息失败，请检查网络");
        QTest::newRow("server error") << 500 << QByteArray("down") << QString::fromUtf8("获取文件信息失败，请检查网络");
    }

    void fetchedFile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, toast);
        // The list says trans_status 1 in all rows, so a differing outcome can come only from the
        // reply to the second request.
        QVERIFY(listFiles("{\"code\":0,\"cd_dir\":\"/\",\"dirs\":[],\"files\":[{\"filepath\":\"/talk.pptx\",\"fileurl\":\"http://h/talk.pptx\",\"trans_status\":1,\"upload_status\":2}]}"));
        server().setReply("/netdisk/file", HttpScript::text(status, reply));
        QSignalSpy selected(m_picker.data(), &CoursewareSourceWidget::fileSelected);
        m_picker->show();
        clickRow(QStringLiteral("talk.pptx"));
        if (toast.isEmpty()) {
            QTRY_COMPARE(selected.size(), 1);
        } else {
            QTRY_COMPARE(VX::Test::toastTexts(m_picker), QStringList{toast});
            QCOMPARE(selected.size(), 0);
        }
        // One request per click, after failures too: the picker does not retry by itself.
        QCOMPARE(requests("/netdisk/file"), 1);
    }

    void extensionTabForTeacherOnly_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << true;
        QTest::newRow("assistant") << uint(OrvixSdk::IDENTITY_ASSISTANT) << false;
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << false;
    }

    void extensionTabForTeacherOnly()
    {
        QFETCH(uint, identity);
        QFETCH(bool, enabled);
        // The picker was built in init while a teacher was in the room, so the button has to
        // follow the new identity and not the one at construction.
        m_room = std::make_unique<ModelTest::Classroom>();
        QVERIFY(m_room->enter(kLocal, identity));
        m_picker->show();
        QCOMPARE(m_picker->extensionTabButton()->isEnabled(), enabled);
        QVERIFY(m_picker->cloudTabButton()->isChecked());
    }

    // Under the client's skin the two tabs are one switch in the theme's colour: the chosen
    // one filled, the other white with the colour's text, not grey buttons.
    void tabsWearTheSkin()
    {
        QFile skin(QStringLiteral(":/skin.css"));
        QVERIFY(skin.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
        // The style sheet applies to the whole application. The guard takes it off even when a
        // check returns early, so later tests run without it.
        const auto unstyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        m_picker->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_picker));
        const QRgb theme = qRgb(0x03, 0xB5, 0xAD);
        // Counts pixels of exactly this colour. The mask drops the alpha byte, which carries no
        // meaning in the RGB32 images below.
        const auto count = [](const QImage& image, QRgb colour) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
            }
            return n;
        };
        const QImage chosen = m_picker->cloudTabButton()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage other = m_picker->extensionTabButton()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Taken from the image and not from the widget, so it is in the same pixels as the counts
        // on a scaled screen. More than half is asked for because text and rounded edges take the
        // rest.
        const int area = chosen.width() * chosen.height();
        QVERIFY2(count(chosen, theme) > area / 2, qPrintable(QString::number(count(chosen, theme))));
        QVERIFY2(count(other, qRgb(255, 255, 255)) > area / 2, qPrintable(QString::number(count(other, qRgb(255, 255, 255)))));
        // One exact pixel is enough, since smoothing blends most of the thin text with the white
        // ground.
        QVERIFY(count(other, theme) > 0);
    }

    void onlyOneWebCoursewareTip()
    {
        m_picker->show();
        m_picker->showOnlyOneWebCoursewareTip();
        QCOMPARE(VX::Test::toastTexts(m_picker),
                 QStringList{QString::fromUtf8("扩展资源只能打开一个,请先关闭已打开的扩展资源")});
    }

    // The demo extension page on the engine: its pick comes back with the course id.
    void realExtensionPage()
    {
        replySources({source("demo", QJsonArray(), QStringLiteral("/courseware/extension.html"))});
        m_picker->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_picker.data()));
        QVERIFY(openExtensions());
        QTRY_COMPARE_WITH_TIMEOUT(m_picker->extensionWebView()->title(), QStringLiteral("ready"), 20000);
        // The page in the client's colours: its light ground, not the engine's white.
        QTest::qWait(300);
        const QImage page = m_picker->extensionWebView()->grab().toImage();
        QVERIFY(!page.isNull());
        // Three pixels in from the lower right corner, where the page shows its ground and no
        // content.
        QCOMPARE(page.pixelColor(page.width() - 3, page.height() - 3), QColor(0xF8, 0xF8, 0xF8));
        VX::Test::saveGrab(m_picker.data(), VX::Test::grabFolder(), QStringLiteral("extension-page.png"), 8);
        QSignalSpy selected(m_picker.data(), &CoursewareSourceWidget::webCoursewareSelected);
        // Calls the page's own function, so the pick travels the whole way from the page's script
        // to the picker's signal, which is why the signal is waited for.
        m_picker->extensionWebView()->page()->runJavaScript(QStringLiteral("pick(1)"));
        QTRY_COMPARE_WITH_TIMEOUT(selected.size(), 1, 10000);
        // The lesson item sits behind the "#", so the id is joined with "&" as in the hash-routed
        // row of selection_data.
        QCOMPARE(selected.first().at(0).toString(),
                 url(QStringLiteral("/courseware/webcw.html#/practice?lesson=shapes&courseid=c-77")));
        QCOMPARE(selected.first().at(1).toString(), QString::fromUtf8("图形练习"));
        // Unlike after a file, the picker stays open after a web pick.
        QVERIFY(m_picker->isVisible());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
VX_WEBENGINE_TEST_MAIN(TstCoursewareSourceWidget)
#include "tst_coursewaresourcewidget.moc"
