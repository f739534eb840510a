/*
 * Declares a layout whose height follows from its width: Qt reads heightForWidth() and then calls
 * setGeometry(), and both go through doLayout() over the same item list.
 */
#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

namespace VX {

// Places its items left to right and wraps them into rows when the width runs out.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void setHorizontalSpacing(int spacing);
    void setVerticalSpacing(int spacing);
    int horizontalSpacing() const;
    int verticalSpacing() const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Returns the height used, margins included; with testOnly set no item is moved.
    int doLayout(const QRect& rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric pm) const;

    // Owned here: the destructor deletes whatever is still in the list.
    QList<QLayoutItem*> m_items;
    // A negative value means unset, and the gap is then looked up when needed.
    int m_hSpace = -1;
    int m_vSpace = -1;
};

} // namespace VX
