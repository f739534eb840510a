#pragma once

#include <QTableView>

namespace VX {

class FileSystemUploadTableDelegate;
class FileSystemUploadTableModel;

// The rows of the shared upload list: name, progress, percent, size or error, and a button.
class FileSystemUploadTableView : public QTableView {
    Q_OBJECT
public:
    explicit FileSystemUploadTableView(QWidget* parent = nullptr);

    FileSystemUploadTableModel* uploadModel() const { return m_model; }
    FileSystemUploadTableDelegate* delegate() const { return m_delegate; }

private:
    FileSystemUploadTableModel* m_model = nullptr;
    FileSystemUploadTableDelegate* m_delegate = nullptr;
};

} // namespace VX
