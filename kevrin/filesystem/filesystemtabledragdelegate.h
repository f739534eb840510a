#pragma once

#include "base/widgets/tabledragdelegate.h"
#include "kevrin/http/filesystem/filesystemrecords.h"

#include <QFrame>
#include <QSharedPointer>

class QLabel;

namespace VX {

class FileSystemHttpHelper;

// Moves a file into a folder when its row is dragged onto the folder's row: the file's icon and
// name follow the pointer, a forbidden sign over rows that take no drop.
class FileSystemTableDragDelegate : public TableDragDelegate {
    Q_OBJECT
public:
    // The picture that follows the pointer.
    class FileSystemDragDisplayWidget : public QFrame {
    public:
        explicit FileSystemDragDisplayWidget(QWidget* parent);
        QLabel* iconLabel() const { return m_icon; }
        QLabel* nameLabel() const { return m_name; }

    private:
        QLabel* m_icon = nullptr;
        QLabel* m_name = nullptr;
    };

    explicit FileSystemTableDragDelegate(QAbstractItemView* view);

    FileSystemDragDisplayWidget* displayWidget() const;
    FileSystemHttpHelper* httpHelper() const { return m_http; }

protected:
    void createDragWidget() override;
    void updateDragWidget() override;
    void enterIndex(const QModelIndex& index) override;
    bool exceedsDragDistance(const QPoint& pos) override;
    QSize dragIconSize() override;
    void dropOnIndex(const QModelIndex& target) override;
    bool canDrag(const QModelIndex& index) override;

private slots:
    void onMoveFileReply(QSharedPointer<VX::FSMoveFileResponse> resp);

private:
    void showIcon(const QModelIndex& index);

    FileSystemHttpHelper* m_http = nullptr;
};

} // namespace VX
