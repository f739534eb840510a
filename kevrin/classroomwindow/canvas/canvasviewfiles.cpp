// Files entering the class through the canvas: board data files saved and loaded, board
// files of the cloud drive, files dropped from the desktop, finished uploads, and the
// screenshot tool's pictures put on a board and uploaded.

#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/serverurltable.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/classroomwindow/canvas/screenshot/oescreenshot.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourcewidget.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/filesystem/fileitem.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/http/statistic.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/userconfig.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace VX {

namespace {

const QString kBoardFileSuffix = QStringLiteral("bs");
const QString kBoardFileFilter = QStringLiteral("Data (*.bs)");
constexpr int kToastMs = 3000;
constexpr int kMaxDroppedFiles = 10;
constexpr int kMinScreenshotSide = 15;
constexpr int kScreenshotDelayMs = 300;
constexpr int kEventScreenshot = 10022;
// A course name longer than this is cut in the default file name.
constexpr int kMaxCourseNameInFileName = 100;

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

quint32 signedInUid()
{
    UserConfig* user = UserConfig::GetInstance();
    return user ? user->GetUid() : 0;
}

QString screenshotFolder() { return QStringLiteral("/") + text("IDS_SCREEN_SHOT") + QStringLiteral("/"); }

QString documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

} // namespace

CanvasView::FileDialog& CanvasView::saveFileDialog()
{
    static FileDialog dialog = [](QWidget* parent, const QString& caption, const QString& path, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, path, filter);
    };
    return dialog;
}

CanvasView::FileDialog& CanvasView::openFileDialog()
{
    static FileDialog dialog = [](QWidget* parent, const QString& caption, const QString& path, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, path, filter);
    };
    return dialog;
}

QString CanvasView::boardFileStem(const QString& courseName, const QDateTime& at)
{
    // The course name comes from the service: it must stay one harmless name in the folder.
    QString name = courseName.left(kMaxCourseNameInFileName);
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return QStringLiteral("%1_%2").arg(name, at.toString(QStringLiteral("yyyyMMddhhmmss")));
}

void CanvasView::doSaveDataRequested()
{
    BoardView* board = getCurrentBoardView();
    if (!board)
        return;
    if (m_dataLocalDefalutPath.isEmpty())
        m_dataLocalDefalutPath = documentsFolder();
    const QString stem = boardFileStem(course_info_.course_name, QDateTime::currentDateTime());
    const QString defaultPath = QStringLiteral("%1/%2.%3").arg(m_dataLocalDefalutPath, stem, kBoardFileSuffix);
    const QString fileName = saveFileDialog()(window(), text("IDS_SAVE_DATA"), defaultPath, kBoardFileFilter);
    if (fileName.isEmpty())
        return;
    const QFileInfo chosen(fileName);
    m_dataLocalDefalutPath = chosen.absolutePath();
    VXLOG_INFO("save board data", defaultPath, chosen.completeBaseName(), fileName, m_dataLocalDefalutPath);
    QString failure;
    if (!board->doSaveDataToFile(fileName, &failure) && !failure.isEmpty())
        ToastWidget::showToast(this, failure, kToastMs);
}

void CanvasView::doLoadDataRequested()
{
    if (!getCurrentBoardView())
        return;
    if (m_dataLocalDefalutPath.isEmpty())
        m_dataLocalDefalutPath = documentsFolder();
    const QString fileName =
        openFileDialog()(window(), text("IDS_LOAD_DATA"), m_dataLocalDefalutPath, kBoardFileFilter);
    if (fileName.isEmpty())
        return;
    m_dataLocalDefalutPath = QFileInfo(fileName).absolutePath();
    VXLOG_INFO(QStringLiteral("m_dataLocalDefalutPath=%1").arg(m_dataLocalDefalutPath) + QStringLiteral(",")
               + QStringLiteral("fileName=%1").arg(fileName));
    doLoadDataFromFile(fileName);
}

void CanvasView::doLoadDataFromFile(const QString& path)
{
    VXLOG_INFO(QStringLiteral("filePath=%1").arg(path));
    if (path.isEmpty() || !current_cw_)
        return;
    m_dataLocalDefalutPath.clear();
    QWidget* classWindow = window();
    QPointer<CanvasView> self(this);
    CustomMsgBox::showAsync(
        classWindow, text("IDS_TIP"), text("IDS_LOAD_CLEAR_DATA_TOOLTIP"),
        [self, path] {
            if (self)
                self->loadDataIntoBoard(path);
        },
        nullptr, CustomMsgBox::OkButton | CustomMsgBox::CancelButton, text("IDS_CLEAR_LOAD"), text("IDS_CANCEL"),
        classWindow->rect().adjusted(5, 5, -5, -5));
}

void CanvasView::loadDataIntoBoard(const QString& path)
{
    if (!current_cw_)
        return;
    CoursewareBaseWidget* target = nullptr;
    if (current_cw_->coursewareType() == CoursewareBoard) {
        target = current_cw_;
    } else {
        // The map runs in id order.
        for (CoursewareBaseWidget* view : qAsConst(coursewares_)) {
            if (view->coursewareType() == CoursewareBoard) {
                target = view;
                break;
            }
        }
        if (target)
            VXLOG_INFO("switch board page");
    }
    if (!target || !target->boardView())
        return;
    target->boardView()->setScrollPosition(0);
    target->bringToFront();
    if (target != current_cw_)
        switchToCourseware(target);
    // The board checks the whole file before it clears anything.
    QString failure;
    if (!target->boardView()->doLoadDataFromFile(path, &failure) && !failure.isEmpty())
        ToastWidget::showToast(this, failure, kToastMs);
}

// ---------------------------------------------------------------------------
// The cloud drive

void CanvasView::OnOpenFileSysFile(const FileItem* item)
{
    if (!item)
        return;
    if (item->isBsFile() && !item->url.isEmpty()) {
        openBoardFile(item->url);
        return;
    }
    CoursewareInfo info = newCoursewareInfo();
    info.uid = signedInUid();
    info.type = coursewareTypeOfFile(item->name);
    info.file_name = item->name;
    info.net_path = item->path;
    info.original_file_url = item->url;
    info.converted_file_url = item->transUrl;
    info.zip_file_url = item->transZipUrl;
    if (HandleCWOpen(info) && source_widget_)
        source_widget_->close();
}

QString CanvasView::boardFileCachePath(const QString& url)
{
    const QString folder = GlobalConfig::GetInstance()->GetNormalCacheDir();
    if (folder.isEmpty())
        return QString();
    // The one cache name of downloaded files: two board files never share a copy.
    const QString path = UserConfig::CachePathIn(folder, QUrl(url));
    if (path.isEmpty() || QFileInfo(path).suffix().compare(kBoardFileSuffix, Qt::CaseInsensitive) == 0)
        return path;
    return path + QLatin1Char('.') + kBoardFileSuffix;
}

void CanvasView::openBoardFile(const QString& url)
{
    const QString folder = GlobalConfig::GetInstance()->GetNormalCacheDir();
    const QString path = boardFileCachePath(url);
    VXLOG_INFO(QStringLiteral("filePath=%1").arg(path), QStringLiteral("cacheDir=%1").arg(folder),
               QStringLiteral("url=%1").arg(redactUrl(url)));
    if (path.isEmpty()) {
        VXLOG_WARNING(QStringLiteral("cacheDir=%1").arg(folder), ":", "no cache path for the board file");
        return;
    }
    // Downloads land under the name they are looked up by.
    if (QFileInfo::exists(path)) {
        doLoadDataFromFile(path);
        return;
    }
    if (!QDir().mkpath(folder)) {
        VXLOG_WARNING(QStringLiteral("cacheDir=%1").arg(folder), ":", "cache path is not exists");
        return;
    }
    if (!download_helper_) {
        download_helper_ = new DownloadHelper(this);
        connect(download_helper_, &DownloadHelper::signal_downloadFileSucceed, this, &CanvasView::onDownloadFileSucceed);
    }
    m_currentDownloadWBDataPath = path;
    download_helper_->DownloadFile(url, path);
}

void CanvasView::onDownloadFileSucceed(QString file_path)
{
    if (file_path != m_currentDownloadWBDataPath) {
        VXLOG_INFO("file is different", file_path, m_currentDownloadWBDataPath);
        return;
    }
    doLoadDataFromFile(file_path);
}

// ---------------------------------------------------------------------------
// Drops and uploads

void CanvasView::connectUploadWidget()
{
    // The upload widget lives in the cloud-drive library; its signal is reached by name.
    if (!upload_widget_
        || upload_widget_->metaObject()->indexOfSignal("dragFileUploadDone(VX::FSFileResponse)") < 0)
        return;
    connect(upload_widget_, SIGNAL(dragFileUploadDone(VX::FSFileResponse)), this,
            SLOT(OnUploadSuccess(VX::FSFileResponse)));
}

void CanvasView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data && data->hasFormat(QStringLiteral("text/uri-list")) && data->urls().size() <= 1 && operable_)
        event->acceptProposedAction();
    else
        event->ignore();
}

void CanvasView::dropEvent(QDropEvent* event)
{
    // Tiles and list rows dragged inside the program are not files.
    if (event->source() || answer_sheet_) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    if (urls.isEmpty())
        return;
    if (urls.size() > kMaxDroppedFiles) {
        ToastWidget::showToast(this, text("IDS_OPEN_TOO_MUCH_FILES"), kToastMs);
        return;
    }
    QStringList paths;
    for (const QUrl& url : urls) {
        // Only files of this machine: other schemes give no local path.
        const QString path = url.toLocalFile().trimmed();
        if (!path.isEmpty())
            paths << path;
        else
            VXLOG_INFO("dropped url ignored", url.scheme());
    }
    if (paths.isEmpty() || !upload_widget_)
        return;
    runHook(classroomFactories().addUploadTasks, upload_widget_, QStringLiteral("/"), paths);
    upload_widget_->show();
    event->acceptProposedAction();
}

void CanvasView::OnUploadSuccess(FSFileResponse resp)
{
    VXLOG_INFO(QStringLiteral("fileResp.filepath=%1").arg(resp.filepath));
    const QString name = resp.filepath.section(QLatin1Char('/'), -1);
    const auto entry = snapshot_uploads_.constFind(name);
    if (entry == snapshot_uploads_.constEnd()) {
        const int kind = coursewareTypeFromSuffix(QFileInfo(name).suffix().toLower());
        if (!isCanvasUploadType(kind)) {
            ToastWidget::showToast(this, text("IDS_UNSUPPORTED_FILE_TYPE"), kToastMs);
            return;
        }
        if ((kind == CoursewareAudio || kind == CoursewareVideo) && resp.transurl.isEmpty() && resp.trans_status != 0) {
            ToastWidget::showToast(this, text("IDS_CONVERTING_OPEN_TIP"), kToastMs);
            return;
        }
        CoursewareInfo info = newCoursewareInfo();
        info.uid = signedInUid();
        info.type = coursewareTypeOfFile(name);
        info.file_name = name;
        info.net_path = resp.filepath;
        info.original_file_url = resp.fileurl;
        info.converted_file_url = resp.transurl;
        info.zip_file_url = resp.trans_zip_url;
        HandleCWOpen(info);
        return;
    }
    const SnapshotUpload upload = entry.value();
    if (answer_sheet_ && answer_sheet_->boardId() == upload.boardId) {
        answer_sheet_->notifyUploadSucceeded(upload.objectId, resp.fileurl);
    } else if (CoursewareBaseWidget* view = coursewares_.value(quint16(upload.boardId))) {
        view->notifyUploadSucceeded(upload.objectId, resp.fileurl);
        VXLOG_INFO("UpdateLocalPicture succeed");
    } else {
        VXLOG_WARNING("UpdateLocalPicture failed, can't find the target cw");
    }
    snapshot_uploads_.remove(name);
}

void CanvasView::uploadSnapshot(int objectId, quint16 boardId, const QString& path)
{
    snapshot_uploads_.insert(QFileInfo(path).fileName(), SnapshotUpload{objectId, boardId});
    if (!upload_widget_)
        return;
    runHook(classroomFactories().uploadToDir, upload_widget_, screenshotFolder(), QStringList{path});
}

// ---------------------------------------------------------------------------
// Screenshots

OEScreenshot* CanvasView::screenshotTool() const { return static_cast<OEScreenshot*>(screenshot_.data()); }

void CanvasView::startScreenshot(bool keepWindow)
{
    QWidget* classWindow = window();
    if (!keepWindow)
        classWindow->hide();
    QPointer<CanvasView> self(this);
    QTimer::singleShot(kScreenshotDelayMs, this, [self, classWindow] {
        if (!self || self->screenshot_)
            return;
        auto* tool = new OEScreenshot;
        self->screenshot_ = tool;
        connect(tool, &OEScreenshot::gotScreenshot, self.data(), &CanvasView::onScreenshotTaken);
        QPointer<QWidget> shown(classWindow);
        connect(tool, &OEScreenshot::signalClose, self.data(), [shown] {
            if (shown)
                shown->show();
        });
        tool->show();
    });
    Statistic::EventData event;
    event.id = kEventScreenshot;
    event.uid = signedInUid();
    event.param1 = keepWindow ? QStringLiteral("1") : QStringLiteral("0");
    Statistic::instance()->PostEvent(event);
}

void CanvasView::onScreenshotTaken(const QPixmap& pixmap)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int ratio = std::max(1, screen ? int(screen->devicePixelRatio()) : 1);
    const QPixmap picture =
        pixmap.isNull() ? pixmap
                        : pixmap.scaled(int(std::lround(double(pixmap.width()) / ratio)),
                                        int(std::lround(double(pixmap.height()) / ratio)), Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
    if (picture.width() < kMinScreenshotSide || picture.height() < kMinScreenshotSide) {
        ToastWidget::showToast(this, text("IDS_SCREEN_SHOT_TOO_SMALL"), kToastMs);
        return;
    }
    UserConfig* user = UserConfig::GetInstance();
    const QString folder = user ? user->GetTempDir() : QString();
    const QString stem =
        text("IDS_SCREEN_SHOT") + QDateTime::currentDateTime().toString(QStringLiteral("-yyyy-MM-dd-HH-mm-ss"));
    // A second picture within the same second must not replace the first while it uploads.
    QString fileName = stem + QStringLiteral(".png");
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + fileName) || snapshot_uploads_.contains(fileName); ++n)
        fileName = QStringLiteral("%1-%2.png").arg(stem).arg(n);
    const QString path = QDir::toNativeSeparators(folder + QLatin1Char('/') + fileName);
    if (folder.isEmpty() || !QDir().mkpath(folder) || !picture.save(path, "PNG")) {
        VXLOG_WARNING("screenshot not saved", path);
        return;
    }

    int objectId = -1;
    int boardId = -1;
    if (answer_sheet_) {
        objectId = answer_sheet_->addPicture(path);
        boardId = answer_sheet_->boardId();
    }
    if (objectId == -1) {
        if (tool_bar_)
            tool_bar_->selectTool(1);
        if (tab_bar_) {
            boardId = tab_bar_->currentId();
            if (CoursewareBaseWidget* view = coursewares_.value(tab_bar_->currentId()))
                objectId = view->addPicture(path);
        }
    }
    snapshot_uploads_.insert(fileName, SnapshotUpload{objectId, boardId});
    runHook(classroomFactories().uploadToDir, upload_widget_, screenshotFolder(), QStringList{path});
}

} // namespace VX
