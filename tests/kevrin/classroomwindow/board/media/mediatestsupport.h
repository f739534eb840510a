/*
 * Generates short audio and video files in a temporary folder and answers HTTP requests for them
 * from memory. make() has to succeed first: it starts the server, writes the files and registers
 * each one, which reads its bytes into a prepared reply. Tests then take addresses from url() and
 * count traffic with requestsFor(), while nearColour() compares a pixel with an expected colour.
 */
#pragma once

#include "httpserver.h"
#include "mediafixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Media written once per test program with the FFmpeg libraries and served on the loopback server:
// "/tone.wav", "/Tone.MP3" (2 s tones), "/clip.mp4" (2 s, red then blue, with sound),
// "/long.mp4" (4 s, green then yellow).
class ServedMedia {
public:
    bool make()
    {
        if (!m_dir.isValid() || !m_server.start())
            return false;
        QString error;
        MediaFixture::ClipSpec clip;
        clip.seconds = 2.0;
        MediaFixture::ClipSpec longClip;
        longClip.seconds = 4.0;
        longClip.first = Qt::green;
        longClip.last = Qt::yellow;
        longClip.grain = true;
        // The chain stops at the first writer that fails, so the message printed below belongs to
        // that one.
        const bool written = MediaFixture::writeTone(path("tone.wav"), 2.0, &error)
                             && MediaFixture::writeTone(path("tone.mp3"), 2.0, &error)
                             && MediaFixture::writeClip(path("clip.mp4"), clip, &error)
                             && MediaFixture::writeClip(path("long.mp4"), longClip, &error);
        if (!written) {
            qWarning("media fixture: %s", qPrintable(error));
            return false;
        }
        serve("/tone.wav", "tone.wav", "audio/wav");
        serve("/Tone.MP3", "tone.mp3", "audio/mpeg");
        serve("/clip.mp4", "clip.mp4", "video/mp4");
        serve("/long.mp4", "long.mp4", "video/mp4");
        return true;
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QByteArray bytes(const QString& name) const
    {
        QFile file(path(name));
        // A file that cannot be opened gives an empty array, which script() would pass on as an
        // empty body.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    VX::Test::HttpScript script(const QString& name, const QByteArray& type) const
    {
        VX::Test::HttpScript script;
        script.body = bytes(name);
        script.headers << "Content-Type: " + type;
        script.ranges = true;
        return script;
    }
    void serve(const QByteArray& urlPath, const QString& name, const QByteArray& type)
    {
        // The bytes are read here, so a file rewritten later keeps its old reply until serve()
        // runs again.
        m_server.setReply(urlPath, script(name, type));
    }
    QString url(const QString& urlPath) const { return m_server.url(urlPath); }
    VX::Test::HttpServer& server() { return m_server; }

    // Requests for one path so far.
    int requestsFor(const QByteArray& urlPath) const
    {
        int count = 0;
        for (const auto& request : m_server.requests())
            count += request.path == urlPath ? 1 : 0;
        return count;
    }

private:
    QTemporaryDir m_dir;
    VX::Test::HttpServer m_server;
};

// Roughly this colour (video coding shifts it a little).
inline bool nearColour(QRgb pixel, const QColor& colour, int tolerance = 40)
{
    // Each channel is checked on its own and the limit is inclusive: against a red of 255, a pixel
    // with 215 passes at 40 and one with 214 does not.
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
           && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}
