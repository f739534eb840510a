/*
 * Keeps a table of drive files and the rooms each was placed in, bounded in counts and bytes, and
 * mirrors it as JSON to one kept file. A key write enters through noteWrite, which parses the
 * record, asks the content lookup and adds entries; isPlacedFor reads them and fileEnded takes
 * them out. One mutex guards the table, its running totals and the change counters. A noted write
 * or an ended file raises a counter and wakes the writing thread, which copies the table and
 * writes it with the mutex released. Set the content lookup before keepIn, which checks kept
 * entries against it and starts that thread.
 */
#include "localservice/driveplacements.h"

#include "localservice/demodrive.h"
#include "localservice/keptfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace LocalService {

namespace {

// The top byte of a key is its kind, the rest tells records of one kind apart: 0x64000012 masked
// gives 0x64000000, a board object.
constexpr uint32_t kKindMask = 0xFF000000u;
constexpr uint32_t kCoursewareMeta = 0x01000000u;
constexpr uint32_t kBoardObject = 0x64000000u;
// Beside the placements themselves: the object's braces and names.
constexpr qint64 kFileOverhead = 64;

// The drive file an address names, as (owner, path); owner 0 when it names none.
QPair<quint32, QString> driveFileOf(const QString& address)
{
    // Only the decoded path is matched, so host and query do not matter:
    // "/files/drive:7/a%20b.png" gives (7, "/a b.png"). Ten digits can still exceed 32 bits;
    // toUInt then clears ok and the address names no file.
    static const QRegularExpression driveForm(QStringLiteral("^/files/drive:([0-9]{1,10})(/.*)$"));
    const QRegularExpressionMatch match = driveForm.match(QUrl(address).path(QUrl::FullyDecoded));
    bool ok = false;
    const quint32 owner = match.hasMatch() ? match.captured(1).toUInt(&ok) : 0;
    if (!ok || owner == 0 || !DemoDrive::isFilePath(match.captured(2)))
        return {0, QString()};
    return {owner, match.captured(2)};
}

} // namespace

QVector<QPair<quint32, QString>> DrivePlacements::filesPlacedBy(uint32_t key, const std::string& value)
{
    QVector<QPair<quint32, QString>> files;
    const uint32_t kind = key & kKindMask;
    // The plain search for "drive" spares most other records the JSON parse, which would otherwise
    // run on every such key write.
    if ((kind != kCoursewareMeta && kind != kBoardObject) || value.find("drive") == std::string::npos)
        return files;
    // Text that is not JSON, or lacks an object at any step, ends as an empty object, so its
    // fields read as empty strings and place nothing.
    const QJsonObject data =
        QJsonDocument::fromJson(QByteArray::fromStdString(value)).object().value(QLatin1String("data")).toObject();
    // A courseware's addresses lie directly in "data", a board object's one level deeper in
    // "data.detail".
    const QJsonObject fields = kind == kCoursewareMeta ? data : data.value(QLatin1String("detail")).toObject();
    static const char* const coursewareFields[] = {"cw_ori_url", "cw_conv_url", "cw_package_url"};
    static const char* const objectFields[] = {"path", "url", "icon"};
    for (const char* name : kind == kCoursewareMeta ? coursewareFields : objectFields) {
        const QPair<quint32, QString> file = driveFileOf(fields.value(QLatin1String(name)).toString());
        // Two fields may name the same file; it is listed once.
        if (file.first != 0 && !files.contains(file))
            files.append(file);
    }
    return files;
}

DrivePlacements::DrivePlacements() = default;

// A std::thread destroyed while joinable ends the process, so the thread is joined here if nobody
// called stop before.
DrivePlacements::~DrivePlacements() { stop(); }

void DrivePlacements::setContentLookup(ContentLookup lookup)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lookup = std::move(lookup);
}

void DrivePlacements::setWriter(Writer writer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writer = std::move(writer);
}

QString DrivePlacements::keyOf(quint32 owner, const QString& path)
{
    return QString::number(owner) + QLatin1Char(':') + path;
}

// With key "7:/a.png" (8 bytes, no quotes) and a 32-character MD5, keyBytes is 12: the content
// entry takes 12 + 32 + 8 = 52 and each room 12 + 16 = 28, so one room makes 80 and two make 108.
qint64 DrivePlacements::bytesOf(const QString& key, const QString& md5, int rooms)
{
    // A file is written once with its content and once under each of its rooms, as UTF-8; a
    // path holds no control character or backslash, so only its quotes are escaped. Quotes,
    // commas and a room's number come beside.
    const qint64 keyBytes = qint64(key.toUtf8().size()) + key.count(QLatin1Char('"')) + 4;
    return keyBytes + qint64(md5.size()) + 8 + rooms * (keyBytes + 16);
}

// Needs m_mutex held. The bounds are all checked before the new placement touches a counter, so a
// refused one adds nothing to the totals; their order decides which bound is reported when several
// are reached.
DrivePlacements::Noted DrivePlacements::addLocked(quint32 roomId, quint32 owner, const QString& key, const QString& md5)
{
    auto it = m_files.find(key);
    // The path holds another content now than when it was placed: that placement has ended.
    if (it != m_files.end() && it->md5 != md5) {
        endLocked(it, owner);
        // endLocked erased the entry, so the old iterator is dead; end() makes the rest treat the
        // file as new.
        it = m_files.end();
    }
    if (it != m_files.end() && it->rooms.contains(roomId))
        return Noted::Nothing;
    // A new file pays for its content entry and one room, a known file just for the further room:
    // 80 or 28 bytes in the example at bytesOf.
    const qint64 bytes = it == m_files.end() ? bytesOf(key, md5, 1) : bytesOf(key, md5, 1) - bytesOf(key, md5, 0);
    if (m_perRoom.value(roomId) >= kMaxPerRoom)
        return Noted::RoomFull;
    if (m_perOwner.value(owner) >= kMaxPerOwner)
        return Noted::OwnerFull;
    if (kFileOverhead + m_bytes + bytes > kMaxKeptFile)
        return Noted::FileFull;
    if (it == m_files.end())
        it = m_files.insert(key, Placed{md5, {}});
    it->rooms.insert(roomId);
    ++m_perRoom[roomId];
    ++m_perOwner[owner];
    ++m_count;
    m_bytes += bytes;
    return Noted::Placed;
}

// Needs m_mutex held, and takes back exactly what addLocked added for all of the file's rooms. The
// byte total stays exact because bytesOf grows by the same step per room: 80 + 28 added one by one
// equals bytesOf for two rooms, 108.
void DrivePlacements::endLocked(QHash<QString, Placed>::iterator it, quint32 owner)
{
    for (const quint32 roomId : qAsConst(it->rooms)) {
        // Counters that reach zero are removed, so the hashes hold just rooms and owners with
        // placements.
        if (--m_perRoom[roomId] <= 0)
            m_perRoom.remove(roomId);
    }
    const int rooms = it->rooms.size();
    if ((m_perOwner[owner] -= rooms) <= 0)
        m_perOwner.remove(owner);
    m_count -= rooms;
    // The key and MD5 are read from the entry, so this must come before the erase.
    m_bytes -= bytesOf(it.key(), it->md5, rooms);
    m_files.erase(it);
    // Whoever had no room may be told again once it runs out anew.
    m_fullTold.clear();
}

// Works in three steps: parse without the lock, look the files up without it, then take it to add
// them. When some files fit and others do not, the answer is Placed and the full bound goes
// unreported.
DrivePlacements::Noted DrivePlacements::noteWrite(quint32 roomId, quint32 writer, uint32_t key,
                                                  const std::string& value)
{
    const QVector<QPair<quint32, QString>> files = filesPlacedBy(key, value);
    if (files.isEmpty() || roomId == 0)
        return Noted::Nothing;
    ContentLookup lookup;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return Noted::Nothing;
        // Copied so that it runs outside the mutex; a lookup that takes locks of its own then
        // cannot deadlock with this one.
        lookup = m_lookup;
    }
    // Only files the writer's own drive holds, with the content it holds now: a record naming
    // anyone else's places nothing.
    QVector<QPair<QString, QString>> owned;
    for (const auto& file : files) {
        QString md5;
        if (file.first == writer && lookup && lookup(file.first, file.second, &md5))
            owned.append({keyOf(file.first, file.second), md5});
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    bool placed = false;
    Noted full = Noted::Nothing;
    for (const auto& file : qAsConst(owned)) {
        const Noted noted = addLocked(roomId, writer, file.first, file.second);
        if (noted == Noted::Placed)
            placed = true;
        else if (noted != Noted::Nothing)
            full = noted;
    }
    if (placed) {
        markChangedLocked();
        return Noted::Placed;
    }
    if (full == Noted::Nothing)
        return Noted::Nothing;
    // The bound and whoever reached it form the mark: room 5 being full gives (RoomFull, 5). A
    // full kept file is also told once per room, as no owner is to blame. endLocked clears the
    // marks.
    const QPair<int, quint32> told{int(full), full == Noted::OwnerFull ? writer : roomId};
    if (m_fullTold.contains(told))
        return Noted::Nothing;
    m_fullTold.insert(told);
    return full;
}

// Entry and lookup are copied under the lock, then both callbacks run without it, so `reaches` may
// call back into this object. The answer reflects the moment of the copy.
bool DrivePlacements::isPlacedFor(quint32 owner, const QString& path,
                                  const std::function<bool(quint32 roomId)>& reaches) const
{
    ContentLookup lookup;
    QString placedMd5;
    QSet<quint32> rooms;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_files.constFind(keyOf(owner, path));
        if (it == m_files.constEnd())
            return false;
        placedMd5 = it->md5;
        rooms = it->rooms;
        lookup = m_lookup;
    }
    // The file as it stands must be the one placed.
    QString md5;
    // Without a lookup the content check is skipped and the placement alone decides.
    if (lookup && (!lookup(owner, path, &md5) || md5 != placedMd5))
        return false;
    for (const quint32 roomId : qAsConst(rooms)) {
        if (reaches(roomId))
            return true;
    }
    return false;
}

void DrivePlacements::fileEnded(quint32 owner, const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_files.find(keyOf(owner, path));
    // An unplaced file changes nothing, so the writing thread is not woken for it.
    if (it == m_files.end())
        return;
    endLocked(it, owner);
    markChangedLocked();
}

int DrivePlacements::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

int DrivePlacements::countOf(quint32 owner) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_perOwner.value(owner);
}

namespace {

// (owner, path) of a kept "<owner>:<path>"; owner 0 for anything the service would not have kept.
QPair<quint32, QString> placedFileOf(const QString& name)
{
    // Split at the first colon, since a path may hold more: "7:/a:b.png" gives owner 7 and
    // "/a:b.png".
    const int colon = name.indexOf(QLatin1Char(':'));
    bool ok = false;
    const quint32 owner = colon > 0 ? name.left(colon).toUInt(&ok) : 0;
    if (!ok || owner == 0 || !DemoDrive::isFilePath(name.mid(colon + 1)))
        return {0, QString()};
    return {owner, name.mid(colon + 1)};
}

} // namespace

// Placements noted before this call stay and are joined by those of the file. The bounds hold here
// too: an entry beyond them is dropped without a message.
bool DrivePlacements::keepIn(const QString& file, QString* warning, QString* error)
{
    QJsonObject kept;
    if (!KeptFile::takeInObject(
            file, size_t(kMaxKeptFile), [](const QJsonObject& object) { return object.value(QLatin1String("rooms")).isObject(); },
            &kept, warning, error))
        return false;
    const QJsonObject byRoom = kept.value(QLatin1String("rooms")).toObject();
    // Written since placements are of one content; an older file has none.
    const QJsonObject contents = kept.value(QLatin1String("contents")).toObject();
    ContentLookup lookup;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lookup = m_lookup;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = file;
    for (auto it = byRoom.begin(); it != byRoom.end(); ++it) {
        bool ok = false;
        const quint32 roomId = it.key().toUInt(&ok);
        if (!ok || roomId == 0)
            continue;
        for (const QJsonValue& entry : it.value().toArray()) {
            const QString name = entry.toString();
            const QPair<quint32, QString> placed = placedFileOf(name);
            if (placed.first == 0)
                continue;
            QString md5;
            // Unlike in noteWrite, the lookup runs with m_mutex held here, so it must not call
            // into this object. Without a lookup md5 stays empty, and an entry kept with a real
            // MD5 is dropped just below.
            if (lookup && !lookup(placed.first, placed.second, &md5))
                continue;
            // A placement of another content than the file holds now has ended.
            if (contents.contains(name) && contents.value(name).toString() != md5)
                continue;
            // The key is built anew from the parsed owner, so "007:/a.png" is held as "7:/a.png".
            // No change is marked, so taking entries in does not by itself rewrite the file.
            addLocked(roomId, placed.first, keyOf(placed.first, placed.second), md5);
        }
    }
    // A second call changes the file name but starts no second thread, and none starts after stop.
    if (!m_thread.joinable() && !m_stopping)
        m_thread = std::thread([this] { run(); });
    return true;
}

void DrivePlacements::markChangedLocked()
{
    ++m_changes;
    m_wake.notify_all();
}

// Turns the table around, from rooms by file to files by room. "7:/a.png" placed in rooms 3 and 5
// is listed under both in "rooms" and once in "contents" with its MD5.
QByteArray DrivePlacements::textOf(const QHash<QString, Placed>& files)
{
    QHash<quint32, QJsonArray> byRoom;
    QJsonObject contents;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        for (const quint32 roomId : it->rooms)
            byRoom[roomId].append(it.key());
        contents.insert(it.key(), it->md5);
    }
    QJsonObject rooms;
    for (auto it = byRoom.cbegin(); it != byRoom.cend(); ++it)
        rooms.insert(QString::number(it.key()), it.value());
    return QJsonDocument(QJsonObject{{QStringLiteral("rooms"), rooms}, {QStringLiteral("contents"), contents}})
        .toJson(QJsonDocument::Compact);
}

void DrivePlacements::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_changes != m_writtenChanges; });
        // Awake with nothing unwritten means stopping. Unwritten changes are written first even
        // then, so stop loses none of them.
        if (m_changes == m_writtenChanges)
            return;
        // Whatever changed until now goes in one write; changes meanwhile make the next one.
        const quint64 upTo = m_changes;
        // The hash is implicitly shared: the copy is cheap under the lock, and a later change
        // detaches from it, leaving the thread a steady snapshot.
        const QHash<QString, Placed> files = m_files;
        const QString file = m_file;
        const Writer writer = m_writer;
        lock.unlock();
        // A placement the disk cannot take still holds until the service stops; the failure is
        // logged by the writer. The bound on noting keeps the file within what a start reads.
        const QByteArray text = textOf(files);
        if (writer)
            writer(file, text);
        else
            KeptFile::write(file, text);
        lock.lock();
        // Set to the snapshot's number, not the current one: if the count went from 5 to 7 during
        // the write, 5 is stored, the wait ends at once and the other two changes are written.
        m_writtenChanges = upTo;
    }
}

bool DrivePlacements::written() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // True before the first change, as both start at zero; once a change is noted it takes the
    // writing thread to make it true again.
    return m_changes == m_writtenChanges;
}

void DrivePlacements::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
    }
    // Joined after the lock is released, because the thread needs the mutex to finish its last
    // write. A later call finds nothing to join.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace LocalService
