#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTableView>
#include <QVector>

namespace VX {

class CommonLoadingView;
class FileSystemTableDelegate;
class FileSystemTableDragDelegate;
class FileSystemTableHeaderView;
class FileSystemTableModel;
class FileSystemTableMsgWidget;
class FileSystemToolTip;
class NetStatusListener;
struct FileItem;

// First line of the explanation of a failed conversion: the failing page of a slide deck for a
// code above 1000, else the slide-deck or the general text by the file's suffix.
QString conversionFailureHeadline(int resultCode, const QString& fileName);

// One cloud-drive folder as a seven-column table over the shared folder model (or another
// netdisk model): check boxes, icons and names, conversion states, sizes, times and a delete
// button under the mouse. Opens folders, explains failed conversions, shows a message over an
// empty or unreachable folder, and moves a file into a folder when its row is dragged there.
class FileSystemTableView : public QTableView {
    Q_OBJECT
public:
    enum Column { CheckColumn = 0, NameColumn, StatusColumn, StatusIconColumn, SizeColumn, TimeColumn, DeleteColumn };

    explicit FileSystemTableView(QWidget* parent = nullptr);
    ~FileSystemTableView() override;

    // Only a netdisk model is shown; anything else leaves the view without a model.
    void setModel(QAbstractItemModel* model) override;

    // An empty path opens "/".
    void cdDir(const QString& path, bool isPublic);
    // A breadcrumb click: the filter goes, "/" is never public.
    void openPath(const QString& path);
    void refresh();
    void setFilter(const QString& text);

    FileItem* itemAt(int row) const;
    QVector<FileItem*> checkedItems() const;
    int rowCount() const;
    bool isPublic() const;
    QString currentPath() const;
    void updateItem(const FileItem& item);

    // No check boxes: a click picks a row.
    void setSingleSelectMode(bool single);
    void setNameElideWidth(int width);
    void setMsgWidgetGeometry(const QRect& rect);
    // The error message, or the empty message when there are no rows.
    void showMessage(bool error);

    FileSystemTableModel* tableModel() const { return m_model; }
    FileSystemTableHeaderView* header() const { return m_header; }
    FileSystemTableDelegate* delegate() const { return m_delegate; }
    FileSystemToolTip* toolTipWindow() const { return m_toolTip; }
    FileSystemTableMsgWidget* msgWidget() const { return m_msgWidget; }
    FileSystemTableDragDelegate* dragDelegate() const { return m_dragDelegate; }
    CommonLoadingView* loadingView() const { return m_loadingView; }

signals:
    void currentDirChanged(QString curdir, bool bPublic);
    void selectedCountChanged(int count);
    void signalModelReset();
    void mouseMove(QPoint p);
    void deleteKeyPressed();
    void deleteRowClicked(int row);
    void rowClicked(QModelIndex index);

public slots:
    void slotCheckAll(int state);
    void slotShowToolTip(QModelIndex index);
    void slotDataChanged();
    void slotDoubleClickItem(QModelIndex index);
    void slotCurrentDirChanged();
    void slotNetError();
    void onPublicFileCheckBoxClicked();
    void slotShowEmptyMsg();
    void slotHideEmptyMsg(QString text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateHover(const QPoint& pos);
    void setHoverRow(int row);
    void uncheckAllBox();
    FileSystemTableMsgWidget* ensureMsgWidget();

    FileSystemTableModel* m_model = nullptr;
    FileSystemTableHeaderView* m_header = nullptr;
    FileSystemTableDelegate* m_delegate = nullptr;
    FileSystemToolTip* m_toolTip = nullptr;
    FileSystemTableMsgWidget* m_msgWidget = nullptr;
    NetStatusListener* m_netListener = nullptr;
    FileSystemTableDragDelegate* m_dragDelegate = nullptr;
    CommonLoadingView* m_loadingView = nullptr;
};

} // namespace VX
