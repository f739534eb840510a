// The class roster against the loopback HTTP server: reading replies, the row order, the
// name search, the group and online filters, refreshing, and the counts.

#include "clientfixture.h"
#include "logcapture.h"

#include "base/logfront.h"
#include "common/core/ppinyinengine.h"
#include "common/ui/ptableview.h"
#include "base/widgets/customeditbox.h"
#include "kevrin/classroomwindow/userlist/filtergrouplistwidget.h"
#include "kevrin/classroomwindow/userlist/tovreluserlisttablemodel.h"
#include "kevrin/classroomwindow/userlist/tovreluserlistwidget.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using VX::Test::HttpScript;
using VX::Test::LogCapture;
using Model = TovrelUserListTableModel;

namespace {

const QByteArray kPath = "/course/members";

QJsonObject device(const QString& ver = QStringLiteral("1.5.0.11"))
{
    QJsonObject dev{{"brand", "Apple"}, {"model", "iPad8,1"}, {"sys_ver", "iPadOS 16"},
                    {"sys_type", 4},    {"net_type", 5},      {"client_type", 4}};
    if (!ver.isNull())
        dev.insert("ver", ver);
    return dev;
}

// The default identity, 6, is one that the roster keeps, while 9 and 12 are dropped. The defaults
// give a complete device, so a test names just the fields it cares about.
QJsonObject member(quint32 uid, const QString& name, int online, int identity = 6, const QString& group = QString(),
                   const QJsonObject& dev = device())
{
    // JSON numbers are doubles, and a double holds every 32-bit unsigned value exactly, so even
    // 4294967295 goes through unchanged.
    return QJsonObject{{"uid", double(uid)},   {"name", name},           {"is_online", online},
                       {"identity", identity}, {"class_group_name", group}, {"device_info", dev}};
}

// Wraps the members in the envelope of a successful answer. Bodies that must be malformed are
// written out by hand in replies_data().
QByteArray reply(const QJsonArray& members)
{
    return QJsonDocument(QJsonObject{{"code", 0}, {"msg", "ok"}, {"members", members}}).toJson(QJsonDocument::Compact);
}

QString ids(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// The names in the order the table shows them.
QStringList shownNames(const TovrelUserListWidget& widget)
{
    QStringList names;
    // Reads through the proxy, so the names come sorted and filtered. The model's own rows stay in
    // reply order, which is what replies() reads.
    const QAbstractItemModel* proxy = widget.proxyModel();
    for (int row = 0; row < proxy->rowCount(); ++row)
        names << proxy->index(row, Model::ColumnName).data().toString();
    return names;
}

} // namespace

class TestTovrelUserList : public QObject {
    Q_OBJECT

    VX::Test::LocalService m_service;

    VX::Test::HttpServer& server() { return m_service.server(); }

    // The reply stays in force for every later request to the path until it is replaced, across
    // tests too, so a test should set its own before it relies on the content.
    void serve(const QByteArray& body, int status = 200)
    {
        server().setReply(kPath, HttpScript::text(status, body));
    }

    // The model's fetch with that reply, waited for.
    void fetch(Model& model, const QByteArray& body, int status = 200)
    {
        // The reply must be in place before refreshData() sends the request, or the previous one
        // would be served.
        serve(body, status);
        QSignalSpy numbers(&model, &Model::sigNumberChanged);
        model.refreshData();
        // The flag has to be up as soon as refreshData() returns. The wait on the next line
        // depends on that, since otherwise it could end before the fetch had begun.
        QVERIFY(model.isRequesting());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRequesting(), 30000);
        Q_UNUSED(numbers);
    }

    static void setCourse(const QString& id, int groupFlag)
    {
        PCourseManager* courses = PCourseManager::getInstance();
        courses->setCurrentCourseId(id);
        courses->setHaveGroupFlag(groupFlag);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        // The name order is by pinyin, so order() needs this table ready before its rows are
        // sorted.
        PPinYinEngine::getInstance()->initOnFirstUse(QStringLiteral(":/Locales/pinyin.dat"));
        // Sends the log to LogCapture, where replies() counts the lines written about device
        // fields.
        VX::setLogSink(LogCapture::sink);
    }

    void cleanupTestCase() { m_service.stop(); }

    // Runs before every test and data row. It restores the current course, which noCurrentCourse()
    // takes away, and empties the request list and the log so that counts start from zero.
    void init()
    {
        setCourse(QStringLiteral("course-7"), 1);
        server().clearRequests();
        LogCapture::clear();
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names"); // model order
        QTest::addColumn<int>("online");
        QTest::addColumn<QStringList>("versions");
        // The number of log lines containing ":devObj=", which grows with the device fields that
        // cannot be read.
        QTest::addColumn<int>("devLogs");

        // Identities 9 and 12 are left out of both the rows and the total. Of the three left, s1
        // and s3 are online, which gives 2.
        QTest::newRow("teacher and assistant dropped")
            << reply({member(1, "T", 1, 9), member(2, "A", 1, 12), member(3, "s1", 1), member(4, "s2", 0),
                      member(5, "s3", 1)})
            << QStringList{"s1", "s2", "s3"} << 2 << QStringList{"V1.5.0.11", "V1.5.0.11", "V1.5.0.11"} << 0;
        // Only the value 1 counts as online, so a test for non-zero would be wrong here.
        QTest::newRow("is_online 2 is offline") << reply({member(3, "s1", 2)}) << QStringList{"s1"} << 0
                                                << QStringList{"V1.5.0.11"} << 0;
        // One missing field costs one log line, and the version cell falls back to "--" while the
        // member itself is kept.
        QTest::newRow("no ver") << reply({member(3, "s1", 1, 6, "G", device(QString()))}) << QStringList{"s1"} << 1
                                << QStringList{"--"} << 1;
        // Without the object each of the seven fields that device() normally writes is missing,
        // hence seven lines.
        QTest::newRow("no device_info")
            << reply({QJsonObject{{"uid", 3}, {"name", "s1"}, {"is_online", 1}, {"identity", 6}, {"class_group_name", ""}}})
            << QStringList{"s1"} << 1 << QStringList{"--"} << 7;
        // From here to "empty" the bodies hold no usable member list. Each must end as an empty
        // roster with no row and no log line about a device.
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QStringList{} << 0 << QStringList{} << 0;
        QTest::newRow("no members") << QByteArray(R"({"code":0,"list":[]})") << QStringList{} << 0 << QStringList{} << 0;
        QTest::newRow("members not an array") << QByteArray(R"({"members":{"uid":3}})") << QStringList{} << 0
                                              << QStringList{} << 0;
        QTest::newRow("empty") << QByteArray() << QStringList{} << 0 << QStringList{} << 0;
        // The first member stays with its name replaced by "--", and its "1" as text does not
        // count as online. The second is dropped because its identity is text, and the bare 7
        // gives no row. The 14 lines fit seven for the device_info that is a string and seven for
        // the bare 7, as the second member's device is complete.
        QTest::newRow("wrong types")
            << reply({QJsonObject{{"uid", "x"}, {"name", 5}, {"is_online", "1"}, {"identity", 6},
                                  {"class_group_name", QJsonArray()}, {"device_info", "none"}},
                      QJsonObject{{"uid", 3}, {"name", "str id"}, {"is_online", 1}, {"identity", "6"},
                                  {"class_group_name", ""}, {"device_info", device()}},
                      QJsonValue(7)})
            << QStringList{"--"} << 0 << QStringList{"--"} << 14;
    }

    void replies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QFETCH(int, online);
        QFETCH(QStringList, versions);
        QFETCH(int, devLogs);
        Model model;
        // The spy is connected before the fetch so that it also catches the signal sent when the
        // fetch starts.
        QSignalSpy numbers(&model, &Model::sigNumberChanged);
        fetch(model, body);
        QStringList got;
        QStringList gotVersions;
        for (int row = 0; row < model.rowCount(); ++row) {
            got << model.index(row, Model::ColumnName).data().toString();
            gotVersions << model.index(row, Model::ColumnVersion).data().toString();
        }
        QCOMPARE(got, names);
        QCOMPARE(gotVersions, versions);
        // Each fetch reports twice: first 0 and 0 as the old roster is cleared, then the online
        // count and the total. The second report also comes for an unusable body, with zeros
        // again.
        QCOMPARE(numbers.count(), 2);
        QCOMPARE(numbers.at(0), (QVariantList{0, 0}));
        QCOMPARE(numbers.at(1), (QVariantList{online, names.size()}));
        QCOMPARE(LogCapture::count(QStringLiteral(":devObj=")), devLogs);
        // One request with the course id.
        QCOMPARE(server().requestCount(), 1);
        const QJsonObject sent = QJsonDocument::fromJson(server().requests().at(0).body).object();
        QCOMPARE(sent.value("course_id").toString(), QStringLiteral("course-7"));
    }

    // Looks at the roles of single cells and headers. Nobody is dropped from this reply, so the
    // row numbers equal the positions in it.
    void cells()
    {
        Model model;
        // Has every text empty and, in sys_type and client_type, codes the tables do not know. Its
        // net_type of 6 is known and must still give a text.
        QJsonObject odd = member(9, "", 2, 6, "", QJsonObject{{"brand", ""}, {"model", ""}, {"ver", ""},
                                                               {"sys_ver", ""}, {"sys_type", 9}, {"net_type", 6},
                                                               {"client_type", 8}});
        // The uid 4294967295 does not fit a signed 32-bit integer, so reading it as an int would
        // lose it.
        fetch(model, reply({member(3, "Amy", 1, 6, "G1"), odd, member(4294967295u, "Max", 1), member(5, "Neg", 1)}));
        QCOMPARE(model.rowCount(), 4);
        // Rows and columns here are the model's own, without the proxy's sorting in between.
        auto cell = [&model](int row, int column, int role = Qt::DisplayRole) {
            return model.index(row, column).data(role);
        };
        QCOMPARE(cell(0, 0).toString(), QStringLiteral("G1"));
        QCOMPARE(cell(0, 2).toString(), QStringLiteral("\u2022") + ids("IDS_ONLINE"));
        QCOMPARE(cell(0, 2, Qt::ForegroundRole).value<QColor>(), QColor("#55C567"));
        // The device text is a single label made for the codes that device() sends, and the
        // tooltip repeats it.
        QCOMPARE(cell(0, 3).toString(), QStringLiteral("iOS- iPad"));
        QCOMPARE(cell(0, 3, Qt::ToolTipRole).toString(), QStringLiteral("iOS- iPad"));
        QCOMPARE(cell(0, 4).toString(), QStringLiteral("Apple"));
        QCOMPARE(cell(0, 5, Qt::ToolTipRole).toString(), QStringLiteral("iPad8,1"));
        QCOMPARE(cell(0, 6).toString(), QStringLiteral("iPadOS 16"));
        QCOMPARE(cell(0, 7).toString(), QStringLiteral("Wi-Fi"));
        QCOMPARE(cell(0, 8).toString(), QStringLiteral("V1.5.0.11"));
        // The online column filters by a bool key but displays a text, so the key can be compared
        // without depending on the language. filters() reads the same key back from the popup's
        // rows.
        QCOMPARE(cell(0, 2, PSortFilterProxyModel::FilterKeyRole).toBool(), true);
        QCOMPARE(cell(0, 2, PSortFilterProxyModel::FilterTextRole).toString(), ids("IDS_ONLINE"));
        QCOMPARE(cell(0, 1, Qt::ForegroundRole).value<QColor>(), QColor("#333333"));
        // 0x84 is Qt::AlignCenter, vertical 0x80 plus horizontal 0x04.
        QCOMPARE(cell(0, 1, Qt::TextAlignmentRole).toInt(), 0x84);
        // Empty texts and codes outside the tables show "--"; the system text stays empty.
        for (int column : {0, 1, 3, 4, 5, 8})
            QCOMPARE(cell(1, column).toString(), QStringLiteral("--"));
        // Column 6 is the exception to the "--" rule, so it is left out of the loop above.
        QCOMPARE(cell(1, 6).toString(), QString());
        QCOMPARE(cell(1, 7).toString(), ids("IDS_WIRE_NETWORK"));
        QCOMPARE(cell(1, 2).toString(), QStringLiteral("\u2022") + ids("IDS_OFFLINE"));
        QCOMPARE(cell(1, 2, Qt::ForegroundRole).value<QColor>(), QColor("#999999"));
        // uids: the whole unsigned range.
        QCOMPARE(model.students().at(2).uid, 4294967295u);
        // The same sort key on every column.
        QCOMPARE(cell(0, 5, PSortFilterProxyModel::PrimarySortRole).value<ZUB_DEFINES::SortData>(),
                 cell(0, 0, PSortFilterProxyModel::PrimarySortRole).value<ZUB_DEFINES::SortData>());
        // This part of the key is the position in the reply, padded to six digits so that text
        // order agrees with number order: "000010" comes after "000009", while a plain "10" would
        // come before "9".
        QCOMPARE(model.students().at(0).orderKey.at(0).first.toString(), QStringLiteral("000000"));
        QCOMPARE(model.students().at(3).orderKey.at(0).first.toString(), QStringLiteral("000003"));

        // Headers: texts, filterable columns and their icons, the filter state.
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), ids("IDS_ONLINE_STATUS"));
        // Qt::UserRole + 4 tells whether a column can be filtered. The group column can and the
        // name column cannot, which is why clicking the name header opens no popup in filters().
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::UserRole + 4).toBool(), true);
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::UserRole + 4).toBool(), false);
        QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::UserRole + 7).toString(),
                 QStringLiteral(":/Image/UserList/filter_has_hover.png"));
        // Column 3 has no filter, so it must offer no icon either.
        QVERIFY(model.headerData(3, Qt::Horizontal, Qt::UserRole + 1).toString().isEmpty());
        QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::UserRole + 5).toBool(), false);
        // The return value is false although the state is stored, as the next line shows, so
        // callers cannot take it as a sign of failure.
        QCOMPARE(model.setHeaderData(2, Qt::Horizontal, true, Qt::UserRole + 5), false);
        QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::UserRole + 5).toBool(), true);
    }

    // Online first, then by pinyin, ties in reply order.
    void order()
    {
        TovrelUserListWidget widget;
        serve(reply({member(1, "阿明", 0), member(2, "张三", 1), member(3, "李四", 1), member(4, "阿明", 0),
                     member(5, "阿", 0)}));
        // The widget is not shown in this test, so this call makes the only fetch.
        widget.doRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(widget.proxyModel()->rowCount(), 5, 30000);
        // The online pair comes first as li before zhang. Among those offline the shorter name
        // goes before the longer one that begins with it.
        QCOMPARE(shownNames(widget), (QStringList{"李四", "张三", "阿", "阿明", "阿明"}));
        // The two equal names can be told apart only by uid, so the first of them, proxy row 3, is
        // mapped back to its source row. It must be uid 1, which came before uid 4 in the reply.
        const QModelIndex firstMing = widget.proxyModel()->mapToSource(widget.proxyModel()->index(3, 0));
        QCOMPARE(widget.model()->students().at(firstMing.row()).uid, 1u);
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        // As a regular expression "." would match all five names, so finding just one shows that
        // the text is taken literally.
        QTest::newRow("dot is a dot") << "." << QStringList{"a.b"};
        QTest::newRow("star is a star") << "*" << QStringList{"a*"};
        QTest::newRow("any case") << "LI" << QStringList{"Lin", "oli"};
        // All five are online, so the order here is by name alone, without regard to case.
        QTest::newRow("empty") << "" << QStringList{"a*", "a.b", "axb", "Lin", "oli"};
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        TovrelUserListWidget widget;
        serve(reply({member(1, "a.b", 1), member(2, "axb", 1), member(3, "a*", 1), member(4, "Lin", 1),
                     member(5, "oli", 1)}));
        widget.doRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(widget.proxyModel()->rowCount(), 5, 30000);
        widget.searchBox()->setText(text);
        // Emitted by hand to play the user's edit. The names are compared straight after it, so
        // the filter must be applied within the signal and not after a delay.
        emit widget.searchBox()->signal_textEdited(text);
        QCOMPARE(shownNames(widget), names);
    }

    void filters()
    {
        TovrelUserListWidget widget;
        widget.resize(700, 400);
        widget.show();
        // Showing the widget starts a fetch of its own, which gets whatever reply the server still
        // holds.
        QTRY_VERIFY_WITH_TIMEOUT(server().requestCount() == 1, 30000);
        // The first fetch without a roster is done; now one with students.
        serve(reply({member(1, "a", 1, 6, "G1"), member(2, "b", 0, 6, "G2"), member(3, "c", 0, 6, "G1"),
                     member(4, "d", 1, 6, "G2")}));
        // The refresh that follows would be ignored while the first fetch is pending, so its end
        // is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!widget.model()->isRequesting(), 30000);
        widget.onResfreshBtnClicked();
        QTRY_COMPARE_WITH_TIMEOUT(widget.proxyModel()->rowCount(), 4, 30000);

        // The name column opens nothing; the group column opens its choices at the cursor.
        widget.onSectionClicked(1);
        QVERIFY(!widget.filterPopup());
        widget.onSectionClicked(0);
        // A QPointer turns null when its object is deleted, which lets the test see later that the
        // first popup was destroyed and not merely hidden.
        QPointer<VX::FilterGroupListWidget> groups = widget.filterPopup();
        QVERIFY(groups);
        QCOMPARE(groups->pos(), QCursor::pos() + QPoint(5, 10));
        // Four students in two groups give one row for each group. Row 0 is "All", so the groups
        // start at row 1.
        QCOMPARE(groups->row(1)->data().text, QStringLiteral("G1"));
        QCOMPARE(groups->row(2)->data().text, QStringLiteral("G2"));
        // A second popup replaces the first.
        widget.onSectionClicked(2);
        QVERIFY(groups.isNull());
        // The loop below starts after "All" and stops when row(i) returns null. Each key in this
        // popup is a bool, so checking a row by its own key selects "online" and clears "offline".
        VX::FilterGroupListWidget* online = widget.filterPopup();
        // Only "online" chosen, through the popup's own OK.
        for (int i = 1; online->row(i); ++i)
            online->row(i)->setChecked(online->row(i)->data().key.toBool());
        online->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        // Students a and d have is_online 1. The comparison comes right after the click, so OK
        // must filter at once and without a new fetch.
        QCOMPARE(shownNames(widget), (QStringList{"a", "d"}));
        QCOMPARE(widget.model()->headerData(2, Qt::Horizontal, Qt::UserRole + 5).toBool(), true);
        // With the group filter G2 as well.
        widget.onSelectFinished(0, {ZUBFilter::Data{QStringLiteral("G2"), QStringLiteral("G2"), true}});
        // The two columns' filters combine, so a row has to pass both: a and d are online, b and d
        // are in G2, and d alone remains.
        QCOMPARE(shownNames(widget), (QStringList{"d"}));
        // Nothing chosen removes a column's filter and its icon.
        widget.onSelectFinished(2, {});
        // The group filter still holds after the online filter is gone, leaving both G2 students,
        // with d first because it is online.
        QCOMPARE(shownNames(widget), (QStringList{"d", "b"}));
        QCOMPARE(widget.model()->headerData(2, Qt::Horizontal, Qt::UserRole + 5).toBool(), false);
    }

    void emptyRosterOpensNoPopup()
    {
        TovrelUserListWidget widget;
        serve(reply({}));
        widget.doRefresh();
        // A refresh raises the flag before it returns, so this wait cannot pass before the empty
        // reply has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(!widget.model()->isRequesting(), 30000);
        widget.onSectionClicked(0);
        QVERIFY(!widget.filterPopup());
    }

    // A show after a hide fetches again; a show without a hide, or a refresh while a fetch is
    // pending, does not.
    void refreshing()
    {
        TovrelUserListWidget widget;
        QLabel* counts = widget.ui().labelOnlineAndAllValue;
        QJsonArray twenty;
        for (int i = 0; i < 20; ++i)
            twenty.append(member(100 + i, QStringLiteral("s%1").arg(i), i < 3 ? 1 : 0));
        // With a hold tag the server keeps the answer back until release(), so the fetch stays
        // pending for as long as the checks need.
        HttpScript held = HttpScript::text(200, reply(twenty));
        held.holdTag = "roster";
        server().setReply(kPath, held);

        widget.show();
        QVERIFY(server().waitForRequests(1, 30000));
        // While the answer is held the counts are already zero, from the report at the start of
        // the fetch.
        QCOMPARE(counts->text(), QStringLiteral("0/0"));
        widget.show();
        widget.onResfreshBtnClicked();
        widget.model()->refreshData();
        // The return value is the number of held replies let go. It being 1 shows that the three
        // attempts above sent nothing to the server.
        QCOMPARE(server().release("roster"), 1);
        // Three of the twenty members, those with i below 3, are online.
        QTRY_COMPARE_WITH_TIMEOUT(counts->text(), QStringLiteral("3/20"), 30000);
        QCOMPARE(server().requestCount(), 1);
        QCOMPARE(widget.proxyModel()->rowCount(), 20);

        // Every show after a hide fetches again; another refresh while it is pending does not.
        widget.hide();
        widget.show();
        QVERIFY(server().waitForRequests(2, 30000));
        // The counts go back to zero when the new fetch begins, although the same roster is on its
        // way again.
        QCOMPARE(counts->text(), QStringLiteral("0/0"));
        widget.model()->refreshData();
        // The held script is still the server's reply for this path, so the second request waits
        // for a release of its own.
        server().release("roster");
        QTRY_COMPARE_WITH_TIMEOUT(counts->text(), QStringLiteral("3/20"), 30000);
        QCOMPARE(server().requestCount(), 2);

        // A failed fetch leaves an empty roster, and the next refresh may go at once.
        serve(QByteArray("down"), 503);
        // This is the third request. The old rows must go when it fails, instead of staying on as
        // if they were current.
        widget.ui().btnRefresh->click();
        QTRY_VERIFY_WITH_TIMEOUT(!widget.model()->isRequesting(), 30000);
        QCOMPARE(widget.proxyModel()->rowCount(), 0);
        QCOMPARE(counts->text(), QStringLiteral("0/0"));
        widget.ui().btnRefresh->click();
        // The fourth request: the first show, the show after the hide, the failed refresh and this
        // one.
        QVERIFY(server().waitForRequests(4, 30000));
    }

    // Without a current course nothing is asked: an empty table, 0/0, no course id, no group
    // column.
    void noCurrentCourse()
    {
        // Drops the course that init() has just set. The next test gets a current course again
        // from its own init().
        PCourseManager::getInstance()->uninitialize();
        TovrelUserListWidget widget;
        widget.show();
        QVERIFY(!widget.model()->isRequesting());
        QCOMPARE(widget.ui().labelOnlineAndAllValue->text(), QStringLiteral("0/0"));
        QVERIFY(widget.ui().labelCourseValue->text().isEmpty());
        // The column is hidden even though init() set the group flag to 1, so having no course
        // outweighs the flag.
        QVERIFY(widget.tableView()->isColumnHidden(0));
        widget.doRefresh();
        QVERIFY(!widget.model()->isRequesting());
        // Gives anything queued a chance to run, so that a request sent late would still be
        // counted on the next line.
        QCoreApplication::processEvents();
        QCOMPARE(server().requestCount(), 0);
    }

    // The group column follows the course's group flag; the course id is plain text.
    void groupColumnAndCourse()
    {
        // The id contains tags, so the checks below can show that the label displays it as typed
        // and does not format it.
        setCourse(QStringLiteral("<b>c-9</b>"), 0);
        TovrelUserListWidget widget;
        QVERIFY(widget.tableView()->isColumnHidden(0));
        QCOMPARE(widget.ui().labelCourseValue->text(), QStringLiteral("<b>c-9</b>"));
        QCOMPARE(widget.ui().labelCourseValue->textFormat(), Qt::PlainText);
        // The flag changes through the course object itself, as a course update would do it. The
        // column has to appear on the next line, in the same widget and without a refresh.
        PCourseManager::getInstance()->getCurrentCourse()->updateInfo(QJsonObject{{"have_group_flag", 1}});
        QVERIFY(!widget.tableView()->isColumnHidden(0));
        QCOMPARE(widget.ui().labelCourseKey->text(), ids("IDS_COURSE_ID") + QStringLiteral(":"));
        QCOMPARE(widget.ui().labelOnlineAndAllKey->text(),
                 ids("IDS_ONLINE") + QStringLiteral("/") + ids("IDS_TOTAL_STUDENT") + QStringLiteral(":"));
    }
};

QTEST_MAIN(TestTovrelUserList)
#include "tst_tovreluserlist.moc"
