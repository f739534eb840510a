/*
 * Stacks bookmark rows in a scroll area and passes their click signals on as its own. The layout
 * and m_items hold the same rows at the same indexes, and insertions and removals change both
 * together, so one index serves for either. The view's height follows the number of rows up to a
 * limit, beyond which the list scrolls.
 */
#include "kevrin/classroomwindow/canvas/main/bookmarkview.h"

#include "kevrin/classroomwindow/canvas/main/bookmarkitem.h"

#include <QLayoutItem>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace VX {

BookmarkView::BookmarkView(const QVector<CoursewareBookmark>& bookmarks, QWidget* parent) : ShadowView(parent)
{
    build();
    for (const CoursewareBookmark& bookmark : bookmarks)
        insertItem(m_items.size(), bookmark);
    // insertItem() sets the size after each row, so just an empty list needs it done here.
    if (bookmarks.isEmpty())
        updateSize();
}

BookmarkView::BookmarkView(QWidget* parent) : ShadowView(parent)
{
    build();
    updateSize();
}

void BookmarkView::build()
{
    auto* outer = new QVBoxLayout(contentFrame());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(contentFrame());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QFrame(scroll);
    content->setObjectName(QStringLiteral("BookmarkView"));
    m_itemsLayout = new QVBoxLayout(content);
    m_itemsLayout->setContentsMargins(0, 5, 0, 5);
    m_itemsLayout->setSpacing(0);
    scroll->setWidget(content);
}

void BookmarkView::insertItem(int index, const CoursewareBookmark& bookmark)
{
    // An index out of range goes to the nearest end: with three rows, -1 becomes 0 and 9 becomes
    // 3.
    index = std::clamp(index, 0, int(m_items.size()));
    auto* item = new BookmarkItem(bookmark, kItemHeight, m_itemsLayout->parentWidget());
    m_itemsLayout->insertWidget(index, item);
    m_items.insert(index, item);
    connect(item, &BookmarkItem::signal_editClicked, this, &BookmarkView::signal_editClicked);
    connect(item, &BookmarkItem::signal_deleteClicked, this, &BookmarkView::signal_deleteClicked);
    connect(item, &BookmarkItem::signal_itemClicked, this, &BookmarkView::signal_itemClicked);
    updateSize();
}

void BookmarkView::removeItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // takeAt() removes the entry from the layout but deletes neither it nor its widget, so both
    // are deleted here.
    QLayoutItem* entry = m_itemsLayout->takeAt(index);
    delete entry->widget();
    delete entry;
    m_items.removeAt(index);
    updateSize();
}

void BookmarkView::setItemText(int index, const QString& text)
{
    // value() gives null for an index out of range, which is then ignored.
    if (BookmarkItem* item = m_items.value(index))
        item->setText(text);
}

void BookmarkView::updateSize()
{
    setFixedWidth(190);
    // The inner 10 covers the layout's margins of 5 above and below. An empty list is 20 high, and
    // the total never exceeds 160.
    setFixedHeight(std::min(int(m_items.size()) * kItemHeight + 10, 150) + 10);
}

} // namespace VX
