/*
 * Settles whether the file behind a courseware view has been converted, and tells the view's side
 * by one of two signals. attemptFetchFileStatus asks for the record once; an answer that already
 * decides the matter goes straight to onFileStatusUpdated, otherwise start picks polling or
 * notices. Both of these also lead to onFileStatusUpdated, where the signals are raised. The drive
 * path is read from the view at each request and each check, so the listener relies on the view
 * living at least as long as it does, which their parent link ensures.
 */
#include "kevrin/classroomwindow/canvas/base/coursewarefilestatuslistener.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/filesystem/notifier/filesystemnotifier.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"

namespace VX {

namespace {

// Two codes stand for a conversion under way, so test with isConverting rather than against one of
// them.
enum TransStatus { Converting = 1, Converted = 2, Failed = 3, ConvertingToo = 4 };

bool isConverting(int status) { return status == Converting || status == ConvertingToo; }

} // namespace

CoursewareFileStatusListener::CoursewareFileStatusListener(CoursewareBaseWidget* view) : QObject(view), m_view(view)
{
    // Single shot: the wait starts when an answer or a network error has come in, so a slow
    // service doesn't get requests piled up by the timer.
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setInterval(DefaultPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &CoursewareFileStatusListener::pollOnce);
}

QString CoursewareFileStatusListener::netPath() const { return m_view->coursewareInfo().net_path; }

bool CoursewareFileStatusListener::isPublicFile(const QString& netPath)
{
    // An empty folder name would leave "/" as the prefix and make every absolute drive path
    // public, hence the check.
    const QString folder = Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_PUBLIC_DIR_HEADER"));
    return !folder.isEmpty() && netPath.startsWith(QLatin1Char('/') + folder);
}

FileStatusInfo CoursewareFileStatusListener::statusOf(const FSGetFileResponse& reply)
{
    FileStatusInfo info;
    info.filePath = reply.file.filepath;
    info.transStatus = qint32(reply.file.trans_status);
    info.uploadStatus = qint32(reply.file.upload_status);
    info.transResultCode = reply.file.trans_result_code;
    info.transUrl = reply.file.transurl;
    info.transZipUrl = reply.file.trans_zip_url;
    return info;
}

void CoursewareFileStatusListener::attemptFetchFileStatus()
{
    // The helper is made and connected once and then reused; connecting again would run the slots
    // twice for one reply.
    if (!m_attemptHelper) {
        m_attemptHelper = new FileSystemHttpHelper(this);
        connect(m_attemptHelper, &FileSystemHttpHelper::fetchFileReply, this,
                &CoursewareFileStatusListener::onAttemptFetchFileStatusFinished);
        connect(m_attemptHelper, &FileSystemHttpHelper::fetchFileNetError, this,
                &CoursewareFileStatusListener::listenForNotices);
    }
    m_attemptHelper->fetchFile(netPath());
}

void CoursewareFileStatusListener::onAttemptFetchFileStatusFinished(QSharedPointer<FSGetFileResponse> reply)
{
    // A refusal or a conversion still under way: the notices or the polling tell the rest.
    if (reply && reply->code == 0) {
        const FileStatusInfo info = statusOf(*reply);
        // A finished conversion whose URL the record already holds is no news, while a failure is
        // reported either way.
        const bool known = !m_view->coursewareInfo().converted_file_url.isEmpty();
        if ((info.transStatus == Converted && !known) || info.transStatus == Failed) {
            onFileStatusUpdated(info);
            return;
        }
    }
    start(false);
}

void CoursewareFileStatusListener::start(bool skipPublicCheck)
{
    if (!skipPublicCheck && isPublicFile(netPath()))
        pollOnce();
    else
        listenForNotices();
}

void CoursewareFileStatusListener::listenForNotices()
{
    // A second notifier would deliver every notice twice.
    if (m_notifier)
        return;
    m_notifier = new FileSystemNotifier(this);
    connect(m_notifier, &FileSystemNotifier::fileStatusUpdated, this,
            &CoursewareFileStatusListener::onFileStatusUpdated);
}

void CoursewareFileStatusListener::pollOnce()
{
    if (!m_pollHelper) {
        m_pollHelper = new FileSystemHttpHelper(this);
        connect(m_pollHelper, &FileSystemHttpHelper::fetchFileReply, this,
                &CoursewareFileStatusListener::onPollFetchPublicFileStatusSucceed);
        connect(m_pollHelper, &FileSystemHttpHelper::fetchFileNetError, this,
                &CoursewareFileStatusListener::onPollFetchPublicFileStatusNetError);
    }
    m_pollHelper->fetchFile(netPath());
}

void CoursewareFileStatusListener::onPollFetchPublicFileStatusSucceed(QSharedPointer<FSGetFileResponse> reply)
{
    // A refusal ends the polling: asking again would be refused again, for ever.
    if (!reply || reply->code != 0) {
        VXLOG_INFO("file state refused, polling ends", reply ? reply->code : -1);
        return;
    }
    const FileStatusInfo info = statusOf(*reply);
    if (isConverting(info.transStatus)) {
        // Nothing is emitted while the state is 1 or 4; the next request follows after one
        // interval.
        m_pollTimer.start();
        return;
    }
    // Converted, failed, or a state this client does not know: the polling ends here.
    onFileStatusUpdated(info);
}

void CoursewareFileStatusListener::onPollFetchPublicFileStatusNetError(int code, QString msg)
{
    VXLOG_INFO("file state not fetched, asked again", code, msg);
    // A network error says nothing about the file, so the retry has no limit.
    m_pollTimer.start();
}

void CoursewareFileStatusListener::onFileStatusUpdated(FileStatusInfo info)
{
    // Drops notices about other files, and also a reply that arrives after the view's path has
    // changed.
    if (info.filePath != netPath())
        return;
    if (info.transStatus == Converted)
        emit fileTransSucceed(info);
    else if (info.transStatus == Failed)
        emit fileTransFailed();
    else if (!isConverting(info.transStatus))
        VXLOG_INFO("file state ignored", info.transStatus);
}

} // namespace VX
