#pragma once

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVector>

namespace VX {

// One member's record in a contest package: 7 bytes, little-endian.
struct PKUserInfo {
    quint32 uid = 0;
    quint8 group = 0xFF; // 0 red, 1 blue, 0xFF no team
    quint16 praise_count = 0;
};

// Up to 128 member records stored under one key.
struct PKKVPackage {
    static constexpr int kCapacity = 128;
    static constexpr int kRecordLength = 7;
    static constexpr int kMaxRecordLength = 64;
    static constexpr int kBufferLength = 900;

    int id = 0;
    int capacity = kCapacity;
    QMap<quint32, PKUserInfo> users;

    QByteArray serialize() const;
    bool addPoint(quint32 uid, PKUserInfo& out);
    // Replaces the member when the points differ; false otherwise or when the uid is unknown.
    bool updateUser(const PKUserInfo& info);
    QVector<quint32> uidsOfGroup(int group) const;

    // Reads the records of a stored value. A record length of 0 or less reads as 7; one of
    // 1 to 6 or above 64, or more than 128 records, refuses the value. A trailing partial
    // record is left out. False with the reason in `error` when refused.
    static bool parse(const QByteArray& bytes, int recordLength, QVector<PKUserInfo>* records,
                      QString* error = nullptr);
};

} // namespace VX

Q_DECLARE_METATYPE(VX::PKUserInfo)
Q_DECLARE_METATYPE(VX::PKKVPackage)
