/*
 * Shows one page of classes as a grid of live thumbnails. Video frames enter through
 * on_peek_video, are converted and scaled there, and travel by the writeImage signal to onWriting,
 * which stores them in the delegate and repaints the cell. The course manager's signals refill the
 * model, which pads the page with filler cells. The delegate paints from its stored pictures and
 * turns mouse events into signals, and the view tells it which cell is current.
 */
#include "kevrin/supervisionwindow/supervisionlistview.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/supervisionwindow/data/supervisioncoursemanager.h"
#include "kevrin/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cstdint>
#include <cstdlib>

namespace VX {

namespace {

// Both limits apply: a frame of 8192 by 8192 passes the side check but has 67,108,864 pixels and
// is refused.
constexpr int kMaxFrameSide = 8192;
constexpr qint64 kMaxFramePixels = 64LL * 1000 * 1000;

SupervisionCourseInfo fillerCourse()
{
    return SupervisionCourseInfo();
}

} // namespace

// ---------------------------------------------------------------------------
// Model

SupervisionListModel::SupervisionListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int SupervisionListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: items have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_courses.size();
}

QVariant SupervisionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_courses.size())
        return QVariant();
    const SupervisionCourseInfo& info = m_courses.at(index.row());
    switch (role) {
    case NickNameRole:
        return info.host_nick_name;
    case RoomIdRole:
        return info.room_id;
    case CourseIdRole:
        return info.course_id;
    case SubjectRole:
        return info.subject;
    case ValidRole:
        return isValidSupervisionCourse(info);
    case HostUidRole:
        return info.host_uid;
    // The display role ends here too, so the base delegate finds no text to draw over the
    // thumbnail.
    default:
        return QVariant();
    }
}

// Pads a short page: 10 classes on a page of 99 get 89 fillers. A longer list is not cut.
void SupervisionListModel::setCourses(const QList<SupervisionCourseInfo>& courses)
{
    // The reset invalidates existing indexes, including the view's current one, so the current
    // cell must be set again afterwards.
    beginResetModel();
    m_courses = courses;
    const int size = SupervisionWindow::pageSize();
    while (m_courses.size() < size)
        m_courses.append(fillerCourse());
    endResetModel();
}

// Returns the first row with this host, or an invalid index if the host is not on the page. The
// room is not compared.
QModelIndex SupervisionListModel::indexOfUid(unsigned int uid) const
{
    for (int row = 0; row < m_courses.size(); ++row) {
        if (m_courses.at(row).host_uid == uid)
            return index(row);
    }
    return QModelIndex();
}

// ---------------------------------------------------------------------------
// Delegate

SupervisionListDelegate::SupervisionListDelegate(SupervisionListModel* model, QWidget* view)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_model(model)
{
    // Scaled once here rather than on each paint.
    m_defaultPicture = QPixmap(QStringLiteral(":/Image/Supervision/bg_default.png"))
                           .scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize SupervisionListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The same cell size that the grid calculation counts with; a change here alone would make the
    // page size wrong.
    return QSize(160, 120);
}

// Paints from back to front: picture, name, hover veil, frame of the current cell.
void SupervisionListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    const QRect cell = option.rect;
    painter->save();
    auto drawDefault = [&] {
        const QPoint at(cell.x() + (cell.width() - m_defaultPicture.width()) / 2,
                        cell.y() + (cell.height() - m_defaultPicture.height()) / 2);
        painter->drawPixmap(at, m_defaultPicture);
    };
    // Fillers get the default picture alone, with no name, veil or frame.
    if (!index.data(SupervisionListModel::ValidRole).toBool()) {
        drawDefault();
    } else {
        // The order, host and then room, must match the keys built in setRoomImage and
        // removeRoomImage.
        const Key key(index.data(SupervisionListModel::HostUidRole).toUInt(),
                      index.data(SupervisionListModel::RoomIdRole).toUInt());
        const QImage image = m_images.value(key);
        // Covers both a class without a frame so far and one whose last frame could not be
        // converted.
        if (image.isNull()) {
            drawDefault();
        } else {
            painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            // Drawn from the corner without scaling, so the stored thumbnail must already have the
            // size of the cell.
            painter->drawImage(cell.topLeft(), image);
        }
        const QString nick = index.data(SupervisionListModel::NickNameRole).toString();
        if (!nick.isEmpty()) {
            QFont font = QApplication::font();
            font.setPixelSize(14);
            painter->setFont(font);
            const QRect box(cell.left() + 8, cell.top() + 95, 88, 28);
            const QString text = QFontMetrics(font).elidedText(nick, Qt::ElideRight, 88);
            painter->setPen(QColor(107, 107, 107));
            // The grey copy, one pixel lower, is the shadow and has to come before the white text.
            painter->drawText(box.translated(0, 1).adjusted(0, 0, 1, 0), Qt::AlignLeft, text);
            painter->setPen(Qt::white);
            painter->drawText(box, Qt::AlignLeft, text);
        }
        if (m_hovered == index) {
            painter->setPen(Qt::transparent);
            painter->setBrush(QColor(255, 255, 255, 50));
            painter->drawRect(cell);
        }
        if (m_current.isValid() && m_current == index) {
            painter->setPen(QPen(QColor(51, 129, 255), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter->setBrush(Qt::transparent);
            painter->drawRect(cell);
        }
    }
    painter->restore();
    // Called after restore, so the base class gets the painter without the font, pen and brush set
    // above.
    QStyledItemDelegate::paint(painter, option, index);
}

bool SupervisionListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                          const QModelIndex& index)
{
    const bool isMouse = event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress;
    if (isMouse && option.rect.contains(static_cast<QMouseEvent*>(event)->pos())) {
        const bool valid = index.data(SupervisionListModel::ValidRole).toBool();
        if (event->type() == QEvent::MouseMove) {
            // Sent before m_hovered changes, but the view answers with update(), which merely
            // schedules painting; the old cell is then drawn without its veil.
            if (m_hovered != index)
                emit mouseLeaveIndex(m_hovered);
            m_view->setCursor(valid ? Qt::PointingHandCursor : Qt::ArrowCursor);
            // A filler cell gets no veil.
            m_hovered = valid ? QPersistentModelIndex(index) : QPersistentModelIndex();
        } else if (valid) {
            // Reacts to the press, not the release, and not on filler cells.
            emit indexClicked(index);
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void SupervisionListDelegate::setRoomImage(unsigned int uid, unsigned int roomId, const QImage& image)
{
    // Replaces the previous picture under this key, so a class holds just its latest one. A null
    // image is stored as well.
    m_images.insert(Key(uid, roomId), image);
}

void SupervisionListDelegate::removeRoomImage(unsigned int uid, unsigned int roomId)
{
    // Nothing to remove is possible when peeking stops before a first frame was stored.
    if (m_images.remove(Key(uid, roomId)) == 0)
        VXLOG_CRITICAL("SupervisionListDelegate::removeRoomImage: remove id failed");
}

QImage SupervisionListDelegate::roomImage(unsigned int uid, unsigned int roomId) const
{
    return m_images.value(Key(uid, roomId));
}

// ---------------------------------------------------------------------------
// View

SupervisionListView::SupervisionListView(SupervisionCourseManager* manager, SupervisionPeekerService* peeker,
                                         QWidget* parent)
    : QListView(parent)
    , m_model(new SupervisionListModel(this))
{
    qRegisterMetaType<QImage>();
    setObjectName(QStringLiteral("SupervisionListView"));
    setStyleSheet(QStringLiteral("QListView#SupervisionListView\t{\tborder: none;\tbackground: transparent;\t"
                                 "padding-left: %1px;\t}")
                      .arg(SupervisionWindow::horizontalMargin()));
    // Without tracking, moves arrive only while a button is held, and the hover veil and hand
    // cursor would not follow the mouse.
    setMouseTracking(true);
    setViewMode(QListView::IconMode);
    setLayoutMode(QListView::SinglePass);
    // Matches the gap used in the grid calculation.
    setSpacing(4);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setModel(m_model);
    m_delegate = new SupervisionListDelegate(m_model, this);
    setItemDelegate(m_delegate);
    // A page is sized to what the grid shows, so there is nothing to scroll to.
    verticalScrollBar()->setEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(peeker, &SupervisionPeekerService::singleUserPeekStopped, this, &SupervisionListView::onCourseImageRemoved);
    connect(m_delegate, &SupervisionListDelegate::mouseLeaveIndex, this, &SupervisionListView::updateMouseLeaveIndex);
    connect(m_delegate, &SupervisionListDelegate::indexClicked, this, &SupervisionListView::onIndexClicked);
    connect(manager, &SupervisionCourseManager::currentPageUpdated, this, &SupervisionListView::pageChanged);
    // Goes straight to the model, so the step in pageChanged that looks for the open class is not
    // run for this signal.
    connect(manager, &SupervisionCourseManager::currentPageUpdatedWithoutAdvance, m_model,
            &SupervisionListModel::setCourses);
    connect(manager, &SupervisionCourseManager::pageMateUpdated, this,
            [this](int, int, const QList<SupervisionCourseInfo>& courses) { pageChanged(courses); });
    // If on_peek_video runs on another thread, this automatic connection queues the call, so the
    // delegate is touched on the view's thread.
    connect(this, &SupervisionListView::writeImage, this, &SupervisionListView::onWriting);
    // Comes last, because frames may arrive once the filter is set and the connections must be in
    // place by then.
    peeker->setPeekerFilter(this);
}

// Yields a null image for input it refuses. Otherwise it converts the frame at full size and then
// stretches it to the wanted size, without keeping the aspect ratio.
QImage SupervisionListView::thumbnailOf(const OrvixSdk::VideoFrame& frame, const QSize& size)
{
    const int w = frame.width;
    const int h = frame.height;
    // I420 colour planes have half the width, rounded up: 5 pixels need 3 colour samples per row.
    const int chromaWidth = (w + 1) / 2;
    // A stride shorter than its row would make the conversion read past the plane. The product is
    // computed in 64 bits to rule out overflow.
    if (!size.isValid() || size.isEmpty() || w <= 0 || h <= 0 || w > kMaxFrameSide || h > kMaxFrameSide
        || static_cast<qint64>(w) * h > kMaxFramePixels || !frame.y_plane || !frame.u_plane || !frame.v_plane
        || frame.y_stride < w || frame.u_stride < chromaWidth || frame.v_stride < chromaWidth)
        return QImage();

    QImage full(w, h, QImage::Format_ARGB32);
    // QImage is null when its memory could not be allocated.
    if (full.isNull())
        return QImage();
    libyuv::I420ToARGB(frame.y_plane, frame.y_stride, frame.u_plane, frame.u_stride, frame.v_plane, frame.v_stride,
                       full.bits(), static_cast<int>(full.bytesPerLine()), w, h);
    if (QSize(w, h) == size)
        return full;
    QImage thumb(size, QImage::Format_ARGB32);
    if (thumb.isNull())
        return QImage();
    // The box filter averages the source pixels, which keeps a strongly reduced picture smooth.
    libyuv::ARGBScale(full.constBits(), static_cast<int>(full.bytesPerLine()), w, h, thumb.bits(),
                      static_cast<int>(thumb.bytesPerLine()), size.width(), size.height(), libyuv::kFilterBox);
    return thumb;
}

int SupervisionListView::on_peek_video(unsigned int uid, unsigned int roomId, const OrvixSdk::VideoFrame* frame)
{
    QImage image;
    // Without a frame or a valid target size the null image is still sent on, and the cell falls
    // back to the default picture.
    if (frame && m_thumbSize.isValid())
        image = thumbnailOf(*frame, m_thumbSize);
    emit writeImage(uid, roomId, image);
    return 0;
}

// The visual rectangle is shifted by the horizontal margin and widened by 4 pixels, the grid
// spacing.
QRect SupervisionListView::cellArea(const QModelIndex& index) const
{
    return visualRect(index).translated(SupervisionWindow::horizontalMargin(), 0).adjusted(0, 0, 4, 0);
}

void SupervisionListView::onWriting(unsigned int uid, unsigned int roomId, QImage image)
{
    // Stored even if the host is not on the page; in that case there is no cell to repaint.
    m_delegate->setRoomImage(uid, roomId, image);
    const QModelIndex index = m_model->indexOfUid(uid);
    if (index.isValid())
        update(cellArea(index));
}

void SupervisionListView::onCourseImageRemoved(unsigned int uid, unsigned int roomId)
{
    m_delegate->removeRoomImage(uid, roomId);
    viewport()->update();
}

void SupervisionListView::updateMouseLeaveIndex(const QModelIndex& index)
{
    // Invalid when the mouse was over a filler or over no cell before.
    if (!index.isValid())
        return;
    update(cellArea(index));
    update(cellArea(currentIndex()));
}

void SupervisionListView::onIndexClicked(const QModelIndex& index)
{
    emit courseSelected(index.data(SupervisionListModel::CourseIdRole).toString());
}

void SupervisionListView::pageChanged(QList<SupervisionCourseInfo> courses)
{
    // Comes first: the search needs the new rows, and the reset would drop a current cell set
    // earlier.
    m_model->setCourses(courses);
    if (ClassroomWindow* window = ClassroomWindow::currentWindow()) {
        const QModelIndex index = m_model->indexOfUid(window->getCourseInfo().host_uid);
        if (index.isValid()) {
            // Leads to currentChanged, which hands the cell to the delegate for its frame.
            setCurrentIndex(index);
            return;
        }
    }
    // currentChanged passes on valid classes alone, so an invalid index does not clear the
    // delegate's frame; that needs the separate call.
    setCurrentIndex(QModelIndex());
    // The open class is not on this page: no blue frame.
    m_delegate->setCurrentCell(QModelIndex());
}

void SupervisionListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // When a filler becomes current, the frame stays on the class that had it.
    if (current.data(SupervisionListModel::ValidRole).toBool()) {
        m_delegate->setCurrentCell(current);
        viewport()->update();
    }
}

void SupervisionListView::leaveEvent(QEvent* event)
{
    // No mouse move reaches the delegate once the pointer is outside, so the veil has to be
    // removed here.
    m_delegate->setHoveredIndex(QModelIndex());
    viewport()->update();
    QListView::leaveEvent(event);
}

} // namespace VX
