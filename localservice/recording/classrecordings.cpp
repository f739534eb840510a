/*
 * Records the classes of rooms that belong to a course and publishes one record file for each. A
 * room comes in through roomOpening or roomOpened, and open starts or resumes its ".rec.part"
 * file; roomClosed leads to closeLocked, which publishes at once or queues a job for the media
 * thread when a media source is set. Both ways end in settle, which gives the file its published
 * name. prepare takes in what an earlier run left in the folder. The maps of opening, active,
 * pending, finished and failed courses are shared between threads under m_mutex, and methods
 * ending in Locked expect it to be held; slow file work of opening and media runs without it.
 */
#include "localservice/recording/classrecordings.h"

#include "localservice/databudget.h"
#include "localservice/demodata.h"
#include "localservice/keptfile.h"
#include "localservice/demomedia.h"
#include "localservice/recording/mediaserverrecordings.h"

#include "base/replayfilename.h"

#include "sdk/orvix/replaymedia.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <cmath>

namespace LocalService {

namespace {

// The other names of a course are made by cutting this suffix off fileNameOf and adding their own,
// so a record name has to end in it.
const QString kSuffix = QStringLiteral(".rec");
const QString kPartSuffix = QStringLiteral(".rec.part");
// Beside a course's record name: why its recording was lost.
const QString kFailedSuffix = QStringLiteral(".rec.failed");
constexpr qint64 kMaxFailureFile = 64 * 1024;
// Beside a course's record name, empty: its recording was lost, and the name's end says why
// ("<name>.rec.lost-<code>") when even the small failure file did not fit.
const QString kLostSuffix = QStringLiteral(".rec.lost");
// The reasons a lost mark can carry: the system's errors a reason is made of, and two of our own.
constexpr int kLostErrors[] = {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, EIO};
// lostCodeOf recognises these two reasons by their text, so code that reports them uses the
// constants and not a retyped sentence.
const QString kPartNotRecorded = QStringLiteral("课堂有一部分未能录制");
const QString kNotReadBack = QStringLiteral("录制文件无法读回");

// Turns a reason back into a short code by building the text of each known error and comparing. On
// Linux ENOSPC is 28, so a full disk gives "e28". A reason that matches nothing gives an empty
// code, and the mark's name then ends at ".lost".
QString lostCodeOf(const QString& reason)
{
    for (int error : kLostErrors) {
        if (reason == QString::fromStdString(KeptFile::reasonFor(KeptFile::Failure{error, std::string()})))
            return QStringLiteral("e%1").arg(error);
    }
    if (reason == kPartNotRecorded)
        return QStringLiteral("part");
    if (reason == kNotReadBack)
        return QStringLiteral("read");
    return QString();
}

// The reason a lost mark's code stands for; empty for none it knows.
QString reasonOfLostCode(const QString& code)
{
    if (code == QLatin1String("part"))
        return kPartNotRecorded;
    if (code == QLatin1String("read"))
        return kNotReadBack;
    // The file name holds only the error number; the text is made anew, so a change of wording
    // does not break old marks.
    for (int error : kLostErrors) {
        if (code == QStringLiteral("e%1").arg(error))
            return QString::fromStdString(KeptFile::reasonFor(KeptFile::Failure{error, std::string()}));
    }
    return QString();
}
// Beside a published record: its sum and facts, so a start need not read it.
const QString kInfoSuffix = QStringLiteral(".info");
// A larger info file is not read whole, and describe then goes to the record itself.
constexpr qint64 kMaxInfoFile = 64 * 1024;

// A record file's bytes, read whole from what was opened (never through a link): false with
// why, `missing` set when there is no file. Opening waits on whatever stands there, which is
// why it runs away from the rooms' thread.
bool readRecordBytes(const QString& path, std::string* bytes, QString* why, bool* missing)
{
    KeptFile::Failure failure;
    // Reads at most the size limit of a record file; anything but a whole read is a failure, and
    // only a missing file is told apart from the others.
    const KeptFile::Read got =
        KeptFile::readWaiting(KeptFile::local(path), size_t(OrvixSdk::kReplayMaxFileSize), bytes, &failure);
    *missing = got == KeptFile::Read::Missing;
    if (got == KeptFile::Read::Whole)
        return true;
    *why = *missing ? QStringLiteral("no such file") : KeptFile::whatOf(failure);
    return false;
}

// Empty when the file cannot be opened or read, else 32 hex digits, the length describe asks of a
// stored sum.
QString md5Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Reads the file in pieces, so a large record is not held in memory for its sum.
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// Members of the generated class: they only need somewhere to be told things.
class Listener : public OrvixSdk::IRoomSink {
public:
    // The events reach the record through the observer; what the members themselves are told is
    // not needed.
    void deliver(const OrvixSdk::RoomEvent&) override {}
};

// One drawn segment of the main board (board 1, page 0), as the client sends it.
// The board's logical units: 19200 x 10800 over a picture of 1920 x 1080 the strokes are
// drawn for.
constexpr qint32 kUnitsPerPixel = 10;

// Builds the 30 bytes of one segment by fixed offsets, little-endian on any machine. The
// coordinates are board units, not pixels: pixel 300 is passed as 3000. Byte 29 stays 0.
std::string segment(qint32 unitId, qint32 x1, qint32 y1, qint32 x2, qint32 y2)
{
    char out[30] = {};
    out[0] = 11; // a written segment
    out[1] = 2;  // its version
    // The board number, the same as kMainBoardId; the two have to agree, or the stroke belongs to
    // a board the room never opened.
    qToLittleEndian<qint16>(1, out + 2);
    out[4] = 4; // drawn with the mouse
    // This field starts at an odd offset, so it is written bytewise and not through a cast
    // pointer.
    qToLittleEndian<qint16>(0, out + 5);
    out[7] = 2; // colour code
    qToLittleEndian<qint32>(unitId, out + 8);
    qToLittleEndian<qint32>(x1, out + 12);
    qToLittleEndian<qint32>(y1, out + 16);
    qToLittleEndian<qint32>(x2, out + 20);
    qToLittleEndian<qint32>(y2, out + 24);
    out[28] = 3; // width code
    // The length is given because the bytes contain zeros, which would end a plain C string.
    return std::string(out, sizeof out);
}

// A room key-value record as the client writes it: the JSON of one sync command.
std::string syncRecord(int type, const QJsonObject& data)
{
    const QJsonObject envelope{{QStringLiteral("ver"), 1},
                               {QStringLiteral("type"), type},
                               {QStringLiteral("to_uid"), 0},
                               {QStringLiteral("data"), data}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString();
}

// The key of a courseware's meta record (kind 0x01, the courseware id below).
constexpr uint32_t kCoursewareMetaKind = 0x01000000u;
// The low part of the main board's record key and its "cw_id"; segment writes the same number.
constexpr int kMainBoardId = 1;

// The meta record of the main board a teacher's client opens on entering an empty room:
// a whiteboard (type 1) flagged as the main board (1), with the z-order that client gives it,
// the first above the empty canvas's own (1): a courseware that comes at the canvas's own
// z-order is opened behind, and a replay would show the empty canvas.
std::string mainBoardMeta(quint32 teacher)
{
    return syncRecord(4, QJsonObject{{QStringLiteral("cw_id"), kMainBoardId},
                                     {QStringLiteral("cw_zorder"), 2},
                                     {QStringLiteral("cw_type"), 1},
                                     {QStringLiteral("cw_flags"), 1},
                                     {QStringLiteral("uid"), double(teacher)},
                                     {QStringLiteral("cw_name"), QStringLiteral("白板")},
                                     {QStringLiteral("cw_netpath"), QString()},
                                     {QStringLiteral("cw_ori_url"), QString()},
                                     {QStringLiteral("cw_conv_url"), QString()},
                                     {QStringLiteral("cw_package_url"), QString()},
                                     {QStringLiteral("bookmark"), QJsonArray()}});
}

// The top byte of a key is its kind and the other 24 bits its id: 0x64000005 masked gives
// 0x64000000, a board object with id 5.
constexpr uint32_t kKeyKindMask = 0xFF000000u;
// The keys of board objects (kind 0x64, the object id below).
constexpr uint32_t kBoardObjectKind = 0x64000000u;

// The stacking value a board object's record carries ("data"."z"), -1 when it has none.
double stackingValueOf(const std::string& record)
{
    // Bytes that are not JSON parse to an empty object, so a broken record counts as one without a
    // value.
    const QJsonObject data = QJsonDocument::fromJson(QByteArray::fromStdString(record))
                                 .object()
                                 .value(QLatin1String("data"))
                                 .toObject();
    const QJsonValue z = data.value(QLatin1String("z"));
    // Fractions are cut off, 7.9 becoming 7. The bound below INT_MAX keeps the later conversion to
    // an unsigned number and the added 1 from overflowing.
    return z.isDouble() && z.toDouble() >= 0 && z.toDouble() < double(INT_MAX) ? std::floor(z.toDouble()) : -1;
}

// What the records of a class leave its room holding: the fold of every record, the state
// bits of every member as it last stood (in the room or gone from it), and a stacking counter
// above every board object that lives.
OrvixSdk::RoomAuthority::Restored restoredFrom(const OrvixSdk::ReplayContent& content)
{
    // Goes through the records in their order, so a later one overrides an earlier one; open hands
    // the result to the room before the recorder is attached.
    OrvixSdk::RoomAuthority::Restored out;
    // The last known state bits by uid, including members that have left.
    std::map<uint32_t, uint32_t> present;
    for (const OrvixSdk::ReplayRecord& record : content.records) {
        const OrvixSdk::RoomEvent& ev = record.event;
        switch (ev.kind) {
        case OrvixSdk::RoomEventKind::RoomState:
            out.roomMode = ev.b;
            break;
        case OrvixSdk::RoomEventKind::KVOp:
            // A key set and later deleted leaves nothing behind, so the stacking counter below
            // sees only objects that still exist.
            if (ev.a == OrvixSdk::KV_OPERATION_SET)
                out.kv[ev.b] = ev.bytes;
            else if (ev.a == OrvixSdk::KV_OPERATION_DELETE)
                out.kv.erase(ev.b);
            break;
        case OrvixSdk::RoomEventKind::GraphData:
            if (ev.c == 1)
                out.ink.emplace_back(ev.a, ev.bytes);
            break;
        case OrvixSdk::RoomEventKind::AddUser:
            present[ev.user.uid] = ev.user.state_bits;
            break;
        case OrvixSdk::RoomEventKind::DelUser:
            // The bits it left with come back when it comes back.
            present[ev.user.uid] = ev.user.state_bits;
            break;
        case OrvixSdk::RoomEventKind::UserState: {
            // A kick is remembered for good within this fold: joining again later does not take
            // the uid out of the set.
            if ((ev.b & OrvixSdk::USER_STATE_KICK) && ev.c)
                out.kicked.insert(ev.a);
            const auto it = present.find(ev.a);
            // Sets or clears just the named bits: 0101 with 0100 cleared leaves 0001. A change for
            // a uid with no join or leave before it is ignored.
            if (it != present.end())
                it->second = ev.c ? (it->second | ev.b) : (it->second & ~ev.b);
            break;
        }
        default:
            break;
        }
    }
    // Done after all records, because a kick may come after the bits were noted.
    for (const auto& member : present) {
        if (!out.kicked.count(member.first))
            out.memberBits.insert(member);
    }
    for (const auto& entry : out.kv) {
        if ((entry.first & kKeyKindMask) != kBoardObjectKind)
            continue;
        const double z = stackingValueOf(entry.second);
        // The counter ends one above the highest value in use: with objects at 3 and 7 it becomes
        // 8, so the next object is not stacked level with an old one.
        if (z >= out.singleIdCounter)
            out.singleIdCounter = uint32_t(z) + 1;
    }
    return out;
}

} // namespace

// The folder is not touched until prepare. Without a courseOfRoom function no room has a course,
// and none is recorded.
ClassRecordings::ClassRecordings(const QString& folder, std::function<QString(quint32 roomId)> courseOfRoom)
    : m_folder(folder)
    , m_courseOfRoom(std::move(courseOfRoom))
{
}

ClassRecordings::~ClassRecordings()
{
    // The opener and media threads use this object, and a std::thread destroyed while joinable
    // ends the process, so they are joined first.
    finishAll();
}

// Called from the opener threads and the media thread as well, and often with m_mutex held. The
// logger therefore has to take calls from several threads and must not call back into a method
// that locks.
void ClassRecordings::log(const QString& line) const
{
    if (m_logger)
        m_logger(line);
}

QString ClassRecordings::fileNameOf(const QString& courseId) { return VX::replayFileName(courseId); }

// Returns the new path, or an empty string when the file could not be moved and still stands in
// the way; takeUp depends on that difference.
QString ClassRecordings::keepAside(const QString& path, const QString& why, const QString& label) const
{
    const QString aside = KeptFile::moveAside(path, why, label);
    if (!aside.isEmpty())
        log(QStringLiteral("record file %1 kept aside as %2 (%3)").arg(path, aside, why));
    return aside;
}

// Course and size are stored so that describe can tell whether the info still belongs to the
// record beside it.
void ClassRecordings::writeInfo(const Recording& recording, const QString& courseId) const
{
    const QJsonObject info{{QStringLiteral("course_id"), courseId},
                           {QStringLiteral("md5"), recording.md5},
                           {QStringLiteral("size"), double(recording.size)},
                           {QStringLiteral("duration_ms"), double(recording.durationMs)},
                           {QStringLiteral("start_secs"), double(recording.startSecs)}};
    // Without it the next start sums the file again; nothing else is lost.
    KeptFile::write(recording.path + kInfoSuffix, QJsonDocument(info).toJson(QJsonDocument::Compact));
}

// Fills in a record's facts from its info file when that fits, else by reading the whole record
// and summing it. False, with the reason, when the record itself cannot be read.
bool ClassRecordings::describe(const QString& path, QString* courseId, Recording* out, QString* why) const
{
    const QFileInfo file(path);
    QByteArray bytes;
    const QString infoPath = path + kInfoSuffix;
    if (KeptFile::read(infoPath, size_t(kMaxInfoFile), &bytes) == KeptFile::Read::Whole) {
        const QJsonObject info = QJsonDocument::fromJson(bytes).object();
        const QString md5 = info.value(QLatin1String("md5")).toString();
        const QString course = info.value(QLatin1String("course_id")).toString();
        // The default of -1 makes a missing duration fail the test below instead of passing as 0;
        // the size is treated the same way. The upper bound is 2^32, so the value fits a quint32.
        const double duration = info.value(QLatin1String("duration_ms")).toDouble(-1);
        // Only an info file that fits the record as it is now.
        if (md5.size() == 32 && !course.isEmpty() && fileNameOf(course) == file.fileName()
            && info.value(QLatin1String("size")).toDouble(-1) == double(file.size()) && duration >= 0
            && duration < 4294967296.0) {
            *courseId = course;
            *out = Recording{path, md5, quint32(duration), qint64(info.value(QLatin1String("start_secs")).toDouble()),
                             file.size()};
            return true;
        }
    }
    // Published by an older service, or its info lost: read and summed once.
    OrvixSdk::ReplayContent content;
    std::string error;
    if (!OrvixSdk::readReplayFile(QFile::encodeName(path).toStdString(), &content, &error)) {
        *why = QString::fromStdString(error);
        return false;
    }
    *courseId = QString::fromStdString(content.header.courseId);
    *out = Recording{path, md5Of(path), content.header.durationMs, content.header.startSecs, file.size()};
    // A record standing under a name that is not its course's gets no info file; prepare passes it
    // over.
    if (fileNameOf(*courseId) == file.fileName())
        writeInfo(*out, *courseId);
    return true;
}

// Makes the folder the part files go to, so it comes before the first room. The order of the steps
// matters: published records are listed first, because failures, left part files and lost marks
// each give way to a finished record.
bool ClassRecordings::prepare(QString* error)
{
    KeptFile::Failure failure;
    if (!KeptFile::makeFolder(m_folder, &failure)) {
        if (error)
            *error = QStringLiteral("cannot make the record folder %1: %2").arg(m_folder, KeptFile::whatOf(failure));
        return false;
    }
    const QDir dir(m_folder);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Whatever stands under a record's name, so that nothing else is ever published over it.
    for (const QString& name : dir.entryList({QStringLiteral("*") + kSuffix},
                                             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name)) {
        const QString path = dir.filePath(name);
        QString courseId;
        Recording recording;
        QString why;
        // isFile follows links, so a link to a plain file has to be caught by isSymLink first.
        if (QFileInfo(path).isSymLink() || !QFileInfo(path).isFile()) {
            keepAside(path, QStringLiteral("not a plain file"), QStringLiteral("unreadable"));
            continue;
        }
        if (!describe(path, &courseId, &recording, &why)) {
            // Never published over: a later recording of the course would take its name.
            keepAside(path, why, QStringLiteral("unreadable"));
            continue;
        }
        // The file stays where it is but is not listed: looking up the course would lead to
        // another name.
        if (fileNameOf(courseId) != name)
            continue;
        m_finished.insert(courseId, recording);
    }
    for (const QString& name : dir.entryList({QStringLiteral("*") + kFailedSuffix},
                                             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name)) {
        QJsonObject failed;
        QString warning;
        QString moveError;
        // Takes only an object with a "course_id" string; a file that cannot be taken in is logged
        // and passed over.
        if (!KeptFile::takeInObject(dir.filePath(name), size_t(kMaxFailureFile),
                                    [](const QJsonObject& o) { return o.value(QLatin1String("course_id")).isString(); },
                                    &failed, &warning, &moveError)) {
            log(moveError);
            continue;
        }
        if (!warning.isEmpty())
            log(warning);
        const QString courseId = failed.value(QLatin1String("course_id")).toString();
        // The name must be the one this course would get and no record may be published, or the
        // failure is out of date. For a record name "a.rec" the failure file is "a.rec.failed".
        if (courseId.isEmpty() || fileNameOf(courseId).chopped(kSuffix.size()) + kFailedSuffix != name
            || m_finished.contains(courseId))
            continue;
        m_failures.insert(courseId, failed.value(QLatin1String("reason")).toString());
    }
    for (const QString& name : dir.entryList({QStringLiteral("*") + kPartSuffix},
                                             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name))
        takeInLeftRecordLocked(dir.filePath(name));
    // Last, since a part file published just above makes the marks of its course void.
    takeInLostMarksLocked();
    return true;
}

// Publishes a part file whose last event is the end of its class. A file that fails one of the
// first checks is left untouched for takeUp, which looks at it when the room opens. From the
// repair on, the outcome is either a finished record or a noted failure.
void ClassRecordings::takeInLeftRecordLocked(const QString& partPath)
{
    // Only a plain file is read here (a room that opens takes up anything else on a thread of
    // its own); a record whose class is not over goes on when its room opens again.
    const QFileInfo file(partPath);
    if (file.isSymLink() || !file.isFile())
        return;
    std::string bytes;
    KeptFile::Failure failure;
    if (KeptFile::read(KeptFile::local(partPath), size_t(OrvixSdk::kReplayMaxFileSize), &bytes, &failure)
        != KeptFile::Read::Whole)
        return;
    OrvixSdk::ReplayContent content;
    size_t wholeEnd = 0;
    std::string error;
    if (!OrvixSdk::recoverReplay(bytes, &content, &wholeEnd, &error))
        return;
    const QString courseId = QString::fromStdString(content.header.courseId);
    // A course id that leads to another path means the file does not belong under this name.
    // Without ClassOver as the last event the class may still go on.
    if (courseId.isEmpty() || partPathOf(courseId) != partPath || content.records.empty()
        || content.records.back().event.kind != OrvixSdk::RoomEventKind::ClassOver)
        return;
    // Its class is over: the service stopped while the record was finished.
    if (m_finished.contains(courseId)) {
        // The published record wins; the part file is moved and not deleted.
        keepAside(partPath, QStringLiteral("its class has a published record"), QStringLiteral("earlier"));
        return;
    }
    QString media = QStringLiteral("no media");
    // Whole: finished, and ending in a whole media section or with its last record.
    bool whole = content.header.durationMs != OrvixSdk::kReplayUnfinished
                 && (content.mediaAt > 0 || wholeEnd == bytes.size());
    // The offset alone does not show that the section was written to its end, so it is parsed; a
    // failure makes the record go the way of one cut short.
    if (whole && content.mediaAt > 0) {
        OrvixSdk::ReplayMedia section;
        std::string why;
        whole = OrvixSdk::parseReplayMedia(bytes, content.mediaAt, content.header.durationMs, &section, &why);
        media = whole ? QStringLiteral("%1 media streams").arg(section.streams.size()) : media;
    }
    bytes.clear();
    if (!whole) {
        // Cut back to its room events, what was being added left out.
        const uint32_t durationMs = content.header.durationMs != OrvixSdk::kReplayUnfinished
                                        ? content.header.durationMs
                                        : content.records.back().timeMs;
        OrvixSdk::ReplayWriter writer;
        // An unfinished header has no duration, so the time of the last record is used: with the
        // class over at 3600000 ms the record becomes one hour long.
        if (!writer.resume(QFile::encodeName(partPath).toStdString(), content, wholeEnd, &error)
            || !writer.finish(durationMs)) {
            // An empty error means that resume worked and finish failed; the cause is then with
            // the writer.
            const QString why = QString::fromStdString(KeptFile::reasonForErrorText(error.empty() ? writer.writeError() : error));
            log(QStringLiteral("record of %1 left unpublished by the last run cannot be finished: %2").arg(courseId, why));
            keepAside(partPath, why, QStringLiteral("unfinished"));
            noteFailureLocked(courseId, why);
            return;
        }
    }
    if (content.mediaAt > 0 && whole)
        log(QStringLiteral("record of %1 left unpublished by the last run: published with its sound and pictures")
                .arg(courseId));
    else
        log(QStringLiteral("record of %1 left unpublished by the last run: published without the sound and pictures "
                           "that were still being added")
                .arg(courseId));
    OrvixSdk::ReplayContent events;
    Recording recording;
    QString why;
    // Read again from the disk, because the file may just have been cut back. On failure
    // readFinished has already moved it aside.
    if (!readFinished(courseId, partPath, &events)) {
        noteFailureLocked(courseId, kNotReadBack);
        return;
    }
    if (!settle(courseId, partPath, media, events, &recording, &why)) {
        noteFailureLocked(courseId, why);
        return;
    }
    // With the record published, the earlier failure is cleared in all three places: the map, the
    // failure file and the marks. One left behind would be found at the next start.
    m_finished.insert(courseId, recording);
    m_failures.remove(courseId);
    QFile::remove(QDir(m_folder).filePath(fileNameOf(courseId).chopped(kSuffix.size()) + kFailedSuffix));
    removeLostMarks(courseId);
}

void ClassRecordings::takeInLostMarksLocked()
{
    const QDir dir(m_folder);
    for (const QString& name : dir.entryList({QStringLiteral("*") + kLostSuffix + QStringLiteral("*")},
                                             QDir::Files | QDir::Hidden, QDir::Name)) {
        // Splits the name at the suffix: "a.rec.lost-e28" gives the record name "a.rec" and, one
        // character further for the dash, the code "e28". With no code the rest is empty and the
        // general reason below is used.
        const int at = name.indexOf(kLostSuffix);
        const QString recordName = name.left(at) + kSuffix;
        const QString code = name.mid(at + kLostSuffix.size() + 1);
        bool taken = false;
        // A file name is not turned back into a course id, so the finished courses are compared by
        // the names they get. For the same reason m_lostByName is keyed by file name.
        for (auto it = m_finished.constBegin(); it != m_finished.constEnd() && !taken; ++it)
            taken = fileNameOf(it.key()) == recordName;
        if (taken)
            continue;
        const QString reason = reasonOfLostCode(code);
        m_lostByName.insert(recordName, reason.isEmpty() ? QStringLiteral("录制未能完成") : reason);
    }
}

QString ClassRecordings::lostMarkOf(const QString& courseId, const QString& reason) const
{
    const QString code = lostCodeOf(reason);
    return QDir(m_folder).filePath(fileNameOf(courseId).chopped(kSuffix.size()) + kLostSuffix
                                   + (code.isEmpty() ? QString() : QLatin1Char('-') + code));
}

// Removes the marks whatever their code, as an earlier loss may have had another reason than the
// latest.
void ClassRecordings::removeLostMarks(const QString& courseId) const
{
    const QDir dir(m_folder);
    const QString base = fileNameOf(courseId).chopped(kSuffix.size()) + kLostSuffix;
    for (const QString& name : dir.entryList({base + QStringLiteral("*")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
}

QString ClassRecordings::partPathOf(const QString& courseId) const
{
    return QDir(m_folder).filePath(fileNameOf(courseId).chopped(kSuffix.size()) + kPartSuffix);
}

// Keeps the reason in memory, then in a failure file, and in the name of an empty file if that
// cannot be written. Ends by waking the waiters and telling the listener, so callers need not do
// it for a failure.
void ClassRecordings::noteFailureLocked(const QString& courseId, const QString& reason)
{
    m_failures.insert(courseId, reason);
    // Kept beside the records, so the class still says why after a restart (on a full disk
    // this small file may not fit either; the log says so).
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("course_id"), courseId},
                                                      {QStringLiteral("reason"), reason}})
                                .toJson(QJsonDocument::Compact);
    KeptFile::Failure failure;
    if (KeptFile::write(QDir(m_folder).filePath(fileNameOf(courseId).chopped(kSuffix.size()) + kFailedSuffix), text,
                        &failure)) {
        // The failure file says more than a mark, so marks of earlier losses go.
        removeLostMarks(courseId);
    } else {
        // An empty file takes no room on the disk: its name says why.
        QFile mark(lostMarkOf(courseId, reason));
        // NewOnly refuses to open a file that exists; a mark left by an earlier loss for the same
        // reason serves as well.
        const bool marked = mark.exists() || mark.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        mark.close();
        log(QStringLiteral("why the recording of %1 was lost is not kept: %2; %3")
                .arg(courseId, KeptFile::whatOf(failure),
                     marked ? QStringLiteral("marked lost by the name of %1").arg(mark.fileName())
                            : QStringLiteral("not even marked lost")));
        // The mark is nothing but an entry in the folder, so it is the folder that has to reach
        // the disk.
        if (marked)
            KeptFile::syncFolderOf(KeptFile::local(mark.fileName()));
    }
    changedLocked(courseId);
}

// Wakes waitFinished and waitSettled, which then test their conditions again. The listener runs
// with m_mutex held and must not call a method of this class that locks it.
void ClassRecordings::changedLocked(const QString& courseId) const
{
    m_done.notify_all();
    if (m_changed)
        m_changed(courseId);
}

void ClassRecordings::setChangeListener(std::function<void(const QString&)> listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed = std::move(listener);
}

bool ClassRecordings::failureOf(const QString& courseId, QString* reason) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A reason noted under the course id comes before one read from a mark's name.
    const auto it = m_failures.constFind(courseId);
    if (it != m_failures.constEnd()) {
        if (reason)
            *reason = *it;
        return true;
    }
    // Lost in an earlier run that could only mark it.
    const auto marked = m_lostByName.constFind(fileNameOf(courseId));
    // A finished record outweighs a mark.
    if (marked == m_lostByName.constEnd() || m_finished.contains(courseId))
        return false;
    if (reason)
        *reason = *marked;
    return true;
}

// Decides how a room's record begins, trying the part file first and the published record second.
// Resume leaves the part file in place and content filled, Fresh leaves the part name free, and
// Blocked sets blockedWhy. It reads whole files and runs without the lock, so it changes no map;
// tookFinished tells open to do that.
ClassRecordings::TakeUp ClassRecordings::takeUp(const QString& courseId, quint32 roomId,
                                                OrvixSdk::ReplayContent* content, size_t* wholeEnd, bool* tookFinished,
                                                QString* blockedWhy) const
{
    *tookFinished = false;
    const QString part = partPathOf(courseId);
    const QString finished = QDir(m_folder).filePath(fileNameOf(courseId));
    enum class Found { Missing, Usable, Unusable };
    QString why;
    // Missing and Unusable are kept apart because only an unusable part file has to be moved out
    // of the way.
    const auto readBack = [&](const QString& path) {
        std::string bytes;
        bool missing = false;
        if (!readRecordBytes(path, &bytes, &why, &missing))
            return missing ? Found::Missing : Found::Unusable;
        std::string error;
        if (!OrvixSdk::recoverReplay(bytes, content, wholeEnd, &error)) {
            why = QString::fromStdString(error);
            return Found::Unusable;
        }
        // Success with an error text means the end of the file was cut short; wholeEnd then marks
        // the end of the last whole record.
        if (!error.empty())
            log(QStringLiteral("earlier record of %1 ends in a record cut short (%2): it goes on before it")
                    .arg(courseId, QString::fromStdString(error)));
        // Going on in a record of another room or course would mix two classes in one file.
        if (content->header.roomId != roomId || content->header.courseId != courseId.toStdString()) {
            why = QStringLiteral("it is the record of another class");
            return Found::Unusable;
        }
        if (!content->records.empty() && content->records.back().event.kind == OrvixSdk::RoomEventKind::ClassOver) {
            why = QStringLiteral("its class is over");
            return Found::Unusable;
        }
        return Found::Usable;
    };
    const Found inPart = readBack(part);
    if (inPart == Found::Usable)
        return TakeUp::Resume;
    if (inPart == Found::Unusable) {
        log(QStringLiteral("earlier record of %1 not taken up (%2); it starts afresh").arg(courseId, why));
        // If it cannot be moved, a fresh start would write over it, so the room goes unrecorded
        // instead.
        if (keepAside(part, why, QStringLiteral("unreadable")).isEmpty()) {
            *blockedWhy = QStringLiteral("the earlier record %1 cannot be taken up (%2) nor moved aside").arg(part, why);
            return TakeUp::Blocked;
        }
        return TakeUp::Fresh;
    }
    // Stopped before its class was over: finished as far as it went, and it goes on now.
    const Found inFinished = readBack(finished);
    // An unusable published record stays under its name for now; settle moves it aside once this
    // class has a record to publish.
    if (inFinished != Found::Usable)
        return TakeUp::Fresh;
    if (content->mediaAt > 0)
        log(QStringLiteral("the sound and pictures recorded of %1 before the restart are left out").arg(courseId));
    KeptFile::Failure failure;
    // The record goes back to its part name, so it is no longer offered as finished while it
    // grows.
    if (!KeptFile::rename(KeptFile::local(finished), KeptFile::local(part), &failure)) {
        *blockedWhy = QStringLiteral("the earlier record of %1 could not be taken up: %2")
                          .arg(courseId, KeptFile::whatOf(failure));
        return TakeUp::Blocked;
    }
    // It describes a file that no longer has this name and is about to change.
    QFile::remove(finished + kInfoSuffix);
    *tookFinished = true;
    return TakeUp::Resume;
}

// Joins just the threads that have set done, which is their last step, so the join is short.
// Joining a thread still in open here would hang, as open needs the lock held by the caller.
void ClassRecordings::reapOpenersLocked()
{
    for (auto it = m_openers.begin(); it != m_openers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_openers.erase(it);
        } else {
            ++it;
        }
    }
}

// Opens the record on a thread of its own and calls ready once when the room may go on, whether
// recording started or not. A room without a course, or one already opening or active, gets its
// call at once on the caller's thread.
void ClassRecordings::roomOpening(quint32 roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room,
                                  std::function<void()> ready)
{
    const QString courseId = m_courseOfRoom ? m_courseOfRoom(roomId) : QString();
    if (courseId.isEmpty() || !room) {
        ready();
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    reapOpenersLocked();
    if (m_active.count(roomId) || m_opening.count(roomId)) {
        // Called with m_mutex held, so ready must not enter a locking method of this class.
        ready();
        return;
    }
    // Entered before the thread starts, so a roomClosed that comes during the reading finds the
    // entry and leaves its flag there.
    m_opening[roomId] = Opening{courseId, false};
    // Shared by the thread and its Opener entry, so the flag stays valid when the list moves or
    // drops the entry.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_openers.push_back(Opener{std::thread([this, roomId, courseId, room, ready = std::move(ready), done] {
                                   open(roomId, courseId, room);
                                   ready();
                                   done->store(true);
                               }),
                               done});
}

// Does the same on the caller's thread and returns when the record is open. For a room that
// already went through roomOpening it does nothing.
void ClassRecordings::roomOpened(quint32 roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room)
{
    const QString courseId = m_courseOfRoom ? m_courseOfRoom(roomId) : QString();
    if (courseId.isEmpty() || !room)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_active.count(roomId) || m_opening.count(roomId))
            return;
        m_opening[roomId] = Opening{courseId, false};
    }
    open(roomId, courseId, room);
}

void ClassRecordings::open(quint32 roomId, const QString& courseId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room)
{
    // Everything up to the recorder's start runs without the lock: another room's close, and
    // the API's questions, go on meanwhile.
    auto active = std::make_unique<Active>();
    active->courseId = courseId;
    active->room = room;
    active->recorder = std::make_unique<OrvixSdk::RoomRecorder>();
    OrvixSdk::ReplayHeader header;
    header.roomId = roomId;
    header.courseId = courseId.toStdString();
    const QString part = partPathOf(courseId);
    OrvixSdk::ReplayContent earlier;
    size_t wholeEnd = 0;
    bool tookFinished = false;
    QString failure;
    // A Blocked result comes with its reason in failure, which keeps the recorder from starting
    // below.
    const TakeUp takenUp = takeUp(courseId, roomId, &earlier, &wholeEnd, &tookFinished, &failure);
    const bool resuming = takenUp == TakeUp::Resume;
    QString budgetWhy;
    // Only a new record asks the budget; a class already begun goes on in its file.
    if (takenUp == TakeUp::Fresh && m_budget && !m_budget->roomFor(0, &budgetWhy))
        failure = budgetWhy;
    bool started = false;
    if (failure.isEmpty()) {
        std::string why;
        started = resuming ? active->recorder->resume(QFile::encodeName(part).toStdString(), earlier, wholeEnd, &why)
                           : active->recorder->start(QFile::encodeName(part).toStdString(), header, &why);
        if (!started)
            failure = QString::fromStdString(KeptFile::reasonForErrorText(why));
        else
            QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
    }
    if (started) {
        active->roomId = roomId;
        // The wall time of the record's zero point, by which finishJob places the media. A resumed
        // record keeps its first start: 1700000000 s becomes 1700000000000 ms.
        active->startWallMs = resuming ? earlier.header.startSecs * 1000 : QDateTime::currentMSecsSinceEpoch();
        if (resuming) {
            // The room takes back what the class built; the file holds it already.
            room->restore(restoredFrom(earlier));
            // Skipping is on just around the attach, so what the room tells a new observer is not
            // recorded a second time; it has to be off again before the class goes on. The restore
            // comes first for the same reason.
            active->recorder->setSkipping(true);
            room->attachObserver(active->recorder.get());
            active->recorder->setSkipping(false);
        } else {
            room->attachObserver(active->recorder.get());
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is read and the entry removed under the same lock that adds to m_active below, so a
    // close either sets the flag or finds the active recording, and waitSettled sees no gap
    // between the two.
    const Opening opening = m_opening.count(roomId) ? m_opening[roomId] : Opening{courseId, false};
    m_opening.erase(roomId);
    // The published record became the part file again, so the course no longer has a finished one.
    if (tookFinished)
        m_finished.remove(courseId);
    if (!started) {
        log(QStringLiteral("room %1 not recorded: %2").arg(roomId).arg(failure));
        noteFailureLocked(courseId, failure);
        return;
    }
    // Recording works now, so the reasons of an earlier loss are cleared from memory and from the
    // folder.
    m_failures.remove(courseId);
    m_lostByName.remove(fileNameOf(courseId));
    QFile::remove(QDir(m_folder).filePath(fileNameOf(courseId).chopped(kSuffix.size()) + kFailedSuffix));
    removeLostMarks(courseId);
    if (resuming)
        log(QStringLiteral("recording room %1 of %2 goes on after %3 records; the room has its state back")
                .arg(roomId)
                .arg(courseId)
                .arg(earlier.records.size()));
    else
        log(QStringLiteral("recording room %1 of %2").arg(roomId).arg(courseId));
    if (opening.closed) {
        // Its class ended while its earlier record was read: finished as far as it went.
        closeLocked(std::move(active));
        return;
    }
    m_active.emplace(roomId, std::move(active));
    changedLocked(courseId);
}

// Ends the recording of a room, or leaves word for open when its record is still being read.
void ClassRecordings::roomClosed(quint32 roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto opening = m_opening.find(roomId);
    if (opening != m_opening.end()) {
        opening->second.closed = true;
        return;
    }
    const auto it = m_active.find(roomId);
    // A late close of an earlier room object with the same id must not end the recording of the
    // room that took its place.
    if (it == m_active.end() || it->second->room != room)
        return;
    std::unique_ptr<Active> active = std::move(it->second);
    m_active.erase(it);
    closeLocked(std::move(active));
}

// Brings everything to its end: openers first, then active recordings, then queued media jobs. The
// order matters, as an opener can still add an active recording, and closing one can still add a
// job.
void ClassRecordings::finishAll()
{
    // Rooms still being opened come in first (their reading ends), then everything is finished.
    std::vector<Opener> openers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped out so that the joins run without the lock, which open needs to finish.
        openers.swap(m_openers);
    }
    for (Opener& opener : openers)
        opener.thread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (!m_active.empty()) {
            std::unique_ptr<Active> active = std::move(m_active.begin()->second);
            m_active.erase(m_active.begin());
            closeLocked(std::move(active));
        }
        // Set once the last jobs are queued; runJobs looks at the queue first and leaves only when
        // it is empty.
        m_stopping = true;
    }
    m_wake.notify_all();
    // The media thread finishes what is queued before it ends.
    if (m_worker.joinable())
        m_worker.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The object can be used again: the joined worker is no longer joinable, so the next
    // closeLocked starts a new one.
    m_stopping = false;
}

// Belongs before the first room closes: closeLocked decides by it whether a job is queued, and the
// media thread calls it without the lock.
void ClassRecordings::setMediaSource(std::function<RecordedMedia(quint32)> finishMediaOf)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mediaSource = std::move(finishMediaOf);
}

// Waits for the media job alone. A course still being recorded, or never recorded, counts as
// finished here; waitSettled covers the stages before too. False when the time runs out.
bool ClassRecordings::waitFinished(const QString& courseId, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_pending.contains(courseId); });
}

bool ClassRecordings::waitSettled(const QString& courseId, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return settledLocked(courseId); });
}

// True when the course is in none of the three stages: opening, active or pending. It says nothing
// of the outcome, which recordingOf and failureOf tell.
bool ClassRecordings::settledLocked(const QString& courseId) const
{
    if (m_pending.contains(courseId))
        return false;
    for (const auto& entry : m_opening) {
        if (entry.second.courseId == courseId)
            return false;
    }
    for (const auto& entry : m_active) {
        if (entry.second->courseId == courseId)
            return false;
    }
    return true;
}

bool ClassRecordings::isFinishing(const QString& courseId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.contains(courseId);
}

bool ClassRecordings::isSettled(const QString& courseId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return settledLocked(courseId);
}

// The media thread: takes one job at a time, in the order the classes ended.
void ClassRecordings::runJobs()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Waking with an empty queue can only mean stopping; with jobs left they are done
            // first.
            if (m_jobs.empty())
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        // Runs without the lock, so rooms can open and close while a long record is finished.
        finishJob(job);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Comes after finishJob has stored the record or the failure, so whoever waited for the
        // course finds its outcome.
        m_pending.remove(job.courseId);
        changedLocked(job.courseId);
    }
}

// Checks that a finished part file can be read in full before it is published. An unreadable one
// is moved aside here; noting the failure is left to the caller, who knows whether the lock is
// held.
bool ClassRecordings::readFinished(const QString& courseId, const QString& partPath,
                                   OrvixSdk::ReplayContent* content) const
{
    std::string why;
    if (OrvixSdk::readReplayFile(QFile::encodeName(partPath).toStdString(), content, &why))
        return true;
    log(QStringLiteral("recording of %1 unreadable (%2)").arg(courseId, QString::fromStdString(why)));
    keepAside(partPath, QString::fromStdString(why), QStringLiteral("unreadable"));
    return false;
}

// Adds the media to a finished part file and publishes it. Trouble with the media costs only the
// media: the file is cut back and the room events are published without it.
void ClassRecordings::finishJob(const Job& job)
{
    OrvixSdk::ReplayContent content;
    if (!readFinished(job.courseId, job.partPath, &content)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        noteFailureLocked(job.courseId, kNotReadBack);
        return;
    }
    // Asked even before it is known whether there is media; an empty folder in the answer means
    // there is none.
    const RecordedMedia recorded = m_mediaSource(job.roomId);
    QString media = QStringLiteral("no media");
    if (!recorded.folder.isEmpty()) {
        QStringList notes;
        const std::vector<std::unique_ptr<OrvixSdk::ReplayMediaSource>> streams = MediaServerRecordings::collect(
            recorded.folder, recorded.room, job.startWallMs, content.header.durationMs, &notes);
        for (const QString& note : notes)
            log(QStringLiteral("media of %1: %2").arg(job.courseId, note));
        if (!streams.empty()) {
            // The length to return to if the media cannot stay.
            const qint64 eventsSize = QFileInfo(job.partPath).size();
            QFile file(job.partPath);
            qint64 written = 0;
            OrvixSdk::ReplayMediaTotals totals;
            const bool ok = file.open(QIODevice::Append)
                            && OrvixSdk::writeReplayMedia(streams, content.header.durationMs,
                                                          [&file, &written](const std::string& piece) {
                                                              // A short write counts as a failure and stops the
                                                              // media. write gives -1 on an error, which must not
                                                              // lower the count kept for the log.
                                                              const qint64 n = file.write(piece.data(), qint64(piece.size()));
                                                              written += std::max<qint64>(n, 0);
                                                              return n == qint64(piece.size());
                                                          }, &totals)
                            && file.flush();
            file.close();
            // A file no reader takes whole would lose the room events too.
            const bool fits = QFileInfo(job.partPath).size() <= qint64(OrvixSdk::kReplayMaxFileSize);
            // No streams written is no error, but whatever was appended is useless then and is cut
            // off without a log line.
            if (!ok || !fits || totals.streams == 0) {
                // The room record alone is still whole: cut back to it.
                QFile::resize(job.partPath, eventsSize);
                if (!ok || !fits)
                    log(QStringLiteral("media of %1 %2; the record keeps the room events only")
                            .arg(job.courseId, ok ? QStringLiteral("too large for a record file")
                                                  : QStringLiteral("could not be written")));
            } else {
                media = QStringLiteral("%1 media streams, %2 packets, %3 bytes")
                            .arg(totals.streams)
                            .arg(totals.packets)
                            .arg(written);
            }
        }
        // The server's files are in the record now (or of no use).
        QDir(recorded.folder).removeRecursively();
    }
    // The file is summed away from the lock, which the room's thread also takes. Its room
    // events are those read above: the media only went after them.
    Recording recording;
    QString why;
    const bool settled = settle(job.courseId, job.partPath, media, content, &recording, &why);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!settled) {
        noteFailureLocked(job.courseId, why);
        return;
    }
    // The course is still pending at this point; runJobs takes it out and tells the listener.
    m_finished.insert(job.courseId, recording);
}

// Finishes a recording that the caller has already taken out of m_active, or never put there. It
// ends as a failure with the file kept aside, as a published record, or as a queued job.
void ClassRecordings::closeLocked(std::unique_ptr<Active> active)
{
    // Detached first, so no event can reach the recorder while it finishes.
    active->room->detachObserver(active->recorder.get());
    const QString part = QFile::decodeName(QByteArray::fromStdString(active->recorder->path()));
    const bool whole = active->recorder->finish();
    if (!whole) {
        const std::string why = active->recorder->writeError();
        // finish can fail without a write error; the record then lacks a part of the class, and
        // that is the reason given.
        const QString reason = why.empty() ? kPartNotRecorded
                                           : QString::fromStdString(KeptFile::reasonForErrorText(why));
        // What was recorded before the failure stays, aside.
        log(QStringLiteral("recording of %1 failed (%2)").arg(active->courseId, reason));
        keepAside(part, reason, QStringLiteral("unfinished"));
        noteFailureLocked(active->courseId, reason);
        return;
    }
    if (!m_mediaSource) {
        // Without media the little work left is done here under the lock. A failure is noted
        // inside.
        publishLocked(active->courseId, part);
        changedLocked(active->courseId);
        return;
    }
    m_jobs.push_back(Job{active->courseId, part, active->roomId, active->startWallMs});
    // Marked pending under the same lock that took the course out of the active ones, so it does
    // not look settled in between.
    m_pending.insert(active->courseId);
    // Started with the first job and kept until finishAll; the lock keeps two closes from starting
    // two.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { runJobs(); });
    m_wake.notify_all();
}

// Notes a failure itself but does not announce success; closeLocked does that after the call.
bool ClassRecordings::publishLocked(const QString& courseId, const QString& partPath, const QString& media)
{
    OrvixSdk::ReplayContent content;
    Recording recording;
    QString why;
    if (!readFinished(courseId, partPath, &content)) {
        noteFailureLocked(courseId, kNotReadBack);
        return false;
    }
    if (!settle(courseId, partPath, media, content, &recording, &why)) {
        noteFailureLocked(courseId, why);
        return false;
    }
    m_finished.insert(courseId, recording);
    return true;
}

// Moves a checked part file to its published name and fills in its facts. It touches no shared
// map, so it works with or without the lock; the caller enters the result or the failure. why gets
// the short reason kept for the class, while the log gets the fuller text.
bool ClassRecordings::settle(const QString& courseId, const QString& partPath, const QString& media,
                             const OrvixSdk::ReplayContent& content, Recording* out, QString* why) const
{
    const QString path = QDir(m_folder).filePath(fileNameOf(courseId));
    // On the disk before it takes the record's name.
    KeptFile::Failure failure;
    // Renaming first could, after a power cut, leave the published name on a file whose bytes
    // never reached the disk.
    if (!KeptFile::syncFile(KeptFile::local(partPath), &failure)) {
        *why = KeptFile::reasonOf(failure);
        log(QStringLiteral("recording of %1 could not be kept: %2").arg(courseId, KeptFile::whatOf(failure)));
        keepAside(partPath, KeptFile::whatOf(failure), QStringLiteral("unfinished"));
        return false;
    }
    // A record of that name not taken up by this class is another's: it is not written over.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        keepAside(path, QStringLiteral("a later record of the course took its name"), QStringLiteral("earlier"));
    // Removed before the rename: describe would believe an old info file if the new record
    // happened to have the same size.
    QFile::remove(path + kInfoSuffix);
    // On failure the part file keeps its name, and as its class is over the next prepare tries to
    // publish it again.
    if (!KeptFile::rename(KeptFile::local(partPath), KeptFile::local(path), &failure)) {
        *why = KeptFile::reasonOf(failure);
        log(QStringLiteral("recording of %1 could not be kept: %2").arg(courseId, KeptFile::whatOf(failure)));
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    *out = Recording{path, md5Of(path), content.header.durationMs, content.header.startSecs, QFileInfo(path).size()};
    writeInfo(*out, courseId);
    log(QStringLiteral("recording of %1 finished: %2 records, %3, %4 ms, md5 %5")
            .arg(courseId)
            .arg(content.records.size())
            .arg(media.isEmpty() ? QStringLiteral("no media") : media)
            .arg(out->durationMs)
            .arg(out->md5));
    return true;
}

bool ClassRecordings::recordingOf(const QString& courseId, Recording* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_finished.constFind(courseId);
    if (it == m_finished.constEnd())
        return false;
    // Copied out under the lock, as the entry may be removed when the room opens again.
    if (out)
        *out = *it;
    return true;
}

bool ClassRecordings::fileNamed(const QString& fileName, QString* path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The name is compared with those of published records and never joined to the folder, so no
    // other file can be named through it.
    for (const Recording& r : m_finished) {
        if (QFileInfo(r.path).fileName() == fileName) {
            *path = r.path;
            return true;
        }
    }
    return false;
}

// True in the same three stages in which settledLocked is false, the media work after the class
// included; a new stage has to be added to both.
bool ClassRecordings::isRecording(const QString& courseId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending.contains(courseId))
        return true;
    for (const auto& entry : m_opening) {
        if (entry.second.courseId == courseId)
            return true;
    }
    for (const auto& entry : m_active) {
        if (entry.second->courseId == courseId)
            return true;
    }
    return false;
}

void ClassRecordings::setDemoMedia(std::shared_ptr<const OrvixSdk::ReplayMedia> loop)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_demoMedia = std::move(loop);
}

// Makes the record of a demo course unless one is finished already, which is also true. It writes
// the part file, appends the demo media if set and publishes. The lock is held throughout, so
// other questions wait. A failure to write the part file or its media is not noted as a lost
// recording.
bool ClassRecordings::ensureDemoRecording(const DemoData& data, const DemoCourse& course)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished.contains(course.courseId))
        return true;
    // The generated class goes through a real room and recorder, on a clock of its own.
    int64_t now = 0;
    // The recorder reads now by reference: setting it before a call gives the event of that call
    // its time.
    OrvixSdk::RoomRecorder recorder([&now] { return now; });
    OrvixSdk::ReplayHeader header;
    header.roomId = course.roomId;
    header.courseId = course.courseId.toStdString();
    header.startSecs = data.startOf(course);
    const QString part = QDir(m_folder).filePath(fileNameOf(course.courseId).chopped(kSuffix.size()) + kPartSuffix);
    std::string why;
    if (!recorder.start(QFile::encodeName(part).toStdString(), header, &why)) {
        log(QStringLiteral("demo recording of %1 not written: %2").arg(course.courseId, QString::fromStdString(why)));
        return false;
    }
    OrvixSdk::RoomAuthority room(course.roomId);
    room.attachObserver(&recorder);
    Listener teacherSink, studentSink;
    const auto member = [&data](quint32 uid) {
        OrvixSdk::UserInfo info;
        info.uid = uid;
        // A uid without an account is shown by its number.
        const DemoAccount* account = data.accountByUid(uid);
        info.nick_name = account ? account->nickName.toStdString() : std::to_string(uid);
        return info;
    };
    // The role is set before the join, so the teacher already enters as one.
    room.setIdentity(course.teacher, OrvixSdk::IDENTITY_TEACHER);
    room.join(member(course.teacher), &teacherSink);
    // The teacher's client finds no board in the room and opens the main board, which the
    // strokes below are drawn on: without it a replaying client has nothing to draw them in.
    now = 500;
    if (room.kvSet(course.teacher, &teacherSink, kCoursewareMetaKind | kMainBoardId, mainBoardMeta(course.teacher))
        != OrvixSdk::RESULT_OK) {
        log(QStringLiteral("demo recording of %1: the main board was refused").arg(course.courseId));
    }
    // 0 stands for a course without students; the join and the leave below are then skipped.
    const quint32 student = course.students.isEmpty() ? 0 : course.students.first();
    if (student) {
        now = 2000;
        room.join(member(student), &studentSink);
    }
    // Three strokes on the main board, a segment every 100 ms: a wave, a circle, a line.
    qint32 unit = 1;
    // Each stroke has its own unit id, 1 to 3, shared by its 40 segments.
    for (int stroke = 0; stroke < 3; ++stroke, ++unit) {
        // The strokes start at 4000, 12000 and 20000 ms. With 40 segments of 100 ms each lasts 4
        // s, so one is over well before the next begins.
        now = 4000 + stroke * 8000;
        // The right starting point for the wave only; the circle and the line set theirs at their
        // first segment.
        int px = 300, py = 300 + stroke * 250;
        for (int i = 1; i <= 40; ++i) {
            int x = 0, y = 0;
            if (stroke == 0) {
                // Runs from x 330 to 1500, swinging 80 pixels about y 300.
                x = 300 + i * 30;
                y = 300 + int(std::lround(80 * std::sin(i / 4.0)));
            } else if (stroke == 1) {
                // Forty steps of pi/20 make one full turn about (960, 560) with radius 150: step
                // 20 is at x 810, and step 40 is back at the start, x 1110.
                x = 960 + int(std::lround(150 * std::cos(i * M_PI / 20)));
                y = 560 + int(std::lround(150 * std::sin(i * M_PI / 20)));
                if (i == 1)
                    px = 960 + 150, py = 560;
            } else {
                // Level at y 850, ending at x 300 + 40 * 32 = 1580.
                x = 300 + i * 32;
                y = 850;
                if (i == 1)
                    px = 300, py = 850;
            }
            room.sendGraph(course.teacher, &teacherSink, true,
                           segment(unit, px * kUnitsPerPixel, py * kUnitsPerPixel, x * kUnitsPerPixel,
                                   y * kUnitsPerPixel));
            // The end of this segment is the start of the next, which joins them into one line.
            px = x;
            py = y;
            now += 100;
        }
    }
    if (student) {
        now = 50000;
        room.leave(student, &studentSink);
    }
    constexpr uint32_t kDurationMs = 60000;
    // The clock is moved first, so the class ends at the full minute, the same length the media
    // section is made for.
    now = kDurationMs;
    room.classOver();
    room.detachObserver(&recorder);
    // A part file that did not finish is deleted and not kept aside: the class is generated and
    // can be made again.
    if (!recorder.finish()) {
        QFile::remove(part);
        return false;
    }
    // The teacher's voice and camera from a second after his entry to the end.
    QString media;
    if (m_demoMedia) {
        const std::vector<OrvixSdk::ReplayMediaStream> streams
            = repeatDemoMedia(*m_demoMedia, course.teacher, 1000, kDurationMs);
        const std::string section = OrvixSdk::encodeReplayMedia(streams, kDurationMs);
        QFile file(part);
        // The write has to take the whole section and the flush must succeed; otherwise the demo
        // is given up rather than published with half its media.
        const bool written = file.open(QIODevice::Append)
            && file.write(section.data(), qint64(section.size())) == qint64(section.size()) && file.flush();
        file.close();
        if (!written) {
            log(QStringLiteral("demo recording of %1: its media could not be written").arg(course.courseId));
            QFile::remove(part);
            return false;
        }
        media = QStringLiteral("%1 media streams, %2 bytes").arg(streams.size()).arg(section.size());
    }
    return publishLocked(course.courseId, part, media);
}

} // namespace LocalService
