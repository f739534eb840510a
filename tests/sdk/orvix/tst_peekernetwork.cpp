#include "testenvironment.h"

#include "localservice/peek/peekserver.h"
#include "sdk/orvix/mediaengine.h"
#include "sdk/orvix/peeker.h"
#include "sdk/orvix/peekframe.h"

#include <QHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <mutex>
#include <thread>

using namespace OrvixSdk;
using LocalService::PeekServer;

namespace {
// The peek address as the service hands it out: the ticket, then the host.
const char* const kTicketHost = "t42@127.0.0.1";
} // namespace

namespace {

// A copy of what `mutex` guards, taken under it (the peeker's threads write it).
template <typename T>
T lockedCopy(std::mutex& mutex, const T& value)
{
    std::lock_guard<std::mutex> lock(mutex);
    return value;
}

// Records the peeker's events and pictures, from whatever thread they come.
class Sink : public IPeekEvent, public IPeekerFilter {
public:
    void on_connect_notify(unsigned int result) override { add(QStringLiteral("connect(%1)").arg(result)); }
    void on_disconnect_notify() override { add(QStringLiteral("disconnect")); }
    void on_reconnect_notify() override { add(QStringLiteral("reconnect")); }
    void on_peek_stopped(unsigned int uid, unsigned int roomId) override
    {
        add(QStringLiteral("stopped(%1,%2)").arg(uid).arg(roomId));
    }
    int on_peek_video(unsigned int uid, unsigned int roomId, const VideoFrame* frame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        pictures << QStringLiteral("%1@%2:%3x%4").arg(uid).arg(roomId).arg(frame->width).arg(frame->height);
        offMainThread = offMainThread && std::this_thread::get_id() != mainThread;
        lastLuma = frame->y_plane[0];
        return 0;
    }
    void add(const QString& s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events << s;
    }
    QStringList eventList() { return lockedCopy(mutex, events); }
    int picturesOf(const QString& key)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(pictures.count(key));
    }
    int pictureCount() { return lockedCopy(mutex, pictures).size(); }
    void clearPictures()
    {
        std::lock_guard<std::mutex> lock(mutex);
        pictures.clear();
    }
    // The first luma sample of the last picture (pictures may still be arriving).
    int luma() { return lockedCopy(mutex, lastLuma); }
    bool allOffMainThread() { return lockedCopy(mutex, offMainThread); }

    std::mutex mutex;
    QStringList events;
    QStringList pictures;
    bool offMainThread = true;
    int lastLuma = -1;
    std::thread::id mainThread = std::this_thread::get_id();
};

// A service that answers the hello and then sends what the test gives it.
class RawPeekService : public QObject {
public:
    RawPeekService()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                const QByteArray bytes = socket->readAll();
                decoder.feed(bytes.constData(), size_t(bytes.size()));
                PeekFrame frame;
                while (decoder.next(&frame)) {
                    if (frame.kind == PeekFrameKind::Hello) {
                        // The answer, and what the service sends with it, in one write.
                        const std::string answer = encodePeekHelloAnswer(0) + withAnswer;
                        socket->write(answer.data(), qint64(answer.size()));
                        greeted = true;
                    }
                }
            });
        });
    }
    void send(const std::string& bytes) { socket->write(bytes.data(), qint64(bytes.size())); }

    QTcpServer server;
    QTcpSocket* socket = nullptr;
    PeekFrameDecoder decoder{PeekDirection::ToService};
    bool greeted = false;
    std::string withAnswer;
};

// Destroys the peeker before the sink it calls goes (declare it after the sink).
struct PeekerGuard {
    ~PeekerGuard() { destroy_peeker(); }
};

PeekPicture picture(uint32_t uid, int w, int h, unsigned char luma)
{
    PeekPicture p;
    p.uid = uid;
    p.roomId = 7;
    p.width = w;
    p.height = h;
    p.yStride = w;
    p.uStride = p.vStride = (w + 1) / 2;
    p.y.assign(size_t(w) * h, char(luma));
    p.u.assign(size_t(p.uStride) * ((h + 1) / 2), char(128));
    p.v.assign(size_t(p.vStride) * ((h + 1) / 2), char(128));
    return p;
}

// Stands for the media server: hands each opened host's sink to the test and records what
// was opened and let go (let go on the service's own thread).
class FakePictures {
public:
    PeekServer::PictureSource source()
    {
        return [this](quint32 uid, quint32 room, PictureSink sink) -> std::shared_ptr<void> {
            const QString key = QStringLiteral("%1@%2").arg(uid).arg(room);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_opened << key;
            m_sinks[uid] = std::move(sink);
            return std::shared_ptr<void>(new int(0), [this, key](void* p) {
                delete static_cast<int*>(p);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_released << key;
            });
        };
    }
    // A flat picture of `luma` from the host's stream.
    void send(quint32 uid, int w, int h, unsigned char luma)
    {
        std::string i420(size_t(w) * h, char(luma));
        i420.append(size_t(w) * h / 2, char(128));
        PictureSink sink;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            sink = m_sinks.value(uid);
        }
        QVERIFY(sink);
        sink(w, h, reinterpret_cast<const uint8_t*>(i420.data()), i420.size());
    }
    QStringList opened() { return lockedCopy(m_mutex, m_opened); }
    QStringList released() { return lockedCopy(m_mutex, m_released); }

private:
    std::mutex m_mutex;
    QStringList m_opened;
    QStringList m_released;
    QHash<quint32, PictureSink> m_sinks;
};

bool logged(const QSignalSpy& lines, const QString& part)
{
    for (const QList<QVariant>& line : lines) {
        if (line.value(0).toString().contains(part))
            return true;
    }
    return false;
}

} // namespace

class TstPeekerNetwork : public QObject {
    Q_OBJECT

private:
    QHash<quint32, quint32> m_rooms; // host -> room of the running class

    // The service lets in peeker 42 with its ticket, as the service's gate would.
    static void admit(PeekServer& service)
    {
        service.setAdmission([](quint32 selfId, const std::string& ticket) { return selfId == 42 && ticket == "t42"; });
    }

    std::unique_ptr<PeekServer> startService()
    {
        auto service = std::make_unique<PeekServer>([this](quint32 uid) { return m_rooms.value(uid, 0); });
        admit(*service);
        service->setFrameInterval(30);
        if (!service->listen(QStringLiteral("127.0.0.1"), 0))
            return nullptr;
        return service;
    }

private slots:
    void init() { m_rooms = {{501, 9001}, {502, 9002}}; }
    void cleanup()
    {
        destroy_peeker();
        QVERIFY(!Peeker::current());
    }

    void picturesOfPeekedHosts()
    {
        auto service = startService();
        QVERIFY(service);
        Sink sink;
        PeekerGuard guard;
        IPeekFrameWork* peeker = create_peeker();
        peeker->set_peek_event(&sink);
        const unsigned int uids[] = {501, 503};
        QCOMPARE(peeker->start_peek(42, kTicketHost, service->port(), 2, uids, &sink), int(RESULT_OK));
        QTRY_COMPARE_WITH_TIMEOUT(sink.eventList().value(0), QStringLiteral("connect(0)"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.picturesOf("501@9001:320x180") >= 2, 5000);
        QCOMPARE(sink.picturesOf("503@0:320x180"), 0); // no class: no picture
        QVERIFY(sink.allOffMainThread());

        // A new set of hosts: pictures of the new host only.
        const unsigned int next[] = {502};
        QCOMPARE(peeker->update_peek_users(true, 1, next), int(RESULT_OK));
        QTRY_VERIFY_WITH_TIMEOUT(sink.picturesOf("502@9002:320x180") >= 1, 5000);
        QTest::qWait(100);
        sink.clearPictures();
        // Several frames of the current set, however slow the machine, and none of the old host.
        QTRY_VERIFY_WITH_TIMEOUT(sink.pictureCount() >= 3, 5000);
        QCOMPARE(sink.picturesOf("501@9001:320x180"), 0);

        // The class ends: the host is reported stopped once.
        m_rooms.remove(502);
        QTRY_VERIFY_WITH_TIMEOUT(sink.eventList().contains("stopped(502,9002)"), 5000);
        QTest::qWait(100);
        QCOMPARE(sink.eventList().count("stopped(502,9002)"), 1);
    }

    // The ticket before the "@" goes in the hello, not to the resolver; without it, or with
    // another peeker's, the service lets nobody in.
    void peekerNeedsItsTicket_data()
    {
        QTest::addColumn<unsigned int>("selfId");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("connect");
        QTest::newRow("its ticket") << 42u << QByteArray(kTicketHost) << QStringLiteral("connect(0)");
        QTest::newRow("no ticket") << 42u << QByteArray("127.0.0.1") << QStringLiteral("connect(2)");
        QTest::newRow("wrong ticket") << 42u << QByteArray("t43@127.0.0.1") << QStringLiteral("connect(2)");
        QTest::newRow("another's ticket") << 43u << QByteArray(kTicketHost) << QStringLiteral("connect(2)");
    }

    void peekerNeedsItsTicket()
    {
        QFETCH(unsigned int, selfId);
        QFETCH(QByteArray, host);
        QFETCH(QString, connect);
        auto service = startService();
        QVERIFY(service);
        Sink sink;
        PeekerGuard guard;
        IPeekFrameWork* peeker = create_peeker();
        peeker->set_peek_event(&sink);
        const unsigned int uids[] = {501};
        QCOMPARE(peeker->start_peek(selfId, host.constData(), service->port(), 1, uids, &sink), int(RESULT_OK));
        QTRY_COMPARE_WITH_TIMEOUT(sink.eventList().value(0), connect, 5000);
        QCOMPARE(Peeker::current()->host(), std::string("127.0.0.1"));
        if (connect == QLatin1String("connect(0)"))
            QTRY_VERIFY_WITH_TIMEOUT(sink.picturesOf("501@9001:320x180") >= 1, 5000);
        else
            QCOMPARE(sink.pictureCount(), 0);
    }

    void lostServiceAndBack()
    {
        auto service = startService();
        QVERIFY(service);
        const quint16 port = service->port();
        Sink sink;
        PeekerGuard guard;
        IPeekFrameWork* peeker = create_peeker();
        peeker->set_peek_event(&sink);
        const unsigned int uids[] = {501};
        peeker->start_peek(42, kTicketHost, port, 1, uids, &sink);
        QTRY_VERIFY_WITH_TIMEOUT(Peeker::current()->isConnected(), 5000);
        service->close();
        QTRY_VERIFY_WITH_TIMEOUT(sink.eventList().contains("disconnect"), 5000);
        QTRY_VERIFY(!Peeker::current()->isConnected());
        // The service comes back on its port: the peeker finds it again by itself.
        auto again = std::make_unique<PeekServer>([this](quint32 uid) { return m_rooms.value(uid, 0); });
        admit(*again);
        again->setFrameInterval(30);
        QVERIFY(again->listen(QStringLiteral("127.0.0.1"), port));
        sink.clearPictures();
        QTRY_VERIFY_WITH_TIMEOUT(sink.eventList().contains("reconnect"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.picturesOf("501@9001:320x180") >= 1, 5000);
        QCOMPARE(sink.eventList().first(), QStringLiteral("connect(0)"));
    }

    void hostilePicturesRefused_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("yStride");
        QTest::addColumn<int>("extraBytes");
        QTest::newRow("too wide") << 8193 << 2 << 8193 << 0;
        QTest::newRow("too many pixels") << 8192 << 8000 << 8192 << 0;
        QTest::newRow("luma stride short") << 64 << 48 << 60 << 0;
        QTest::newRow("bytes missing") << 64 << 48 << 64 << -10;
        QTest::newRow("bytes too many") << 64 << 48 << 64 << 10;
        QTest::newRow("no height") << 64 << 0 << 64 << 0;
    }

    void hostilePicturesRefused()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, yStride);
        QFETCH(int, extraBytes);
        RawPeekService raw;
        Sink sink;
        PeekerGuard guard;
        IPeekFrameWork* peeker = create_peeker();
        peeker->set_peek_event(&sink);
        const unsigned int uids[] = {77};
        peeker->start_peek(1, "127.0.0.1", raw.server.serverPort(), 1, uids, &sink);
        QTRY_VERIFY_WITH_TIMEOUT(raw.greeted && Peeker::current()->isConnected(), 5000);

        // The header says one thing, the planes another: only the length is trusted for skipping.
        PeekPicture bad = picture(77, 64, 48, 10);
        std::string frame = encodePeekPicture(bad);
        auto put32 = [&frame](size_t at, uint32_t v) {
            frame[at] = char(v >> 24);
            frame[at + 1] = char(v >> 16);
            frame[at + 2] = char(v >> 8);
            frame[at + 3] = char(v);
        };
        put32(5 + 8, uint32_t(width));
        put32(5 + 12, uint32_t(height));
        put32(5 + 16, uint32_t(yStride));
        if (extraBytes > 0)
            frame.append(size_t(extraBytes), '\0');
        else
            frame.resize(frame.size() + extraBytes);
        put32(0, uint32_t(frame.size() - 4));
        raw.send(frame);
        raw.send(encodePeekPicture(picture(77, 32, 24, 200)));
        QTRY_COMPARE_WITH_TIMEOUT(sink.pictureCount(), 1, 5000);
        QCOMPARE(sink.picturesOf("77@7:32x24"), 1);
        QCOMPARE(sink.luma(), 200);
        QCOMPARE(Peeker::current()->refusedPictures(), 1);
        QVERIFY(Peeker::current()->isConnected());
    }

    // Pictures that arrive in the same read as the hello answer, the last of them cut off by
    // the read, are all delivered: nothing read during the greeting is lost.
    void picturesWithTheAnswer()
    {
        RawPeekService raw;
        const std::string first = encodePeekPicture(picture(77, 320, 240, 60));
        const std::string second = encodePeekPicture(picture(77, 320, 240, 90));
        raw.withAnswer = first + second;
        Sink sink;
        PeekerGuard guard;
        IPeekFrameWork* peeker = create_peeker();
        peeker->set_peek_event(&sink);
        const unsigned int uids[] = {77};
        peeker->start_peek(1, "127.0.0.1", raw.server.serverPort(), 1, uids, &sink);
        QTRY_COMPARE_WITH_TIMEOUT(sink.picturesOf("77@7:320x240"), 2, 5000);
        QCOMPARE(sink.luma(), 90);
        raw.send(encodePeekPicture(picture(77, 320, 240, 120)));
        QTRY_COMPARE_WITH_TIMEOUT(sink.picturesOf("77@7:320x240"), 3, 5000);
        QCOMPARE(Peeker::current()->refusedPictures(), 0);
        QVERIFY(Peeker::current()->isConnected());
    }

    void destroyJoins()
    {
        auto service = startService();
        Sink sink;
        PeekerGuard guard;
        IPeekFrameWork* peeker = create_peeker();
        peeker->set_peek_event(&sink);
        const unsigned int uids[] = {501, 502};
        peeker->start_peek(42, kTicketHost, service->port(), 2, uids, &sink);
        QTRY_VERIFY_WITH_TIMEOUT(sink.pictureCount() > 2, 5000);
        destroy_peeker();
        // Nothing calls into the sink once destroy_peeker returned.
        const int seen = sink.pictureCount();
        const int events = sink.eventList().size();
        QTest::qWait(150);
        QCOMPARE(sink.pictureCount(), seen);
        QCOMPARE(sink.eventList().size(), events);
    }

    void plainPictures()
    {
        int w = 0;
        int h = 0;
        const QByteArray a = PeekServer::pictureOf(501, &w, &h);
        QCOMPARE(QSize(w, h), QSize(OrvixSdk::kThumbnailWidth, OrvixSdk::kThumbnailHeight));
        QCOMPARE(a.size(), w * h * 3 / 2);
        // One colour, the uid's: every luma byte alike, the chroma another host's differs.
        QCOMPARE(a.left(w * h), QByteArray(w * h, a.at(0)));
        const QByteArray b = PeekServer::pictureOf(502, &w, &h);
        QVERIFY(a.mid(w * h, 10) != b.mid(w * h, 10));
    }

    // The small pictures the source hands over go out in place of the plain ones; only the
    // hosts of the page with a running class are received, and a page left is let go.
    void smallPicturesOfThePage()
    {
        FakePictures pictures; // outlives the service, which lets go of what it opened
        auto service = startService();
        QVERIFY(service);
        service->setPictureSource(pictures.source());
        QSignalSpy lines(service.get(), &PeekServer::logLine);
        Sink sink;
        PeekerGuard guard;
        IPeekFrameWork* peeker = create_peeker();
        peeker->set_peek_event(&sink);
        const unsigned int uids[] = {501, 503};
        peeker->start_peek(42, kTicketHost, service->port(), 2, uids, &sink);
        QTRY_COMPARE_WITH_TIMEOUT(pictures.opened(), QStringList{"501@9001"}, 5000);
        QCOMPARE(service->watchedHosts(), QList<quint32>{501});
        // Before the class sends, the plain picture.
        QTRY_VERIFY_WITH_TIMEOUT(sink.picturesOf("501@9001:320x180") >= 1, 5000);
        QCOMPARE(sink.luma(), 110);
        pictures.send(501, 160, 90, 200);
        QTRY_VERIFY_WITH_TIMEOUT(sink.picturesOf("501@9001:160x90") == 1, 5000);
        QCOMPARE(sink.luma(), 200);
        // A picture goes out once; the next one when the class sends another.
        QTest::qWait(200);
        QCOMPARE(sink.picturesOf("501@9001:160x90"), 1);
        pictures.send(501, 160, 90, 60);
        QTRY_COMPARE_WITH_TIMEOUT(sink.picturesOf("501@9001:160x90"), 2, 5000);
        QCOMPARE(sink.luma(), 60);
        // The camera stops: after a while the plain picture again.
        const int plainBefore501 = sink.picturesOf("501@9001:320x180");
        QTRY_VERIFY_WITH_TIMEOUT(sink.picturesOf("501@9001:320x180") > plainBefore501, 5000);
        QCOMPARE(sink.luma(), 110);
        QCOMPARE(sink.picturesOf("501@9001:160x90"), 2);

        // Another page: the host of the page left is let go, the new one received.
        const unsigned int next[] = {502};
        QCOMPARE(peeker->update_peek_users(true, 1, next), int(RESULT_OK));
        QTRY_COMPARE_WITH_TIMEOUT(pictures.released(), QStringList{"501@9001"}, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(pictures.opened(), (QStringList{"501@9001", "502@9002"}), 5000);
        QCOMPARE(service->watchedHosts(), QList<quint32>{502});
        // A larger picture is not the small layer: refused, the plain picture stays.
        pictures.send(502, 640, 360, 30);
        const int plainBefore = sink.picturesOf("502@9002:320x180");
        QTRY_VERIFY_WITH_TIMEOUT(logged(lines, "host 502 sends pictures larger than 320x180"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.picturesOf("502@9002:320x180") > plainBefore, 5000);
        QCOMPARE(sink.picturesOf("502@9002:640x360"), 0);
        QCOMPARE(sink.luma(), 110);

        // The class ends: let go as well.
        m_rooms.remove(502);
        QTRY_COMPARE_WITH_TIMEOUT(pictures.released(), (QStringList{"501@9001", "502@9002"}), 5000);
        QVERIFY(service->watchedHosts().isEmpty());
    }

    // However many hosts a peeker names, at most a page of them is received.
    void atMostAPageReceived()
    {
        const int named = PeekServer::kMaxWatchedPerPeeker + 20;
        std::vector<unsigned int> uids;
        for (int i = 0; i < named; ++i) {
            uids.push_back(unsigned(7000 + i));
            m_rooms.insert(quint32(7000 + i), quint32(8000 + i));
        }
        FakePictures pictures; // outlives the service, which lets go of what it opened
        auto service = startService();
        QVERIFY(service);
        service->setPictureSource(pictures.source());
        Sink sink;
        PeekerGuard guard;
        IPeekFrameWork* peeker = create_peeker();
        peeker->set_peek_event(&sink);
        peeker->start_peek(42, kTicketHost, service->port(), named, uids.data(), &sink);
        QTRY_COMPARE_WITH_TIMEOUT(pictures.opened().size(), PeekServer::kMaxWatchedPerPeeker, 5000);
        QTest::qWait(300);
        QCOMPARE(pictures.opened().size(), PeekServer::kMaxWatchedPerPeeker);
        // The first hosts the peeker named.
        QStringList first;
        for (int i = 0; i < PeekServer::kMaxWatchedPerPeeker; ++i)
            first << QStringLiteral("%1@%2").arg(7000 + i).arg(8000 + i);
        QStringList opened = pictures.opened();
        opened.sort();
        first.sort();
        QCOMPARE(opened, first);
        // The peeker goes: everything is let go.
        destroy_peeker();
        QTRY_COMPARE_WITH_TIMEOUT(pictures.released().size(), PeekServer::kMaxWatchedPerPeeker, 5000);
    }
};

VX_TEST_CORE_MAIN(TstPeekerNetwork)
#include "tst_peekernetwork.moc"
