/*
 * Offers cloud files and web sources in one dialog and reports the choice through two signals,
 * fileSelected and webCoursewareSelected. The slots are the steps in between: a page switch
 * requests the sources, onConfigUpdated fills the tabs, onTabClicked loads a page, and
 * onSourceUrlRecived turns the page's message into the second signal. The getters lend out
 * children that the dialog goes on owning.
 */
#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/classroomwindow/coursewaresource/coursewarehostconfig.h"

#include <QSharedPointer>
#include <QUrl>

#include <memory>

class QButtonGroup;
class QLabel;
class QModelIndex;
class QPushButton;
class QStackedLayout;

namespace VX {

class CoursewareSourceTabBar;
class CustomWebEngineView;
class FileSystemHttpHelper;
class FileSystemWidget;
class WebEngineJsContext;
struct FileItem;
struct FSGetFileResponse;

// The in-class picker: the cloud drive, whose files are checked and handed to the canvas,
// and the extension sources of the service, whose pages report a web courseware to open.
class CoursewareSourceWidget : public ShadowDlg {
    Q_OBJECT
public:
    explicit CoursewareSourceWidget(QWidget* parent = nullptr);
    ~CoursewareSourceWidget() override;

    void showOnlyOneWebCoursewareTip();

    FileSystemWidget* fileSystemWidget() const { return fileSystemWidget_; }
    // Null until the first source tab is clicked, as is extensionContext().
    CustomWebEngineView* extensionWebView() const { return extensionWebView_; }
    WebEngineJsContext* extensionContext() const { return extensionContext_; }
    QPushButton* cloudTabButton() const { return cloudTabButton_; }
    QPushButton* extensionTabButton() const { return extensionTabButton_; }
    CoursewareHostConfig* hostConfig() const { return hostConfig_; }
    CoursewareSourceTabBar* tabBar() const { return tabBar_; }
    QLabel* noResourcesLabel() const { return noResourcesLabel_; }
    QStackedLayout* mainStack() const { return mainStack_; }
    QUrl lastTabUrl() const { return lastTabUrl_; }

signals:
    void webCoursewareSelected(QString url, QString courseName);
    // The item is only lent for the duration of the emit; the dialog closes right afterwards.
    void fileSelected(const VX::FileItem* item);

public slots:
    // Acts only when checked is true; id is the page index in mainStack_.
    void onIndexChanged(int id, bool checked);
    void onSourceUrlRecived(QString json);
    void slotFetchFileDone(QSharedPointer<VX::FSGetFileResponse> fileResp);
    void slotViewMouseMove(QPoint p);
    void onTabClicked(QString url);
    void onConfigUpdated(QVector<VX::CoursewareSourceInfo> sources);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onRowClicked(const QModelIndex& index);
    void onFileSelected(const FileItem* item);
    void toast(const QString& key);
    void makeExtensionWebView();

    FileSystemWidget* fileSystemWidget_ = nullptr;
    CustomWebEngineView* extensionWebView_ = nullptr;
    QStackedLayout* mainStack_ = nullptr;
    QPushButton* cloudTabButton_ = nullptr;
    QPushButton* extensionTabButton_ = nullptr;
    FileSystemHttpHelper* fileSystemHttpHelper_ = nullptr;
    CoursewareHostConfig* hostConfig_ = nullptr;
    CoursewareSourceTabBar* tabBar_ = nullptr;
    QLabel* noResourcesLabel_ = nullptr;
    QButtonGroup* tabGroup_ = nullptr;
    QStackedLayout* extensionStack_ = nullptr;
    // The address last given to the web view, kept to tell a repeated click on the same source
    // from a new one.
    QUrl lastTabUrl_;
    WebEngineJsContext* extensionContext_ = nullptr;
    // The record fetched for a file being opened; the canvas reads it while it is emitted.
    std::unique_ptr<FileItem> fetchedItem_;
};

} // namespace VX
