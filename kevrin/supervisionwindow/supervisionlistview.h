#pragma once

#include "kevrin/http/supervisionrecords.h"
#include "sdk/orvix/orvixsdk.h"

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QMap>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace VX {

class SupervisionCourseManager;
class SupervisionPeekerService;

// One page of running classes, padded with filler rows to the page size.
class SupervisionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        NickNameRole = Qt::UserRole + 1,
        RoomIdRole,
        CourseIdRole,
        SubjectRole,
        ValidRole,
        HostUidRole,
    };

    explicit SupervisionListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setCourses(const QList<SupervisionCourseInfo>& courses);
    QModelIndex indexOfUid(unsigned int uid) const;

private:
    QList<SupervisionCourseInfo> m_courses;
};

// Paints a cell: the class's latest thumbnail (or the default picture), the host's nick
// name, the hover veil and the blue frame of the current cell.
class SupervisionListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SupervisionListDelegate(SupervisionListModel* model, QWidget* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    void setRoomImage(unsigned int uid, unsigned int roomId, const QImage& image);
    void removeRoomImage(unsigned int uid, unsigned int roomId);
    QImage roomImage(unsigned int uid, unsigned int roomId) const;
    int imageCount() const { return m_images.size(); }

    void setHoveredIndex(const QModelIndex& index) { m_hovered = index; }
    QModelIndex hoveredIndex() const { return m_hovered; }
    void setCurrentCell(const QModelIndex& index) { m_current = index; }
    QModelIndex currentCell() const { return m_current; }

signals:
    void mouseLeaveIndex(QModelIndex index);
    void indexClicked(QModelIndex index);

private:
    // Ordered by room id, then host uid.
    using Key = QPair<unsigned int, unsigned int>;
    QMap<Key, QImage> m_images;
    QWidget* m_view = nullptr;
    SupervisionListModel* m_model = nullptr;
    QPixmap m_defaultPicture;
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_current;
};

// The grid of class thumbnails. Peeked frames arrive on the room library's thread, become
// 160 x 120 images there and reach the GUI thread queued.
class SupervisionListView : public QListView, public OrvixSdk::IPeekerFilter {
    Q_OBJECT
public:
    SupervisionListView(SupervisionCourseManager* manager, SupervisionPeekerService* peeker, QWidget* parent = nullptr);

    int on_peek_video(unsigned int uid, unsigned int roomId, const OrvixSdk::VideoFrame* frame) override;

    // The thumbnail of an I420 picture; null when the picture is not a whole, sane frame.
    static QImage thumbnailOf(const OrvixSdk::VideoFrame& frame, const QSize& size);

    SupervisionListModel* listModel() const { return m_model; }
    SupervisionListDelegate* listDelegate() const { return m_delegate; }
    // The area repainted for a cell, in the view's coordinates (its viewport sits right of the
    // list's left indent).
    QRect cellArea(const QModelIndex& index) const;

signals:
    void courseSelected(QString courseId);
    void writeImage(unsigned int uid, unsigned int roomId, QImage image);

public slots:
    void onCourseImageRemoved(unsigned int uid, unsigned int roomId);
    void updateMouseLeaveIndex(const QModelIndex& index);
    void onIndexClicked(const QModelIndex& index);
    void pageChanged(QList<VX::SupervisionCourseInfo> courses);
    void onWriting(unsigned int uid, unsigned int roomId, QImage image);

protected:
    void leaveEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    SupervisionListModel* m_model = nullptr;
    SupervisionListDelegate* m_delegate = nullptr;
    const QSize m_thumbSize{160, 120};
};

} // namespace VX
