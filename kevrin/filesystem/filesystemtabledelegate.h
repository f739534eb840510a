#pragma once

#include <QStyledItemDelegate>

class QCheckBox;
class QPushButton;

namespace VX {

class FileSystemMovie;
class FileSystemTableView;

// Paints the netdisk table's rows: check boxes, the hover colour, the converting animation or
// failure mark, and the delete button of the row under the mouse; turns presses on those into
// signals.
class FileSystemTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FileSystemTableDelegate(FileSystemTableView* view);
    ~FileSystemTableDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // 12 x 12 in the cell, 20 px in from its left.
    static QRect checkBoxRect(const QRect& cell);
    // Where the row's delete button is; empty where none may be.
    QRect deleteRect(const QModelIndex& index) const;

    void setShowCheckBoxes(bool show) { m_showCheckBoxes = show; }
    bool showCheckBoxes() const { return m_showCheckBoxes; }
    FileSystemMovie* movie() const { return m_movie; }

signals:
    void deleteRowClicked(int row);
    void rowClicked(QModelIndex index);
    void publicFileClicked();

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    void putAnimation(const QModelIndex& index) const;
    void removeAnimation(const QModelIndex& index) const;
    void drawButton(QPainter* painter, const QRect& rect, QPushButton* widget) const;

    QCheckBox* m_checkBox = nullptr;
    FileSystemTableView* m_view = nullptr;
    QPushButton* m_transErrIcon = nullptr;
    QPushButton* m_deleteButton = nullptr;
    bool m_showCheckBoxes = true;
    FileSystemMovie* m_movie = nullptr;
};

} // namespace VX
