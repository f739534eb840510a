// Media over HTTP beside live media: the media engine starts, then a WebRTC element brings
// libsoup 3 into the process (through libnice), as in a class; a player made after that still
// fetches its medium with libsoup 2.4 (libsoup 3.2 can crash when a request is cancelled as its
// answer opens).

#include "base/mediaplayeroutput.h"
#include "httpserver.h"
#include "libraryloaded.h"

#include "sdk/orvix/mediaengine.h"

#include <QMediaPlayer>
#include <QtTest>

#include <gst/gst.h>

class TstMediaHttpSource : public QObject {
    Q_OBJECT

private slots:
    void playerBesideLiveMediaUsesSoup2()
    {
        QVERIFY(!VX::Test::libraryLoaded("libsoup-3.0.so.0"));
        std::string why;
        QVERIFY2(OrvixSdk::mediaEngine(&why), why.c_str());
        GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
        QVERIFY(webrtc);
        gst_object_unref(webrtc);
        // What makes the choice matter: both are in the process now.
        QVERIFY(VX::Test::libraryLoaded("libsoup-3.0.so.0"));

        VX::Test::HttpServer server;
        QVERIFY(server.start());
        server.setReply("/tone.wav", VX::Test::HttpScript::media("audio/wav", QByteArray(64 * 1024, '\0')));
        VX::MediaPlayerOutput::prepare();
        QMediaPlayer player;
        QVERIFY2(player.service(), "no media service (Qt's GStreamer plug-in is not installed)");
        player.setMedia(QUrl(server.url(QStringLiteral("/tone.wav"))));
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount() > 0, 10000);
        const QByteArray agent = server.requests().first().headerValues("User-Agent").value(0);
        QVERIFY2(agent.startsWith("libsoup/2."), agent.constData());
        player.stop();
    }
};

QTEST_GUILESS_MAIN(TstMediaHttpSource)
#include "tst_mediahttpsource.moc"
