#include "pdfmaker.h"
#include "testenvironment.h"

#include "sdk/leafpress/leafpress.h"

#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

using VX::Plugin::IPDFReader;
using VX::Plugin::PDFPageImage;

Q_DECLARE_METATYPE(QVector<QSizeF>)

namespace {

struct ReaderDeleter {
    void operator()(IPDFReader* reader) const { destroyPDFReader(reader); }
};
using Reader = std::unique_ptr<IPDFReader, ReaderDeleter>;

Reader makeReader() { return Reader(createPDFReader()); }

// The pixels as the client takes them: a QImage that frees the buffer when it goes.
QImage adopt(const PDFPageImage& raw)
{
    return QImage(raw.data, raw.width, raw.height, raw.bytesPerLine, QImage::Format_RGB888, std::free, raw.data);
}

bool isPageColour(QRgb pixel)
{
    const QColor page = VX::Test::pdfPageColor();
    return qAbs(qRed(pixel) - page.red()) < 8 && qAbs(qGreen(pixel) - page.green()) < 8
           && qAbs(qBlue(pixel) - page.blue()) < 8;
}

bool isWhite(QRgb pixel) { return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245; }

} // namespace

class TestLeafpress : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString pdf(const QString& name, const QVector<QSizeF>& pages)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path) && !VX::Test::writePdf(path, pages))
            return QString();
        return path;
    }

    Reader openReader(const QString& path)
    {
        Reader reader = makeReader();
        std::string utf8 = path.toStdString();
        if (!reader || !reader->open(utf8))
            return Reader();
        return reader;
    }

private slots:
    void onePage()
    {
        Reader reader = openReader(pdf(QStringLiteral("one.pdf"), {QSizeF(595, 842)}));
        QVERIFY(reader);
        QCOMPARE(reader->pageCount(), 1);
        VX::Plugin::PDFPageSize size;
        reader->pageDefaultSize(&size);
        QCOMPARE(size.width, 595.0f);
        QCOMPARE(size.height, 842.0f);

        PDFPageImage raw;
        reader->renderPage(0, 595, -1, &raw);
        QVERIFY(raw.data);
        QCOMPARE(raw.page, 0);
        QCOMPARE(raw.width, 595);
        QCOMPARE(raw.height, 842);
        QCOMPARE(raw.bytesPerLine, 595 * 3);
        const QImage image = adopt(raw);
        QVERIFY(isPageColour(image.pixel(300, 421)));
        QVERIFY(isPageColour(image.pixel(1, 1)));
        QVERIFY(isPageColour(image.pixel(593, 840)));
    }

    // Page 1 is landscape under a portrait page 0: it is centred in page 0's proportions,
    // white above and below.
    void lettersBoxesOtherSizes()
    {
        Reader reader = openReader(pdf(QStringLiteral("mixed.pdf"), {QSizeF(200, 400), QSizeF(400, 200), QSizeF(100, 400)}));
        QVERIFY(reader);
        QCOMPARE(reader->pageCount(), 3);

        PDFPageImage raw;
        reader->renderPage(1, 300, -1, &raw);
        QVERIFY(raw.data);
        QCOMPARE(raw.page, 1);
        QCOMPARE(QSize(raw.width, raw.height), QSize(300, 600));
        QImage image = adopt(raw);
        // The page is 300 x 150 at y 225 to 375.
        QVERIFY(isWhite(image.pixel(150, 100)));
        QVERIFY(isWhite(image.pixel(150, 220)));
        QVERIFY(isPageColour(image.pixel(150, 230)));
        QVERIFY(isPageColour(image.pixel(150, 370)));
        QVERIFY(isWhite(image.pixel(150, 380)));

        // A narrow page of the same height: bars left and right.
        reader->renderPage(2, 300, -1, &raw);
        QVERIFY(raw.data);
        QCOMPARE(QSize(raw.width, raw.height), QSize(300, 600));
        image = adopt(raw);
        QVERIFY(isWhite(image.pixel(50, 300)));
        QVERIFY(isPageColour(image.pixel(150, 300)));
        QVERIFY(isWhite(image.pixel(250, 300)));
    }

    void widthsAreClamped_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("width");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("huge") << 100000 << 4096;
    }
    void widthsAreClamped()
    {
        QFETCH(int, asked);
        QFETCH(int, width);
        Reader reader = openReader(pdf(QStringLiteral("wide.pdf"), {QSizeF(400, 200)}));
        QVERIFY(reader);
        PDFPageImage raw;
        reader->renderPage(0, asked, -1, &raw);
        QVERIFY(raw.data);
        QCOMPARE(raw.width, width);
        QCOMPARE(raw.height, qMax(1, width / 2));
        QCOMPARE(raw.bytesPerLine, width * 3);
        std::free(raw.data);
    }

    // A page far taller than wide stays within 64 megapixels in its proportions.
    void areaIsCapped()
    {
        Reader reader = openReader(pdf(QStringLiteral("tall.pdf"), {QSizeF(10, 14000)}));
        QVERIFY(reader);
        PDFPageImage raw;
        reader->renderPage(0, 4096, -1, &raw);
        QVERIFY(raw.data);
        QVERIFY(qint64(raw.width) * raw.height <= 64LL * 1000 * 1000);
        QVERIFY(raw.width < 4096);
        QVERIFY(qAbs(double(raw.height) / raw.width - 1400.0) < 10.0);
        std::free(raw.data);
    }

    void pagesOutOfRange_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("negative") << -1;
        QTest::newRow("count") << 2;
        QTest::newRow("far") << 30;
    }
    void pagesOutOfRange()
    {
        QFETCH(int, page);
        Reader reader = openReader(pdf(QStringLiteral("two.pdf"), {QSizeF(300, 300), QSizeF(300, 300)}));
        QVERIFY(reader);
        PDFPageImage raw;
        raw.width = 77;
        reader->renderPage(page, 100, -1, &raw);
        QCOMPARE(raw.page, page);
        QVERIFY(!raw.data);
        QCOMPARE(raw.width, 0);
        QCOMPARE(raw.height, 0);
    }

    void badFilesDoNotOpen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("text") << QByteArray("just some words, not a document\n") << true;
        QTest::newRow("pdf header only") << QByteArray("%PDF-1.4\n") << true;
        QFile whole(pdf(QStringLiteral("source.pdf"), {QSizeF(300, 300), QSizeF(300, 300)}));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QTest::newRow("truncated") << bytes.left(bytes.size() / 8) << true;
    }
    void badFilesDoNotOpen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        const QString path = m_dir.filePath(QStringLiteral("bad-%1").arg(QTest::currentDataTag()));
        if (exists)
            QVERIFY(VX::Test::writeFile(path, bytes));
        Reader reader = makeReader();
        QVERIFY(reader);
        std::string utf8 = path.toStdString();
        QVERIFY(!reader->open(utf8));
        QCOMPARE(reader->pageCount(), 0);
        PDFPageImage raw;
        reader->renderPage(0, 100, -1, &raw);
        QVERIFY(!raw.data);
    }

    // A failed open leaves nothing of the document before it.
    void reopenAfterFailure()
    {
        Reader reader = openReader(pdf(QStringLiteral("one.pdf"), {QSizeF(595, 842)}));
        QVERIFY(reader);
        std::string missing = m_dir.filePath(QStringLiteral("nothing.pdf")).toStdString();
        QVERIFY(!reader->open(missing));
        QCOMPARE(reader->pageCount(), 0);
        std::string again = pdf(QStringLiteral("mixed.pdf"), {QSizeF(200, 400), QSizeF(400, 200), QSizeF(100, 400)}).toStdString();
        QVERIFY(reader->open(again));
        QCOMPARE(reader->pageCount(), 3);
    }

    void nullRecordsAreIgnored()
    {
        Reader reader = openReader(pdf(QStringLiteral("one.pdf"), {QSizeF(595, 842)}));
        QVERIFY(reader);
        reader->pageDefaultSize(nullptr);
        reader->renderPage(0, 100, -1, nullptr);
        QCOMPARE(reader->pageCount(), 1);
    }
};

VX_TEST_MAIN(TestLeafpress)
#include "tst_leafpress.moc"
