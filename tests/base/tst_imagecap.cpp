#include "base/imagecap.h"
#include "testenvironment.h"

#include <QBuffer>
#include <QTemporaryDir>

class TestImageCap : public QObject {
    Q_OBJECT
private slots:
    void sizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("capped");
        QTest::newRow("small") << QSize(640, 480) << QSize(640, 480);
        QTest::newRow("8192 square, 67 MP") << QSize(8192, 8192) << QSize(8000, 8000);
        QTest::newRow("8192 x 7800, 63.9 MP") << QSize(8192, 7800) << QSize(8192, 7800);
        QTest::newRow("too wide") << QSize(20000, 100) << QSize(8192, 40);
        QTest::newRow("too tall") << QSize(50, 16384) << QSize(25, 8192);
        QTest::newRow("too many pixels") << QSize(8000, 16000) << QSize(4096, 8192);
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
        QCOMPARE(read.size(), QSize(8192, 18));
        QCOMPARE(read.pixelColor(100, 5), QColor(Qt::darkGreen));

        QImage small(30, 20, QImage::Format_RGB32);
        small.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && small.save(&buffer, "PNG"));
        buffer.close();
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(VX::readImageWithinCap(&buffer).size(), QSize(30, 20));

        const QString text = dir.filePath(QStringLiteral("not-a-picture.png"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("hello") == 5);
        file.close();
        QVERIFY(VX::readImageWithinCap(text).isNull());
        QVERIFY(VX::readImageWithinCap(dir.filePath(QStringLiteral("missing.png"))).isNull());
        QVERIFY(VX::readImageWithinCap(static_cast<QIODevice*>(nullptr)).isNull());
    }
};

VX_TEST_MAIN(TestImageCap)
#include "tst_imagecap.moc"
