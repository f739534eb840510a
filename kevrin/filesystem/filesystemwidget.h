#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace VX {

class FileSystemHttpHelper;
class FileSystemOptionWidget;
class FileSystemTableView;
class FileSystemTraceWidget;
class FileSystemUploadWidget;

// The cloud-drive page: tool bar, breadcrumb with the entry count, and the file table of the
// shared folder model. It makes folders, deletes entries after asking, uploads files picked in
// a file dialog or dropped on it, filters by name, and offers no adding while a shared folder
// is shown or a filter is set.
class FileSystemWidget : public QFrame {
    Q_OBJECT
public:
    explicit FileSystemWidget(QWidget* parent = nullptr);

    FileSystemTableView* tableView() const { return m_table; }
    FileSystemOptionWidget* optionWidget() const { return m_option; }
    FileSystemTraceWidget* traceWidget() const { return m_trace; }
    FileSystemUploadWidget* uploadWidget() const { return m_uploadWidget; }
    FileSystemHttpHelper* httpHelper() const { return m_http; }

    void useInClassLayout();
    // The page title picture of the main window.
    void addTitle();
    // Widths of the table's columns 0 to 5, in order.
    void setColumnWidths(QList<int> widths);

    // The files picked in the upload dialog, and the folder the dialog was in.
    void onFilesSelected(const QStringList& files, const QString& folder);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public slots:
    void slotCurrentDirChanged(QString curdir, bool bPublic);
    void slotUpload();
    void slotUploadFinished();
    void slotCreateNew(QString newDirName);
    void slotCreateNewBtnClicked();
    void slotDeleteSelectedFiles();
    void slotDeleteRow(int row);
    void slotSelectedCountChanged(int count);
    void slotFilterChanged(QString filter);
    void onModelFilterChanged(QString filter);

private:
    // What a confirmed deletion removes: copied when the user asks, since the listing that
    // showed it may be gone before the answer.
    struct DeleteTarget {
        QString path;
        bool isDir = false;
    };

    void confirmDelete(const QVector<DeleteTarget>& targets);
    void deleteTargets(const QVector<DeleteTarget>& targets);
    // Uploads into the shown folder while adding is allowed there.
    void uploadFiles(const QStringList& files);

    FileSystemOptionWidget* m_option = nullptr;
    FileSystemTraceWidget* m_trace = nullptr;
    FileSystemTableView* m_table = nullptr;
    FileSystemHttpHelper* m_http = nullptr;
    FileSystemUploadWidget* m_uploadWidget = nullptr;
};

} // namespace VX
