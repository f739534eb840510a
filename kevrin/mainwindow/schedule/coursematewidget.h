#pragma once

#include "base/widgets/masklayerdlg.h"

#include <QModelIndex>
#include <QPoint>
#include <QString>

namespace VX {

class CommonTitleBar;
class FileSystemTableView;
class FileSystemWidget;

// The main-courseware picker: the cloud-drive page in a dialog where one click on a file picks
// it. Only uploaded, converted courseware is taken; every refusal says why. One for the main
// window; closing only hides it.
class CourseMateWidget : public MaskLayerDlg {
    Q_OBJECT
public:
    static void createInstance(QWidget* mainWindow);
    static void destroyInstance();
    static CourseMateWidget* instance();

    // The course the choice is for; emptied when the picker closes.
    void setOwnerId(const QString& ownerId);
    QString ownerId() const { return m_ownerId; }
    void refreshFiles();

    FileSystemWidget* fileSystemWidget() const { return m_fileSystem; }
    FileSystemTableView* tableView() const { return m_table; }

signals:
    void signal_fileSelected(QString ownerId, QString net_path, bool isPublic);

public slots:
    void slotFileSelected(QModelIndex index);
    void slotMouseMove(QPoint p);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    explicit CourseMateWidget(QWidget* parent);

    QString m_ownerId;
    CommonTitleBar* m_titleBar = nullptr;
    FileSystemWidget* m_fileSystem = nullptr;
    FileSystemTableView* m_table = nullptr;
};

} // namespace VX
