/*
 * Shows an image on the board and carries it from source to pixels. A setter checks the source and
 * makes the single loader; once the file is at hand, onLoadedPictureOk reads it into the holder,
 * sizes or turns it and builds the bounding box. Small pictures are decoded on the calling thread,
 * while large ones go through decodeLargePicture to the thread pool and come back in
 * onLargePictureDecoded. Display size and rotation are kept apart from the pixels, so the picture
 * can be placed, resized and turned before they arrive.
 */
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureobject.h"

#include "base/imagecap.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/board/boardscene.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/board/object/boardrectangularboundingbox.h"
#include "kevrin/classroomwindow/board/object/dynamic/picture/boardpictureloader.h"
#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"

#include <QFile>
#include <QPainter>
#include <QtConcurrent>

#include <cmath>

namespace VX {

namespace {

bool isFiniteSize(const QSizeF& size) { return std::isfinite(size.width()) && std::isfinite(size.height()); }

} // namespace

BoardPictureObject::BoardPictureObject(BoardLayer* layer) : BoardStandardObject(true, layer)
{
    // A decode still running when the picture goes ends in the pool; its result is dropped.
    connect(&m_decoding, &QFutureWatcher<QImage>::finished, this, &BoardPictureObject::onLargePictureDecoded);
}

BoardPictureObject::~BoardPictureObject()
{
    // An upload that ends after the picture has gone finds nobody waiting.
    if (m_uploadId > 0)
        BoardScene::unregisterUploadNotifier(m_uploadId, this);
}

bool BoardPictureObject::acceptAddress(const QString& url, const char* from) const
{
    if (isWebAddress(url))
        return true;
    VXLOG_WARNING("[Board] picture address refused, not an http(s) address", from, getObjectId());
    return false;
}

void BoardPictureObject::makeLoader(const QString& source, bool download)
{
    // Set before the handler runs, because loadImageFile gives up without a loader. A local or
    // cached file calls the handler directly, inside this call; only a download connects the
    // signals and ends later.
    m_loader = new BoardPictureLoader(source, this);
    if (!download) {
        onLoadedPictureOk();
        return;
    }
    if (m_loader->isCached()) {
        onLoadedPictureOk();
        return;
    }
    connect(m_loader, &BoardPictureLoader::loadedOk, this, &BoardPictureObject::onLoadedPictureOk);
    connect(m_loader, &BoardPictureLoader::loadedError, this, &BoardPictureObject::onLoadedPictureError);
    connect(m_loader, &BoardPictureLoader::loadedProgress, this, &BoardPictureObject::onLoadedPictureProgress);
    m_loader->startDownload();
}

void BoardPictureObject::setAddressSource(const QString& url)
{
    if (!acceptAddress(url, "address"))
        return;
    m_address = url;
    if (!m_loader)
        makeLoader(url, true);
    emit created();
}

void BoardPictureObject::setLocalSource(const QString& path)
{
    if (path.isEmpty() || isWebAddress(path)) {
        VXLOG_WARNING("[Board] picture file refused, not a file path", getObjectId());
        return;
    }
    m_localPath = path;
    if (!m_loader)
        makeLoader(path, false);
}

void BoardPictureObject::loadAddress(const QString& url)
{
    if (!acceptAddress(url, "record"))
        return;
    m_address = url;
    if (m_loader)
        return;
    // Has to be set before makeLoader: a cached file reaches onLoadedPictureOk inside that call,
    // and the flag is what stops it from being fitted and selected.
    m_fromRecord = true;
    makeLoader(url, true);
}

void BoardPictureObject::uploadSucceeded(const QString& url)
{
    if (!acceptAddress(url, "upload"))
        return;
    m_address = url;
    // Cached under its address, the member's file is never downloaded again.
    if (!m_loader || !m_loader->storeLocalCopy(url))
        VXLOG_WARNING("[Board] uploaded picture not cached, its file stays the source", getObjectId());
    emit created();
}

void BoardPictureObject::setGeometry(const QPointF& position, const QSizeF& sceneSize, int rotation)
{
    setPos(position);
    prepareGeometryChange();
    const QSizeF size = mapSizeFromScene(sceneSize);
    // A size that is not finite and positive becomes the invalid QSizeF, which the rest of the
    // class reads as no size yet.
    m_displaySize = isFiniteSize(size) && size.width() > 0 && size.height() > 0 ? size : QSizeF();
    // Brings any turn into 0 to 359, negative ones too: -90 gives 270 and 450 gives 90. What is
    // then not a quarter turn leaves the old rotation.
    const int turn = (rotation % 360 + 360) % 360;
    if (turn % 90 != 0)
        VXLOG_WARNING("[Board] picture turn refused", rotation);
    else if (turn != m_rotation) {
        m_rotation = turn;
        applyRotation();
    }
    if (BoardBoundingBox* box = boundingBox())
        box->syncPosition();
}

QSizeF BoardPictureObject::pictureSceneSize() const
{
    return m_displaySize.isEmpty() ? QSizeF(0, 0) : mapSizeToScene(m_displaySize);
}

QRectF BoardPictureObject::objectRect() const
{
    return m_displaySize.isValid() ? QRectF(QPointF(0, 0), m_displaySize) : QRectF();
}

void BoardPictureObject::paintObject(QPainter* painter)
{
    if (m_holder.isNull()) {
        // Where a large picture will be once decoded.
        if (isDecoding() && !objectRect().isEmpty()) {
            painter->setPen(QPen(QColor(200, 200, 200), 0));
            painter->setBrush(QColor(235, 235, 235));
            painter->drawRect(objectRect());
        }
        return;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(objectRect(), *m_holder.image());
}

void BoardPictureObject::leaveViewport() { m_holder.releaseImage(); }

void BoardPictureObject::enterViewport()
{
    // Must come first: for a large picture it makes the empty image that tells decodeLargePicture
    // the picture is in view.
    m_holder.ensureLoaded();
    decodeLargePicture();
    update();
}

QSize BoardPictureObject::shownPixelSize() const
{
    if (m_displaySize.isEmpty())
        return QSize();
    QSizeF size = m_displaySize;
    if (const BoardView* view = boardView()) {
        // Item units to device pixels: 400 x 300 units at a total zoom of 2 and a pixel ratio of
        // 1.5 become 1200 x 900.
        size = deviceTransform(view->viewportTransform()).mapRect(objectRect()).size() * view->devicePixelRatioF();
    }
    if (!isFiniteSize(size) || !(size.width() >= 1) || !(size.height() >= 1))
        return QSize();
    // Capped as doubles before the cast, since a huge zoom could give a value that int cannot
    // hold.
    const QSize pixels(int(std::ceil(std::min(size.width(), double(ImageCapSide)))),
                       int(std::ceil(std::min(size.height(), double(ImageCapSide)))));
    // The display size is that of the turned picture, but the file is decoded unturned, so a turn
    // of 90 or 270 degrees swaps the sides.
    return m_rotation % 180 ? pixels.transposed() : pixels;
}

void BoardPictureObject::decodeLargePicture()
{
    if (!m_holder.isLarge() || !m_holder.image())
        return;
    const QSize bound = shownPixelSize();
    if (!m_holder.isNull()) {
        // Decoded again only when shown clearly larger than held, and more can be had.
        if (!bound.isValid())
            return;
        const QSize held = m_holder.image()->size();
        // The picture before its turn, like the bound.
        const QSize declared = m_rotation % 180 ? m_holder.imageSize().transposed() : m_holder.imageSize();
        const QSize best = imageSizeWithinCap(declared).scaled(bound, Qt::KeepAspectRatio);
        const auto area = [](const QSize& size) { return qint64(size.width()) * size.height(); };
        // Held pixels stay while they have at least four fifths of the wanted area. With 1000 x
        // 750 wanted, 900 x 675 held is 81 percent and stays; 800 x 600 is 64 percent and is
        // decoded again. Comparing areas makes the held image's turn irrelevant.
        if (area(held) * 5 >= std::min(area(bound), area(best)) * 4)
            return;
    }
    const QString path = m_holder.path();
    if (isDecoding() && m_decodingPath == path && m_decodingBound == bound)
        return;
    m_decodingPath = path;
    m_decodingBound = bound;
    const QByteArray format = m_holder.format();
    // The worker gets copies and no pointer to this object, so it may outlive the picture. The
    // watcher follows only the newest future, which drops the result of an earlier decode.
    m_decoding.setFuture(
        QtConcurrent::run([path, format, bound] { return readImageWithinCap(path, format, nullptr, bound); }));
    update();
}

void BoardPictureObject::onLargePictureDecoded()
{
    const QImage image = m_decoding.result();
    if (m_decodingPath != m_holder.path())
        return;
    if (image.isNull())
        VXLOG_WARNING("[Board] picture file unreadable", m_decodingPath);
    // Does nothing for a null image or a picture that has left the view meanwhile; the next
    // enterViewport starts a new decode.
    m_holder.setDecoded(image);
    update();
}

BoardBoundingBox* BoardPictureObject::createBoundingBox()
{
    auto* box = new BoardRectangularBoundingBox(4, this);
    if (isEditable()) {
        box->setFlag(ItemIsFocusable);
        box->setFocusProxy(this);
        addToolBarAction({QStringLiteral("RotateButton"),
                          Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_ROTATE")), [this] { rotate(); }});
    }
    connect(box, &BoardBoundingBox::resized, this, &BoardPictureObject::onBoundingBoxResized);
    connect(box, &BoardBoundingBox::resizing, this, &BoardPictureObject::onBoundingBoxResizing);
    return box;
}

void BoardPictureObject::onLoadedPictureError()
{
    // The member learns that the picture will not come; one notice per board at a time, however
    // many pictures fail together.
    BoardView* view = boardView();
    if (!view)
        return;
    const QString text = Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_IMAGE_LOAD_FAILED"));
    for (const ToastWidget* shown : view->findChildren<ToastWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (shown->text() == text)
            return;
    }
    ToastWidget::showToast(view, text);
}

void BoardPictureObject::onLoadedPictureProgress(int) {}

void BoardPictureObject::onBoundingBoxResized() { decodeLargePicture(); }

void BoardPictureObject::onBoundingBoxResizing()
{
    const auto* box = dynamic_cast<const BoardRectangularBoundingBox*>(boundingBox());
    if (!box)
        return;
    // The scene needs this before objectRect changes, or it would keep the old bounds in its index
    // and leave traces on screen.
    prepareGeometryChange();
    m_displaySize = box->innerRect().size();
    placeToolBar();
}

bool BoardPictureObject::loadImageFile()
{
    if (!m_loader)
        return false;
    QString path = m_localPath;
    // The cached copy once the picture has an address; the member's own file while its
    // copy is missing.
    if (hasAddress() && (m_localPath.isEmpty() || m_loader->isCached()))
        path = m_loader->cachePath();
    return m_holder.setPath(path);
}

void BoardPictureObject::onLoadedPictureOk()
{
    // A received record without a size (its sender had no image) is not fitted here: that
    // would select it and send a record for another member's picture.
    const bool first = m_displaySize.isEmpty() && !m_fromRecord;
    prepareGeometryChange();
    if (loadImageFile()) {
        if (first)
            fitToView();
        else
            applyRotation();
        decodeLargePicture();
    }
    buildBoundingBox();
    if (first) {
        setFocus(Qt::OtherFocusReason);
        setSelected(true);
        ensureToolBar();
        placeToolBar();
    }
}

void BoardPictureObject::fitToView()
{
    const BoardView* view = boardView();
    if (!view)
        return;
    const QRectF visible = mapRectFromScene(QRectF(view->visibleRect()));
    const double vw = visible.width();
    const double vh = visible.height();
    const QSize image = m_holder.imageSize();
    const double iw = image.width();
    const double ih = image.height();
    // Written as negations so that a NaN side is refused as well as a zero or negative one.
    if (!(iw > 0) || !(ih > 0) || !(vw > 0) || !(vh > 0))
        return;
    prepareGeometryChange();
    // A picture that fits takes one item unit per pixel. If only one side is too long, it takes
    // the view's length and the other follows in proportion: 2000 x 500 in a 1000 x 800 view
    // becomes 1000 x 250.
    if (iw <= vw && ih <= vh)
        m_displaySize = QSizeF(iw, ih);
    else if (iw > vw && ih <= vh)
        m_displaySize = QSizeF(vw, vw / iw * ih);
    else if (iw <= vw && ih > vh)
        m_displaySize = QSizeF(vh / ih * iw, vh);
    else if (vw < vh)
        m_displaySize = QSizeF(vw, vw / iw * ih);
    else
        m_displaySize = QSizeF(vh / ih * iw, vh);
    centerInView();
    emit modified();
}

void BoardPictureObject::rotate()
{
    // A large picture may be turned while its pixels are still being decoded; setDecoded applies
    // the matrix when they come.
    if ((m_holder.isNull() && !isDecoding()) || !isSelected())
        return;
    const int old = m_rotation;
    m_rotation = old >= 270 ? 0 : old + 90;
    if (!applyRotation()) {
        // applyRotation fails before it touches m_matrix, so restoring the angle keeps the two in
        // step.
        m_rotation = old;
        return;
    }
    // Size and position change together to hold the centre: 400 x 200 at (100, 100) has its centre
    // at (300, 200) and becomes 200 x 400 at (200, 0).
    const QPointF centre = pos() + QPointF(m_displaySize.width() / 2, m_displaySize.height() / 2);
    prepareGeometryChange();
    m_displaySize.transpose();
    setPos(centre - QPointF(m_displaySize.width() / 2, m_displaySize.height() / 2));
    if (BoardBoundingBox* box = boundingBox())
        box->syncPosition();
    placeToolBar();
    emit modified();
}

bool BoardPictureObject::applyRotation()
{
    // A large picture is not decoded again on the GUI thread: its held pixels turn by whole
    // quarters. Other turns never pile up on turned pixels: turned ones are read again first.
    const bool large = m_holder.isLarge();
    if (!large && !m_matrix.isIdentity() && !m_holder.isNull() && !loadImageFile())
        return false;
    m_matrix.reset();
    if (m_rotation != 0)
        m_matrix.rotate(m_rotation);
    // turnTo adds only the difference from the old matrix; setMatrix applies the whole turn and so
    // needs the unturned pixels ensured above.
    if (large)
        m_holder.turnTo(m_matrix);
    else
        m_holder.setMatrix(m_matrix);
    update();
    return true;
}

} // namespace VX
