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

namespace LocalService {

namespace {

constexpr uint32_t kKindMask = 0xFF000000u;
constexpr uint32_t kCoursewareMeta = 0x01000000u;
constexpr uint32_t kBoardObject = 0x64000000u;
constexpr qint64 kMaxKeptFile = 32 * 1024 * 1024;

// The drive file an address names, as (owner, path); owner 0 when it names none.
QPair<quint32, QString> driveFileOf(const QString& address)
{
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
    if ((kind != kCoursewareMeta && kind != kBoardObject) || value.find("drive") == std::string::npos)
        return files;
    const QJsonObject data =
        QJsonDocument::fromJson(QByteArray::fromStdString(value)).object().value(QLatin1String("data")).toObject();
    const QJsonObject fields = kind == kCoursewareMeta ? data : data.value(QLatin1String("detail")).toObject();
    static const char* const coursewareFields[] = {"cw_ori_url", "cw_conv_url", "cw_package_url"};
    static const char* const objectFields[] = {"path", "url", "icon"};
    for (const char* name : kind == kCoursewareMeta ? coursewareFields : objectFields) {
        const QPair<quint32, QString> file = driveFileOf(fields.value(QLatin1String(name)).toString());
        if (file.first != 0 && !files.contains(file))
            files.append(file);
    }
    return files;
}

void DrivePlacements::setFileCheck(std::function<bool(quint32 owner, const QString& path)> check)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fileCheck = std::move(check);
}

QString DrivePlacements::keyOf(quint32 owner, const QString& path)
{
    return QString::number(owner) + QLatin1Char(':') + path;
}

bool DrivePlacements::addLocked(quint32 roomId, const QString& file)
{
    QSet<quint32>& rooms = m_rooms[file];
    if (rooms.contains(roomId))
        return false;
    int& inRoom = m_perRoom[roomId];
    if (inRoom >= kMaxPerRoom || m_count >= kMaxPlacements) {
        if (rooms.isEmpty())
            m_rooms.remove(file);
        return false;
    }
    rooms.insert(roomId);
    ++inRoom;
    ++m_count;
    return true;
}

DrivePlacements::Noted DrivePlacements::noteWrite(quint32 roomId, quint32 writer, uint32_t key,
                                                  const std::string& value)
{
    QVector<QPair<quint32, QString>> files = filesPlacedBy(key, value);
    if (files.isEmpty() || roomId == 0)
        return Noted::Nothing;
    std::function<bool(quint32, const QString&)> check;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        check = m_fileCheck;
    }
    // Only files the writer's own drive holds: a record naming anyone else's places nothing.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [writer, &check](const QPair<quint32, QString>& file) {
                                   return file.first != writer || (check && !check(file.first, file.second));
                               }),
                files.end());
    std::lock_guard<std::mutex> lock(m_mutex);
    bool placed = false;
    bool full = false;
    for (const auto& file : qAsConst(files)) {
        const QString name = keyOf(file.first, file.second);
        if (addLocked(roomId, name))
            placed = true;
        else if (!m_rooms.value(name).contains(roomId))
            full = true;
    }
    if (placed) {
        saveLocked();
        return Noted::Placed;
    }
    if (full && !m_fullTold.contains(roomId)) {
        m_fullTold.insert(roomId);
        return Noted::RoomFull;
    }
    return Noted::Nothing;
}

QVector<quint32> DrivePlacements::roomsOf(quint32 owner, const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QSet<quint32> rooms = m_rooms.value(keyOf(owner, path));
    return QVector<quint32>(rooms.cbegin(), rooms.cend());
}

int DrivePlacements::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

bool DrivePlacements::keepIn(const QString& file, QString* warning, QString* error)
{
    QJsonObject kept;
    if (!KeptFile::takeInObject(
            file, size_t(kMaxKeptFile), [](const QJsonObject& object) { return object.value(QLatin1String("rooms")).isObject(); },
            &kept, warning, error))
        return false;
    const QJsonObject byRoom = kept.value(QLatin1String("rooms")).toObject();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = file;
    for (auto it = byRoom.begin(); it != byRoom.end(); ++it) {
        bool ok = false;
        const quint32 roomId = it.key().toUInt(&ok);
        if (!ok || roomId == 0)
            continue;
        for (const QJsonValue& entry : it.value().toArray()) {
            const QString name = entry.toString();
            const int colon = name.indexOf(QLatin1Char(':'));
            bool ownerOk = false;
            const quint32 owner = name.left(colon).toUInt(&ownerOk);
            if (colon > 0 && ownerOk && owner != 0 && DemoDrive::isFilePath(name.mid(colon + 1)))
                addLocked(roomId, keyOf(owner, name.mid(colon + 1)));
        }
    }
    return true;
}

void DrivePlacements::saveLocked() const
{
    if (m_file.isEmpty())
        return;
    QHash<quint32, QJsonArray> byRoom;
    for (auto it = m_rooms.cbegin(); it != m_rooms.cend(); ++it) {
        for (quint32 roomId : it.value())
            byRoom[roomId].append(it.key());
    }
    QJsonObject rooms;
    for (auto it = byRoom.cbegin(); it != byRoom.cend(); ++it)
        rooms.insert(QString::number(it.key()), it.value());
    // A placement the disk cannot take still holds until the service stops; the failure is logged
    // by the writer.
    KeptFile::write(m_file, QJsonDocument(QJsonObject{{QStringLiteral("rooms"), rooms}}).toJson(QJsonDocument::Compact));
}

} // namespace LocalService
