#pragma once

#include "base/widgets/shadowview.h"
#include "kevrin/common/canvas/coursewareinfo.h"

#include <QVector>

class QVBoxLayout;

namespace VX {

class BookmarkItem;

// A small pop-up list of a courseware's bookmarks; reports which one was clicked, edited
// or deleted by its position.
class BookmarkView : public ShadowView {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 26;

    BookmarkView(const QVector<CoursewareBookmark>& bookmarks, QWidget* parent = nullptr);
    explicit BookmarkView(QWidget* parent = nullptr);

    void insertItem(int index, const CoursewareBookmark& bookmark);
    void removeItem(int index);
    void setItemText(int index, const QString& text);
    // 190 wide; grows with the rows up to six, then the list scrolls.
    void updateSize();

    int count() const { return m_items.size(); }
    BookmarkItem* item(int index) const { return m_items.value(index); }

signals:
    void signal_editClicked(int pos);
    void signal_deleteClicked(int pos);
    void signal_itemClicked(int pos);

private:
    void build();

    QVBoxLayout* m_itemsLayout = nullptr;
    QVector<BookmarkItem*> m_items;
};

} // namespace VX
