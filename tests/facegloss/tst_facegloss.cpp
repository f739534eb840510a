// FaceBeauty::Facegloss through the shared library, as a caller links it.

#include "testpaths.h"
#include "facegloss.h"
#include "faceglossimages.h"
#include "faceglossreference.h"
#include "logcapture.h"
#include "testenvironment.h"

#include <QtTest>

#include <cstddef>
#include <dlfcn.h>
#include <memory>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VX_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VX_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// Without AddressSanitizer nothing is poisoned, but the arguments are still evaluated, which keeps
// them from being reported as unused. Writes to the guard are then found by damage() alone, and
// reads go unnoticed.
#define VX_POISON(address, size) ((void)(address), (void)(size))
#define VX_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

using namespace VX::Test;
using FaceBeauty::Facegloss;
using FaceBeauty::FilterParam;
using Params = QVector<FilterParam>;

// Params is a test data column, and Qt can store a QVector in a QVariant once its element type is
// declared. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FaceBeauty::FilterParam)

namespace {

// Adapts the library's callback signature to LogCapture, which takes the level as a plain int.
void toLogCapture(FaceBeauty::LogLevel level, const char* text)
{
    LogCapture::sink(int(level), text);
}

// The pictures are decoded on the first call and shared afterwards. Initialisation of a local
// static is thread-safe, so renderAndCompare() may reach this from a worker thread.
const SkinPictures& skinPictures()
{
    static const SkinPictures pictures =
        decodeSkinPictures(FaceBeauty::kGrayCurveImage, FaceBeauty::kColourLookupImage);
    return pictures;
}

// One plane as a caller holds it: rows stride bytes apart. The bytes after each row up to the
// stride and a guard after the plane hold a marker nobody may change; under AddressSanitizer
// the guard is poisoned, so even a read of it fails the test.
class GuardedPlane {
public:
    static constexpr int kGuard = 64;
    static constexpr uint8_t kMarker = 0xA5;

    // Takes rows without gaps and spreads them out to the stride. A 15-byte row at stride 16 with
    // 9 rows gives 16 * 9 + 64 = 208 bytes, with one marker byte after each row. The stride must
    // not be smaller than rowBytes, or the rows would overlap.
    GuardedPlane(const std::vector<uint8_t>& tight, int rowBytes, int rows, int stride)
        : m_bytes(size_t(stride) * rows + kGuard, kMarker)
        , m_rowBytes(rowBytes)
        , m_rows(rows)
        , m_stride(stride)
    {
        for (int y = 0; y < rows; ++y)
            std::copy_n(tight.data() + size_t(y) * rowBytes, rowBytes, m_bytes.data() + size_t(y) * stride);
        // Poisoning comes last, once the buffer has been filled.
        VX_POISON(guard(), kGuard);
    }
    // The vector frees its memory after this body has run, so the poison must be lifted first or
    // it could still cover the bytes when the allocator hands them out again.
    ~GuardedPlane() { VX_UNPOISON(guard(), kGuard); }
    // A copy would read the poisoned guard, and its own guard would not be poisoned.
    GuardedPlane(const GuardedPlane&) = delete;
    GuardedPlane& operator=(const GuardedPlane&) = delete;

    uint8_t* data() { return m_bytes.data(); }

    // Drops the padding, so the result can be compared with a reference picture whatever the
    // stride was.
    std::vector<uint8_t> tight() const
    {
        std::vector<uint8_t> out(size_t(m_rowBytes) * m_rows);
        for (int y = 0; y < m_rows; ++y)
            std::copy_n(m_bytes.data() + size_t(y) * m_stride, m_rowBytes, out.data() + size_t(y) * m_rowBytes);
        return out;
    }

    // Empty while every marker byte is intact.
    QString damage()
    {
        // The check reads the guard itself, so the poison is lifted for its duration and put back
        // before returning; the plane can then be rendered again under the same protection.
        VX_UNPOISON(guard(), kGuard);
        QString found;
        // Both loops stop at the first damaged byte, so the text names one place and not a whole
        // overwritten area.
        for (int y = 0; y < m_rows && found.isEmpty(); ++y)
            for (int x = m_rowBytes; x < m_stride; ++x)
                if (m_bytes[size_t(y) * m_stride + x] != kMarker) {
                    found = QStringLiteral("row %1 padding byte %2 written").arg(y).arg(x);
                    break;
                }
        for (int i = 0; i < kGuard && found.isEmpty(); ++i)
            if (guard()[i] != kMarker)
                found = QStringLiteral("guard byte %1 after the plane written").arg(i);
        VX_POISON(guard(), kGuard);
        return found;
    }

    // Includes the guard, which is still poisoned: callers must leave out the last kGuard bytes,
    // as CallerFrame::allBytes() does.
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    uint8_t* guard() { return m_bytes.data() + size_t(m_stride) * m_rows; }

    std::vector<uint8_t> m_bytes;
    int m_rowBytes, m_rows, m_stride;
};

// A caller's frame: "yuv" planes or one packed plane, at the given strides (none: tight rows).
class CallerFrame {
public:
    // An empty list of strides means tight rows. The real row lengths are then still kept in
    // m_strides for building the planes, while strides() reports null to the library.
    CallerFrame(const YuvPicture& picture, const QVector<int>& strides = {})
        : m_width(picture.width)
        , m_height(picture.height)
        , m_yuv(true)
    {
        const int rowBytes[3] = {picture.width, picture.chromaWidth(), picture.chromaWidth()};
        const int rows[3] = {picture.height, picture.chromaHeight(), picture.chromaHeight()};
        const std::vector<uint8_t>* planes[3] = {&picture.y, &picture.u, &picture.v};
        for (int i = 0; i < 3; ++i) {
            // A 15-pixel row without strides gets 15 bytes of luma and 8 bytes for each chroma
            // plane, since chroma widths round up.
            m_strides[i] = strides.isEmpty() ? rowBytes[i] : strides[i];
            m_planes[i] = std::make_unique<GuardedPlane>(*planes[i], rowBytes[i], rows[i], m_strides[i]);
            m_pointers[i] = m_planes[i]->data();
        }
        m_tight = strides.isEmpty();
    }

    CallerFrame(const RgbPicture& picture, const QVector<int>& strides = {})
        : m_width(picture.width)
        , m_height(picture.height)
        , m_yuv(false)
    {
        m_strides[0] = strides.isEmpty() ? picture.width * 3 : strides[0];
        // A packed picture has one plane, so the second and third strides are 0 and their pointers
        // null.
        m_strides[1] = m_strides[2] = 0;
        m_planes[0] = std::make_unique<GuardedPlane>(picture.bytes, picture.width * 3, picture.height, m_strides[0]);
        m_pointers[0] = m_planes[0]->data();
        m_pointers[1] = m_pointers[2] = nullptr;
        m_tight = strides.isEmpty();
    }

    unsigned char** planes() { return m_pointers; }
    // Null makes render() work out tight rows by itself, a different input from passing strides
    // that happen to be tight. The "tight given" row in strides_data() covers the latter.
    int* strides() { return m_tight ? nullptr : m_strides; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // The library writes its result into the same planes, so the input is gone after this call;
    // callers that need it keep the picture they built the frame from. The cast is there because
    // render() takes a non-const pointer.
    bool render(Facegloss& facegloss, const Params& params = {})
    {
        return facegloss.render(m_pointers, m_width, m_height, strides(), const_cast<FilterParam*>(params.data()),
                                params.size());
    }

    // Valid for a frame built from a YuvPicture only, because the second and third planes of a
    // packed frame are null.
    YuvPicture yuv() const
    {
        YuvPicture p(m_width, m_height);
        p.y = m_planes[0]->tight();
        p.u = m_planes[1]->tight();
        p.v = m_planes[2]->tight();
        return p;
    }

    RgbPicture rgb() const
    {
        RgbPicture p(m_width, m_height);
        p.bytes = m_planes[0]->tight();
        return p;
    }

    // Joins the findings of all planes, so one run shows whether the damage is limited to a single
    // plane. Empty means that nothing outside the rows was touched.
    QString damage()
    {
        QStringList found;
        for (int i = 0; i < (m_yuv ? 3 : 1); ++i)
            if (const QString d = m_planes[i]->damage(); !d.isEmpty())
                found << QStringLiteral("plane %1: %2").arg(i).arg(d);
        return found.join(QStringLiteral("; "));
    }

    // Every byte of every plane, markers included.
    std::vector<uint8_t> allBytes() const
    {
        // The guards are left out because reading them would trip AddressSanitizer; damage()
        // covers them.
        std::vector<uint8_t> all;
        for (int i = 0; i < (m_yuv ? 3 : 1); ++i)
            all.insert(all.end(), m_planes[i]->bytes().begin(),
                       m_planes[i]->bytes().end() - GuardedPlane::kGuard);
        return all;
    }

    // Saves the frame as it is now.
    void save(const QString& suffix) const
    {
        if (m_yuv)
            savePng(yuv(), currentTestName() + suffix);
        else
            savePng(rgb(), currentTestName() + suffix);
    }

private:
    int m_width, m_height;
    bool m_yuv;
    bool m_tight = true;
    std::unique_ptr<GuardedPlane> m_planes[3];
    // These point into the buffers owned by m_planes, so they are valid for as long as the frame
    // exists.
    unsigned char* m_pointers[3] = {};
    int m_strides[3] = {};
};

// What a frame of format with the given requests must come back as.
RgbPicture expectedPacked(const QString& format, const RgbPicture& in, const Params& params)
{
    // The filters work on RGB, so the expected picture is swapped to RGB, filtered and swapped
    // back. Filtering the BGR bytes directly would give red the treatment meant for blue.
    if (format == "bgr")
        return swapRedBlue(applyRequests(swapRedBlue(in), params.data(), params.size(), skinPictures()));
    // Format names other than "bgr" end up here, so "RGB" and "nv12" are expected to behave like
    // "rgb".
    return applyRequests(in, params.data(), params.size(), skinPictures());
}

// Renders a test picture of the format (see pictureFor) and compares it with the reference.
QString renderAndCompare(Facegloss& facegloss, const QString& format, int width, int height, const Params& params,
                         const QVector<int>& strides = {}, bool blockPicture = false)
{
    if (format == "yuv") {
        // The input is kept apart from the frame because rendering overwrites the frame, and the
        // reference is computed from the input afterwards.
        const YuvPicture input = blockPicture ? yuvBlockPicture(width, height) : yuvTestPicture(width, height);
        CallerFrame frame(input, strides);
        frame.save("_input");
        if (!frame.render(facegloss, params))
            return QStringLiteral("render failed");
        frame.save("_output");
        QString problem = compare(frame.yuv(), renderYuv(input, params.data(), params.size(), skinPictures()));
        // A wrong picture is reported first; padding and guard are looked at once the picture is
        // right. An empty result therefore means that both are in order.
        return problem.isEmpty() ? frame.damage() : problem;
    }
    const RgbPicture input = testPicture(width, height, blockPicture ? 2 : 1);
    CallerFrame frame(input, strides);
    frame.save("_input");
    if (!frame.render(facegloss, params))
        return QStringLiteral("render failed");
    frame.save("_output");
    // Without requests a packed frame must come back byte for byte. With requests the GPU and the
    // reference may round differently, so each byte may be off by 2.
    const int tolerance = params.isEmpty() ? 0 : 2;
    QString problem = compare(frame.rgb(), expectedPacked(format, input, params), tolerance);
    return problem.isEmpty() ? frame.damage() : problem;
}

} // namespace

class TestFacegloss : public QObject {
    Q_OBJECT

private slots:
    void init();
    void openClose_data();
    void openClose();
    void noRequests_data();
    void noRequests();
    void requests_data();
    void requests();
    void orderAndRepeatsCount();
    void showcase_data();
    void showcase();
    void sizeChange();
    void strides_data();
    void strides();
    void badInput_data();
    void badInput();
    void twoObjectsOpen();
    void renderFromAnotherThread();
    void logTexts();
    void exports_data();
    void exports();
};

// Qt Test calls this before each test function and each data row, so log counts start from zero
// every time. It also stops a row early if the lookup pictures could not be decoded, since the
// references depend on them.
void TestFacegloss::init()
{
    LogCapture::clear();
    QVERIFY(!skinPictures().curve.empty());
}

void TestFacegloss::openClose_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVector<int>>("strides");
    QTest::addColumn<bool>("opens");
    QTest::newRow("yuv") << 16 << 8 << "yuv" << QVector<int>{} << true;
    // A row of 15 pixels takes 45 bytes, so a stride of 48 leaves 3 bytes of padding.
    QTest::newRow("bgr padded") << 15 << 9 << "bgr" << QVector<int>{48, 0, 0} << true;
    // 8192 is the largest side accepted; the rows with 8193 show the refusal one step further.
    QTest::newRow("widest") << 8192 << 2 << "rgb" << QVector<int>{} << true;
    QTest::newRow("width 0") << 0 << 8 << "yuv" << QVector<int>{} << false;
    QTest::newRow("height 0") << 16 << 0 << "yuv" << QVector<int>{} << false;
    QTest::newRow("negative width") << -16 << 8 << "yuv" << QVector<int>{} << false;
    // The product of two negative sides is positive, so a check of the area alone would let this
    // through.
    QTest::newRow("negative both") << -16 << -8 << "rgb" << QVector<int>{} << false;
    QTest::newRow("width over 8192") << 8193 << 8 << "yuv" << QVector<int>{} << false;
    QTest::newRow("height over 8192") << 8 << 8193 << "rgb" << QVector<int>{} << false;
    QTest::newRow("luma stride short") << 16 << 8 << "yuv" << QVector<int>{15, 8, 8} << false;
    // The luma stride of 15 is enough, but 15 pixels need 8 chroma bytes and the second plane
    // offers 7. Each plane has to be checked on its own.
    QTest::newRow("chroma stride short") << 15 << 9 << "yuv" << QVector<int>{15, 7, 8} << false;
    // 16 pixels take 48 bytes, so 47 is one byte short.
    QTest::newRow("packed stride short") << 16 << 8 << "rgb" << QVector<int>{47, 0, 0} << false;
}

void TestFacegloss::openClose()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, format);
    QFETCH(QVector<int>, strides);
    QFETCH(bool, opens);
    Facegloss facegloss(toLogCapture);
    QVERIFY(!facegloss.is_open());
    unsigned char* none[3] = {};
    // A named copy keeps the characters alive for as long as the pointer taken from it is in use.
    const QByteArray text = format.toLatin1();
    QCOMPARE(facegloss.open(width, height, strides.isEmpty() ? nullptr : strides.data(), text.constData()), opens);
    QCOMPARE(facegloss.is_open(), opens);
    if (!opens) {
        const QString error = QStringLiteral("Size error: %1, %2").arg(width).arg(height);
        // The size error is the sole line: the arguments are refused before "open start... " is
        // logged.
        QCOMPARE(LogCapture::lines(), QStringList{error});
        QCOMPARE(LogCapture::levelOf(error), int(FaceBeauty::Error));
        QVERIFY(!facegloss.render(none, 16, 8, nullptr, nullptr, 0));
        // A failed open may be retried.
        QVERIFY(facegloss.open(16, 8, nullptr, "yuv"));
    } else {
        QCOMPARE(LogCapture::count("open ok! "), 1);
        LogCapture::clear();
        // Opening an open object succeeds but logs just the warning, with no second "open ok! ". A
        // caller cannot tell from the return value that the new arguments met an open object.
        QVERIFY(facegloss.open(32, 32, nullptr, "rgb"));
        QCOMPARE(LogCapture::lines(), QStringList{"It's been opened!"});
        QCOMPARE(LogCapture::levelOf("It's been opened!"), int(FaceBeauty::Warning));
    }
    QVERIFY(facegloss.is_open());
    QVERIFY(facegloss.close());
    QVERIFY(!facegloss.is_open());
    // Closing a closed object succeeds too, so callers need not keep track of whether they have
    // closed it.
    QVERIFY(facegloss.close());
    // Closed, it renders nothing.
    CallerFrame frame(yuvTestPicture(16, 8));
    // The copy includes the padding, so the comparison after the refused render covers more than
    // the visible pixels.
    const std::vector<uint8_t> before = frame.allBytes();
    QVERIFY(!frame.render(facegloss));
    QCOMPARE(frame.allBytes(), before);
}

void TestFacegloss::noRequests_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Just "yuv" and "bgr" get special treatment. The upper-case and unknown names check that any
    // other text is taken as packed RGB.
    for (const char* format : {"yuv", "bgr", "rgb", "RGB", "nv12"})
        for (auto [w, h] : testSizes())
            QTest::addRow("%s %dx%d", format, w, h) << QString(format) << w << h;
}

void TestFacegloss::noRequests()
{
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(int, height);
    Facegloss facegloss(toLogCapture);
    QVERIFY(facegloss.open(width, height, nullptr, format.toLatin1().constData()));
    // "yuv" goes through both conversions and the re-sampling; the others come back as they were.
    QCOMPARE(renderAndCompare(facegloss, format, width, height, {}), QString());
}

void TestFacegloss::requests_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<Params>("params");
    QTest::addColumn<bool>("blockPicture");
    // Each pair is a filter slot and its strength. Slot 7 holds no filter, so the expected picture
    // is that of the smoothing alone.
    QTest::newRow("smoothing and an empty slot") << "yuv" << 16 << 8 << Params{{1, 0.5f}, {7, 1.0f}} << false;
    // Strength may be negative, and -0.3 must have an effect. Compare the "skipped requests" row,
    // where -0.000009 is too close to zero to count.
    QTest::newRow("negative sharpness") << "yuv" << 15 << 9 << Params{{2, -0.3f}} << false;
    QTest::newRow("sharpen then smoothing") << "yuv" << 33 << 17 << Params{{2, 0.4f}, {1, 1.0f}} << false;
    QTest::newRow("smoothing then sharpen") << "yuv" << 33 << 17 << Params{{1, 1.0f}, {2, 0.4f}} << false;
    QTest::newRow("slot twice") << "yuv" << 16 << 8 << Params{{2, 0.4f}, {2, 0.4f}} << false;
    QTest::newRow("smoothing twice") << "rgb" << 15 << 9 << Params{{1, 1.0f}, {1, 0.7f}} << false;
    // None of the four requests may change the picture: the first two name slots out of range, the
    // other two have strengths that are practically zero.
    QTest::newRow("skipped requests") << "yuv" << 8 << 4
                                      << Params{{-1, 1.0f}, {11, 1.0f}, {1, 0.000005f}, {2, -0.000009f}} << false;
    // The rows that use slot 0, the skin filter, take the block picture as their input.
    QTest::newRow("skin yuv") << "yuv" << 16 << 8 << Params{{0, 0.6f}, {1, 0.8f}} << true;
    QTest::newRow("chain rgb") << "rgb" << 33 << 17 << Params{{0, 1.0f}, {1, 1.0f}, {2, 0.2f}} << true;
    QTest::newRow("chain bgr") << "bgr" << 15 << 9 << Params{{0, 0.7f}, {1, 1.0f}, {2, 0.2f}} << true;
    QTest::newRow("chain yuv") << "yuv" << 33 << 17 << Params{{0, 1.0f}, {1, 1.0f}, {2, 0.2f}} << true;
}

void TestFacegloss::requests()
{
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(Params, params);
    QFETCH(bool, blockPicture);
    Facegloss facegloss(toLogCapture);
    QVERIFY(facegloss.open(width, height, nullptr, format.toLatin1().constData()));
    QCOMPARE(renderAndCompare(facegloss, format, width, height, params, {}, blockPicture), QString());
}

void TestFacegloss::orderAndRepeatsCount()
{
    Facegloss facegloss(toLogCapture);
    QVERIFY(facegloss.open(33, 17, nullptr, "yuv"));
    // Each run starts from a fresh copy of the same picture, so results differ through the
    // requests alone. A failed render gives an empty vector.
    auto run = [&](const Params& params) {
        CallerFrame frame(yuvTestPicture(33, 17));
        return frame.render(facegloss, params) ? frame.yuv().y : std::vector<uint8_t>();
    };
    const std::vector<uint8_t> plain = run({});
    const std::vector<uint8_t> sharpenFirst = run({{2, 0.5f}, {1, 1.0f}});
    const std::vector<uint8_t> smoothFirst = run({{1, 1.0f}, {2, 0.5f}});
    const std::vector<uint8_t> once = run({{2, 0.3f}});
    const std::vector<uint8_t> twice = run({{2, 0.3f}, {2, 0.3f}});
    // This has to come first: an empty result from a failed render would differ from a good one
    // and let the inequality checks below pass.
    QVERIFY(!plain.empty() && !sharpenFirst.empty() && !smoothFirst.empty() && !once.empty() && !twice.empty());
    QVERIFY(sharpenFirst != smoothFirst);
    // A repeated slot must be applied again to its own result, not merged into one request or
    // dropped.
    QVERIFY(once != twice);
    QVERIFY(once != plain);
    // The smoothing request with an empty slot beside it is the smoothing alone.
    QCOMPARE(run({{1, 0.5f}, {7, 1.0f}}), run({{1, 0.5f}}));
}

void TestFacegloss::showcase_data()
{
    QTest::addColumn<Params>("params");
    QTest::newRow("skin") << Params{{0, 1.0f}};
    QTest::newRow("buffing") << Params{{1, 1.0f}};
    QTest::newRow("sharpen") << Params{{2, 0.5f}};
    QTest::newRow("whole chain") << Params{{0, 1.0f}, {1, 1.0f}, {2, 0.5f}};
}

void TestFacegloss::showcase()
{
    QFETCH(Params, params);
    // A larger picture through each filter and the whole chain, to look at in the PNGs.
    Facegloss facegloss(toLogCapture);
    // Packed RGB avoids the chroma re-sampling, so what shows in the saved pictures comes from the
    // filters.
    QVERIFY(facegloss.open(160, 96, nullptr, "rgb"));
    QCOMPARE(renderAndCompare(facegloss, "rgb", 160, 96, params, {}, true), QString());
}

void TestFacegloss::sizeChange()
{
    Facegloss facegloss(toLogCapture);
    QVERIFY(facegloss.open(16, 8, nullptr, "yuv"));
    const Params sharpen{{2, 0.4f}};
    QCOMPARE(renderAndCompare(facegloss, "yuv", 16, 8, sharpen), QString());
    // Rendering at the size given to open() must not re-create anything.
    QCOMPARE(LogCapture::count("resize ok!"), 0);
    // The object is not reopened: render() itself notices the new size and adapts, first to a
    // larger picture and then to a smaller one. The log line gives the old size and then the new
    // one.
    QCOMPARE(renderAndCompare(facegloss, "yuv", 33, 17, sharpen), QString());
    QCOMPARE(LogCapture::linesWith("resize ok!"), QStringList{"resize ok! 16, 8 -> 33, 17"});
    QCOMPARE(renderAndCompare(facegloss, "yuv", 15, 9, sharpen), QString());
    QCOMPARE(LogCapture::linesWith("resize ok!").last(), QString("resize ok! 33, 17 -> 15, 9"));
    // New strides alone re-create nothing.
    QCOMPARE(renderAndCompare(facegloss, "yuv", 15, 9, sharpen, {20, 12, 9}), QString());
    // Still two after the padded frame, one for each real change of size.
    QCOMPARE(LogCapture::count("resize ok!"), 2);
}

void TestFacegloss::strides_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<int>>("strides");
    QTest::newRow("yuv 16x8 tight") << "yuv" << 16 << 8 << QVector<int>{};
    QTest::newRow("yuv 15x9 tight") << "yuv" << 15 << 9 << QVector<int>{};
    QTest::newRow("yuv 33x17 tight") << "yuv" << 33 << 17 << QVector<int>{};
    // The same layout as the tight row above, but with the strides spelled out, so the library
    // receives a pointer and not null.
    QTest::newRow("yuv 15x9 tight given") << "yuv" << 15 << 9 << QVector<int>{15, 8, 8};
    QTest::newRow("yuv 8x4 padded") << "yuv" << 8 << 4 << QVector<int>{16, 8, 8};
    QTest::newRow("yuv 15x9 padded") << "yuv" << 15 << 9 << QVector<int>{16, 8, 8};
    // The rows take 33, 17 and 17 bytes, leaving 4, 2 and 4 bytes of padding. The two chroma
    // strides differ, so using one for both planes would show up as a wrong picture.
    QTest::newRow("yuv 33x17 odd padding") << "yuv" << 33 << 17 << QVector<int>{37, 19, 21};
    QTest::newRow("rgb 15x9 tight") << "rgb" << 15 << 9 << QVector<int>{};
    // 48 bytes are exactly 16 pixels, so this stride can be expressed as a row length in pixels.
    QTest::newRow("rgb 15x9 whole pixels") << "rgb" << 15 << 9 << QVector<int>{48, 0, 0};
    // 47 bytes are 15 pixels and 2 bytes, not a whole number of pixels. A row length counted in
    // pixels cannot describe this stride.
    QTest::newRow("rgb 15x9 odd bytes") << "rgb" << 15 << 9 << QVector<int>{47, 0, 0};
    QTest::newRow("bgr 33x17 padded") << "bgr" << 33 << 17 << QVector<int>{100, 0, 0};
    QTest::newRow("bgr 8x4 tight") << "bgr" << 8 << 4 << QVector<int>{};
}

void TestFacegloss::strides()
{
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QVector<int>, strides);
    Facegloss facegloss(toLogCapture);
    QVERIFY(facegloss.open(width, height, strides.isEmpty() ? nullptr : strides.data(),
                           format.toLatin1().constData()));
    // One sharpening request is included, because a packed frame without requests comes back as it
    // was and would say little about how padded rows are read and written.
    QCOMPARE(renderAndCompare(facegloss, format, width, height, {{2, 0.4f}}, strides), QString());
}

void TestFacegloss::badInput_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logged");
    // An empty second column means that the call is refused without a log line.
    QTest::newRow("null planes") << "null planes" << "";
    QTest::newRow("null luma") << "null luma" << "";
    QTest::newRow("null chroma") << "null chroma" << "";
    QTest::newRow("width 0") << "width 0" << "Size error: 0, 8";
    // badInput() picks its case by the fault column, not by the row name, so this text must match
    // the one in the test exactly.
    QTest::newRow("width over 8192") << "width 8193" << "Size error: 8193, 8";
    QTest::newRow("negative height") << "height -8" << "Size error: 16, -8";
    QTest::newRow("luma stride short") << "stride 15" << "Size error: 16, 8";
    QTest::newRow("chroma stride short") << "chroma stride 7" << "Size error: 16, 8";
    QTest::newRow("negative count") << "count -1" << "";
}

void TestFacegloss::badInput()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    Facegloss facegloss(toLogCapture);
    QVERIFY(facegloss.open(16, 8, nullptr, "yuv"));
    CallerFrame frame(yuvTestPicture(16, 8));
    const std::vector<uint8_t> before = frame.allBytes();
    // Nulling an entry in this copy leaves the frame's own pointers alone, so the frame can still
    // be checked afterwards.
    unsigned char* planes[3] = {frame.planes()[0], frame.planes()[1], frame.planes()[2]};
    // The starting values form a valid call, and each fault spoils one of them. A refusal can then
    // have no other cause.
    int width = 16, height = 8, count = 1;
    int strides[3] = {16, 8, 8};
    FilterParam sharpen{2, 0.5f};
    if (fault == "null luma")
        planes[0] = nullptr;
    else if (fault == "null chroma")
        planes[2] = nullptr;
    else if (fault == "width 0")
        width = 0;
    else if (fault == "width 8193")
        width = 8193;
    else if (fault == "height -8")
        height = -8;
    else if (fault == "stride 15")
        strides[0] = 15;
    else if (fault == "chroma stride 7")
        strides[1] = 7;
    else if (fault == "count -1")
        count = -1;
    LogCapture::clear();
    // "null planes" has no branch above because it replaces the whole array here.
    QVERIFY(!facegloss.render(fault == "null planes" ? nullptr : planes, width, height, strides, &sharpen, count));
    QCOMPARE(LogCapture::lines(), logged.isEmpty() ? QStringList() : QStringList{logged});
    QCOMPARE(frame.allBytes(), before);
    QCOMPARE(frame.damage(), QString());
    // Bad arguments must not close or upset the object, so a normal frame has to come out right
    // straight afterwards.
    QVERIFY(facegloss.is_open());
    QCOMPARE(renderAndCompare(facegloss, "yuv", 16, 8, {sharpen}), QString());
}

void TestFacegloss::twoObjectsOpen()
{
    // Held by pointer so that it can be destroyed in the middle of the test while the second
    // object goes on rendering.
    auto first = std::make_unique<Facegloss>(toLogCapture);
    Facegloss second(toLogCapture);
    QVERIFY(first->open(16, 8, nullptr, "yuv"));
    QVERIFY(second.open(15, 9, nullptr, "rgb"));
    QCOMPARE(renderAndCompare(*first, "yuv", 16, 8, {{1, 1.0f}}), QString());
    QVERIFY(first->close());
    // Closing one leaves the other working, and it keeps working while the first reopens.
    QCOMPARE(renderAndCompare(second, "rgb", 15, 9, {{2, 0.5f}}), QString());
    QVERIFY(first->open(8, 4, nullptr, "bgr"));
    QCOMPARE(renderAndCompare(*first, "bgr", 8, 4, {{2, 0.5f}}), QString());
    first.reset();
    QCOMPARE(renderAndCompare(second, "rgb", 15, 9, {{1, 1.0f}, {2, 0.5f}}), QString());

    // Two objects rendering at once on two threads.
    Facegloss third(toLogCapture);
    QVERIFY(third.open(33, 17, nullptr, "yuv"));
    const YuvPicture yuvInput = yuvTestPicture(33, 17);
    const RgbPicture rgbInput = testPicture(15, 9);
    const Params params{{1, 1.0f}, {2, 0.3f}};
    // The expected pictures are computed before the thread starts, so both threads merely read
    // them and the loops spend their time rendering.
    const YuvPicture yuvExpected = renderYuv(yuvInput, params.data(), params.size(), skinPictures());
    const RgbPicture rgbExpected = expectedPacked("rgb", rgbInput, params);
    QString yuvProblem, rgbProblem;
    // Each thread has its own object and its own result text, so no lock is needed. The check
    // macros are kept out of this part: a failing one would return from the test before join(),
    // and destroying a running std::thread ends the program.
    std::thread yuvThread([&] {
        for (int i = 0; i < 10 && yuvProblem.isEmpty(); ++i) {
            CallerFrame frame(yuvInput);
            yuvProblem = frame.render(third, params) ? compare(frame.yuv(), yuvExpected) : "render failed";
        }
    });
    for (int i = 0; i < 10 && rgbProblem.isEmpty(); ++i) {
        CallerFrame frame(rgbInput);
        rgbProblem = frame.render(second, params) ? compare(frame.rgb(), rgbExpected) : "render failed";
    }
    // yuvProblem may be read only after the join, since the other thread writes it until then.
    yuvThread.join();
    QCOMPARE(yuvProblem, QString());
    QCOMPARE(rgbProblem, QString());
}

void TestFacegloss::renderFromAnotherThread()
{
    Facegloss facegloss(toLogCapture);
    QVERIFY(facegloss.open(15, 9, nullptr, "yuv"));
    // Starts with a text so that the comparison fails if the worker never stored a result.
    QString problem = "not run";
    // An OpenGL context can be current on one thread at a time, so this works only if open()
    // released it on the thread that called it.
    std::thread worker([&] { problem = renderAndCompare(facegloss, "yuv", 15, 9, {{1, 1.0f}, {2, 0.3f}}); });
    worker.join();
    QCOMPARE(problem, QString());
    // The context was let go: this thread can render and close.
    QCOMPARE(renderAndCompare(facegloss, "yuv", 15, 9, {{2, 0.3f}}), QString());
    QVERIFY(facegloss.close());
}

namespace {
// A second destination, separate from LogCapture, shows which of two callbacks received a line.
QStringList g_otherLines;
void toOtherList(FaceBeauty::LogLevel level, const char* text)
{
    // The level goes in front as a number, so an error reads "3 Size error: 0, 8".
    g_otherLines << QStringLiteral("%1 %2").arg(int(level)).arg(text);
}
} // namespace

void TestFacegloss::logTexts()
{
    {
        Facegloss facegloss(toLogCapture);
        QVERIFY(facegloss.open(16, 8, nullptr, "yuv"));
        QVERIFY(facegloss.close());
    }
    const QStringList lines = LogCapture::lines();
    // Six lines come from open(), two from close() and two from the destructor.
    QCOMPARE(lines.size(), 10); // the destructor closes once more
    QCOMPARE(lines[0], QString("open start... "));
    QCOMPARE(lines[1], QString("init_window ok! width: 16, height: 8"));
    // Only the beginning is fixed, because the rest depends on the installed GLFW; the two lines
    // after it depend on the driver and are just required not to be empty.
    QVERIFY2(lines[2].startsWith("glfw version: 3.3"), qPrintable(lines[2]));
    QVERIFY2(lines[3].startsWith("opengl render: ") && lines[3].size() > 15, qPrintable(lines[3]));
    QVERIFY2(lines[4].startsWith("opengl version: ") && lines[4].size() > 16, qPrintable(lines[4]));
    QCOMPARE(lines.mid(5), (QStringList{"open ok! ", "close start... ", "close ok! ", "close start... ", "close ok! "}));
    for (const QString& line : lines)
        QCOMPARE(LogCapture::levelOf(line), int(FaceBeauty::Info));

    // The callback is process-wide: the object constructed last serves every object.
    LogCapture::clear();
    g_otherLines.clear();
    Facegloss first(toLogCapture);
    Facegloss second(toOtherList);
    // The call goes to the first object, yet the line lands in the list of the second, because
    // that one was constructed last.
    QVERIFY(!first.open(0, 8, nullptr, "yuv"));
    QCOMPARE(g_otherLines, QStringList{"3 Size error: 0, 8"});
    QCOMPARE(LogCapture::lines(), QStringList());
    // A null callback silences the library.
    Facegloss silent(nullptr);
    QVERIFY(!first.open(0, 8, nullptr, "yuv"));
    // Neither of the older objects gets its callback back, so both lists stay as they were.
    QVERIFY(!second.open(-1, 8, nullptr, "yuv"));
    QCOMPARE(g_otherLines.size(), 1);
    QCOMPARE(LogCapture::lines(), QStringList());
}

void TestFacegloss::exports_data()
{
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("exported");
    // These are mangled names, which contain the parameter types. Changing a signature changes its
    // symbol, so a program built against the earlier header would no longer find it; this list
    // makes such a change fail a row.
    const char* exported[] = {
        "_ZN10FaceBeauty9FaceglossC1EPFvNS_8LogLevelEPKcE",  // constructor
        "_ZN10FaceBeauty9FaceglossD0Ev",                     // deleting destructor
        "_ZN10FaceBeauty9FaceglossD1Ev",                     // destructor
        "_ZN10FaceBeauty9Facegloss4openEiiPiPKc",
        "_ZN10FaceBeauty9Facegloss7is_openEv",
        "_ZN10FaceBeauty9Facegloss5closeEv",
        "_ZN10FaceBeauty9Facegloss6renderEPPhiiPiPNS_11FilterParamEi",
        "_ZN10FaceBeauty9Facegloss6renderEjPNS_11FilterParamEiPh", // the filter chain
        "_ZN10FaceBeauty9Facegloss6resizeEiiPi",
        "_ZN10FaceBeauty9Facegloss7releaseEv",
        "_ZTVN10FaceBeauty9FaceglossE",
    };
    for (const char* name : exported)
        QTest::newRow(name) << QByteArray(name) << true;
    // Internal functions and data, which must not be visible from outside the library.
    const char* hidden[] = {
        "_ZN10FaceBeauty12OpenglFilter4drawEjii",
        "_ZN10FaceBeauty16BeautyFilterSkinC1Eii",
        "_ZN10FaceBeauty19BeautyFilterBuffingC1Eii",
        "_ZN10FaceBeauty19TransFilterYUVToRGBC1Eii",
        "_ZN10FaceBeauty9write_logENS_8LogLevelEPKcz",
        "_ZN10FaceBeauty16create_gl_windowEii",
        "_ZN10FaceBeauty24driver_version_supportedEPKcS1_",
        "_ZN10FaceBeauty2glE",
        "_ZN10FaceBeauty15kGrayCurveImageE",
    };
    for (const char* name : hidden)
        QTest::newRow(name) << QByteArray(name) << false;
}

void TestFacegloss::exports()
{
    QFETCH(QByteArray, symbol);
    QFETCH(bool, exported);
    static_assert(sizeof(FilterParam) == 8);
    // Callers pass arrays of FilterParam across the library boundary, so its size and the place of
    // value are part of the interface. With 8 bytes per entry, the second value lies at byte 12.
    QCOMPARE(offsetof(FilterParam, value), size_t(4));
    // RTLD_NOW resolves the library's function references at once, so an unresolved one fails here
    // with a message. RTLD_LOCAL keeps its symbols out of lookups made for other libraries.
    void* handle = dlopen(qPrintable(VX::Test::built(VX_FACEGLOSS_SO)), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(handle, dlerror());
    // dlsym() returns null for a name it cannot find, which is the wanted outcome for the hidden
    // rows.
    QCOMPARE(dlsym(handle, symbol.constData()) != nullptr, exported);
    dlclose(handle);
}

VX_TEST_CORE_MAIN(TestFacegloss)
#include "tst_facegloss.moc"
