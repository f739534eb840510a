#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QSize>

class QAbstractItemView;

namespace VX {

// Turns a press-and-drag on a row of an item view into a drop on another row, with a
// floating widget following the pointer. Install it as the viewport's event filter.
class TableDragDelegate : public QObject {
    Q_OBJECT
public:
    explicit TableDragDelegate(QAbstractItemView* view);

    bool eventFilter(QObject* watched, QEvent* event) override;

    QModelIndex pressedIndex() const { return m_pressedIndex; }
    QWidget* dragWidget() const { return m_dragWidget; }
    QAbstractItemView* view() const { return m_view; }

signals:
    void dragDone();
    void dragFailed();

public slots:
    void procMouseEntered(QModelIndex index);

protected:
    virtual void createDragWidget() = 0;
    virtual void updateDragWidget() = 0;
    virtual void enterIndex(const QModelIndex& index) = 0;
    virtual bool exceedsDragDistance(const QPoint& pos);
    virtual QSize dragIconSize() = 0;
    virtual void dropOnIndex(const QModelIndex& target) = 0;
    virtual bool canDrag(const QModelIndex& index) = 0;

    // Persistent, so rows removed during a drag never leave a dangling index behind.
    QPersistentModelIndex m_pressedIndex;
    QPointer<QWidget> m_dragWidget;
    QAbstractItemView* m_view = nullptr;
    // The view's viewport, known without asking the view: the view hides it while it is
    // itself being destroyed, and that event still comes through the filter.
    QPointer<QWidget> m_viewport;
    int m_pressX = 0;
    int m_pressY = 0;
};

} // namespace VX
