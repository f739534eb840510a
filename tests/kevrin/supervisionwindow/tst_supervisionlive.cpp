// The supervision window over two live classes of the local service, whose teachers send their
// generated cameras (each its own colour) through the service's media server, inside this
// test's private network (skipped, saying why, where none can be made). The thumbnails show
// each teacher's camera; the page turned away lets go of both classes' small pictures at the
// peek service, and turning back brings them again. A PNG of the window goes to "grabs/".

#include "cameracolour.h"
#include "classmembers.h"
#include "clientfixture.h"
#include "grabsupport.h"
#include "localservicefixture.h"
#include "privatenetworktest.h"
#include "signedinclient.h"
#include "supervisionpages.h"

#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/supervisionlistview.h"
#include "kevrin/supervisionwindow/supervisionpageselector.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"
#include "sdk/orvix/mediaengine.h"

#include <QtTest>

#include <memory>

using VX::SupervisionListModel;
using VX::SupervisionWindow;
using VX::Test::cameraRgb;
using VX::Test::colourShare;
using VX::Test::LocalServiceProcess;
using VX::Test::shownCourseIds;

namespace {

const QString kSupervisorPhone = QStringLiteral("13800000003");

// A live demo class and its teacher.
struct LiveClass {
    QString phone;
    QString courseId;
    quint32 uid = 0;
    quint32 room = 0;
};

QImage thumbnailOf(SupervisionWindow* window, const LiveClass& c)
{
    return window->listView()->listDelegate()->roomImage(c.uid, c.room);
}

// The share of the thumbnail in the teacher's camera colour.
double cameraShare(SupervisionWindow* window, const LiveClass& shown, const LiveClass& teacher)
{
    const QImage image = thumbnailOf(window, shown);
    return image.isNull() ? 0.0 : colourShare(image, cameraRgb(teacher.uid));
}

} // namespace

class TstSupervisionLive : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    std::unique_ptr<VX::GlobalWebSocketManager> m_push;
    LiveClass m_classes[2];
    VX::Test::MediaMemberProcess m_teachers[2];

    QString report() { return QString::fromUtf8(m_service.log().right(1500)); }
    // The thumbnails' shares of their teachers' colours, and the service's last lines.
    QString shares()
    {
        SupervisionWindow* window = SupervisionWindow::currentInstance();
        return QStringLiteral("shares %1 %2; %3")
            .arg(window ? cameraShare(window, m_classes[0], m_classes[0]) : -1)
            .arg(window ? cameraShare(window, m_classes[1], m_classes[1]) : -1)
            .arg(report());
    }

private slots:
    void initTestCase()
    {
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("pictures travel only through the media server, which offers no ICE "
                                        "candidates on loopback");
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_service.start(VX::Test::mediaServiceArguments()));
        const QJsonArray courses = LocalServiceProcess::demoData().value(QLatin1String("courses")).toArray();
        const QString ids[2] = {QStringLiteral("demo-live-maths"), QStringLiteral("demo-live-rewards")};
        for (int i = 0; i < 2; ++i) {
            LiveClass& c = m_classes[i];
            c.courseId = ids[i];
            for (const QJsonValue& value : courses) {
                const QJsonObject course = value.toObject();
                if (course.value(QLatin1String("course_id")).toString() == c.courseId) {
                    c.uid = quint32(course.value(QLatin1String("teacher")).toDouble());
                    c.room = quint32(course.value(QLatin1String("room_id")).toDouble());
                }
            }
            for (const QJsonValue& value : LocalServiceProcess::demoData().value(QLatin1String("accounts")).toArray()) {
                if (quint32(value.toObject().value(QLatin1String("uid")).toDouble()) == c.uid)
                    c.phone = value.toObject().value(QLatin1String("phone")).toString();
            }
            QVERIFY2(c.uid != 0 && c.room != 0 && !c.phone.isEmpty(), qPrintable(c.courseId));
        }
        // Two teachers, two colours.
        QVERIFY(cameraRgb(m_classes[0].uid) != cameraRgb(m_classes[1].uid));

        // Each teacher enters its class and sends its generated camera.
        for (int i = 0; i < 2; ++i) {
            const LiveClass& c = m_classes[i];
            const VX::Test::SignedIn teacher = m_service.signIn(
                c.phone, LocalServiceProcess::demoAccount(c.phone).value(QLatin1String("password")).toString());
            QVERIFY(teacher.uid == c.uid);
            const QString connection = m_service.roomConnection(teacher, c.room);
            QVERIFY(!connection.isEmpty());
            QVERIFY(m_teachers[i].start(c.uid, c.room, connection, QStringLiteral("-"), QStringLiteral("camera")));
        }
        for (VX::Test::MediaMemberProcess& teacher : m_teachers)
            QVERIFY2(teacher.waitFor("camera on"), qPrintable(report()));

        // The supervisor, signed in in this process; eight classes a page.
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
        m_push = VX::Test::signInClient(m_service, kSupervisorPhone);
        QVERIFY(m_push);
        SupervisionWindow::setAvailableSizeSource([] { return QSize(664, 350); });
    }

    void cleanupTestCase()
    {
        SupervisionWindow::closeInstance();
        SupervisionWindow::setAvailableSizeSource(nullptr);
        m_push.reset();
        for (VX::Test::MediaMemberProcess& teacher : m_teachers)
            teacher.end();
        if (VX::Test::inPrivateNetwork())
            VX::Test::stopClient();
        m_service.stop();
    }

    void thumbnailsShowTheTeachersCameras()
    {
        SupervisionWindow::showInstance();
        SupervisionWindow* window = SupervisionWindow::currentInstance();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Sorted by room: both live classes on the first page.
        QTRY_VERIFY_WITH_TIMEOUT(shownCourseIds(window).contains(m_classes[0].courseId)
                                     && shownCourseIds(window).contains(m_classes[1].courseId),
                                 10000);
        QCOMPARE(window->pageSelector()->pageCount(), 2);
        for (const LiveClass& c : m_classes) {
            QVERIFY2(m_service.waitForLog(QStringLiteral("peek: receiving the small picture of host %1 in room %2")
                                              .arg(c.uid)
                                              .arg(c.room)
                                              .toUtf8(),
                                          1, 15000),
                     qPrintable(report()));
        }
        // Each thumbnail is its teacher's camera, not the other's.
        QTRY_VERIFY2_WITH_TIMEOUT(cameraShare(window, m_classes[0], m_classes[0]) > 0.6
                                      && cameraShare(window, m_classes[1], m_classes[1]) > 0.6,
                                  qPrintable(shares()), 30000);
        QVERIFY(cameraShare(window, m_classes[0], m_classes[1]) < 0.1);
        QVERIFY(cameraShare(window, m_classes[1], m_classes[0]) < 0.1);
        // What the service receives is each camera's small layer, not the camera itself.
        for (const LiveClass& c : m_classes) {
            const quint64 small = OrvixSdk::pictureFeed(c.uid, OrvixSdk::kThumbnailPicture);
            QVERIFY2(m_service.log().contains(QStringLiteral("peek: host %1: picture of %2: live").arg(c.uid).arg(small).toUtf8()),
                     qPrintable(report()));
        }
        QVERIFY(!m_service.log().contains(
            QStringLiteral("picture of %1: live").arg(OrvixSdk::pictureFeed(m_classes[0].uid, 0)).toUtf8()));
        QTest::qWait(300);
        VX::Test::saveGrab(window, VX::Test::grabFolder(), QStringLiteral("supervision_live_thumbnails.png"), 8, 3);
    }

    void pageTurnedAwayLetsGo()
    {
        SupervisionWindow* window = SupervisionWindow::currentInstance();
        QVERIFY(window);
        const QStringList first = shownCourseIds(window);
        window->pageSelector()->nextPage();
        QTRY_VERIFY(shownCourseIds(window) != first);
        QVERIFY(!shownCourseIds(window).contains(m_classes[0].courseId));
        QVERIFY(!shownCourseIds(window).contains(m_classes[1].courseId));
        // The peek service lets go of both classes' small pictures.
        for (const LiveClass& c : m_classes) {
            QVERIFY2(m_service.waitForLog(QStringLiteral("peek: let go of the small picture of host %1 in room %2")
                                              .arg(c.uid)
                                              .arg(c.room)
                                              .toUtf8(),
                                          1, 10000),
                     qPrintable(report()));
        }
        // Turned back: received again, and shown.
        window->pageSelector()->previousPage();
        QTRY_VERIFY(shownCourseIds(window) == first);
        for (const LiveClass& c : m_classes) {
            QVERIFY2(m_service.waitForLog(QStringLiteral("peek: receiving the small picture of host %1 in room %2")
                                              .arg(c.uid)
                                              .arg(c.room)
                                              .toUtf8(),
                                          2, 10000),
                     qPrintable(report()));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(cameraShare(window, m_classes[0], m_classes[0]) > 0.6
                                      && cameraShare(window, m_classes[1], m_classes[1]) > 0.6,
                                  qPrintable(shares()), 30000);
    }
};

VX_PRIVATE_NETWORK_MAIN(TstSupervisionLive)
#include "tst_supervisionlive.moc"
