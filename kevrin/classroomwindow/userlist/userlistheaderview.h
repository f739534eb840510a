#pragma once

#include <QHeaderView>
#include <QPixmap>

namespace VX {

// The member list's header: the first section carries the group filter picture for the
// teacher side, and a left click on it asks for the group filter popup.
class UserListHeaderView : public QHeaderView {
    Q_OBJECT
    Q_PROPERTY(QPixmap m_norFilterPix READ norFilterPix WRITE setNorFilterPix)
    Q_PROPERTY(QPixmap m_hovFilterPix READ hovFilterPix WRITE setHovFilterPix)
    Q_PROPERTY(QPixmap m_preFilterPix READ preFilterPix WRITE setPreFilterPix)

public:
    explicit UserListHeaderView(QWidget* parent = nullptr);

    QPixmap norFilterPix() const { return m_norFilterPix; }
    QPixmap hovFilterPix() const { return m_hovFilterPix; }
    QPixmap preFilterPix() const { return m_preFilterPix; }
    void setNorFilterPix(const QPixmap& pix) { m_norFilterPix = pix; }
    void setHovFilterPix(const QPixmap& pix) { m_hovFilterPix = pix; }
    void setPreFilterPix(const QPixmap& pix) { m_preFilterPix = pix; }

    int hoveredSection() const { return m_hoveredSection; }
    // The picture section 0 shows now, empty when none; and where it goes in a section.
    QString filterPicture() const;
    QRect filterPictureRect(const QRect& sectionRect) const;

signals:
    void filterClicked(int section);

protected:
    bool event(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    void leaveHover();

    QPixmap m_norFilterPix;
    QPixmap m_hovFilterPix;
    QPixmap m_preFilterPix;
    int m_hoveredSection = -1;
};

} // namespace VX
