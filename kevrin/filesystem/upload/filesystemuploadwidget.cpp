/*
 * Shows the shared upload list in a fixed-size dialog and puts a message over it while the list
 * has no rows. The dialog keeps no tasks itself: it passes new files to the model instance, the
 * same one the table view draws from. The model's signals drive the rest, toggling the message
 * when the list changes and closing the dialog once all tasks are finished.
 */
#include "kevrin/filesystem/upload/filesystemuploadwidget.h"

#include "base/uitext.h"
#include "base/widgets/commontitlebar.h"
#include "kevrin/filesystem/filesystemtablemsgwidget.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/filesystem/upload/filesystemuploadtableview.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace VX {

FileSystemUploadWidget::FileSystemUploadWidget(QWidget* parent)
    : ShadowDlg(parent)
{
    setObjectName(QStringLiteral("FSUploadWidget"));
    setFixedSize(720, 490);
    addTitleButtons(CloseButton);

    m_titleBar = new CommonTitleBar(this);
    m_titleBar->setTitle(uiText("IDS_UPLOAD_LIST"));
    m_tableView = new FileSystemUploadTableView;
    m_model = FileSystemUploadTableModel::instance();

    auto* layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_tableView);
    // The table view was made without a parent; adding the row here hands it to contentFrame(),
    // which then owns it.
    layout->addLayout(row);

    m_emptyMessage = new FileSystemTableMsgWidget(this);
    m_emptyMessage->setGeometry(260, 170, 200, 200);
    m_emptyMessage->setErrorIcon(false);
    m_emptyMessage->setMessage(uiText("IDS_EMPTY_FOLDER"));
    // The shared model may already hold tasks, so the first state is read from it.
    m_emptyMessage->setVisible(m_model->rowCount() == 0);

    connect(m_model, &FileSystemUploadTableModel::allTaskFinished, this, &FileSystemUploadWidget::slotAllTaskFinished);
    connect(m_model, &FileSystemUploadTableModel::sigItemListChanged, this, &FileSystemUploadWidget::slotDataChanged);
}

void FileSystemUploadWidget::addUploadTask(QString folder, QString localPath)
{
    m_model->addTask(folder, localPath);
    m_emptyMessage->setVisible(m_model->rowCount() == 0);
}

void FileSystemUploadWidget::addUploadTasks(QString folder, QStringList localPaths)
{
    // Goes through the virtual addUploadTask, so an override sees each path, in list order.
    for (const QString& path : qAsConst(localPaths))
        addUploadTask(folder, path);
}

void FileSystemUploadWidget::slotAllTaskFinished()
{
    close();
}

void FileSystemUploadWidget::slotDataChanged(int num)
{
    m_emptyMessage->setVisible(num <= 0);
}

} // namespace VX
