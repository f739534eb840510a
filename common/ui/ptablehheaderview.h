#pragma once

#include <QHeaderView>

// Horizontal header that shows a filter icon on filterable columns and reports clicks itself.
class PTableHHeaderView : public QHeaderView {
    Q_OBJECT
public:
    enum HeaderRoles {
        IconRole = Qt::UserRole + 1,
        IconHoverRole = Qt::UserRole + 2,
        FilterableRole = Qt::UserRole + 4,
        FilteredRole = Qt::UserRole + 5,
        FilteredIconRole = Qt::UserRole + 6,
        FilteredIconHoverRole = Qt::UserRole + 7,
    };

    explicit PTableHHeaderView(QWidget* parent = nullptr);

    int hoveredSection() const { return m_hoverSection; }
    int pressedSection() const { return m_pressSection; }
    bool isFilterable(int section) const;
    void repaintSection(int section) { updateSection(section); }
    // Where paintSection places the icon for a section rectangle, or a null rect without one.
    QRect iconRect(const QRect& sectionRect, int logicalIndex) const;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QString iconPath(int logicalIndex) const;

    int m_hoverSection = -1;
    int m_pressSection = -1;
};
