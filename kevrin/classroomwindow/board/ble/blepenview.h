#pragma once

#include "kevrin/classroomwindow/board/ble/blepenitem.h"

#include <QFrame>
#include <QVector>

class QPushButton;
class QVBoxLayout;

namespace VX {

// The pop-up list of smart pens under the title bar's pen button: a row per pen found,
// and a search button with a busy animation below. The classroom window fills it and
// answers its two signals.
class BlePenView : public QFrame {
    Q_OBJECT
public:
    static constexpr int Width = 127;
    static constexpr int MinimumHeight = 91;

    explicit BlePenView(QWidget* parent = nullptr);

    void addItem(const BlePenInfo& info);
    // Out of range indexes are ignored.
    void removeItem(int index);
    // Leaves the height as it is until the next row comes or goes.
    void clearItems();
    void setItems(const QVector<BlePenInfo>& items);
    void updateItem(int index, const BlePenInfo& info);
    void setSearching(bool searching);

    int count() const { return m_items.size(); }
    BlePenItem* item(int index) const { return m_items.value(index); }
    QPushButton* searchButton() const { return m_searchButton; }
    MovieLabel* busyIndicator() const { return m_busy; }

signals:
    void signal_itemClick(int index);
    void signal_searchClick();

public slots:
    void OnItemClicked(BlePenItem* item);

private:
    void adjustHeight();

    QVBoxLayout* m_rowsLayout = nullptr;
    MovieLabel* m_busy = nullptr;
    QPushButton* m_searchButton = nullptr;
    QVector<BlePenItem*> m_items;
};

} // namespace VX
