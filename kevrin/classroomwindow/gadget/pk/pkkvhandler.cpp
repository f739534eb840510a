/*
 * Deals the students of a class into two random teams, packs them into numbered packages and
 * mirrors these, with a meta record, to the room's key-value store. On the writing side
 * pushUserInfo sends the meta, assigns teams and pushes the packages, and addPoint later rewrites
 * one package and the meta. On the reading side setMeta and updatePackage take stored values in
 * and turn package records into signals. Both sides share m_meta and m_packages. Packages are
 * parsed with the record length in m_meta, so a changed length has to be set before packages that
 * use it are read.
 */
#include "kevrin/classroomwindow/gadget/pk/pkkvhandler.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/classroomwindow/gadget/pk/pkgrouptable.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QRandomGenerator64>

#include <list>

namespace VX {

namespace {

constexpr quint32 kStudent = 6;

// Runs during static initialisation and registers both types under the names used in the signal
// signatures, which Qt needs to carry them through queued connections.
const int s_typesRegistered = [] {
    qRegisterMetaType<PKUserInfo>("VX::PKUserInfo");
    qRegisterMetaType<PKKVPackage>("VX::PKKVPackage");
    return 0;
}();

} // namespace

PKKVHandler::PKKVHandler(QObject* parent) : QObject(parent)
{
    Q_UNUSED(s_typesRegistered);
    resetMeta();
}

void PKKVHandler::resetMeta()
{
    m_meta = PKMetaSyncCmd();
    m_meta.available = true;
    m_meta.groups = {PKGroupPraise{0, 0}, PKGroupPraise{1, 0}};
    m_meta.user_info_length = PKKVPackage::kRecordLength;
}

void PKKVHandler::setMeta(const PKMetaSyncCmd& meta)
{
    m_meta.available = meta.available;
    m_meta.groups = meta.groups;
    m_meta.user_info_length = meta.user_info_length;
}

int PKKVHandler::groupScore(int index) const
{
    if (index < 0 || index >= m_meta.groups.size())
        return 0;
    return m_meta.groups.at(index).praise_count;
}

void PKKVHandler::pushMeta()
{
    const int result = ZoneFrameWrapper::getInstance()->KVSet(metaKey, &m_meta);
    if (result != 0)
        VXLOG_INFO("contest meta write failed", result);
}

void PKKVHandler::pushUserInfo()
{
    // The meta goes out before the user list is checked, so it is written even when the list turns
    // out empty.
    pushMeta();
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    std::list<uint32_t> ids;
    if (frame)
        frame->GetUserIdList(&ids);
    if (!VX_SOFT_ASSERT(!ids.empty() && "PKKVHandler::pushUserInfo empty user list"))
        return;
    assignGroups(QVector<quint32>(ids.begin(), ids.end()));
    for (const PKKVPackage& package : qAsConst(m_packages)) {
        pushPackage(package);
        emit newPackageAdded(package);
    }
}

void PKKVHandler::assignGroups(const QVector<quint32>& uids)
{
    QRandomGenerator64* random = m_random ? m_random : QRandomGenerator64::global();
    auto* wrapper = ZoneFrameWrapper::getInstance();
    // Students are dealt in pairs: a draw picks the team of the first and the second gets the
    // other one, so for distinct uids the team sizes differ by at most one. With draws 1, 0, 0
    // five students get teams 1, 0, 0, 1, 0.
    int side = int(random->bounded(2u));
    bool secondOfPair = false;
    PKKVPackage current;
    current.id = 0;
    for (quint32 uid : uids) {
        OrvixSdk::UserInfo info;
        // Users the room cannot describe and users who are not students are skipped without using
        // up a place in a pair.
        if (!wrapper->GetUserInfo(uid, &info) || info.identity != kStudent)
            continue;
        const int group = secondOfPair ? 1 - side : side;
        if (secondOfPair)
            side = int(random->bounded(2u));
        secondOfPair = !secondOfPair;
        PKGroupTable::instance()->setGroup(uid, group);
        PKUserInfo record;
        record.uid = uid;
        record.group = quint8(group);
        current.users.insert(uid, record);
        // A full package is stored and the next id begins, so 130 students give package 0 with 128
        // members and package 1 with 2.
        if (current.users.size() >= current.capacity) {
            m_packages.insert(current.id, current);
            const int next = current.id + 1;
            current = PKKVPackage();
            current.id = next;
        }
    }
    // Stores the remainder; with exactly 128 students current is empty here and no second package
    // appears.
    if (!current.users.isEmpty())
        m_packages.insert(current.id, current);
}

void PKKVHandler::pushPackage(const PKKVPackage& package)
{
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    const QByteArray bytes = package.serialize();
    // Without a zone frame the result becomes an error code, so the assertion below reports that
    // case and a failed write alike.
    const int result = frame ? frame->KVSet(packageKey(package.id), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                            unsigned(bytes.size()))
                             : ZoneFrameWrapper::kErrNotInitialised;
    VX_SOFT_ASSERT(result == 0 && "PKKVHandler::pushUserInfo set kv failed");
}

void PKKVHandler::addPoint(quint32 uid)
{
    // Looks for the one package that holds the uid and stops at the first hit. A uid in no package
    // writes nothing and raises no signal.
    for (auto it = m_packages.begin(); it != m_packages.end(); ++it) {
        PKUserInfo updated;
        if (!it->addPoint(uid, updated))
            continue;
        pushPackage(*it);
        // A member without a team, or a team the meta does not list, scores for nobody.
        if (updated.group < m_meta.groups.size())
            m_meta.groups[updated.group].praise_count += 1;
        pushMeta();
        emit userInfoUpdated(updated);
        return;
    }
}

QVector<quint32> PKKVHandler::winners() const
{
    // Starting below zero lets a group with no praise still become the first best. Scores of 3 and
    // 5 make the second group win, while 4 and 4 give an empty list.
    int best = -1;
    int winner = -1;
    for (const PKGroupPraise& group : m_meta.groups) {
        if (group.praise_count > best) {
            best = group.praise_count;
            winner = group.id;
        } else if (group.praise_count == best) {
            return {};
        }
    }
    if (winner < 0)
        return {};
    QVector<quint32> uids;
    for (const PKKVPackage& package : m_packages)
        uids += package.uidsOfGroup(winner);
    return uids;
}

void PKKVHandler::removeAll()
{
    auto* wrapper = ZoneFrameWrapper::getInstance();
    wrapper->KVDelete(metaKey);
    for (auto it = m_packages.constBegin(); it != m_packages.constEnd(); ++it)
        wrapper->KVDelete(packageKey(it.key()));
    // The ids were needed for the deletions above, so the map is emptied last. The reset also
    // makes the meta available again, which is why markUnavailable has to be called after
    // removeAll and not before.
    resetMeta();
    m_packages.clear();
}

void PKKVHandler::markUnavailable()
{
    if (ServerUrlTable::GetInstance()->GetEnv() != ServerUrlTable::ENV_PD)
        return;
    m_meta.available = false;
    pushMeta();
}

void PKKVHandler::updatePackage(int id, const QByteArray& bytes)
{
    UserConfig* user = UserConfig::GetInstance();
    if (!user) {
        VXLOG_INFO("contest package dropped: nobody signed in", id);
        return;
    }
    QVector<PKUserInfo> records;
    QString problem;
    if (!PKKVPackage::parse(bytes, m_meta.user_info_length, &records, &problem)) {
        VXLOG_INFO("contest package refused", id, bytes.size(), problem);
        return;
    }
    // A successful parse with a text means that trailing bytes were left out; the whole records
    // before them are still used.
    if (!problem.isEmpty())
        VXLOG_INFO("contest package read in part", id, problem);

    // A known id is merged: only listed members whose points differ are replaced and signalled one
    // by one. A new id takes in its records silently and is announced once as a whole. The work is
    // done on a copy, so a slot that calls packages() during the loop still sees the former state.
    const bool known = m_packages.contains(id);
    PKKVPackage worked = known ? m_packages.value(id) : PKKVPackage();
    worked.id = id;
    const quint32 localUid = user->GetUid();
    for (const PKUserInfo& record : qAsConst(records)) {
        // Raised whether or not the points changed, so the local user's team is learnt even from a
        // repeated package.
        if (record.uid == localUid)
            emit localUserInfoUpdated(record);
        if (known) {
            if (worked.updateUser(record))
                emit userInfoUpdated(record);
        } else {
            worked.users.insert(record.uid, record);
        }
        PKGroupTable::instance()->setGroup(record.uid, record.group);
    }
    m_packages.insert(id, worked);
    if (!known)
        emit newPackageAdded(worked);
}

} // namespace VX
