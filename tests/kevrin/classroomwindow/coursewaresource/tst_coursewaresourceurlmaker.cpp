// The query items of our web pages: who is signed in, the role in the class, the open
// course, and the login token only for the service's own hosts (the override's loopback
// address here). Log lines never carry the token.

#include "logcapture.h"
#include "modeltestsupport.h"
#include "sourcetestsupport.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourceurlmaker.h"
#include "kevrin/settings/userconfig.h"

#include <QtTest>

#include <memory>

using VX::CoursewareSourceUrlMaker;

namespace {

// Larger than 2147483647, the highest signed 32-bit value, so a uid that went through an int on
// its way would come out negative and fail the exact comparison.
constexpr uint kUid = 4000000002u;
const QString kToken = QStringLiteral("tk-7f3a9c21");
// The table's hosts all go to this authority.
const QString kService = QStringLiteral("127.0.0.1:18731");
// Tested in arrange() before the identity is cast to uint32_t, so it must differ from every
// identity a row passes, including the 5 of the "unknown identity" row.
constexpr int kNotInRoom = -1;

QString service(const QString& path) { return QStringLiteral("http://") + kService + path; }

// What a signed-in user adds on a service host, uid before token because whole strings are
// compared. The digits repeat kUid, so change both together. It must stay below kToken, since
// objects at file level are initialised from top to bottom.
const QString kItems = QStringLiteral("uid=4000000002&token=") + kToken;

} // namespace

// The tables give a URL and the text it must become, and the slots beside them call the static
// functions of the maker. Only parameters() needs surroundings: arrange() rebuilds room, user and
// window for each of its rows, so rows do not depend on each other. The other slots work on the
// URL alone.
class TstCoursewareSourceUrlMaker : public QObject {
    Q_OBJECT

private:
    // Members rather than locals, so that what arrange() built lasts through the test body, until
    // the next arrange() or cleanupTestCase().
    std::unique_ptr<ModelTest::Classroom> m_room;
    std::unique_ptr<SourceTest::ClassroomStandIn> m_window;

    // The state a case asks for: the room identity (or none), a signed-in user, a window.
    bool arrange(int identity, bool signedIn, bool window)
    {
        // Destroys the previous row's classroom first. make_unique builds its object before the
        // assignment frees the old one, so without this line two classrooms would exist at once.
        m_room.reset();
        if (identity != kNotInRoom) {
            m_room = std::make_unique<ModelTest::Classroom>();
            if (!m_room->enter(kUid, static_cast<uint32_t>(identity)))
                return false;
        }
        // Done for every row, so that a user from an earlier row is gone when signedIn is false.
        VX::UserConfig::DestroyInstance();
        if (signedIn) {
            if (!VX::UserConfig::CreateInstance(QStringLiteral("url-maker-user")))
                return false;
            VX::UserConfig::GetInstance()->SetUid(kUid);
            VX::UserConfig::GetInstance()->SetToken(kToken);
        }
        // The space and the ampersand in the course id are deliberate: they must arrive as %20 and
        // %26, because a bare & would end the courseid value early.
        m_window.reset(window ? new SourceTest::ClassroomStandIn(QStringLiteral("c 42&x")) : nullptr);
        return true;
    }

private slots:
    void initTestCase()
    {
        // Set before the model starts, so that anything reading the override during start-up
        // already finds it.
        qputenv("VX_SERVER_OVERRIDE", kService.toLatin1());
        VX::setLogSink(VX::Test::LogCapture::sink);
        QVERIFY(ModelTest::startModel());
    }

    void cleanupTestCase()
    {
        // Window and room go before the model stops; left to the destructor of the test object,
        // they would outlive it. The log sink is removed last, so shutdown lines still reach the
        // capture.
        m_window.reset();
        m_room.reset();
        VX::UserConfig::DestroyInstance();
        ModelTest::stopModel();
        VX::setLogSink(nullptr);
    }

    // QtTest runs this before each data row as well as each test function, so log counts never
    // include an earlier row.
    void init() { VX::Test::LogCapture::clear(); }

    void parameters_data()
    {
        QTest::addColumn<bool>("source");
        QTest::addColumn<int>("identity");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");

        // Kept as an int because the type streamed into a row must match its column; the other
        // identities are cast for the same reason.
        const int teacher = OrvixSdk::IDENTITY_TEACHER;
        QTest::newRow("no query") << false << teacher << true << true << service("/page.html")
                                  << service("/page.html?") + kItems + "&role=1";
        // The page's own items keep their order, uid=9 is taken out, and the new items follow at
        // the end: a=1, b=2, uid, token, role.
        QTest::newRow("own items first, old uid replaced")
            << false << teacher << true << true << service("/p.html?a=1&uid=9&b=2")
            << service("/p.html?a=1&b=2&") + kItems + "&role=1";
        // QUrl sees everything after # as the fragment, so here the items have to be replaced and
        // added inside the fragment, not in a query before it.
        QTest::newRow("hash-routed") << false << teacher << true << true << service("/app/#/lesson?a=1&uid=7&b=2")
                                     << service("/app/#/lesson?a=1&b=2&") + kItems + "&role=1";
        QTest::newRow("student") << false << int(OrvixSdk::IDENTITY_STUDENT) << true << true << service("/p")
                                 << service("/p?") + kItems + "&role=0";
        QTest::newRow("assistant") << false << int(OrvixSdk::IDENTITY_ASSISTANT) << true << true << service("/p")
                                   << service("/p?") + kItems + "&role=2";
        QTest::newRow("observer") << false << int(OrvixSdk::IDENTITY_OBSERVER) << true << true << service("/p")
                                  << service("/p?") + kItems + "&role=3";
        // An identity without a role number still gives the role item, with an empty value; with
        // no local member, as in the next row, the item is left out altogether.
        QTest::newRow("unknown identity") << false << 5 << true << true << service("/p")
                                          << service("/p?") + kItems + "&role=";
        QTest::newRow("no local member") << false << kNotInRoom << true << true << service("/p")
                                         << service("/p?") + kItems;
        // Without a user even the role is missing, although the teacher is in the room. What
        // remains is the bare question mark.
        QTest::newRow("nobody signed in, no window") << true << teacher << false << false << service("/p")
                                                     << service("/p?");
        QTest::newRow("source set with course") << true << teacher << true << true << service("/p?x=1")
                                                << service("/p?x=1&") + kItems + "&role=1&courseid=c%2042%26x";
        QTest::newRow("source set, old course id replaced")
            << true << teacher << true << true << service("/p?courseid=1")
            << service("/p?") + kItems + "&role=1&courseid=c%2042%26x";
        QTest::newRow("source set, no window") << true << teacher << true << false << service("/p")
                                               << service("/p?") + kItems + "&role=1";
        // The token only to the service's hosts; one carried to another host is dropped.
        QTest::newRow("other host") << false << teacher << true << true
                                    << QStringLiteral("https://pages.example.org/p?token=old&a=1")
                                    << QStringLiteral("https://pages.example.org/p?a=1&uid=4000000002&role=1");
        // Same address as the service but port 1 instead of 18731: the port counts in the match,
        // so uid and role are added and the token is not.
        QTest::newRow("other port") << false << teacher << true << true << QStringLiteral("http://127.0.0.1:1/p")
                                    << QStringLiteral("http://127.0.0.1:1/p?uid=4000000002&role=1");
        // The authority is the service's own, yet the scheme alone is enough to withhold the
        // token.
        QTest::newRow("not http") << false << teacher << true << true
                                  << QStringLiteral("ftp://") + kService + QStringLiteral("/p")
                                  << QStringLiteral("ftp://") + kService + QStringLiteral("/p?uid=4000000002&role=1");
    }

    void parameters()
    {
        QFETCH(bool, source);
        QFETCH(int, identity);
        QFETCH(bool, signedIn);
        QFETCH(bool, window);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QVERIFY(arrange(identity, signedIn, window));
        // init() has already cleared the log, but arrange() may have written to it since; the
        // count of one below must cover only the call under test.
        VX::Test::LogCapture::clear();
        const QUrl made = source ? CoursewareSourceUrlMaker::makeSourceCommonUrlDirectly(QUrl(url))
                                 : CoursewareSourceUrlMaker::makeRoleCommonUrlDirectly(QUrl(url));
        // Fully encoded, because the default form of toString() would show %20 as a space and miss
        // the expected text.
        QCOMPARE(made.toString(QUrl::FullyEncoded), expected);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("urlStr=")), 1);
        QVERIFY2(!VX::Test::LogCapture::text().contains(kToken), qPrintable(VX::Test::LogCapture::text()));
    }

    void removeToken_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // Both token items go, not just the first, and no stray & is left between the others.
        QTest::newRow("query") << "http://h/p?a=1&token=x&b=2&token=y"
                               << "http://h/p?a=1&b=2";
        QTest::newRow("after fragment") << "http://h/app/#/r?a=1&token=x" << "http://h/app/#/r?a=1";
        QTest::newRow("query before fragment") << "http://h/p?token=x&a=1#top" << "http://h/p?a=1#top";
        // A URL without a query stays as it is, while the role and source makers leave a question
        // mark even when they add nothing.
        QTest::newRow("none") << "http://h/p" << "http://h/p";
    }

    void removeToken()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(CoursewareSourceUrlMaker::removeToken(QUrl(url)).toString(), expected);
    }

    void sameExceptToken_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("tokens differ") << "http://h/p?uid=1&token=old" << "http://h/p?uid=1&token=new" << true;
        QTest::newRow("one without token") << "http://h/p?uid=1&token=old" << "http://h/p?uid=1" << true;
        QTest::newRow("after fragment") << "http://h/#/r?uid=1&token=a" << "http://h/#/r?uid=1&token=b" << true;
        QTest::newRow("uid differs") << "http://h/p?uid=1&token=a" << "http://h/p?uid=2&token=a" << false;
        // The routes differ only inside the fragment, so the comparison cannot stop at the #.
        QTest::newRow("route differs") << "http://h/#/r?token=a" << "http://h/#/s?token=a" << false;
    }

    void sameExceptToken()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(CoursewareSourceUrlMaker::isSameUrlExceptToken(QUrl(a), QUrl(b)), same);
    }

    void addParameter_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no query gets one") << "http://h/p" << "http://h/p?playback=true";
        QTest::newRow("after own items") << "http://h/p?a=1" << "http://h/p?a=1&playback=true";
        QTest::newRow("hash-routed") << "http://h/#/r?a=1" << "http://h/#/r?a=1&playback=true";
        // An existing item wins, even with another value: playback=false stays. This is the
        // opposite of uid and courseid in the makers, where the old value is replaced.
        QTest::newRow("already there stays") << "http://h/p?playback=false&a=1" << "http://h/p?playback=false&a=1";
    }

    void addParameter()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(CoursewareSourceUrlMaker::addParameterDirectly(QUrl(url), QStringLiteral("playback"),
                                                                QStringLiteral("true"))
                     .toString(),
                 expected);
    }

    void redactedLogLines()
    {
        // The token sits in the middle of a fragment query, so the masking must find it behind the
        // # and stop at the next &, leaving a=2 readable.
        const QString url = QStringLiteral("http://h/#/r?uid=1&token=") + kToken + QStringLiteral("&a=2");
        // The returned URL is ignored, since only the log line written by the call matters here.
        CoursewareSourceUrlMaker::removeParameterDirectly(QUrl(url), QStringLiteral("a"));
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("token=***")), 1);
        QVERIFY(!VX::Test::LogCapture::text().contains(kToken));
        QCOMPARE(VX::redactUrl(url), QStringLiteral("http://h/#/r?uid=1&token=***&a=2"));
    }
};

VX_TEST_MAIN(TstCoursewareSourceUrlMaker)
#include "tst_coursewaresourceurlmaker.moc"
