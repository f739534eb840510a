// Praise on a student's tile, as the teacher's client gives it and every client shows it:
// the count, one praise under way at a time, the guard after an animation, the used-up
// allowance, and a resize cutting the animation. The service is the loopback HTTP server.

#include "cameratestsupport.h"
#include "httpserver.h"

#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/camera/praise/peerpraiseview.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/model/course/pcoursemanager.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QLabel>
#include <QtTest>

#include <memory>

using namespace VX;
using CameraTest::member;
using ModelTest::Classroom;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

constexpr uint32_t kLocal = 1000;
constexpr uint32_t kStudent = 2001;

// Texts of the toasts shown over a widget.
QStringList toastTexts(QWidget* over)
{
    // Both searches go through all descendants and do not ask whether a toast is visible, so a
    // toast counts for as long as its object exists. Empty labels are left out.
    QStringList texts;
    for (ToastWidget* toast : over->findChildren<ToastWidget*>())
        for (QLabel* label : toast->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
    return texts;
}

} // namespace

class TstPeerPraiseView : public QObject {
    Q_OBJECT

private:
    // One server serves all tests; init() clears its recorded requests, so request counts start
    // from zero in each test.
    HttpServer m_server;
    std::unique_ptr<Classroom> m_class;
    std::unique_ptr<QWidget> m_window;
    // Raised by the sound player installed in initTestCase() in place of real playback.
    int m_sounds = 0;

    // The teacher's client with one student on stage and its tile; the class allows `total`.
    PeerPraiseView* teacherWithStudent(int total)
    {
        // Returns null if entering, joining or the allowance query fails, so callers check the
        // result before using it. The view returned belongs to the tile, which m_window owns.
        m_class = std::make_unique<Classroom>();
        PCourseManager::getInstance()->setCurrentCourseId(QStringLiteral("c-praise"));
        if (!m_class->enter(kLocal, OrvixSdk::IDENTITY_TEACHER) || !m_class->join(kStudent, OrvixSdk::IDENTITY_STUDENT))
            return nullptr;
        // The reply must be in place before the request goes out. With a total of 5 the body is
        // {"code":0,"total":5}, and the wait below ends once the user manager reports 5, or fails
        // after 5 seconds.
        m_server.setReply("/course/praise",
                          HttpScript::text(200, QStringLiteral("{\"code\":0,\"total\":%1}").arg(total).toUtf8()));
        PUserManager::getInstance()->requestPraise();
        if (!QTest::qWaitFor([total] { return PUserManager::getInstance()->getPraiseTotalCount() == total; }, 5000))
            return nullptr;
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        auto* tile = new PeerView(PUserManager::getInstance()->getUser(kStudent), 5, 0, m_window.get());
        m_window->show();
        return tile->praiseView();
    }

    // Compares the full path, so the allowance query to /course/praise is not counted as a give.
    int gives() const
    {
        int n = 0;
        for (const auto& r : m_server.requests())
            n += r.path == "/course/praise/give";
        return n;
    }

private slots:
    void initTestCase()
    {
        VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(m_server.start());
        // The authority is known only once the server has started, and the override is set before
        // the network thread starts and any request is made.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(ModelTest::startModel());
        // A guard of 300 ms keeps the tests quick, yet leaves room for the 100 ms pause that has
        // to fall inside it.
        PeerPraiseView::praiseGuardMs() = 300;
        PeerPraiseView::soundPlayer() = [this](PeerPraiseView*) { ++m_sounds; };
    }

    void cleanupTestCase() { ModelTest::stopModel(); }

    void init()
    {
        m_sounds = 0;
        m_server.clearRequests();
        // Puts the plain reply back, since one test replaces it with a held one.
        m_server.setReply("/course/praise/give", HttpScript::text(200, "{\"code\":0}"));
    }

    void cleanup()
    {
        // The widgets go first, while the user they were built on still exists; the view manager
        // follows and the classroom goes last.
        m_window.reset();
        PeerViewManager::destroyInstance();
        m_class.reset();
    }

    void countLabel_data()
    {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        // With a count of 0 from the start the label text is never filled in. After 2 and then 0
        // the text does become ×0, but label and icon are hidden.
        QTest::newRow("none") << QList<int>{0} << false << "";
        QTest::newRow("one") << QList<int>{1} << true << QStringLiteral("×1");
        QTest::newRow("three") << QList<int>{1, 3} << true << QStringLiteral("×3");
        QTest::newRow("back to none") << QList<int>{2, 0} << false << QStringLiteral("×0");
        QTest::newRow("same count twice") << QList<int>{4, 4} << true << QStringLiteral("×4");
    }

    void countLabel()
    {
        QFETCH(QList<int>, counts);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QWidget parent;
        PeerPraiseView view(kStudent, &parent);
        for (int c : counts)
            view.setPraiseCount(c);
        QCOMPARE(view.shownPraiseCount(), counts.last());
        // Asks isHidden() rather than isVisible(), because the parent is never shown and
        // isVisible() would be false in every row.
        QCOMPARE(!view.praiseLabel()->isHidden(), shown);
        QCOMPARE(!view.praiseIcon()->isHidden(), shown);
        QCOMPARE(view.praiseLabel()->text(), text);
    }

    void onePraiseInFlightAndTheGuard()
    {
        PeerPraiseView* view = teacherWithStudent(5);
        QVERIFY(view);
        QSignalSpy started(view, &PeerPraiseView::animationStarted);
        // The service's answer waits, so the praise stays under way.
        HttpScript held = HttpScript::text(200, "{\"code\":0}");
        // The server keeps this reply back until release("give"), so the time under way is set by
        // the test and not by network speed.
        held.holdTag = "give";
        m_server.setReply("/course/praise/give", held);
        view->praise();
        // The second call comes while the first praise is still under way and must send nothing.
        view->praise();
        QVERIFY(view->isPraising());
        QVERIFY(m_server.waitForRequests(2, 5000)); // the allowance query and one give
        QCOMPARE(gives(), 1);
        // The local count rose at once and the tile played the praise.
        QCOMPARE(PUserManager::getInstance()->getUser(kStudent)->getPraiseCount(), 1);
        QCOMPARE(view->shownPraiseCount(), 1);
        QCOMPARE(started.size(), 1);
        QCOMPARE(m_sounds, 1);
        // Pressed again within the guard: swallowed.
        view->praise();
        QCOMPARE(gives(), 1);
        m_server.release("give");
        QTRY_VERIFY(!view->isPraising());
        // Checked without waiting: once the view stops reporting a praise under way, the animation
        // must already be gone.
        QVERIFY(!view->praiseAnimation());
        view->praise();
        QTRY_COMPARE(gives(), 2);
        QCOMPARE(started.size(), 2);
    }

    void praisesFromOthersWithinTheGuardAnimateOnce()
    {
        PeerPraiseView* view = teacherWithStudent(5);
        QVERIFY(view);
        QSignalSpy started(view, &PeerPraiseView::animationStarted);
        // Plays the part of the room reporting a praise, so neither praise() nor the service is
        // involved.
        ZoneFrameWrapper::getInstance()->OnUserPraised(kStudent);
        // 100 ms is well inside the 300 ms guard, so the second praise raises the count to 2 but
        // starts no second animation or sound.
        QTest::qWait(100);
        ZoneFrameWrapper::getInstance()->OnUserPraised(kStudent);
        QCOMPARE(view->shownPraiseCount(), 2);
        QCOMPARE(started.size(), 1);
        QCOMPARE(m_sounds, 1);
        // Once the animation has gone, the third praise plays again, giving count 3 with two
        // animations and two sounds.
        QTRY_VERIFY(!view->praiseAnimation());
        ZoneFrameWrapper::getInstance()->OnUserPraised(kStudent);
        QCOMPARE(view->shownPraiseCount(), 3);
        QCOMPARE(started.size(), 2);
        QCOMPARE(m_sounds, 2);
        QCOMPARE(gives(), 0); // received praises are not reported again
    }

    void usedUpAllowanceShowsTheNotice()
    {
        PeerPraiseView* view = teacherWithStudent(1);
        QVERIFY(view);
        view->praise();
        QTRY_COMPARE(gives(), 1);
        // The allowance of 1 is spent now. Waiting for the first praise to finish makes sure the
        // next call is refused for the allowance and not because one is still under way.
        QTRY_VERIFY(!view->isPraising());
        QVERIFY(!PUserManager::getInstance()->canPraise());
        view->praise();
        QVERIFY(!view->isPraising());
        const QString notice = QStringLiteral("1次点赞已用完");
        QCOMPARE(toastTexts(view).count(notice), 1);
        view->praise();
        // The first toast still exists, so the texts add up to 2. Neither refused call reaches the
        // service or changes the count.
        QCOMPARE(toastTexts(view).count(notice), 2);
        QCOMPARE(gives(), 1);
        QCOMPARE(view->shownPraiseCount(), 1);
    }

    void resizeCutsTheAnimation()
    {
        PeerPraiseView* view = teacherWithStudent(5);
        QVERIFY(view);
        // Starts the animation directly, without a give request.
        view->setPraised();
        QPointer<LottieView> animation = view->praiseAnimation();
        QVERIFY(animation);
        // The tile grows, as on the board.
        QWidget* tile = view->parentWidget();
        // A widget cannot be resized beyond its maximum size, so the limit is raised first;
        // otherwise the tile might not grow and nothing would be tested.
        tile->setMaximumSize(1000, 1000);
        tile->resize(tile->width() + 20, tile->height() + 15);
        QCOMPARE(view->size(), tile->size());
        QVERIFY(!view->praiseAnimation());
        // The view lets go of the animation at once, while the object itself is deleted later.
        QTRY_VERIFY(animation.isNull());
        // The next praise starts a new one at once.
        view->setPraised();
        // A cut animation leaves no guard behind, so no wait is needed here.
        QVERIFY(view->praiseAnimation());
    }

    void ownArtworkLoads()
    {
        LottieView animation(QStringLiteral(":/Lottie/PraiseAnimation.json"), 0);
        QCOMPARE(animation.animationWidth(), 160);
        QCOMPARE(animation.animationHeight(), 120);
        // The animation spans 40 frames from start to end.
        QCOMPARE(animation.endFrame() - animation.startFrame(), 40);
        QFile sound(QStringLiteral(":/sound/Praise.wav"));
        QVERIFY(sound.open(QIODevice::ReadOnly));
        // A WAVE file opens with "RIFF", a four-byte size and "WAVE", 12 bytes in all, so checking
        // both ends of the header is enough.
        const QByteArray header = sound.read(12);
        QVERIFY(header.startsWith("RIFF") && header.endsWith("WAVE"));
    }

    void noPraiseViewOnOtherTiles()
    {
        m_class = std::make_unique<Classroom>();
        QVERIFY(m_class->enter(kLocal, OrvixSdk::IDENTITY_TEACHER));
        QWidget window;
        // The tiles are declared after their parent window, so they are destroyed before it and
        // detach themselves; the other way round the window would delete objects on the stack.
        PeerView teacher(member(9001, OrvixSdk::IDENTITY_TEACHER), 0, 0, &window);
        PeerView assistant(member(3001, OrvixSdk::IDENTITY_ASSISTANT), 1, 0, &window);
        QVERIFY(!teacher.praiseView());
        QVERIFY(!assistant.praiseView());
        // The praise button shows only while the class allows praising.
        QVERIFY(assistant.functionView());
    }
};

QTEST_MAIN(TstPeerPraiseView)
#include "tst_peerpraiseview.moc"
