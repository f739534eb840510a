/*
 * Checks how the history tree grows page by page as it is scrolled, and how the search tree
 * reports its result count. treeOver() scripts the replies, refreshes the shared paged holder and
 * only then builds the tree over it; the cases scroll or turn the wheel and count requests, days
 * and top-level rows. Requests made by that first load are cleared, so later counts cover only
 * what the case itself caused. The holder outlives each tree, so cleanup() destroys the tree first
 * and then resets the holder.
 */
#include "testenvironment.h"

#include "scheduleviewsupport.h"

#include "base/widgets/movielabel.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/schedule/data/coursepageddatafilter.h"
#include "kevrin/mainwindow/schedule/data/coursepageddataholder.h"
#include "kevrin/mainwindow/schedule/view/coursepagedtreewidget.h"
#include "kevrin/mainwindow/schedule/view/coursetreeloadingitemwidget.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QMovie>
#include <QWheelEvent>

#include <memory>

using namespace VX;
using namespace VX::Test;

namespace {

constexpr int kPageSize = 10;

// Past courses "p<n>", one a day going back from day 0 (n = 0 is the newest).
QList<QJsonObject> pastCourses(int from, int count)
{
    QList<QJsonObject> list;
    // from 10 with count 10 gives p10 to p19, each a day older than the one before.
    for (int n = from; n < from + count; ++n)
        list << courseJson(QStringLiteral("p%1").arg(n), kDay0 - n * kDaySecs, QStringLiteral("Past %1").arg(n));
    return list;
}

QByteArray pagedBody(const QList<QJsonObject>& courses, int total)
{
    // Rounds up, so a partly filled page counts: 30 courses give 3 pages, 3 give 1, and 0 give 0.
    const int pages = (total + kPageSize - 1) / kPageSize;
    return listBody(courses, 0, QJsonObject{{"total", total}, {"pages", pages}, {"page_size", kPageSize}});
}

// Counts backwards: pastDay(1) is 2024-03-09.
QString pastDay(int n)
{
    return dayText(-n);
}

} // namespace

// The history tree over the paged holder answered by the loopback server.
class TstCoursePagedTree : public QObject {
    Q_OBJECT

private:
    LocalService m_service;
    // Bound to a part of m_service, which must stay declared above it because members are
    // initialised in declaration order.
    HttpServer& m_server = m_service.server();
    std::unique_ptr<CoursePagedTreeWidget> m_tree;

    // A non-empty holdTag keeps the reply back until release() is called with that tag, which lets
    // a case look at the tree in the middle of a fetch.
    void answer(int urlId, const QByteArray& body, const QByteArray& holdTag = QByteArray(), int status = 200)
    {
        HttpScript script = HttpScript::text(status, body);
        script.holdTag = holdTag;
        m_server.setReply(apiPath(urlId), script);
    }

    int pageRequests() const { return requestsTo(m_server, apiPath(14)).size(); }

    // The holder refreshed with the newest page of a history of `total` courses.
    CoursePagedTreeWidget* treeOver(int total)
    {
        // The remainder sits on the newest page: 25 courses give 5, while 30 divide evenly and
        // give a full 10.
        const int newest = total % kPageSize == 0 ? kPageSize : total % kPageSize;
        // The newest page holds the newest courses; a short one is followed at once by the page before.
        answer(13, pagedBody(pastCourses(0, newest), total));
        if (newest < kPageSize && total > kPageSize)
            answer(14, pagedBody(pastCourses(newest, kPageSize), total));
        QSignalSpy done(CoursePagedDataHolder::getInstance(), &CoursePagedDataHolder::refreshDone);
        CoursePagedDataHolder::getInstance()->refresh();
        if (!done.wait(VX::Test::scaledTimeout(5000)))
            return nullptr;
        m_server.clearRequests();
        m_tree = shownTree<CoursePagedTreeWidget>();
        // The holder already has its data here, so the first rows come from it and not from a
        // later signal.
        m_tree->initialize();
        QCoreApplication::processEvents();
        return m_tree.get();
    }

private slots:
    void initTestCase()
    {
        TimeCalibrator::instance()->setUtc8Available(true);
        QVERIFY(m_service.start());
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13800000001")));
    }

    void cleanupTestCase()
    {
        m_tree.reset();
        UserConfig::DestroyInstance();
        m_service.stop();
    }

    void cleanup()
    {
        // The tree goes first, so no live widget sees the holder being emptied.
        m_tree.reset();
        CoursePagedDataHolder::getInstance()->reset();
        m_server.clearRequests();
    }

    void onePage()
    {
        CoursePagedTreeWidget* tree = treeOver(3);
        QVERIFY(tree);
        QCOMPARE(tree->displayedDays(), (QStringList{pastDay(0), pastDay(1), pastDay(2)}));
        QVERIFY(!tree->loadingRow());
        // Three day rows and no loading row, since a single page leaves nothing older to fetch.
        QCOMPARE(tree->topLevelItemCount(), 3);
        scrollToBottom(tree);
        QCOMPARE(pageRequests(), 0);
        // History cards.
        QVERIFY(qobject_cast<CourseInfoHistoryBoxWidget*>(tree->contentRow(pastDay(0))->cards().first()));
    }

    void severalPagesOneRequestAtATime()
    {
        CoursePagedTreeWidget* tree = treeOver(30);
        QVERIFY(tree);
        QCOMPARE(tree->dayCount(), 10);
        QVERIFY(tree->loadingRow());
        // Ten days plus the loading row.
        QCOMPARE(tree->topLevelItemCount(), 11);
        // The reply is held, so the two scrolls and the wheel turn below all fall within one
        // pending fetch and must lead to a single request.
        answer(14, pagedBody(pastCourses(10, 10), 30), "page1");
        scrollToBottom(tree);
        scrollToBottom(tree);
        QWheelEvent wheel(QPointF(5, 5), tree->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(tree->viewport(), &wheel);
        QVERIFY(m_server.waitForRequests(1, 5000));
        // Gives a surplus request time to arrive before counting.
        QTest::qWait(50);
        QCOMPARE(pageRequests(), 1);
        QVERIFY(tree->isFetching());
        QCOMPARE(tree->loadingRow()->movieLabel()->movie()->state(), QMovie::Running);
        // The offset is 1 although ten courses are already shown, so it does not count courses.
        QCOMPARE(QJsonDocument::fromJson(requestsTo(m_server, apiPath(14)).first().body).object().value("offset").toInt(), 1);

        QCOMPARE(m_server.release("page1"), 1);
        QTRY_VERIFY(!tree->isFetching());
        QCOMPARE(tree->dayCount(), 20);
        QCOMPARE(tree->displayedDays().last(), pastDay(19));
        // Older pages remain: the loading row is still last.
        QVERIFY(tree->loadingRow());
        QCOMPARE(tree->topLevelItemCount(), 21);

        // The last page: no loading row after it.
        answer(14, pagedBody(pastCourses(20, 10), 30));
        scrollToBottom(tree);
        QTRY_COMPARE(tree->dayCount(), 30);
        QVERIFY(!tree->loadingRow());
        QCOMPARE(tree->topLevelItemCount(), 30);
        // Nothing left: the bottom asks for nothing.
        m_server.clearRequests();
        scrollToBottom(tree);
        QTest::qWait(50);
        QCOMPARE(pageRequests(), 0);
    }

    // An older page may continue a day that is already on screen. That day's row is replaced by
    // one holding both cards, while the other rows must stay the same widgets.
    void pageTouchingAShownDay()
    {
        CoursePagedTreeWidget* tree = treeOver(20);
        QVERIFY(tree);
        // A QPointer becomes null when its row is deleted, so a new row that reuses the old
        // address cannot be mistaken for it.
        QPointer<CourseTreeContentItemWidget> newest = tree->contentRow(pastDay(0));
        QPointer<CourseTreeContentItemWidget> oldest = tree->contentRow(pastDay(9));
        // The older page begins with an earlier course on the oldest day shown.
        QList<QJsonObject> page{courseJson("early9", kDay0 - 9 * kDaySecs - 3600, "Early")};
        page << pastCourses(10, 9);
        answer(14, pagedBody(page, 20));
        scrollToBottom(tree);
        QTRY_COMPARE(tree->dayCount(), 19);
        // Cards within a day run from latest to earliest.
        QCOMPARE(cardIds(tree, pastDay(9)), (QStringList{"p9", "early9"}));
        QVERIFY(tree->contentRow(pastDay(9)) != oldest.data());
        QCOMPARE(tree->contentRow(pastDay(0)), newest.data());
    }

    void failedPageToastAndRetry()
    {
        CoursePagedTreeWidget* tree = treeOver(20);
        QVERIFY(tree);
        QCOMPARE(tree->dayCount(), 10);
        answer(14, "no", QByteArray(), 500);
        scrollToBottom(tree);
        QTRY_VERIFY(!tree->isFetching());
        // A failed fetch takes the loading row away but keeps the days already shown, and the next
        // scroll to the bottom must still be able to ask again.
        QVERIFY(!tree->loadingRow());
        QCOMPARE(toastTexts(tree), QStringList{QStringLiteral("加载课程失败，请检查网络")});
        QCOMPARE(tree->dayCount(), 10);
        // Scrolling down again asks again; the page then comes.
        answer(14, pagedBody(pastCourses(10, 10), 20));
        scrollToBottom(tree);
        QTRY_COMPARE(tree->dayCount(), 20);
        // The failed request and the retry; nothing was cleared in between.
        QCOMPARE(pageRequests(), 2);
        QVERIFY(!tree->loadingRow());
    }

    // The dormant search tree: only the wheel asks for more; an empty search says 0.
    void searchTree_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("result");
        QTest::newRow("no result") << 0 << 0;
        QTest::newRow("one page") << 4 << 4;
    }

    void searchTree()
    {
        QFETCH(int, total);
        QFETCH(int, result);
        CoursePagedTreeWithFilter tree;
        tree.resize(1100, 300);
        tree.show();
        tree.initialize();
        QSignalSpy changed(&tree, &CoursePagedTreeWithFilter::filterResultChanged);
        // Searches are answered on their own path, separate from the list and its older pages.
        answer(15, pagedBody(pastCourses(0, total), total));
        tree.setFilterText(QStringLiteral("Past"));
        // An empty result must be signalled too, otherwise the row with total 0 would time out
        // here.
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().first().toInt(), result);
        QCOMPARE(tree.dayCount(), result);
        QCOMPARE(tree.isDataEmpty(), result == 0);
        QCOMPARE(QJsonDocument::fromJson(requestsTo(m_server, apiPath(15)).first().body).object().value("course_name").toString(),
                 QStringLiteral("Past"));
        // The filter is a shared instance that cleanup() does not reset, so its result is dropped
        // here before the next row runs.
        CoursePagedDataFilter::getInstance()->reset();
    }
};

QTEST_MAIN(TstCoursePagedTree)
#include "tst_coursepagedtree.moc"
