// Screen sharing from a screen that is not at the X root's origin and shows everything at
// twice the size: the region picked on it is the region grabbed. Before the application
// starts, the X server's one output is moved to (320, 80) of the root with a 1600 x 1000
// mode, and Qt is told to scale by 2, so the picker covers 800 x 500 of its own pixels.

#include "../classroomtestsupport.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/screenshare/screenshareselectwnd.h"
#include "sdk/orvix/screengrabber.h"

#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using VX::CanvasView;
using VX::ScreenShareSelectWnd;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocalUid = 100;
const QRect kScreenPixels(320, 80, 1600, 1000);
constexpr int kScale = 2;

// --- The screen: RandR requests sent as they go on the wire (no RandR client library here).

xcb_extension_t g_randr = {"RANDR", 0};

template <typename T>
void put(std::vector<uint8_t>& bytes, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

template <typename T>
T get(const std::vector<uint8_t>& bytes, size_t at)
{
    T value{};
    if (at + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

// One RandR request (its body without the four header bytes); the reply when it has one.
bool randr(xcb_connection_t* c, uint8_t minor, std::vector<uint8_t> body, bool hasReply,
           std::vector<uint8_t>* reply = nullptr)
{
    std::vector<uint8_t> request(4);
    request.insert(request.end(), body.begin(), body.end());
    while (request.size() % 4)
        request.push_back(0);
    iovec parts[4] = {};
    parts[2].iov_base = request.data();
    parts[2].iov_len = request.size();
    xcb_protocol_request_t protocol{2, &g_randr, minor, uint8_t(hasReply ? 0 : 1)};
    const unsigned sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    xcb_generic_error_t* error = nullptr;
    if (!hasReply) {
        error = xcb_request_check(c, xcb_void_cookie_t{sequence});
    } else if (auto* raw = static_cast<uint8_t*>(xcb_wait_for_reply(c, sequence, &error))) {
        const uint32_t words = get<uint32_t>(std::vector<uint8_t>(raw, raw + 32), 4);
        if (reply)
            reply->assign(raw, raw + 32 + size_t(words) * 4);
        std::free(raw);
    }
    const bool ok = !error;
    std::free(error);
    return ok;
}

// Gives the root's output a mode of the screen's size at the screen's place. The connection
// stays open for the whole run: what it made lives as long as it does.
bool placeScreen(xcb_connection_t* c)
{
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::vector<uint8_t> body;
    put<uint32_t>(body, 1);
    put<uint32_t>(body, 5);
    if (!randr(c, 0, body, true))
        return false;
    body.clear();
    put<uint32_t>(body, root->root);
    std::vector<uint8_t> resources;
    if (!randr(c, 8, body, true, &resources) || get<uint16_t>(resources, 16) < 1 || get<uint16_t>(resources, 18) < 1)
        return false;
    const uint32_t configTime = get<uint32_t>(resources, 12);
    const uint32_t crtc = get<uint32_t>(resources, 32);
    const uint32_t output = get<uint32_t>(resources, 32 + 4 * get<uint16_t>(resources, 16));

    const QSize size = kScreenPixels.size();
    const char name[] = "share-test";
    body.clear();
    put<uint32_t>(body, root->root);
    put<uint32_t>(body, 0);
    put<uint16_t>(body, uint16_t(size.width()));
    put<uint16_t>(body, uint16_t(size.height()));
    put<uint32_t>(body, uint32_t(60 * (size.width() + 10) * (size.height() + 10)));
    for (int v : {size.width() + 2, size.width() + 4, size.width() + 10, 0, size.height() + 2, size.height() + 4,
                  size.height() + 10})
        put<uint16_t>(body, uint16_t(v));
    put<uint16_t>(body, uint16_t(std::strlen(name)));
    put<uint32_t>(body, 0);
    body.insert(body.end(), name, name + std::strlen(name));
    std::vector<uint8_t> created;
    if (!randr(c, 16, body, true, &created))
        return false;
    const uint32_t mode = get<uint32_t>(created, 8);

    body.clear();
    put<uint32_t>(body, output);
    put<uint32_t>(body, mode);
    if (!randr(c, 18, body, false))
        return false;

    body.clear();
    put<uint32_t>(body, crtc);
    put<uint32_t>(body, 0);
    put<uint32_t>(body, configTime);
    put<int16_t>(body, int16_t(kScreenPixels.x()));
    put<int16_t>(body, int16_t(kScreenPixels.y()));
    put<uint32_t>(body, mode);
    put<uint16_t>(body, 1);
    put<uint16_t>(body, 0);
    put<uint32_t>(body, output);
    std::vector<uint8_t> set;
    return randr(c, 21, body, true, &set) && set.size() > 1 && set[1] == 0;
}

xcb_connection_t* g_screenSetter = nullptr;

// --- The picture under the picker.

const QColor kBack(0, 0, 200);
const QColor kTopLeft(220, 0, 0);
const QColor kBottomRight(0, 200, 0);

// Covers the screen: blue, a red block at the picker region's top-left corner, a green one at
// its bottom-right corner (the region starts centred: 600 x 400 at (100, 50)).
class Pattern : public QWidget {
public:
    Pattern() : QWidget(nullptr, Qt::FramelessWindowHint) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), kBack);
        p.fillRect(QRect(100, 50, 110, 60), kTopLeft);
        p.fillRect(QRect(670, 420, 30, 30), kBottomRight);
    }
};

QColor pixelAt(const uint8_t* bgrx, int width, int x, int y)
{
    const uint8_t* p = bgrx + (size_t(y) * width + x) * 4;
    return QColor(p[2], p[1], p[0]);
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8 && qAbs(a.blue() - b.blue()) < 8;
}

} // namespace

class TstScreenShareScaled : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::ZoneFrameWrapper::getInstance()->Init());
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("scaled-presenter"), QStringLiteral("Teacher")));
        ClassroomTest::installStandInViews();
    }

    void cleanupTestCase()
    {
        PUserManager::getInstance()->uninitialize();
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        ClassroomTest::clearFactories();
        VX::setLogSink(nullptr);
    }

    // The screen as Qt sees it: its top-left in device pixels, its size in its own.
    void screenOffTheOriginAtTwice()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(screen->devicePixelRatio(), qreal(kScale));
        QCOMPARE(screen->geometry(), QRect(kScreenPixels.topLeft(), kScreenPixels.size() / kScale));
        QCOMPARE(ScreenShareSelectWnd::screenPixels(screen), kScreenPixels);
    }

    // The region picked is what the room grabs: the capture's pixels show the picture under
    // the region, corner to corner.
    void grabbedPixelsAreThePickedRegion()
    {
        Pattern pattern;
        pattern.setGeometry(QGuiApplication::primaryScreen()->geometry());
        pattern.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pattern));

        QWidget window;
        window.resize(600, 400);
        auto* canvas = new CanvasView(VX::ClassModeLive, &window);
        canvas->resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        canvas->OnVchStartRecord(OrvixSdk::PICTURE_SCREEN);
        ScreenShareSelectWnd* picker = canvas->screenShareSelect();
        QVERIFY(picker);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        QCOMPARE(picker->geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(picker->region(), QRect(100, 50, 600, 400));
        QTest::mouseClick(picker->startButton(), Qt::LeftButton);
        QVERIFY(picker->isSharing());

        // The region in device pixels, where the screen lies on the root.
        const QStringList lines = LogCapture::linesWith(QStringLiteral("capture_rect.x="));
        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("capture_rect.x=(\\d+),capture_rect.y=(\\d+),capture_rect.width=(\\d+),"
                                              "capture_rect.height=(\\d+)"))
                .match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
        const OrvixSdk::Rect capture{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                     m.captured(4).toInt()};
        QCOMPARE(QRect(capture.x, capture.y, capture.width, capture.height),
                 QRect(kScreenPixels.topLeft() + QPoint(100, 50) * kScale, QSize(600, 400) * kScale));

        OrvixSdk::ScreenGrabber grabber;
        std::string why;
        QVERIFY2(grabber.open(capture, &why), why.c_str());
        // Inside the picker's border: 10 of its pixels from each corner, and the middle.
        const auto shows = [&] {
            const uint8_t* pixels = grabber.grab();
            return pixels && near(pixelAt(pixels, capture.width, 20, 20), kTopLeft) &&
                   near(pixelAt(pixels, capture.width, capture.width - 30, capture.height - 30), kBottomRight) &&
                   near(pixelAt(pixels, capture.width, capture.width / 2, capture.height / 2), kBack) &&
                   near(pixelAt(pixels, capture.width, 20 + 110 * kScale, 20), kBack);
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows(), 10000);
        picker->close();
        QTRY_VERIFY(!canvas->screenShareSelect());
    }
};

int main(int argc, char** argv)
{
    // The screen is placed before Qt reads the screens, and stays so while the run lasts.
    g_screenSetter = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(g_screenSetter) || !placeScreen(g_screenSetter)) {
        std::fprintf(stderr, "the X server's screen could not be placed\n");
        return 1;
    }
    qputenv("QT_SCALE_FACTOR", QByteArray::number(kScale));
    int result = 0;
    {
        VX::Test::TestEnvironment vxTestEnvironment;
        QApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("classroom"));
        QTEST_SET_MAIN_SOURCE_PATH
        TstScreenShareScaled tc;
        result = QTest::qExec(&tc, argc, argv);
    }
    xcb_disconnect(g_screenSetter);
    return result;
}

#include "tst_screensharescaled.moc"
