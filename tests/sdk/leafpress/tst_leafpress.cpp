/*
 * Checks a PDF reader against files written on the spot into a temporary directory: page sizes and
 * pixels, clamped sizes, unreadable and encrypted files, reopening, and a per-thread stop flag.
 * Helpers write the PDFs, by hand where a page must be turned and through Qt otherwise, and a
 * smart pointer returns each reader to the library that made it. A test opens a file, renders a
 * page into a raw record and usually hands its buffer to a QImage, which then frees it. The
 * strictest tests compare whole pictures, either with Poppler's own rendering or with the same
 * document unencrypted.
 */
#include "pdfmaker.h"
#include "testenvironment.h"

#include "sdk/leafpress/leafpress.h"

#include <poppler-qt5.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

using VX::Plugin::IPDFReader;
using VX::Plugin::PDFPageImage;

Q_DECLARE_METATYPE(QVector<QSizeF>)

namespace {

// A reader comes from createPDFReader and has to go back through destroyPDFReader, not through
// delete. unique_ptr skips the deleter for a null pointer, so a failed creation needs no special
// case.
struct ReaderDeleter {
    void operator()(IPDFReader* reader) const { destroyPDFReader(reader); }
};
using Reader = std::unique_ptr<IPDFReader, ReaderDeleter>;

Reader makeReader() { return Reader(createPDFReader()); }

// The pixels as the client takes them: a QImage that frees the buffer when it goes.
QImage adopt(const PDFPageImage& raw)
{
    // Ownership of the buffer moves to the image here, and copies of the image share it; the last
    // one frees it. So each rendered record may be adopted once, and its data must not be freed by
    // hand afterwards.
    return QImage(raw.data, raw.width, raw.height, raw.bytesPerLine, QImage::Format_RGB888, std::free, raw.data);
}

// Each channel may be off by up to 7, which leaves room for rounding in the renderer.
bool isPageColour(QRgb pixel)
{
    const QColor page = VX::Test::pdfPageColor();
    return qAbs(qRed(pixel) - page.red()) < 8 && qAbs(qGreen(pixel) - page.green()) < 8
           && qAbs(qBlue(pixel) - page.blue()) < 8;
}

bool isWhite(QRgb pixel) { return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245; }

// A PDF written by hand, each page of the given size turned by /Rotate, carrying shapes that
// differ in every corner (and a curve for the edge smoothing), so a turn drawn wrong shows.
bool writeTurnedPdf(const QString& path, const QVector<QSizeF>& pages, int rotate)
{
    QByteArray pdf("%PDF-1.4\n");
    QVector<int> offsets;
    const int count = pages.size();
    // The object number is the count of offsets after the append, so objects must be written in
    // number order. The first one starts at byte 9, right after the header line, and becomes
    // object 1.
    auto object = [&](const QByteArray& body) {
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    QByteArray kids;
    // Objects 1 and 2 are the catalog and the page tree; after them each page takes two numbers,
    // itself and its content. Page 0 is object 3 with content 4, page 1 is object 5 with content
    // 6. The same sums appear in the loop below and must change together.
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>");
    for (int i = 0; i < count; ++i) {
        const double w = pages[i].width();
        const double h = pages[i].height();
        // PDF coordinates start at the bottom left, so before turning, the red block sits bottom
        // left and the green one top right. The two yellow curves close a rounded shape around the
        // middle. Each arg call fills the lowest marker left, so the values must stay in the order
        // %1 to %11.
        const QByteArray content = QStringLiteral(
            "0.12 0.24 0.47 rg 0 0 %1 %2 re f\n"
            "0.9 0.1 0.1 rg 0 0 %3 %4 re f\n"
            "0.1 0.8 0.2 rg %5 %6 %3 %4 re f\n"
            "1 1 0 rg %7 %8 m %9 %8 %9 %10 %7 %10 c %11 %10 %11 %8 %7 %8 c f\n")
                                       .arg(w).arg(h).arg(w / 3).arg(h / 5).arg(w * 2 / 3).arg(h * 4 / 5)
                                       .arg(w / 2).arg(h / 3).arg(w * 0.85).arg(h * 2 / 3).arg(w * 0.15)
                                       .toLatin1();
        // The MediaBox keeps the size before turning; /Rotate only changes how the page is shown.
        // That is why the test swaps the sides itself for quarter turns.
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(w) + " " + QByteArray::number(h)
               + "] /Rotate " + QByteArray::number(rotate) + " /Contents " + QByteArray::number(4 + 2 * i) + " 0 R >>");
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    // The table's own position is taken before anything of it is appended, because startxref at
    // the end must point at the word xref.
    const int xref = pdf.size();
    // The size counts the free entry 0 as well, so two pages, which make six objects, give 7 here
    // and in the trailer.
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    // Entries have a fixed length of 20 bytes, which is why offsets are padded to ten digits and a
    // space stands before the line break.
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return VX::Test::writeFile(path, pdf);
}

// Pages that are each one large picture, as a scanned document's are.
bool writeScannedPdf(const QString& path, const QVector<QSizeF>& pages)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so page sizes can be used directly as
    // drawing rectangles.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The first page takes its size when painting begins, so this has to come before
    // painter.begin. It also means that pages must not be empty.
    writer.setPageSize(QPageSize(pages.first(), QPageSize::Point));
    QImage picture(900, 1200, QImage::Format_RGB32);
    // Neighbouring pixels differ in colour, so a picture that is shifted or scaled a little
    // differently does not pass for the right one.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            // A new size applies from the next page on, so it is set before newPage.
            writer.setPageSize(QPageSize(pages.at(i), QPageSize::Point));
            writer.newPage();
        }
        painter.drawImage(QRectF(QPointF(0, 0), pages.at(i)), picture);
    }
    return painter.end();
}

} // namespace

// The temporary directory is shared by the tests of a run, so file names must not clash between
// tests that write different content. It is removed along with this object.
class TestLeafpress : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Files are kept by name: a second call with the same name returns the first file, whatever
    // sizes it asks for. Tests that share a name, such as one.pdf, therefore have to ask for the
    // same pages. A failed write gives a null string.
    QString pdf(const QString& name, const QVector<QSizeF>& pages)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path) && !VX::Test::writePdf(path, pages))
            return QString();
        return path;
    }

    // Gives a null reader both when creation fails and when the file does not open, so one check
    // covers both. Tests that question a reader after a failed open have to use makeReader
    // instead.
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
        // Rows are packed without padding: 1785 bytes here, which is not a multiple of four.
        // QImage would otherwise assume rows aligned to four bytes, so adopt has to pass the row
        // length on.
        QCOMPARE(raw.bytesPerLine, 595 * 3);
        const QImage image = adopt(raw);
        // The middle, then one pixel in from two opposite corners: the page has to fill the
        // picture, without white bars.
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
        // Page 0 is 200 x 400, so a width of 300 gives a height of 600 for the other pages too.
        QCOMPARE(QSize(raw.width, raw.height), QSize(300, 600));
        QImage image = adopt(raw);
        // The page is 300 x 150 at y 225 to 375.
        QVERIFY(isWhite(image.pixel(150, 100)));
        // These four points lie 5 pixels either side of the page's top and bottom edges, so a page
        // placed slightly off centre fails.
        QVERIFY(isWhite(image.pixel(150, 220)));
        QVERIFY(isPageColour(image.pixel(150, 230)));
        QVERIFY(isPageColour(image.pixel(150, 370)));
        QVERIFY(isWhite(image.pixel(150, 380)));

        // A narrow page of the same height: bars left and right.
        reader->renderPage(2, 300, -1, &raw);
        QVERIFY(raw.data);
        QCOMPARE(QSize(raw.width, raw.height), QSize(300, 600));
        // The assignment frees the previous page's buffer. This page is scaled by 600 / 400 = 1.5
        // to 150 x 600, so it covers x 75 to 225.
        image = adopt(raw);
        QVERIFY(isWhite(image.pixel(50, 300)));
        QVERIFY(isPageColour(image.pixel(150, 300)));
        QVERIFY(isWhite(image.pixel(250, 300)));
    }

    // Every page, of page 0's proportions or not, is exactly Poppler's own picture of it at the
    // fitting resolution, centred on white.
    void pagesArePopplersPictures_data()
    {
        QTest::addColumn<QVector<QSizeF>>("pages");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("picture");
        // 0 for a page written by Qt, else the /Rotate of a page written by hand.
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("scanned");
        QTest::newRow("portrait, landscape, narrow") << QVector<QSizeF>{{200, 400}, {400, 200}, {100, 400}} << 301 << false << 0 << false;
        // The box is 640 x 906 and Letter fits by its width, about 828 high, so the bars are above
        // and below. In the next row the order is reversed: A4 fits by its height and the bars are
        // at the sides.
        QTest::newRow("A4 and Letter") << QVector<QSizeF>{{595, 842}, {612, 792}} << 640 << false << 0 << false;
        QTest::newRow("Letter and A4") << QVector<QSizeF>{{612, 792}, {595, 842}} << 333 << false << 0 << false;
        // Pages with pictures, drawn in one band.
        QTest::newRow("A4 and Letter with pictures, wide") << QVector<QSizeF>{{595, 842}, {612, 792}} << 1920 << true << 0 << false;
        QTest::newRow("Letter and A4 with pictures, wide") << QVector<QSizeF>{{612, 792}, {595, 842}} << 1357 << true << 0 << false;
        // The box is 4096 x 2048, at the widest the reader allows, and the tall page takes only
        // about 228 of those columns.
        QTest::newRow("landscape and tall, widest") << QVector<QSizeF>{{400, 200}, {100, 900}} << 4096 << true << 0 << false;
        // The page's right edge falls a little short of, on, or past a whole pixel.
        for (int width : {1201, 1213, 1226, 1238, 1244, 1259})
            QTest::addRow("A4 and Letter with pictures at %d", width) << QVector<QSizeF>{{595, 842}, {612, 792}} << width << true << 0 << false;
        // Pages that are one large picture each.
        QTest::newRow("pictures, wide") << QVector<QSizeF>{{595, 842}, {612, 792}, {595, 842}} << 1920 << false << 0 << true;
        QTest::newRow("turned a quarter") << QVector<QSizeF>{{400, 200}, {300, 300}} << 1500 << false << 90 << false;
        // Turned, the second and third pages come to about 650.9 and 650.5 pixels wide in a box of
        // 1301, so both end within a pixel and leave an uneven margin.
        QTest::newRow("turned a quarter, narrow pages") << QVector<QSizeF>{{400, 200}, {400, 100.062}, {400, 100}} << 1301 << false << 90 << false;
        QTest::newRow("turned a half") << QVector<QSizeF>{{200, 400}, {400, 200}} << 1501 << false << 180 << false;
        QTest::newRow("turned three quarters") << QVector<QSizeF>{{400, 200}, {200, 500}} << 1777 << false << 270 << false;
    }

    void pagesArePopplersPictures()
    {
        QFETCH(QVector<QSizeF>, pages);
        QFETCH(int, width);
        QFETCH(bool, picture);
        QFETCH(int, rotate);
        QFETCH(bool, scanned);
        // The row's name becomes the file name, so row names must be unique and fit for a file
        // name.
        const QString path = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        // A scanned row wins over a turned one, and the picture column only matters for files from
        // writePdf.
        QVERIFY(scanned  ? writeScannedPdf(path, pages)
                : rotate ? writeTurnedPdf(path, pages, rotate)
                         : VX::Test::writePdf(path, pages, picture));
        Reader reader = openReader(path);
        QVERIFY(reader);
        std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
        QVERIFY(document);
        // The pictures are compared exactly, so the reference has to be drawn with the same
        // smoothing as the reader's.
        document->setRenderHint(Poppler::Document::Antialiasing, true);
        document->setRenderHint(Poppler::Document::TextAntialiasing, true);
        for (int i = 0; i < pages.size(); ++i) {
            PDFPageImage raw;
            reader->renderPage(i, width, -1, &raw);
            QVERIFY(raw.data);
            const QImage image = adopt(raw);
            // A page turned a quarter shows its sides swapped.
            auto shown = [&](int k) { return rotate % 180 ? pages[k].transposed() : pages[k]; };
            // The box takes its proportions from page 0 as shown, whichever page is drawn. A 200 x
            // 400 page at width 301 gives 301 x 602.
            const QSize box(width, int(std::lround(width * shown(0).height() / shown(0).width())));
            QCOMPARE(image.size(), box);
            // The smaller ratio makes the page fit both ways. For the 400 x 200 page in that box
            // it is min(0.7525, 3.01) = 0.7525, which is about 54 dots per inch below, as a point
            // is 1/72 inch.
            const double scale = std::min(box.width() / shown(i).width(), box.height() / shown(i).height());
            std::unique_ptr<Poppler::Page> page(document->page(i));
            const QImage drawn = page->renderToImage(72 * scale, 72 * scale);
            // QImage's comparison also looks at the format, so this must be the one adopt uses.
            QImage expected(box, QImage::Format_RGB888);
            expected.fill(Qt::white);
            // Halving drops the remainder, so an odd spare pixel ends up at the right or the
            // bottom. The painter is a temporary and has finished before the comparison.
            QPainter(&expected).drawImage(QPoint((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn);
            QVERIFY2(image == expected, qPrintable(QStringLiteral("page %1").arg(i)));
        }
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
        // The page is twice as wide as high, so the huge request gives 4096 x 2048. At width 1 the
        // half would be 0, but a picture keeps at least one row.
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
        // Uncapped, this would be 4096 x 5734400, over 23 thousand million pixels. The product is
        // taken in 64 bits so that such a size fails the check instead of overflowing.
        QVERIFY(qint64(raw.width) * raw.height <= 64LL * 1000 * 1000);
        QVERIFY(raw.width < 4096);
        // The cap leaves a width of about 213, where a single pixel shifts the ratio by some 6.5,
        // hence the tolerance of 10.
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
        // A leftover value, to show that a refused page resets the record and does not just leave
        // it alone. The page number asked for is still reported.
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
        // An eighth of the file keeps the header but loses the cross-reference table and trailer
        // that stand at a PDF's end.
        QTest::newRow("truncated") << bytes.left(bytes.size() / 8) << true;
    }
    void badFilesDoNotOpen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        const QString path = m_dir.filePath(QStringLiteral("bad-%1").arg(QTest::currentDataTag()));
        if (exists)
            QVERIFY(VX::Test::writeFile(path, bytes));
        // openReader would throw the reader away after the failed open, but its failure, page
        // count and rendering are examined below.
        Reader reader = makeReader();
        QVERIFY(reader);
        std::string utf8 = path.toStdString();
        QVERIFY(!reader->open(utf8));
        QCOMPARE(reader->pageCount(), 0);
        QCOMPARE(getPDFOpenFailure(reader.get()), int(VX::Plugin::PDFOpenUnreadable));
        PDFPageImage raw;
        reader->renderPage(0, 100, -1, &raw);
        QVERIFY(!raw.data);
    }

    // Restrictions without an open password (an owner password only) do not stop a document:
    // its pages are the unencrypted document's, pixel for pixel. One that needs its open
    // password is refused, and says so.
    void encryptedPdfs_data()
    {
        // The entries are the open password, the owner password, the key length in bits and then
        // further switches, handed to encryptPdf as they are.
        QTest::addColumn<QStringList>("encryption");
        QTest::addColumn<bool>("opens");
        QTest::newRow("owner password, AES-256, no printing or changes")
            << QStringList{"", "ownerpw", "256", "--print=none", "--modify=none"} << true;
        QTest::newRow("owner password, RC4-128") << QStringList{"", "ownerpw", "128", "--use-aes=n"} << true;
        QTest::newRow("owner password, AES-128, no copying") << QStringList{"", "ownerpw", "128", "--extract=n"} << true;
        QTest::newRow("open password, AES-256") << QStringList{"userpw", "ownerpw", "256"} << false;
        QTest::newRow("open password, RC4-128") << QStringList{"userpw", "ownerpw", "128", "--use-aes=n"} << false;
    }
    void encryptedPdfs()
    {
        QFETCH(QStringList, encryption);
        QFETCH(bool, opens);
        const QVector<QSizeF> pages{{595, 842}, {612, 792}};
        const QString plain = m_dir.filePath(QStringLiteral("plain.pdf"));
        // Written once and shared by the rows, both as the source to encrypt and as the reference.
        // The pdf helper does not serve here because it leaves out the pictures.
        if (!QFile::exists(plain))
            QVERIFY(VX::Test::writePdf(plain, pages, true));
        const QString path = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QString error;
        QVERIFY2(VX::Test::encryptPdf(plain, path, encryption, &error), qPrintable(error));

        Reader reader = makeReader();
        QVERIFY(reader);
        std::string utf8 = path.toStdString();
        QCOMPARE(reader->open(utf8), opens);
        if (!opens) {
            QCOMPARE(getPDFOpenFailure(reader.get()), int(VX::Plugin::PDFOpenNeedsPassword));
            QCOMPARE(reader->pageCount(), 0);
            return;
        }
        QCOMPARE(getPDFOpenFailure(reader.get()), int(VX::Plugin::PDFOpenNoFailure));
        QCOMPARE(reader->pageCount(), pages.size());
        Reader reference = openReader(plain);
        QVERIFY(reference);
        for (int i = 0; i < pages.size(); ++i) {
            PDFPageImage raw;
            reader->renderPage(i, 900, -1, &raw);
            QVERIFY(raw.data);
            PDFPageImage expected;
            reference->renderPage(i, 900, -1, &expected);
            QVERIFY(expected.data);
            // Both buffers pass to temporary images, which free them once the comparison is done,
            // so neither record may be used after this line.
            QVERIFY2(adopt(raw) == adopt(expected), qPrintable(QStringLiteral("page %1").arg(i)));
        }
    }

    // A failure is the last open's: a good file after a locked one clears it.
    void openFailureIsTheLastOpens()
    {
        // Without a reader the answer is unreadable, while a new reader that has opened nothing
        // yet reports no failure.
        QCOMPARE(getPDFOpenFailure(nullptr), int(VX::Plugin::PDFOpenUnreadable));
        const QString plain = pdf(QStringLiteral("one.pdf"), {QSizeF(595, 842)});
        const QString locked = m_dir.filePath(QStringLiteral("locked.pdf"));
        QString error;
        QVERIFY2(VX::Test::encryptPdf(plain, locked, {"userpw", "ownerpw", "256"}, &error), qPrintable(error));
        Reader reader = makeReader();
        QVERIFY(reader);
        QCOMPARE(getPDFOpenFailure(reader.get()), int(VX::Plugin::PDFOpenNoFailure));
        std::string lockedPath = locked.toStdString();
        QVERIFY(!reader->open(lockedPath));
        QCOMPARE(getPDFOpenFailure(reader.get()), int(VX::Plugin::PDFOpenNeedsPassword));
        std::string plainPath = plain.toStdString();
        QVERIFY(reader->open(plainPath));
        QCOMPARE(getPDFOpenFailure(reader.get()), int(VX::Plugin::PDFOpenNoFailure));
        // The failure also changes from none back to unreadable, so a success does not stick
        // either.
        std::string missing = m_dir.filePath(QStringLiteral("nothing.pdf")).toStdString();
        QVERIFY(!reader->open(missing));
        QCOMPARE(getPDFOpenFailure(reader.get()), int(VX::Plugin::PDFOpenUnreadable));
    }

    // A failed open leaves nothing of the document before it.
    void reopenAfterFailure()
    {
        Reader reader = openReader(pdf(QStringLiteral("one.pdf"), {QSizeF(595, 842)}));
        QVERIFY(reader);
        std::string missing = m_dir.filePath(QStringLiteral("nothing.pdf")).toStdString();
        QVERIFY(!reader->open(missing));
        // The document opened before had one page, so a 0 here shows that it was dropped and not
        // kept as a fallback.
        QCOMPARE(reader->pageCount(), 0);
        std::string again = pdf(QStringLiteral("mixed.pdf"), {QSizeF(200, 400), QSizeF(400, 200), QSizeF(100, 400)}).toStdString();
        QVERIFY(reader->open(again));
        QCOMPARE(reader->pageCount(), 3);
    }

    // A render stops, leaving no picture, only on the thread that set a stop flag that holds
    // true.
    void stopFlagOfTheThread_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("otherThread");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("picture");
        QTest::newRow("stopped") << true << false << false << false;
        QTest::newRow("flag not raised") << false << false << false << true;
        // The flag is raised on the test's thread while the drawing runs on another, which has no
        // flag of its own and so finishes.
        QTest::newRow("render on another thread") << true << true << false << true;
        QTest::newRow("flag taken back") << true << false << true << true;
    }
    void stopFlagOfTheThread()
    {
        QFETCH(bool, stop);
        QFETCH(bool, otherThread);
        QFETCH(bool, cleared);
        QFETCH(bool, picture);
        Reader reader = openReader(pdf(QStringLiteral("one.pdf"), {QSizeF(595, 842)}));
        QVERIFY(reader);
        const std::atomic<bool> flag{stop};
        // The reader side keeps the pointer, not the value, so the flag has to outlive the render.
        setPDFRenderStop(&flag);
        if (cleared)
            setPDFRenderStop(nullptr);
        PDFPageImage raw;
        if (otherThread)
            std::thread([&] { reader->renderPage(0, 2000, -1, &raw); }).join();
        else
            reader->renderPage(0, 2000, -1, &raw);
        // Taken back before any check can leave the function, since the flag is a local and later
        // tests render on this same thread.
        setPDFRenderStop(nullptr);
        QCOMPARE(raw.page, 0);
        QCOMPARE(raw.data != nullptr, picture);
        // A stopped render has no buffer, so there is nothing to free.
        if (!picture)
            return;
        QCOMPARE(raw.width, 2000);
        const QImage image = adopt(raw);
        // A point in the second row from the bottom shows that the drawing ran to its end.
        QVERIFY(isPageColour(image.pixel(1000, image.height() - 2)));
    }

    void nullRecordsAreIgnored()
    {
        Reader reader = openReader(pdf(QStringLiteral("one.pdf"), {QSizeF(595, 842)}));
        QVERIFY(reader);
        reader->pageDefaultSize(nullptr);
        reader->renderPage(0, 100, -1, nullptr);
        // The reader still answers after both null records, so the calls left its document open.
        QCOMPARE(reader->pageCount(), 1);
    }
};

// The moc include after this has to stay: the class with Q_OBJECT is defined in a source file, so
// its generated code must be compiled together with it.
VX_TEST_MAIN(TestLeafpress)
#include "tst_leafpress.moc"
