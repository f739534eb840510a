/*
 * Runs a picker with two pages behind two exclusive buttons: a cloud file table and web pages
 * chosen from source tabs. A clicked row opens a folder, goes to onFileSelected at once, or is
 * fetched afresh first; a file that passes the checks is emitted and the dialog closes. On the
 * other page hostConfig_ delivers the sources, a tab click gives an address to load, and the
 * loaded page answers over a web channel with JSON that ends in webCoursewareSelected. The web
 * view is built on the first tab click, so it and its context are null until then.
 */
#include "kevrin/classroomwindow/coursewaresource/coursewaresourcewidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/canvas/base/webcourseinfomsg.h"
#include "kevrin/classroomwindow/canvas/base/webenginejscontext.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourcetabbar.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourceurlmaker.h"
#include "kevrin/filesystem/fileitem.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/filesystemwidget.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/http/filesystem/filesystemrecords.h"
#include "kevrin/room/zoneframewrapper.h"
#include "sdk/orvix/orvixsdk.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
// These serve both as button ids in tabGroup_ and as page indexes in mainStack_, so they must
// follow the order in which buttons and pages are added.
constexpr int kCloudPage = 0;
constexpr int kExtensionPage = 1;

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QLatin1String(key)); }

} // namespace

CoursewareSourceWidget::CoursewareSourceWidget(QWidget* parent) : ShadowDlg(parent)
{
    // Closing deletes the dialog together with fetchedItem_, so nobody may keep a pointer to
    // either after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("CoursewareSourceWidget"));
    setFixedSize(650, 540);
    addTitleButtons(CloseButton);
    auto* titleBar = new CommonTitleBar(contentFrame());

    fileSystemWidget_ = new FileSystemWidget(contentFrame());
    // The size column holds "1023.9MB" whole; the name column gives the room.
    fileSystemWidget_->setColumnWidths({56, 200, 80, 20, 80, 150});
    fileSystemWidget_->tableView()->setMsgWidgetGeometry(QRect(234, 84, 200, 200));
    fileSystemWidget_->useInClassLayout();

    auto* extensionFrame = new QFrame(contentFrame());
    auto* extensionLayout = new QVBoxLayout(extensionFrame);
    extensionLayout->setContentsMargins(0, 0, 0, 0);
    extensionLayout->setSpacing(0);
    tabBar_ = new CoursewareSourceTabBar(extensionFrame);
    extensionLayout->addWidget(tabBar_);
    extensionStack_ = new QStackedLayout;
    extensionStack_->setContentsMargins(0, 0, 0, 0);
    extensionLayout->addLayout(extensionStack_);

    mainStack_ = new QStackedLayout;
    // The order of these two calls fixes the page indexes: the file table gets 0 and the extension
    // frame 1.
    mainStack_->addWidget(fileSystemWidget_);
    mainStack_->addWidget(extensionFrame);
    auto* contentLayout = new QVBoxLayout(contentFrame());
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(titleBar);
    contentLayout->addLayout(mainStack_);

    // Neither tab button belongs to a layout; showEvent places them over the title bar and raises
    // them.
    cloudTabButton_ = new QPushButton(text("IDS_CLOUD_COURSEWARE"), contentFrame());
    cloudTabButton_->setObjectName(QStringLiteral("CoursewareSourceWidget_leftTab"));
    extensionTabButton_ = new QPushButton(text("IDS_EXTENSIONS_COURSEWARE"), contentFrame());
    extensionTabButton_->setObjectName(QStringLiteral("CoursewareSourceWidget_rightTab"));
    tabGroup_ = new QButtonGroup(this);
    tabGroup_->setExclusive(true);
    int id = 0;
    for (QPushButton* button : {cloudTabButton_, extensionTabButton_}) {
        button->setFixedSize(90, 24);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        tabGroup_->addButton(button, id++);
    }
    // The group is not connected yet, so this does not run onIndexChanged; the stack already shows
    // page 0, its first widget.
    cloudTabButton_->setChecked(true);

    fileSystemHttpHelper_ = new FileSystemHttpHelper(this);
    hostConfig_ = new CoursewareHostConfig(this);

    // A child of the dialog outside every layout, hence the fixed position here and the raise() in
    // onConfigUpdated.
    noResourcesLabel_ = new QLabel(this);
    const QPixmap picture(QStringLiteral(":/Image/Common/no_resources.png"));
    // The picture is drawn at half its pixel size, rounded: 101 pixels become 51.
    noResourcesLabel_->setPixmap(picture.scaled(qRound(picture.width() / 2.0), qRound(picture.height() / 2.0),
                                                Qt::KeepAspectRatio, Qt::SmoothTransformation));
    noResourcesLabel_->adjustSize();
    noResourcesLabel_->move(200, 169);
    noResourcesLabel_->hide();

    // idToggled fires twice per switch, for the button that goes off and the one that comes on;
    // onIndexChanged drops the first.
    connect(tabGroup_, &QButtonGroup::idToggled, this,
            &CoursewareSourceWidget::onIndexChanged);
    FileSystemTableView* table = fileSystemWidget_->tableView();
    connect(table, &FileSystemTableView::rowClicked, this, &CoursewareSourceWidget::onRowClicked);
    connect(fileSystemHttpHelper_, &FileSystemHttpHelper::fetchFileReply, this,
            &CoursewareSourceWidget::slotFetchFileDone);
    // A request that never got an answer fails as a refused one does.
    connect(fileSystemHttpHelper_, &FileSystemHttpHelper::fetchFileNetError, this,
            [this] { toast("IDS_FETCH_FILE_NET_ERROR"); });
    connect(table, &FileSystemTableView::mouseMove, this, &CoursewareSourceWidget::slotViewMouseMove);
    connect(tabBar_, &CoursewareSourceTabBar::tabClicked, this, &CoursewareSourceWidget::onTabClicked);
    connect(hostConfig_, &CoursewareHostConfig::configUpdated, this, &CoursewareSourceWidget::onConfigUpdated);
    connect(hostConfig_, &CoursewareHostConfig::configUpdateFailed, this,
            [this] { toast("IDS_CW_SOURCE_CONFIG_UPDATE_FAILED"); });
}

CoursewareSourceWidget::~CoursewareSourceWidget() = default;

void CoursewareSourceWidget::toast(const QString& key)
{
    ToastWidget::showToast(this, Locale::GetInstance()->GetStringFromID(key), kToastMs);
}

void CoursewareSourceWidget::showOnlyOneWebCoursewareTip() { toast(QStringLiteral("IDS_WEB_COURSEWARE_CAN_ONLY_ONE")); }

void CoursewareSourceWidget::showEvent(QShowEvent* event)
{
    cloudTabButton_->move(244, 11);
    // right() is the last pixel inside the button, so with x 244 and width 90 it is 333 and the
    // second button starts at 334, touching the first without overlap.
    extensionTabButton_->move(cloudTabButton_->geometry().right() + 1, 11);
    cloudTabButton_->raise();
    extensionTabButton_->raise();
    fileSystemWidget_->tableView()->setNameElideWidth(170);
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    OrvixSdk::UserInfo local;
    // Worked out anew at each show. The identity is read only after GetLocalUserInfo reported
    // success, and with no frame or a failed call the button stays disabled.
    extensionTabButton_->setEnabled(frame && frame->GetLocalUserInfo(&local) == OrvixSdk::RESULT_OK
                                    && local.identity == OrvixSdk::IDENTITY_TEACHER);
    ShadowDlg::showEvent(event);
}

void CoursewareSourceWidget::onIndexChanged(int id, bool checked)
{
    if (!checked)
        return;
    // Each switch to the extension page asks for the sources again, and the answer arrives later
    // in onConfigUpdated. The label lies over the whole dialog, not inside a page, so going back
    // to the cloud page has to hide it.
    if (id == kExtensionPage)
        hostConfig_->requestSources();
    else if (id == kCloudPage)
        noResourcesLabel_->hide();
    mainStack_->setCurrentIndex(id);
}

void CoursewareSourceWidget::onConfigUpdated(QVector<CoursewareSourceInfo> sources)
{
    if (sources.isEmpty()) {
        noResourcesLabel_->raise();
        noResourcesLabel_->show();
        return;
    }
    noResourcesLabel_->hide();
    tabBar_->updateTabs(sources);
}

void CoursewareSourceWidget::makeExtensionWebView()
{
    extensionWebView_ = new CustomWebEngineView(this);
    extensionContext_ = new WebEngineJsContext(extensionWebView_);
    auto* channel = new QWebChannel(extensionWebView_);
    // Page script finds the object under this name, and the channel is set before onTabClicked
    // loads the first address.
    channel->registerObject(QStringLiteral("context"), extensionContext_);
    extensionWebView_->page()->setWebChannel(channel);
    // Index 0 is the one onTabClicked makes current.
    extensionStack_->insertWidget(0, extensionWebView_);
    connect(extensionContext_, &WebEngineJsContext::recvdMsg, this, &CoursewareSourceWidget::onSourceUrlRecived);
}

void CoursewareSourceWidget::onTabClicked(QString url)
{
    if (!extensionWebView_)
        makeExtensionWebView();
    extensionStack_->setCurrentIndex(0);
    // Clicking the tab of the page already loaded only brings it forward; a difference in the
    // token alone does not reload it, so the page keeps its state.
    if (CoursewareSourceUrlMaker::isSameUrlExceptToken(QUrl(url), lastTabUrl_))
        return;
    lastTabUrl_ = QUrl(url);
    VXLOG_INFO("web view load url", ":", QStringLiteral("url=%1").arg(redactUrl(url)));
    extensionWebView_->load(lastTabUrl_);
}

void CoursewareSourceWidget::onSourceUrlRecived(QString json)
{
    WebCourseInfoMsg message;
    // A value that is not text ends the reading; what was read before it stays.
    WebCourseInfoMsg::fromJson(json.toUtf8(), &message);
    QUrl url(message.url);
    // The address comes from page script, so it must pass isWebUrl before it is extended or
    // emitted.
    if (!CoursewareSourceUrlMaker::isWebUrl(url)) {
        VXLOG_WARNING(QStringLiteral("selected url refused,url=%1").arg(redactUrl(message.url)));
        return;
    }
    // With no current classroom window the address goes out without a courseid.
    if (ClassroomWindowAccess* window = currentClassroomWindow())
        url = CoursewareSourceUrlMaker::addParameterDirectly(url, QStringLiteral("courseid"),
                                                             window->getCourseInfo().course_id);
    const QString urlText = url.toString();
    VXLOG_INFO(QStringLiteral("url=%1,courseName=%2").arg(redactUrl(urlText), message.courseName));
    emit webCoursewareSelected(urlText, message.courseName);
}

void CoursewareSourceWidget::onRowClicked(const QModelIndex& index)
{
    // Clicks on column 0 never open anything.
    if (!index.isValid() || index.column() == 0)
        return;
    FileSystemTableView* table = fileSystemWidget_->tableView();
    FileItem* item = table->itemAt(index.row());
    if (!item)
        return;
    // Types that need transcoding are looked up again by path, because the state in the listing
    // may be old; they carry on in slotFetchFileDone. Other files use the row's own item straight
    // away.
    if (needsTranscode(item->type))
        fileSystemHttpHelper_->fetchFile(item->path);
    else if (item->isDir())
        table->cdDir(item->path, item->isPublic());
    else
        onFileSelected(item);
}

void CoursewareSourceWidget::slotFetchFileDone(QSharedPointer<FSGetFileResponse> fileResp)
{
    if (!fileResp || fileResp->code != 0) {
        toast(QStringLiteral("IDS_FETCH_FILE_NET_ERROR"));
        return;
    }
    // This frees the record of the previous fetch, so a pointer emitted for that one is dead from
    // here on.
    fetchedItem_.reset(FileItem::fromFileResponse(fileResp->file));
    if (!fetchedItem_)
        return;
    fileSystemWidget_->tableView()->updateItem(*fetchedItem_);
    // 4 is still converting: the file check below tells so; only 3 failed.
    if (fileResp->file.upload_status == 1)
        toast(QStringLiteral("IDS_HANDLING_OPEN_TIP"));
    else if (fileResp->file.trans_status == 3)
        toast(QStringLiteral("IDS_CONVERT_FAILED_OPEN_TIP"));
    else
        onFileSelected(fetchedItem_.get());
}

void CoursewareSourceWidget::onFileSelected(const FileItem* item)
{
    if (!item->isCoursewareType() && !item->isBsFile()) {
        toast(QStringLiteral("IDS_UNSUPPORTED_FILE_TYPE"));
        return;
    }
    if (item->isMediaUnplayable()) {
        toast(QStringLiteral("IDS_CONVERTING_OPEN_TIP"));
        return;
    }
    // Conversion blocks only public files for those who are not the local teacher. With
    // transStatus 4 on a public file a student gets the toast while the teacher goes on, and a
    // private file passes for both.
    const bool converting = item->transStatus == 1 || item->transStatus == 4;
    if (item->isPublic() && converting && !ZoneFrameWrapper::getInstance()->IsLocalTeacher()) {
        toast(QStringLiteral("IDS_CANNOT_OPEN_TRANSING_PUBLIC_CW"));
        return;
    }
    const QStringList fields{QStringLiteral("item->name()=%1").arg(item->name),
                             QStringLiteral("item->path()=%1").arg(item->path),
                             QStringLiteral("item->url()=%1").arg(redactUrl(item->url)),
                             QStringLiteral("item->zipUrl()=%1").arg(redactUrl(item->transZipUrl)),
                             QStringLiteral("item->transUrl()=%1").arg(redactUrl(item->transUrl))};
    VXLOG_INFO(fields.join(QLatin1Char(',')));
    // Receivers get a borrowed pointer, owned by the table or by fetchedItem_, so the signal must
    // come before close() and the item must be used or copied during the emit.
    emit fileSelected(item);
    close();
}

void CoursewareSourceWidget::slotViewMouseMove(QPoint p)
{
    FileSystemTableView* table = fileSystemWidget_->tableView();
    const QModelIndex index = table->indexAt(p);
    // The hand appears over column 1 alone; an invalid index, such as the empty space below the
    // rows, gets the arrow.
    table->setCursor(index.isValid() && index.column() == 1 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace VX
