/*
 * Turns the service's file and folder records into the entries the netdisk shows, and holds the
 * rules for their texts, types and order. The two factories fill an entry once: name and type come
 * from the path, and time and size are stored as finished display texts. Sorting later works on
 * those texts, so the time format is part of the sort rule. Status texts and the type checks are
 * worked out on demand from the stored numbers.
 */
#include "kevrin/filesystem/fileitem.h"

#include "base/locale.h"
#include "kevrin/common/canvas/coursewareinfo.h"
#include "kevrin/common/timecalibrator.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>

namespace VX {

namespace {

// Stands for a missing time and for a folder's size. hasTime compares against it, so the sort
// order depends on this text as well.
const QString kNoTime = QStringLiteral("-");

// The text after the last "/".
QString lastSegment(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// An entry made from an empty path has an empty time text, not the dash, so both count as undated.
bool hasTime(const FileItem& item) { return !item.createTimeText.isEmpty() && item.createTimeText != kNoTime; }

// Later first; undated entries after dated ones; otherwise by name. The texts are zero-padded
// "yyyy/MM/dd hh:mm", so comparing them compares the moments.
bool lessThanByTime(const FileItem& a, const FileItem& b)
{
    const bool aDated = hasTime(a);
    const bool bDated = hasTime(b);
    if ((!aDated && !bDated) || a.createTimeText == b.createTimeText)
        return a.name < b.name;
    // Exactly one of the two is dated here, and that one goes first.
    if (aDated != bDated)
        return aDated;
    return a.createTimeText > b.createTimeText;
}

} // namespace

FileItem* FileItem::fromFileResponse(const FSFileResponse& file)
{
    auto* item = new FileItem;
    // The caller still gets an entry to own, with all fields at their defaults, never null.
    if (file.filepath.isEmpty())
        return item;
    item->path = file.filepath;
    item->url = file.fileurl;
    item->transUrl = file.transurl;
    item->transZipUrl = file.trans_zip_url;
    item->transStatus = qint32(file.trans_status);
    item->uploadStatus = qint32(file.upload_status);
    // Times past 2038 do not fit the formatter's int and read as none.
    item->createTimeText = formatCreateTime(file.create_time > quint32(INT_MAX) ? 0 : int(file.create_time));
    item->name = lastSegment(file.filepath);
    item->type = fileTypeFromPath(file.filepath);
    // The type must be set before this line, since the size text depends on it.
    item->sizeText = formatFileSize(qint64(file.file_size), item->type);
    item->transResultCode = file.trans_result_code;
    item->publicEntry = file.is_public;
    return item;
}

FileItem* FileItem::fromDirResponse(const FSDirResponse& dir)
{
    auto* item = new FileItem;
    if (dir.dir.isEmpty())
        return item;
    item->path = dir.dir;
    // Makes isUploaded true for a folder and keeps statusText from showing it as being handled.
    item->uploadStatus = 2;
    item->createTimeText = formatCreateTime(dir.create_time);
    QString trimmed = dir.dir;
    // A trailing slash would leave an empty name: "/a/b/" is cut to "/a/b", which gives "b". The
    // path field keeps the slash, and a lone "/" is not cut.
    if (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    item->name = lastSegment(trimmed);
    item->type = FileTypeDir;
    item->sizeText = formatFileSize(0, FileTypeDir);
    item->publicEntry = dir.is_public;
    return item;
}

void FileItem::assign(const FileItem& other)
{
    // The whole struct is copied below, so a new field is carried over without a change here. A
    // field that must survive has to be saved and put back like these two.
    const bool keptCheck = checkState;
    const bool keptPublic = publicEntry;
    *this = other;
    checkState = keptCheck;
    publicEntry = keptPublic;
}

QString FileItem::formatCreateTime(int seconds)
{
    // Also catches the 0 that fromFileResponse passes for times too large for an int.
    if (seconds <= 0)
        return kNoTime;
    // "yyyy/MM/dd hh:mm" written by hand: a listing formats thousands of these.
    const QDateTime moment = TimeCalibrator::instance()->fromTimeT(seconds);
    const QDate date = moment.date();
    const QTime time = moment.time();
    const int year = date.year();
    // The code below writes exactly four year digits, so other years go through Qt. An invalid
    // moment has year 0 and ends up here too, giving an empty text.
    if (year < 1000 || year > 9999)
        return moment.toString(QStringLiteral("yyyy/MM/dd hh:mm"));
    // 16 is 4+1+2+1+2+1+2+1+2. The characters start uninitialised, so the steps below must fill
    // every one of them.
    QString text(16, Qt::Uninitialized);
    QChar* out = text.data();
    // Writes the digits from right to left, padding with zeros, then moves out past them: put(7,
    // 2) writes '7', then '0' before it, and reads "07".
    auto put = [&out](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = QLatin1Char(char('0' + value % 10));
            value /= 10;
        }
        out += digits;
    };
    put(year, 4);
    *out++ = QLatin1Char('/');
    put(date.month(), 2);
    *out++ = QLatin1Char('/');
    put(date.day(), 2);
    *out++ = QLatin1Char(' ');
    put(time.hour(), 2);
    *out++ = QLatin1Char(':');
    put(time.minute(), 2);
    return text;
}

QString FileItem::statusText() const
{
    // Uploading is tested first, so it hides whatever the conversion status says.
    if (uploadStatus == 1)
        return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_FILE_HANDLING"));
    if (transStatus == 1 || transStatus == 4)
        return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_FILE_CONVERTING"));
    if (transStatus == 3)
        return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_CONVERT_FAILED"));
    return QString();
}

bool FileItem::isCoursewareType() const
{
    switch (type) {
    case FileTypeWord:
    case FileTypePdf:
    case FileTypePpt:
    case FileTypeVideo:
    case FileTypeAudio:
    case FileTypePicture:
    case FileTypeBs:
        return true;
    default:
        return false;
    }
}

bool FileItem::isMediaUnplayable() const
{
    // Conversion statuses 1 and 3 are the ones statusText shows as converting and failed.
    return (type == FileTypeVideo || type == FileTypeAudio) && (transStatus == 1 || transStatus == 3);
}

bool FileItem::lessThan(const FileItem& other) const
{
    // Folders come before files, and public folders before the others. Between two files the
    // public flag has no say.
    if (isDir() && other.isDir()) {
        if (publicEntry != other.publicEntry)
            return publicEntry;
        return lessThanByTime(*this, other);
    }
    if (isDir() != other.isDir())
        return isDir();
    return lessThanByTime(*this, other);
}

QString formatFileSize(qint64 bytes, int type)
{
    if (bytes == 0)
        return type == FileTypeDir ? kNoTime : QStringLiteral("0KB");
    // Whole KB only, as the integer division drops the rest: 1536 bytes become 1 and print as
    // "1.0KB". Sizes under 1 KB are raised to 1 below.
    float x = float(bytes / 1024);
    int unit = 0;
    if (!(x > 1.0f)) {
        x = 1.0f;
    } else {
        // The comparison is strict, so exactly 1024 stays in its unit: 1048576 bytes print as
        // "1024.0KB", while 5242880 bytes go from 5120 KB to "5.0MB".
        while (x / 1024 > 1.0f) {
            x /= 1024;
            ++unit;
        }
    }
    static const char* const units[] = {"KB", "MB", "GB"};
    if (unit > 2)
        return QString();
    // "%.1f" of x: x is a float of at most 1024, so ten times it is exact in a double and
    // rounds to the nearest tenth by hand; a tie goes to the even tenth, as printf's does.
    const double tenths = double(x) * 10;
    double whole = std::floor(tenths);
    const double rest = tenths - whole;
    // 1280 KB is 1.25 MB, or 12.5 tenths; 12 is even and stays, giving "1.2MB". 1792 KB is 17.5
    // tenths; 17 is odd and goes up, giving "1.8MB".
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2) != 0))
        whole += 1;
    const int n = int(whole);
    QString text = QString::number(n / 10);
    text.reserve(text.size() + 4);
    text += QLatin1Char('.');
    text += QLatin1Char(char('0' + n % 10));
    text += QLatin1String(units[unit]);
    return text;
}

int fileTypeFromPath(const QString& path)
{
    // One suffix table serves both numberings; only the numbers differ.
    // QFileInfo::suffix without building a QFileInfo: the text after the last dot of the name.
    const int nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the name belongs to a folder: in "/a.b/c" the name starts at 5 and the dot is
    // at 2, so there is no suffix. "a.tar.gz" gives "gz".
    const QString suffix = dot >= nameStart ? path.mid(dot + 1) : QString();
    switch (coursewareTypeFromSuffix(suffix)) {
    case CoursewareWord:
        return FileTypeWord;
    case CoursewarePdf:
        return FileTypePdf;
    case CoursewarePpt:
        return FileTypePpt;
    case CoursewareVideo:
        return FileTypeVideo;
    case CoursewareAudio:
        return FileTypeAudio;
    case CoursewarePicture:
        return FileTypePicture;
    case CoursewareHtml:
        return FileTypeHtml;
    case CoursewareBoard:
        return FileTypeBs;
    default:
        return FileTypeOther;
    }
}

bool needsTranscode(int type)
{
    return type == FileTypeWord || type == FileTypePpt || type == FileTypeVideo || type == FileTypeAudio;
}

// Takes courseware kinds, not FileItemType values. The range relies on the numeric order of that
// enum, so a kind added between CoursewareBoard and CoursewareVideo is accepted as well.
bool isCanvasUploadType(int kind) { return (kind >= CoursewareBoard && kind <= CoursewareVideo) || kind == CoursewarePicture; }

} // namespace VX
