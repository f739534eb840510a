/*
 * Combines a custom header and delegate with a table view that can fit its columns to its own
 * width.
 */
#pragma once

#include <QTableView>

class PTableHHeaderView;
class PTableItemDelegate;

// Read-only table with a filter-aware header and centred, elided cells.
class PTableView : public QTableView {
    Q_OBJECT
public:
    explicit PTableView(QWidget* parent = nullptr);

    void setAutoColumnWidth(bool on);
    bool autoColumnWidth() const { return m_autoColumnWidth; }
    void updateHeaderSection(int section);
    void updateColumeWidth();

    PTableHHeaderView* tableHeader() const { return m_header; }

signals:
    void sigSectionClicked(int logicalIndex);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Both objects are created with the view as parent, so Qt deletes them.
    PTableHHeaderView* m_header = nullptr;
    PTableItemDelegate* m_delegate = nullptr;
    bool m_autoColumnWidth = false;
    bool m_adjusting = false;
    // Starts at -1, which no computed width equals, so the first layout is not skipped.
    int m_adjuestWidth = -1;
};
