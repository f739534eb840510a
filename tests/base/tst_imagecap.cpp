/*
 * Checks that pictures are brought within a limit on side length and pixel count, first for the
 * size calculation alone and then for whole pictures read from files and devices. The tests build
 * their own pictures, write them to a temporary folder or a buffer, read them back and compare the
 * size, the pixels and the declared size, which is the one before any reduction. Further tests
 * cover EXIF orientation, decoding a large PNG with little memory to spare, and large pictures
 * that give no image at all. One of them lowers the address space limit of the whole process for a
 * single call and has to restore it at once.
 */
#include "base/imagecap.h"
#include "exifjpeg.h"
#include "pngbuilder.h"
#include "testenvironment.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers reserve huge ranges of address space for their own bookkeeping, so a limit set
// with RLIMIT_AS would break the process whatever the decoder does.
#define VX_ADDRESS_SPACE_LIMITABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
// The inner #if stands on its own because a preprocessor without __has_feature couldn't parse the
// call, even behind a defined() test on the same line.
#define VX_ADDRESS_SPACE_LIMITABLE 0
#endif
#endif
#ifndef VX_ADDRESS_SPACE_LIMITABLE
#define VX_ADDRESS_SPACE_LIMITABLE 1
#endif

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure. The file is closed when the function returns, so the
    // bytes are flushed before a reader opens the path.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The process's address space in bytes.
qint64 addressSpace()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The first field of statm is the total size in pages, so 5000 pages of 4096 bytes give
    // 20480000. This works on Linux only; -1 says that the file couldn't be opened.
    return statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

class TestImageCap : public QObject {
    Q_OBJECT
private slots:
    void sizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("capped");
        QTest::newRow("small") << QSize(640, 480) << QSize(640, 480);
        // Both sides are within 8192, but 67108864 pixels are too many; 8000 x 8000 makes
        // 64000000.
        QTest::newRow("8192 square, 67 MP") << QSize(8192, 8192) << QSize(8000, 8000);
        QTest::newRow("8192 x 7800, 63.9 MP") << QSize(8192, 7800) << QSize(8192, 7800);
        // The factor is 8192 / 20000 = 0.4096, and 100 * 0.4096 = 40.96 is cut to 40, not rounded
        // up.
        QTest::newRow("too wide") << QSize(20000, 100) << QSize(8192, 40);
        QTest::newRow("too tall") << QSize(50, 16384) << QSize(25, 8192);
        // The side limit decides here: 8192 / 16000 = 0.512 turns 8000 into 4096. The 33.5 million
        // pixels left need no further reduction.
        QTest::newRow("too many pixels") << QSize(8000, 16000) << QSize(4096, 8192);
        // The height would shrink to 0.008 and be cut to 0, which is no picture, so it is held at
        // 1.
        QTest::newRow("one pixel line stays a pixel") << QSize(1000000, 1) << QSize(8192, 1);
        QTest::newRow("invalid") << QSize() << QSize();
    }
    void sizes()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, capped);
        const QSize result = VX::imageSizeWithinCap(size);
        QCOMPARE(result, capped);
        if (result.isValid()) {
            QVERIFY(result.width() <= VX::ImageCapSide && result.height() <= VX::ImageCapSide);
            // Multiplied in 64 bits so that a result far too large fails the check instead of
            // overflowing.
            QVERIFY(qint64(result.width()) * result.height() <= VX::ImageCapPixels);
        }
    }

    void reading()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage wide(9000, 20, QImage::Format_RGB32);
        wide.fill(Qt::darkGreen);
        const QString widePath = dir.filePath(QStringLiteral("wide.png"));
        QVERIFY(wide.save(widePath));
        const QImage read = VX::readImageWithinCap(widePath);
        // 20 * 8192 / 9000 is 18.2, cut to 18.
        QCOMPARE(read.size(), QSize(8192, 18));
        QCOMPARE(read.pixelColor(100, 5), QColor(Qt::darkGreen));

        QImage small(30, 20, QImage::Format_RGB32);
        small.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && small.save(&buffer, "PNG"));
        buffer.close();
        // Opening the buffer again puts the position back at the start, where the reader has to
        // begin.
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(VX::readImageWithinCap(&buffer).size(), QSize(30, 20));

        // The name says PNG but the content doesn't, so a null image is expected, as for a missing
        // file.
        const QString text = dir.filePath(QStringLiteral("not-a-picture.png"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("hello") == 5);
        file.close();
        QVERIFY(VX::readImageWithinCap(text).isNull());
        QVERIFY(VX::readImageWithinCap(dir.filePath(QStringLiteral("missing.png"))).isNull());
        // The cast picks the overload that takes a device.
        QVERIFY(VX::readImageWithinCap(static_cast<QIODevice*>(nullptr)).isNull());
    }

    // A photo stored turned, with its EXIF orientation, comes out the right way up; the cap and
    // a bound apply to the size it shows at.
    void exifOrientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<QSize>("decoded");
        // Orientations 5 to 8 swap width and height, so a picture shown at 160 x 100 is stored as
        // 100 x 160. The expected sizes are those of the upright picture.
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::addRow("orientation %d", orientation) << orientation << QSize(160, 100) << QSize() << QSize(160, 100);
        for (int orientation : {5, 6, 7, 8})
            QTest::addRow("orientation %d, bound", orientation) << orientation << QSize(160, 100) << QSize(80, 80)
                                                                << QSize(80, 50);
        // Stored 9000 x 100: the cap is met by the tall picture it shows.
        QTest::newRow("orientation 6 over the cap") << 6 << QSize(100, 9000) << QSize() << QSize(91, 8192);
        // 100 * 8192 / 9000 is 91.02, cut to 91.
        QTest::newRow("orientation 8 over the cap") << 8 << QSize(100, 9000) << QSize() << QSize(91, 8192);
        // Orientation 3 is a half turn, so width stays width and the long side remains the
        // horizontal one.
        QTest::newRow("orientation 3 over the cap") << 3 << QSize(9000, 100) << QSize() << QSize(8192, 91);
    }
    void exifOrientation()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, shown);
        QFETCH(QSize, bound);
        QFETCH(QSize, decoded);
        QTemporaryDir dir;
        const QImage stored = VX::Test::storedForOrientation(VX::Test::markedPicture(shown), orientation);
        const QByteArray jpeg = VX::Test::exifJpeg(stored, orientation);
        QVERIFY(!jpeg.isEmpty());
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(writeBytes(path, jpeg));

        bool turned = false;
        QCOMPARE(VX::readImageShownSize(path, QByteArray(), &turned), shown);
        // Every orientation but 1 counts as turned, including those that only mirror the picture
        // and keep its width and height.
        QCOMPARE(turned, orientation != 1);
        QSize declared;
        const QImage image = VX::readImageWithinCap(path, QByteArray(), &declared, bound);
        QCOMPARE(declared, shown);
        QCOMPARE(image.size(), decoded);
        QString why;
        // The size alone can't tell orientations 1 to 4 apart, as all of them give 160 x 100; the
        // marks show whether the picture was really turned or mirrored back.
        QVERIFY2(VX::Test::showsMarkedUpright(image, &why), qPrintable(why));
        // The calls below take no bound, so the rows with one end here.
        if (bound.isValid())
            return;
        // The same through the other readers.
        QVERIFY2(VX::Test::showsMarkedUpright(VX::readImageWithinCap(path), &why), qPrintable(why));
        QBuffer buffer;
        buffer.setData(jpeg);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QVERIFY2(VX::Test::showsMarkedUpright(VX::readImageWithinCap(&buffer), &why), qPrintable(why));
    }

    void largePngsAreDecodedRowByRow()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Left half red, right half translucent blue, over the side cap.
        QImage halves(9000, 20, QImage::Format_ARGB32);
        halves.fill(Qt::red);
        {
            QPainter painter(&halves);
            // The Source mode replaces the pixels together with their alpha. The default mode
            // would blend the half-transparent blue with the red beneath. The block ends the
            // painter before the image is saved.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(4500, 0, 4500, 20, QColor(0, 0, 255, 128));
        }
        const QString halvesPath = dir.filePath(QStringLiteral("halves.png"));
        QVERIFY(halves.save(halvesPath));
        QSize declared;
        const QImage read = VX::readImageWithinCap(halvesPath, QByteArray(), &declared);
        QCOMPARE(declared, QSize(9000, 20));
        QCOMPARE(read.size(), QSize(8192, 18));
        QCOMPARE(read.pixelColor(100, 5), QColor(Qt::red));
        // The edge between the halves moves from column 4500 to 4096. Columns 100 and 8000 are far
        // from it, so smoothing at the edge can't change the colours compared.
        QCOMPARE(read.pixelColor(8000, 5), QColor(0, 0, 255, 128));

        // 16000 x 16000 grey is 256 MB whole and 64 MB at the cap's 8000 x 8000: it decodes
        // with less room than a whole copy would need.
        const QString greyPath = dir.filePath(QStringLiteral("grey.png"));
        QVERIFY(writeBytes(greyPath, VX::Test::uniformPng(16000, 16000, 0, 8, 0x80)));
        QImage grey;
        if (VX_ADDRESS_SPACE_LIMITABLE) {
            struct rlimit saved;
            QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
            struct rlimit limited = saved;
            // Leaves 160 MiB, about 168 million bytes, above what is in use now: enough for the 64
            // MB result but not for the 256 MB of the whole picture. Only the soft limit is
            // lowered, so it can be raised again without special rights.
            limited.rlim_cur = rlim_t(addressSpace() + 160LL * 1024 * 1024);
            QCOMPARE(setrlimit(RLIMIT_AS, &limited), 0);
            grey = VX::readImageWithinCap(greyPath, QByteArray(), &declared);
            // Restored ahead of the checks on the result, since a failed check returns from the
            // function and would leave the later tests short of memory.
            QCOMPARE(setrlimit(RLIMIT_AS, &saved), 0);
        } else {
            grey = VX::readImageWithinCap(greyPath, QByteArray(), &declared);
        }
        QCOMPARE(declared, QSize(16000, 16000));
        QCOMPARE(grey.size(), QSize(8000, 8000));
        // The result has to stay at one byte a pixel; with four, even the reduced picture would
        // take 256 MB.
        QCOMPARE(grey.format(), QImage::Format_Grayscale8);
        // The bottom right corner shows that the rows were filled down to the last one.
        QCOMPARE(qGray(grey.pixel(7999, 7999)), 0x80);
    }

    void largePicturesThatCannotBeDecodedScaled_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("declared");
        QImage wideBmp(9000, 4, QImage::Format_RGB32);
        wideBmp.fill(Qt::white);
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        wideBmp.save(&buffer, "BMP");
        QTest::newRow("BMP over the cap") << bmp << QSize(9000, 4);
        QTest::newRow("truncated PNG over the cap") << VX::Test::uniformPng(9000, 100, 0, 8, 0, 50) << QSize(9000, 100);
        // An interlaced PNG stores its pixels in seven passes over the picture, so its rows don't
        // come complete one after another.
        QTest::newRow("interlaced PNG over the cap") << VX::Test::uniformPng(9000, 100, 0, 8, 0, -1, true)
                                                     << QSize(9000, 100);
    }
    void largePicturesThatCannotBeDecodedScaled()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, declared);
        QTemporaryDir dir;
        // The file has no extension, so its type can only be told from the content.
        const QString path = dir.filePath(QStringLiteral("large"));
        QVERIFY(writeBytes(path, bytes));
        QSize told;
        QVERIFY(VX::readImageWithinCap(path, QByteArray(), &told).isNull());
        // The declared size is reported even though no image comes back, so a caller can still
        // tell how large the picture claims to be.
        QCOMPARE(told, declared);
    }
};

VX_TEST_MAIN(TestImageCap)
#include "tst_imagecap.moc"
