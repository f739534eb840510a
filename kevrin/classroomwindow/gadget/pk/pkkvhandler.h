/*
 * Holds the local copy of one contest, its meta and its packages by id, next to the calls that
 * write it to the room's store or read a package back in. Changes go out as signals carrying
 * copies, so receivers need no access to the store.
 */
#pragma once

#include "kevrin/classroomwindow/gadget/pk/pkkvpackage.h"
#include "kevrin/room/basecmd.h"

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QVector>

class QRandomGenerator64;

namespace VX {

// Writes and reads the contest's records in the room's key-value store for one controller.
class PKKVHandler : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 metaKey = 0x09000000u;
    static constexpr quint32 packageKeyBase = 0x0A000000u;
    // The low 24 bits hold the id, so id 3 gives 0x0A000003; ids that differ only above those bits
    // would share a key.
    static quint32 packageKey(int id) { return packageKeyBase | (quint32(id) & 0x00FFFFFFu); }

    explicit PKKVHandler(QObject* parent = nullptr);

    // Where team sides are drawn from; the process-wide generator when null.
    void setRandomGenerator(QRandomGenerator64* generator) { m_random = generator; }

    void resetMeta();
    bool isAvailable() const { return m_meta.available; }
    PKMetaSyncCmd meta() const { return m_meta; }
    void setMeta(const PKMetaSyncCmd& meta);
    int groupScore(int index) const;
    QMap<int, PKKVPackage> packages() const { return m_packages; }

    void pushMeta();
    void pushUserInfo();
    void assignGroups(const QVector<quint32>& uids);
    void pushPackage(const PKKVPackage& package);
    void addPoint(quint32 uid);
    QVector<quint32> winners() const;
    void removeAll();
    void markUnavailable();
    void updatePackage(int id, const QByteArray& bytes);

signals:
    void localUserInfoUpdated(VX::PKUserInfo userInfo);
    void userInfoUpdated(VX::PKUserInfo info);
    void newPackageAdded(VX::PKKVPackage package);

private:
    PKMetaSyncCmd m_meta;
    QMap<int, PKKVPackage> m_packages;
    // Not owned: a generator set here must outlive the assignGroups calls that draw from it.
    QRandomGenerator64* m_random = nullptr;
};

} // namespace VX
