// The gift picture file QML is given: the downloaded file itself when QML can show it as it is,
// else a copy decoded within the cap and turned the right way up.

#include "exifjpeg.h"
#include "testenvironment.h"

#include "base/imagecap.h"
#include "kevrin/classroomwindow/score/scorepicture.h"

#include <QFile>
#include <QTemporaryDir>

using VX::ScorePicture::displayFile;

class TestScorePicture : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    }

private slots:
    void displayFiles_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("copied");
        QTest::newRow("upright photo: itself") << 1 << QSize(240, 160) << false;
        QTest::newRow("photo on its side: a turned copy") << 6 << QSize(240, 160) << true;
        QTest::newRow("mirrored photo: a turned copy") << 2 << QSize(240, 160) << true;
        QTest::newRow("upright, over the cap: a smaller copy") << 1 << QSize(9000, 120) << true;
    }
    void displayFiles()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, shown);
        QFETCH(bool, copied);
        const QByteArray jpeg =
            VX::Test::exifJpeg(VX::Test::storedForOrientation(VX::Test::markedPicture(shown), orientation), orientation);
        const QString path = write(QStringLiteral("%1.jpg").arg(QTest::currentDataTag()), jpeg);
        QVERIFY(!path.isEmpty());
        const QString file = displayFile(path);
        QCOMPARE(file != path, copied);
        QVERIFY(QFile::exists(file));
        // QML reads the file as it is stored, ignoring the EXIF orientation.
        QImage plain(file);
        QVERIFY(!plain.isNull());
        QVERIFY(plain.width() <= VX::ImageCapSide && plain.height() <= VX::ImageCapSide);
        QString why;
        QVERIFY2(VX::Test::showsMarkedUpright(plain, &why), qPrintable(why));
    }

    void notPictures()
    {
        QVERIFY(displayFile(QString()).isEmpty());
        QVERIFY(displayFile(m_dir.filePath(QStringLiteral("missing.jpg"))).isEmpty());
        QVERIFY(displayFile(write(QStringLiteral("text.jpg"), "not a picture")).isEmpty());
    }
};

VX_TEST_MAIN(TestScorePicture)
#include "tst_scorepicture.moc"
