// Under Xvfb: a media player made after MediaPlayerOutput::prepare has no window or widget output
// of its own, and its making never loads the DRM video sink (whose probe of absent devices blocks
// for seconds), yet it still renders to a surface; a sink the user names is kept. Media over HTTP
// goes through libsoup 2.4.

#include "base/mediaplayeroutput.h"
#include "httpserver.h"
#include "libraryloaded.h"

#include <QGuiApplication>
#include <QMediaPlayer>
#include <QMediaService>
#include <QVideoRendererControl>
#include <QVideoWidgetControl>
#include <QVideoWindowControl>
#include <QtTest>

#include <gst/gst.h>

namespace {

// Whether GStreamer's DRM sink plug-in has been loaded into this process.
bool drmSinkLoaded()
{
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "kms");
    const bool loaded = plugin && gst_plugin_is_loaded(plugin);
    if (plugin)
        gst_object_unref(plugin);
    return loaded;
}

} // namespace

class TstMediaPlayerOutput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void playerHasOnlyItsSurfaceOutput()
    {
        qunsetenv("QT_GSTREAMER_WINDOW_VIDEOSINK");
        qunsetenv("QT_GSTREAMER_WIDGET_VIDEOSINK");
        VX::MediaPlayerOutput::prepare();
        QMediaPlayer player(nullptr, QMediaPlayer::VideoSurface);
        QMediaService* service = player.service();
        if (!service)
            QSKIP("no media service (Qt's GStreamer plug-in is not installed)");
        QVERIFY(!drmSinkLoaded());
        QCOMPARE(service->requestControl(QVideoWindowControl_iid), nullptr);
        QCOMPARE(service->requestControl(QVideoWidgetControl_iid), nullptr);
        QMediaControl* renderer = service->requestControl(QVideoRendererControl_iid);
        QVERIFY(renderer);
        service->releaseControl(renderer);
    }

    void sinkNamedByTheUserIsKept()
    {
        qputenv("QT_GSTREAMER_WINDOW_VIDEOSINK", "xvimagesink");
        qunsetenv("QT_GSTREAMER_WIDGET_VIDEOSINK");
        VX::MediaPlayerOutput::prepare();
        QCOMPARE(qgetenv("QT_GSTREAMER_WINDOW_VIDEOSINK"), QByteArray("xvimagesink"));
        QVERIFY(!qEnvironmentVariableIsEmpty("QT_GSTREAMER_WIDGET_VIDEOSINK"));
    }

    // Libsoup 3.2's HTTP source can crash when a request is cancelled as its answer opens: a
    // player's request for a medium on the network is made by libsoup 2.4.
    void httpSourceUsesSoup2()
    {
        VX::Test::HttpServer server;
        QVERIFY(server.start());
        server.setReply("/tone.wav", VX::Test::HttpScript::media("audio/wav", QByteArray(64 * 1024, '\0')));
        VX::MediaPlayerOutput::prepare();
        QMediaPlayer player(nullptr, QMediaPlayer::VideoSurface);
        if (!player.service())
            QSKIP("no media service (Qt's GStreamer plug-in is not installed)");
        player.setMedia(QUrl(server.url(QStringLiteral("/tone.wav"))));
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount() > 0, 10000);
        const QByteArray agent = server.requests().first().headerValues("User-Agent").value(0);
        QVERIFY2(agent.startsWith("libsoup/2."), agent.constData());
        QVERIFY(!VX::Test::libraryLoaded("libsoup-3.0.so.0"));
        player.stop();
    }
};

QTEST_MAIN(TstMediaPlayerOutput)
#include "tst_mediaplayeroutput.moc"
