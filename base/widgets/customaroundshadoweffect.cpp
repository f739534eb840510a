#include "base/widgets/customaroundshadoweffect.h"

#include <QCache>
#include <QChildEvent>
#include <QEvent>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace VX {

namespace {

constexpr qint64 kPictureBytes = 24LL * 1024 * 1024;

// Effects holding a picture, most recently drawn last, and the bytes they hold.
struct KeptPictures {
    std::list<CustomAroundShadowEffect*> order;
    qint64 bytes = 0;
};

KeptPictures& keptPictures()
{
    static KeptPictures kept;
    return kept;
}

qint64 pictureBytes(const QPixmap& picture) { return qint64(picture.width()) * picture.height() * 4; }

} // namespace

CustomAroundShadowEffect::CustomAroundShadowEffect(QObject* parent)
    : QGraphicsEffect(parent)
{
}

CustomAroundShadowEffect::~CustomAroundShadowEffect()
{
    dropPicture();
}

void CustomAroundShadowEffect::dropPicture()
{
    if (m_picture.isNull())
        return;
    KeptPictures& kept = keptPictures();
    kept.order.remove(this);
    kept.bytes -= pictureBytes(m_picture);
    m_picture = QPixmap();
}

void CustomAroundShadowEffect::keepPicture(const QPixmap& picture)
{
    dropPicture();
    KeptPictures& kept = keptPictures();
    while (!kept.order.empty() && kept.bytes + pictureBytes(picture) > kPictureBytes)
        kept.order.front()->dropPicture();
    m_picture = picture;
    kept.order.push_back(this);
    kept.bytes += pictureBytes(picture);
}

void CustomAroundShadowEffect::setDistance(double distance)
{
    m_distance = distance;
    updateBoundingRect();
}

void CustomAroundShadowEffect::setBlurRadius(double radius)
{
    m_blurRadius = radius;
    updateBoundingRect();
}

void CustomAroundShadowEffect::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QRectF CustomAroundShadowEffect::boundingRectFor(const QRectF& rect) const
{
    const double grow = m_distance + m_blurRadius;
    return rect.united(rect.adjusted(-grow, -grow, grow, grow));
}

namespace {

// A box pass keeps each value the floor of its window's mean. Values stay within 0..255, so
// a table of quotients replaces the division.
std::vector<uchar> quotients(int window)
{
    std::vector<uchar> table(size_t(255 * window + 1));
    for (size_t sum = 0; sum < table.size(); ++sum)
        table[sum] = uchar(sum / size_t(window));
    return table;
}

// One box pass along n rows side by side, from src into dst; outside the image is zero. The
// rows' running sums are independent, so they advance together.
template <int n>
void rowBlock(const uchar* src, uchar* dst, int w, int r, const uchar* quotient)
{
    int sum[n] = {};
    for (int k = 0; k < n; ++k)
        for (int x = 0; x <= std::min(r, w - 1); ++x)
            sum[k] += src[size_t(k) * size_t(w) + size_t(x)];
    // Three stretches, so that the middle one, most of a row, tests nothing.
    int x = 0;
    for (; x < std::min(r, w); ++x) {
        for (int k = 0; k < n; ++k) {
            const uchar* in = src + size_t(k) * size_t(w);
            dst[size_t(k) * size_t(w) + size_t(x)] = quotient[sum[k]];
            if (x + r + 1 < w)
                sum[k] += in[x + r + 1];
        }
    }
    for (; x + r + 1 < w; ++x) {
        for (int k = 0; k < n; ++k) {
            const uchar* in = src + size_t(k) * size_t(w);
            dst[size_t(k) * size_t(w) + size_t(x)] = quotient[sum[k]];
            sum[k] += in[x + r + 1] - in[x - r];
        }
    }
    for (; x < w; ++x) {
        for (int k = 0; k < n; ++k) {
            const uchar* in = src + size_t(k) * size_t(w);
            dst[size_t(k) * size_t(w) + size_t(x)] = quotient[sum[k]];
            sum[k] -= in[x - r];
        }
    }
}

// One box pass along every row, from src into dst.
void rowPass(const uchar* src, uchar* dst, int w, int h, int r, const uchar* quotient)
{
    int y = 0;
    for (; y + 4 <= h; y += 4)
        rowBlock<4>(src + size_t(y) * size_t(w), dst + size_t(y) * size_t(w), w, r, quotient);
    for (; y < h; ++y)
        rowBlock<1>(src + size_t(y) * size_t(w), dst + size_t(y) * size_t(w), w, r, quotient);
}

// One box pass along every column, a whole row of running sums at a time so that memory is
// read in order.
void columnPass(const uchar* src, uchar* dst, int w, int h, int r, const uchar* quotient, int* sums)
{
    std::fill(sums, sums + w, 0);
    for (int y = 0; y <= std::min(r, h - 1); ++y) {
        const uchar* in = src + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            sums[x] += in[x];
    }
    for (int y = 0; y < h; ++y) {
        uchar* out = dst + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = quotient[sums[x]];
        if (y - r >= 0) {
            const uchar* leaving = src + size_t(y - r) * size_t(w);
            for (int x = 0; x < w; ++x)
                sums[x] -= leaving[x];
        }
        if (y + r + 1 < h) {
            const uchar* entering = src + size_t(y + r + 1) * size_t(w);
            for (int x = 0; x < w; ++x)
                sums[x] += entering[x];
        }
    }
}

// Blurred shadows of every effect, shared: cards of one size and shape share one, and a card
// scrolled back into view finds its own again. Bounded in bytes.
struct ShadowKey {
    QSize size;
    double distance;
    double blur;
    quint64 color;
    QPoint offset;
    quint64 shapeHash;
    bool operator==(const ShadowKey& o) const
    {
        return size == o.size && distance == o.distance && blur == o.blur && color == o.color
               && offset == o.offset && shapeHash == o.shapeHash;
    }
};

uint qHash(const ShadowKey& key, uint seed = 0)
{
    return ::qHash(quint64(key.shapeHash), seed) ^ ::qHash(key.size.width() * 65599 + key.size.height())
           ^ ::qHash(key.distance) ^ ::qHash(key.blur * 31) ^ ::qHash(key.color) ^ ::qHash(key.offset.x() * 7 + key.offset.y());
}

constexpr int kShadowCacheBytes = 8 * 1024 * 1024;

quint64 g_shadowsMade = 0;

QCache<ShadowKey, QImage>& shadowCache()
{
    static QCache<ShadowKey, QImage> cache(kShadowCacheBytes);
    return cache;
}

// The shadow depends on the source only through its alpha channel (the colour comes from the
// effect), so cards of one shape share a shadow whatever they show. Only the alpha bytes are
// hashed: two 32-bit pixels a word, their colour masked away.
quint64 alphaHash(const QImage& picture)
{
    QImage image = picture;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The alpha byte is the top byte of each 32-bit pixel, in either half of a 64-bit word.
    constexpr quint64 kAlphas = 0xFF000000FF000000ull;
    constexpr quint64 kPrime = 0x9E3779B97F4A7C15ull;
    const int w = image.width();
    // Four independent lanes of two pixels each, so the multiplies overlap.
    quint64 lanes[4] = {quint64(w), quint64(image.height()), 1, 2};
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            for (int lane = 0; lane < 4; ++lane) {
                quint64 word;
                std::memcpy(&word, line + (x + 2 * lane) * 4, 8);
                quint64 h = (lanes[lane] ^ (word & kAlphas)) * kPrime;
                lanes[lane] = h ^ (h >> 29);
            }
        }
        for (; x < w; ++x)
            lanes[0] = (lanes[0] ^ qAlpha(reinterpret_cast<const QRgb*>(line)[x])) * kPrime;
    }
    quint64 h = 0;
    for (quint64 lane : lanes)
        h = ((h ^ lane) * kPrime) ^ (h >> 31);
    return h;
}

} // namespace

quint64 CustomAroundShadowEffect::shadowsMade()
{
    return g_shadowsMade;
}

void CustomAroundShadowEffect::blurAlpha(QImage& image, int radius)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    std::vector<uchar> a(size_t(w) * size_t(h));
    std::vector<uchar> b(a.size());
    std::vector<int> sums(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = a.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = uchar(qAlpha(line[x]));
    }
    // Three box passes in each direction come close to a Gaussian of the same reach.
    const int r = std::max(1, radius / 3);
    const std::vector<uchar> quotient = quotients(2 * r + 1);
    for (int pass = 0; pass < 3; ++pass) {
        rowPass(a.data(), b.data(), w, h, r, quotient.data());
        columnPass(b.data(), a.data(), w, h, r, quotient.data(), sums.data());
    }
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* in = a.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(in[x], in[x], in[x], in[x]);
    }
}

void CustomAroundShadowEffect::draw(QPainter* painter)
{
    const double d = m_distance;
    const double b = m_blurRadius;
    if (d + b <= 0) {
        drawSource(painter);
        return;
    }

    const QTransform saved = painter->worldTransform();
    // The kept picture serves a plain, unscaled paint of its widget.
    QWidget* kept = m_cachedSource.data();
    if (kept && saved.type() <= QTransform::TxTranslate && painter->device()
        && qFuzzyCompare(painter->device()->devicePixelRatioF(), 1.0)) {
        const QRect padded = boundingRectFor(QRectF(kept->rect())).toAlignedRect();
        if (m_picture.isNull() || m_picture.size() != padded.size()) {
            QPixmap picture(padded.size());
            picture.fill(Qt::transparent);
            m_rendering = true;
            kept->render(&picture, -padded.topLeft(), QRegion(), QWidget::DrawChildren);
            m_rendering = false;
            m_pictureAlphaHash = alphaHash(picture.toImage());
            keepPicture(picture);
        } else {
            // Most recently drawn: the last to go.
            std::list<CustomAroundShadowEffect*>& order = keptPictures().order;
            order.splice(order.end(), order, std::find(order.begin(), order.end(), this));
        }
        const QPoint at = saved.map(QPointF(padded.topLeft())).toPoint();
        painter->setWorldTransform(QTransform());
        drawWithShadow(painter, at, m_picture, m_pictureAlphaHash);
        painter->setWorldTransform(saved);
        return;
    }

    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset,
                                        QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull())
        return;
    painter->setWorldTransform(QTransform());
    drawWithShadow(painter, offset, source, alphaHash(source.toImage()));
    painter->setWorldTransform(saved);
}

void CustomAroundShadowEffect::drawWithShadow(QPainter* painter, const QPoint& at, const QPixmap& source,
                                              quint64 shapeHash)
{
    const ShadowKey key{source.size(), m_distance, m_blurRadius, quint64(m_color.rgba64()),
                        QPoint(m_offsetX, m_offsetY), shapeHash};
    if (const QImage* cached = shadowCache().object(key)) {
        painter->drawImage(at, *cached);
    } else {
        auto shadow = std::make_unique<QImage>(makeShadow(source));
        ++g_shadowsMade;
        painter->drawImage(at, *shadow);
        const qint64 bytes = shadow->sizeInBytes();
        // One bigger than the whole cache is drawn and forgotten.
        if (bytes <= kShadowCacheBytes)
            shadowCache().insert(key, shadow.release(), int(bytes));
    }
    painter->drawPixmap(at, source);
}

void CustomAroundShadowEffect::setCachedSource(QWidget* widget)
{
    if (m_cachedSource == widget)
        return;
    m_cachedSource = widget;
    dropPicture();
    if (widget)
        watch(widget);
}

void CustomAroundShadowEffect::invalidateSource()
{
    dropPicture();
}

void CustomAroundShadowEffect::watch(QObject* object)
{
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        if (child->isWidgetType())
            watch(child);
    }
}

bool CustomAroundShadowEffect::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_rendering && event->type() != QEvent::Paint) {
        dropPicture();
        // Widgets added later are watched too.
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType())
                watch(child);
        }
    }
    return QGraphicsEffect::eventFilter(watched, event);
}

QImage CustomAroundShadowEffect::makeShadow(const QPixmap& source) const
{
    const double d = m_distance;
    const QSize size(int(source.width() + 2 * d), int(source.height() + 2 * d));
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(QPointF(m_offsetX - d, m_offsetY - d),
                     source.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    blurAlpha(shadow, int(m_blurRadius));
    {
        QPainter p(&shadow);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), m_color);
    }
    return shadow;
}

void CustomAroundShadowEffect::setOffset(int x, int y)
{
    m_offsetX = x;
    m_offsetY = y;
    update();
}

} // namespace VX
