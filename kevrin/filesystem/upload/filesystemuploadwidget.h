#pragma once

#include "base/widgets/shadowdlg.h"

#include <QString>
#include <QStringList>

namespace VX {

class CommonTitleBar;
class FileSystemTableMsgWidget;
class FileSystemUploadTableModel;
class FileSystemUploadTableView;

// The upload list: every cloud-drive upload of the client with its progress, to delete or
// retry. It takes the files to upload into a folder and closes itself when all are done.
class FileSystemUploadWidget : public ShadowDlg {
    Q_OBJECT
public:
    explicit FileSystemUploadWidget(QWidget* parent = nullptr);

    // folder ends with "/": each file goes to folder followed by its name.
    virtual void addUploadTask(QString folder, QString localPath);
    virtual void addUploadTasks(QString folder, QStringList localPaths);

    CommonTitleBar* titleBar() const { return m_titleBar; }
    FileSystemUploadTableView* tableView() const { return m_tableView; }
    FileSystemUploadTableModel* uploadModel() const { return m_model; }
    FileSystemTableMsgWidget* emptyMessage() const { return m_emptyMessage; }

public slots:
    void slotAllTaskFinished();
    void slotDataChanged(int num);

private:
    CommonTitleBar* m_titleBar = nullptr;
    FileSystemUploadTableView* m_tableView = nullptr;
    FileSystemUploadTableModel* m_model = nullptr;
    FileSystemTableMsgWidget* m_emptyMessage = nullptr;
};

} // namespace VX
