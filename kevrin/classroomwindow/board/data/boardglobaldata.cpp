/*
 * Holds the tool settings, the granted object ids and the stacking queue that the boards share,
 * and answers questions about members by asking the room anew on each call. An id grant comes in
 * through setIdRange, nextObjectId counts up through it, and once it is used up one request for a
 * further block goes out. Objects queued for stacking get their values through applyZOrder, the
 * oldest living one first. The setters for width and colours signal only real changes, while
 * resetPen and reset assign the members directly and stay silent.
 */
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"

#include "base/boardpalette.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/object/boardstandardobject.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QCoreApplication>
#include <QFile>

namespace VX {

namespace {

constexpr qint64 kMaxSampleFileBytes = 64 * 1024;
constexpr int kMaxSampleLabels = 1000;
constexpr int kMaxSampleLabelLength = 64;

// The room's record of a member; all zero when the room cannot tell.
OrvixSdk::UserInfo memberRecord(quint32 uid)
{
    // Replaced by a fresh record when the lookup fails, so nothing a failed call may have written
    // to it reaches the callers.
    OrvixSdk::UserInfo info;
    if (!ZoneFrameWrapper::getInstance()->GetUserInfo(uid, &info))
        info = OrvixSdk::UserInfo();
    return info;
}

} // namespace

BoardGlobalData* BoardGlobalData::getInstance()
{
    static BoardGlobalData instance;
    return &instance;
}

BoardGlobalData::BoardGlobalData()
    : m_textColor(castToColor(BoardColorBlue)), m_writingColor(castToColor(BoardColorBlue))
{
}

void BoardGlobalData::setWritingWidth(int width)
{
    // An unchanged value returns early, so listeners are not told of a change that did not happen;
    // the two colour setters do the same.
    if (width == m_writingWidth)
        return;
    m_writingWidth = width;
    emit writingWidthChanged();
}

void BoardGlobalData::setTextColor(const QColor& color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    emit textColorChanged();
}

void BoardGlobalData::setWritingColor(const QColor& color)
{
    if (color == m_writingColor)
        return;
    m_writingColor = color;
    emit writingColorChanged();
}

void BoardGlobalData::resetPen(bool primary)
{
    m_textSize = 50;
    m_writingWidth = 4;
    const QColor color = castToColor(primary ? BoardColorRed : BoardColorBlue);
    m_writingColor = color;
    m_textColor = color;
}

quint32 BoardGlobalData::localUserId() const
{
    const UserConfig* config = UserConfig::GetInstance();
    return config ? config->GetUid() : 0u;
}

bool BoardGlobalData::isLocalUser(quint32 uid) const { return uid == localUserId(); }

QString BoardGlobalData::userName(quint32 uid) const
{
    return QString::fromStdString(memberRecord(uid).nick_name);
}

bool BoardGlobalData::isAuthorized() const { return ZoneFrameWrapper::getInstance()->IsLocalAuthorized(); }

bool BoardGlobalData::isTeacher() const { return ZoneFrameWrapper::getInstance()->IsLocalTeacher(); }

bool BoardGlobalData::isAuthorized(quint32 uid) const
{
    // A member the room does not know has an all-zero record, so this gives false.
    return (memberRecord(uid).state_bits & OrvixSdk::USER_STATE_AUTH) != 0;
}

bool BoardGlobalData::isTeacher(quint32 uid) const
{
    return memberRecord(uid).identity == OrvixSdk::IDENTITY_TEACHER;
}

bool BoardGlobalData::canModify(quint32 creatorUid) const { return creatorUid == localUserId() || isTeacher(); }

void BoardGlobalData::setIdRange(int base, int limit)
{
    // The base is the last id used, not the next one: base 100 and limit 103 give 101, 102 and
    // 103, then 0. A new grant replaces the old one, and clearing both flags lets the next
    // shortage be logged and requested again.
    m_idBase = base;
    m_idLimit = limit;
    m_idBlockRequested = false;
    m_idsExhaustedLogged = false;
}

// -1 marks a bound that was not granted, as at the start and after reset.
bool BoardGlobalData::hasIdRange() const { return m_idBase != -1 && m_idLimit != -1; }

int BoardGlobalData::nextObjectId()
{
    // Only ids inside (base, limit]: past the limit lie other members' blocks.
    if (hasIdRange() && m_idBase >= 0 && m_idBase < qMin(m_idLimit, MaxObjectId))
        return ++m_idBase;
    // Callers may keep trying while no id is left, so the warning appears once per grant.
    if (!m_idsExhaustedLogged) {
        VXLOG_WARNING("no board object id left, nothing is created", m_idBase, m_idLimit);
        m_idsExhaustedLogged = true;
    }
    requestIdBlock();
    return 0;
}

int BoardGlobalData::remainingObjectIds() const
{
    if (!hasIdRange() || m_idBase < 0)
        return 0;
    // Base 65530 with limit 70000 leaves 65535 - 65530 = 5 ids, since the cap counts before the
    // limit. A base beyond the limit gives 0 rather than a negative number.
    return qMax(0, qMin(m_idLimit, MaxObjectId) - m_idBase);
}

void BoardGlobalData::requestIdBlock()
{
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    // Without a zone frame the flag stays unset, so a later call can still send the request.
    if (m_idBlockRequested || !room->getZoneFrame())
        return;
    // Set before the request goes out, so a grant that arrives during the call can clear it again.
    m_idBlockRequested = true;
    room->RequestAtomicIds();
}

void BoardGlobalData::queueForZOrder(BoardStandardObject* object)
{
    if (!object)
        return;
    m_zOrderQueue.append(object);
    connect(object, &BoardObject::destroyed, this, [this, object] {
        for (int i = 0; i < m_zOrderQueue.size(); ++i) {
            if (m_zOrderQueue.at(i).data() == object) {
                m_zOrderQueue.removeAt(i);
                return;
            }
        }
    });
}

void BoardGlobalData::applyZOrder(int value)
{
    // Objects deleted while they waited left null entries: the value goes to the next.
    while (!m_zOrderQueue.isEmpty()) {
        const QPointer<BoardStandardObject> object = m_zOrderQueue.takeFirst();
        if (!object)
            continue;
        object->setZOrder(value);
        // Emitted after the value is set, so whoever handles the signal finds it in place.
        emit object->modified();
        return;
    }
}

QString BoardGlobalData::sampleFilePath() const
{
    if (!m_sampleFilePath.isEmpty())
        return m_sampleFilePath;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/AI.txt");
}

QStringList BoardGlobalData::sampleLabels()
{
    // An empty list is not remembered as a result: with no file or no usable label, each call
    // tries the file again.
    if (m_sampleLabels.isEmpty())
        readSampleLabels();
    return m_sampleLabels;
}

void BoardGlobalData::readSampleLabels()
{
    QFile file(sampleFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    if (file.size() > kMaxSampleFileBytes) {
        VXLOG_WARNING("sample label file too large, sampling stays off", file.size());
        return;
    }
    // Each label names a folder under the desktop: only one plain folder name is taken.
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine(kMaxSampleFileBytes + 1);
        // A blank line still holds its line break, so an empty result means that nothing could be
        // read; leaving here keeps a read error from looping forever.
        if (raw.isEmpty())
            break;
        ++lineNumber;
        const QString label = QString::fromLocal8Bit(raw).trimmed();
        if (label.size() > kMaxSampleLabelLength || !UserConfig::IsSafePathComponent(label)) {
            // The log gets the line number and the length, not the label's text.
            VXLOG_WARNING("sample label skipped, not a plain folder name", lineNumber, label.size());
            continue;
        }
        // Tested before appending: 1000 labels are kept, and the next acceptable one ends the
        // reading.
        if (m_sampleLabels.size() == kMaxSampleLabels) {
            VXLOG_WARNING("sample labels beyond the limit skipped", kMaxSampleLabels);
            break;
        }
        m_sampleLabels.append(label);
    }
    // The first label becomes the current one, replacing any set before the file was read.
    if (!m_sampleLabels.isEmpty())
        m_sampleLabel = m_sampleLabels.first();
}

void BoardGlobalData::reset()
{
    // The path given to setSampleFilePath stays as it is, so the next call of sampleLabels reads
    // the same file.
    m_textSize = 50;
    m_textColor = castToColor(BoardColorBlue);
    m_writingColor = castToColor(BoardColorBlue);
    m_writingWidth = 4;
    m_unitCounter = 0;
    m_idBase = -1;
    m_idLimit = -1;
    m_idBlockRequested = false;
    m_idsExhaustedLogged = false;
    m_zOrderQueue.clear();
    m_sampleLabel.clear();
    m_sampleLabels.clear();
}

} // namespace VX
