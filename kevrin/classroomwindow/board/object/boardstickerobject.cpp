/*
 * Draws a tinted SVG picture as a board object and sizes it together with its box. setSticker
 * loads the resource, tintedSvg writes the colour into it, and the resulting renderer supplies
 * both the drawing and its proportions. setSize should come after that, because it reads the
 * renderer's default size; the first valid size also builds the box. From then on a dragged handle
 * sets m_size through onBoundingBoxResizing.
 */
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"
#include "kevrin/classroomwindow/board/style/boardstyle.h"

#include <QDomDocument>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace VX {

namespace {

// The pictures are tiny; anything larger is not ours.
constexpr qint64 kMaxStickerBytes = 1024 * 1024;

} // namespace

BoardStickerObject::BoardStickerObject(BoardLayer* layer) : BoardStandardObject(false, layer) {}

BoardStickerObject::BoardStickerObject(int kind, const QColor& color, BoardLayer* layer)
    : BoardStandardObject(false, layer)
{
    setSticker(kind, color);
}

QByteArray BoardStickerObject::tintedSvg(const QByteArray& document, const QString& attribute, const QColor& color)
{
    QDomDocument dom;
    if (attribute.isEmpty() || !dom.setContent(document))
        return QByteArray();
    const QDomElement root = dom.documentElement();
    const QDomNodeList groups = root.elementsByTagName(QStringLiteral("g"));
    if (root.isNull() || groups.isEmpty())
        return QByteArray();
    QDomElement main = groups.item(0).firstChildElement();
    if (main.isNull() || main.attribute(QStringLiteral("id")) != QLatin1String("main"))
        return QByteArray();
    // name() yields #rrggbb, so the colour's alpha is not carried over.
    main.setAttribute(attribute, color.name());
    return dom.toByteArray();
}

void BoardStickerObject::setSticker(int kind, const QColor& color)
{
    if (m_renderer || kind == m_kind || color == m_color)
        return;
    // Kept even if loading fails below, so a sticker without a picture still reports its kind and
    // colour.
    m_kind = kind;
    m_color = color;
    QFile file(stickerResource(kind));
    // The size is checked before readAll(), so an oversized file is never read into memory.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > kMaxStickerBytes) {
        VXLOG_INFO("sticker has no picture", kind);
        return;
    }
    const QByteArray svg = tintedSvg(file.readAll(), stickerColorAttribute(kind), color);
    if (svg.isEmpty()) {
        VXLOG_WARNING("sticker picture has no main group", kind);
        return;
    }
    // The sticker owns the renderer as its parent. m_renderer is set only once the picture proves
    // valid, so hasPicture() means that it can be drawn.
    auto* renderer = new QSvgRenderer(svg, this);
    if (!renderer->isValid()) {
        delete renderer;
        VXLOG_WARNING("sticker picture unreadable", kind);
        return;
    }
    m_renderer = renderer;
    update();
}

void BoardStickerObject::setSize(const QSizeF& sceneSize)
{
    const QSizeF wanted = mapSizeFromScene(sceneSize);
    // A size of zero passes; only a negative width or height is refused.
    if (!wanted.isValid())
        return;
    // Must come while m_size still holds the old value, so that the scene can clear the old area.
    // Expanding covers the wanted size: a 100 x 100 picture asked for 80 x 40 becomes 80 x 80.
    prepareGeometryChange();
    // Without a picture the sticker draws nothing but keeps its place and box, so it can
    // still be picked and removed.
    m_size = m_renderer ? QSizeF(m_renderer->defaultSize()).scaled(wanted, Qt::KeepAspectRatioByExpanding) : wanted;
    if (BoardBoundingBox* box = boundingBox())
        box->syncPosition();
    else
        buildBoundingBox();
}

QSizeF BoardStickerObject::stickerSize() const
{
    return m_size.isValid() ? mapSizeToScene(m_size) : QSizeF(0, 0);
}

QRectF BoardStickerObject::objectRect() const
{
    return m_size.isValid() ? QRectF(QPointF(0, 0), m_size) : QRectF();
}

void BoardStickerObject::paintObject(QPainter* painter)
{
    if (m_renderer)
        m_renderer->render(painter, objectRect());
}

BoardBoundingBox* BoardStickerObject::createBoundingBox()
{
    auto* box = new BoardRectangularBoundingBox(4, this);
    connect(box, &BoardBoundingBox::resized, this, &BoardStickerObject::onBoundingBoxResized);
    connect(box, &BoardBoundingBox::resizing, this, &BoardStickerObject::onBoundingBoxResizing);
    return box;
}

void BoardStickerObject::onBoundingBoxResized() {}

void BoardStickerObject::onBoundingBoxResizing()
{
    const auto* box = dynamic_cast<const BoardRectangularBoundingBox*>(boundingBox());
    if (!box)
        return;
    prepareGeometryChange();
    // The box leads during a drag, so its size is taken over without a syncPosition() back to it.
    m_size = box->innerRect().size();
}

} // namespace VX
