/*
 * Turns a local path into an upload task and decides whether that file may be sent. Both create()
 * and reset() run check(), which stores a single error type, and setErrorType() keeps the valid
 * flag in step with it. A name refused by the service is added later through setServerError(), and
 * errMsg() turns the stored type into locale text.
 */
#include "kevrin/filesystem/upload/uploadfileinfoitem.h"

#include "base/locale.h"
#include "kevrin/common/canvas/coursewareinfo.h"
#include "kevrin/filesystem/fileitem.h"

namespace VX {

namespace {

bool defaultReadable(const QFileInfo& file) { return file.isReadable(); }

// One probe for the whole process: replacing it affects the checks of all tasks.
UploadFileInfoItem::ReadableProbe g_readable = &defaultReadable;

// The characters the service refuses in a name, and control characters, which could never
// travel in the upload's header lines.
bool hasForbiddenCharacter(const QString& name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : name) {
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

UploadFileInfoItem::UploadFileInfoItem(const QString& localPath, const QString& netPath)
    : m_localPath(localPath), m_netPath(netPath)
{
}

// The caller owns the returned task. Non-null does not mean sendable: a file that fails a rule
// still yields a task, with its error type set. Folder "docs/" and "/tmp/a.pdf" give the net path
// "docs/a.pdf".
UploadFileInfoItem* UploadFileInfoItem::create(const QString& folder, const QString& localPath)
{
    const QFileInfo file(localPath);
    if (!file.exists())
        return nullptr;
    auto* item = new UploadFileInfoItem(localPath, folder + file.fileName());
    item->size = file.size();
    item->check(file);
    return item;
}

void UploadFileInfoItem::check(const QFileInfo& file)
{
    const QString name = file.fileName();
    int type = UploadErrorNone;
    // The order decides which error is shown. The length counts the suffix too: 50 passes, 51
    // fails. The PPT limit comes before the general one, so a 120 MB presentation reports the 30
    // MB limit. Both limits are exclusive: a PPT of exactly 31457280 bytes is refused.
    if (name.size() > kMaxNameLength)
        type = UploadErrorNameTooLong;
    else if (!g_readable(file))
        type = UploadErrorReadFile;
    else if (file.isDir())
        type = UploadErrorIsDir;
    else if (file.size() == 0)
        type = UploadErrorEmpty;
    else if (file.size() >= kPptSizeLimit && fileTypeFromPath(file.filePath()) == FileTypePpt)
        type = UploadErrorPptExceed30M;
    else if (file.size() >= kSizeLimit)
        type = UploadErrorExceed100M;
    else if (coursewareTypeFromSuffix(file.suffix()) == CoursewareNone)
        type = UploadErrorInvalidType;
    else if (hasForbiddenCharacter(name))
        type = UploadErrorInvalidChar;
    setErrorType(type);
}

void UploadFileInfoItem::reset(const QString& localPath)
{
    m_localPath = localPath;
    finished = false;
    setErrorType(UploadErrorNone);
    const QFileInfo file(localPath);
    size = file.size();
    progress = 0;
    check(file);
}

void UploadFileInfoItem::setErrorType(int type)
{
    m_errorType = type;
    m_valid = type == UploadErrorNone;
}

void UploadFileInfoItem::setServerError(int code)
{
    // An error found locally is kept, so a late answer from the service cannot replace it.
    if (m_errorType == UploadErrorNone && code == 35)
        setErrorType(UploadErrorNameRejected);
}

QString UploadFileInfoItem::errMsg() const
{
    // Indexed by UploadErrorType, so the order must follow the enum; a new type needs an entry
    // here and a new upper bound in the test below.
    static const char* const keys[] = {
        nullptr,
        "IDS_READ_FILE_ERROR",
        "IDS_CAN_NOT_UPLOAD_DIR",
        "IDS_FILE_CAN_NOT_EMPTY",
        "IDS_FILE_EXCEED_100M",
        "IDS_PPT_EXCEED_30M",
        "IDS_UPLOAD_FILE_NAME_INVALID",
        "IDS_FILENAME_TOO_LONG",
        "IDS_UPLOAD_INVALID_FILE_NAME",
        "IDS_UPLOAD_FILE_INVALID_TYPE",
        "IDS_NET_ERROR_PLEASE_RETRY",
    };
    if (m_errorType <= UploadErrorNone || m_errorType > UploadErrorNetwork)
        return QString();
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(keys[m_errorType]));
}

QString UploadFileInfoItem::progressText() const { return QString::number(progress) + QLatin1Char('%'); }

void UploadFileInfoItem::setReadableProbe(ReadableProbe probe) { g_readable = probe ? probe : &defaultReadable; }

} // namespace VX
