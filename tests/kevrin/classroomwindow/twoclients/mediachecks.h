#pragma once

// What the media tests look at in a client: its speaker (a null sink of its own sound server),
// the generated camera's colour and counter in a grabbed tile, and WAV files of what was heard.

#include "testpaths.h"
#include "testtime.h"
#include "cameracolour.h"
#include "classclientprocess.h"
#include "pulseserver.h"
#include "soundprobe.h"

#include "sdk/orvix/zoneframe.h"

#include <QColor>
#include <QDataStream>
#include <QFile>
#include <QImage>

#include <cmath>
#include <cstdlib>

namespace TwoClients {

// Peaks of a speaker that plays a member's tone, and of one that plays nothing.
constexpr int kHeard = 2000;
constexpr int kSilent = 300;

// A speaker of one client: the monitor of its sound server's default sink.
struct Speaker {
    const VX::Test::PulseServer* pulse;
    static inline const QString kMonitor = QStringLiteral("nullsink.monitor");
    QVector<qint16> record(double seconds) const
    {
        return VX::Test::recordSource(kMonitor, seconds, pulse->serverAddress());
    }
    int peak(double seconds = 0.3) const { return VX::Test::peakOf(record(seconds)); }
    bool heardWithin(int ms) const
    {
        return VX::Test::waitForPeak(kMonitor, pulse->serverAddress(), VX::Test::PeakCheck::Above, kHeard, ms);
    }
    bool silentWithin(int ms) const
    {
        return VX::Test::waitForPeak(kMonitor, pulse->serverAddress(), VX::Test::PeakCheck::Below, kSilent, ms);
    }
};

// The value of `field` in the last tile line a client printed for uid; -1 when there is none.
inline int tileField(const Client& client, quint32 uid, const QByteArray& field)
{
    const QList<QByteArray> words = client.last("tile " + QByteArray::number(uid)).split(' ');
    const int at = words.indexOf(field);
    bool ok = false;
    const int value = at >= 0 ? words.value(at + 1).toInt(&ok) : -1;
    return ok ? value : -1;
}

// 16-bit mono PCM.
inline bool saveWav(const QString& path, const QVector<qint16>& samples, int rate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 dataBytes = quint32(samples.size()) * 2;
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    return file.write(header) == header.size()
        && file.write(reinterpret_cast<const char*>(samples.constData()), dataBytes) == qint64(dataBytes);
}

using VX::Test::cameraRgb;
using VX::Test::colourShare;

// The counter in the top strip of a generated camera picture of `frame` size shown stretched
// over `picture`: light squares are ones, the lowest bit leftmost. Read along the strip's top
// rows: a tile lays its title badge over the picture from 4 pixels down at its left, over the
// lowest bits.
inline quint32 counterOf(const QImage& picture, const QSize& frame)
{
    constexpr int block = OrvixSdk::ZoneFrame::kCounterBlock;
    quint32 counter = 0;
    const int y = qMin(picture.height() * (block / 4) / frame.height(), 2);
    for (int bit = 0; bit < OrvixSdk::ZoneFrame::kCounterBits; ++bit) {
        const int x = picture.width() * (bit * block + block / 2) / frame.width();
        if (qGray(picture.pixel(x, y)) > 128)
            counter |= 1u << bit;
    }
    return counter;
}

#ifdef VX_TEST_OUTPUT_DIR
// A PNG of the picture the tile of uid shows on a client, in the test's picture folder, and
// the size of the picture it was made from.
inline QImage grabTile(Client& client, quint32 uid, const QString& name, QSize* frame)
{
    QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR));
    const QString path = VX::Test::built(VX_TEST_OUTPUT_DIR) + QLatin1Char('/') + name;
    QFile::remove(path);
    const int before = client.output.count("tileframe ");
    const int from = client.output.size();
    client.send("media-grab " + QByteArray::number(uid) + ' ' + path.toUtf8());
    // A tile with no picture yet refuses at once.
    if (!QTest::qWaitFor(
            [&] {
                return client.output.count("tileframe ") > before
                    || client.output.indexOf("refused media-grab", from) >= 0;
            },
            VX::Test::scaledTimeout(10000))
        || client.output.count("tileframe ") == before)
        return QImage();
    const QList<QByteArray> size = client.last("tileframe " + QByteArray::number(uid)).split('x');
    *frame = QSize(size.value(0).toInt(), size.value(1).toInt());
    return QImage(path);
}
#endif

} // namespace TwoClients
