#pragma once

// Which drive files their owners placed in which class. A drive file goes to
// someone other than its owner only when its owner put it in a class that
// someone is in: as a picture, a video's cover, an audio or video object on a
// board, or as a courseware. The rooms tell every key write they took, with
// the writer the room knows (never one a record names); a write that places
// files the writer's own drive holds notes them here. Placements are not taken
// back when the object goes: what was shown in a class stays that class's.
// Every member function may be called from any thread.

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace LocalService {

class DrivePlacements {
public:
    // A class places at most this many files, and all classes together this many.
    static constexpr int kMaxPerRoom = 1024;
    static constexpr int kMaxPlacements = 16384;

    // Whether the owner's drive holds a file at that path; without it, every path counts.
    void setFileCheck(std::function<bool(quint32 owner, const QString& path)> check);

    // The files a record places, as (owner, drive path): the drive addresses
    // ("…/files/drive:<owner><path>") in a courseware's record (key kind 0x01) and in a board
    // object's picture, cover and media fields (key kind 0x64). Anything else places nothing.
    static QVector<QPair<quint32, QString>> filesPlacedBy(uint32_t key, const std::string& value);

    enum class Noted { Nothing, Placed, RoomFull };
    // A key the room of `roomId` took from `writer`: the writer's own files it places are noted.
    // Placed when one was new; RoomFull the first time a class had no room for one.
    Noted noteWrite(quint32 roomId, quint32 writer, uint32_t key, const std::string& value);
    // The rooms the owner placed that file of its drive in.
    QVector<quint32> roomsOf(quint32 owner, const QString& path) const;
    int count() const;

    // Keeps the placements in `file` across restarts: those it holds are taken in, and each new
    // one is written to it (as every kept file is). A file that cannot be read is moved aside,
    // `warning` saying where; false, with `error`, when it cannot even be moved aside.
    bool keepIn(const QString& file, QString* warning, QString* error);

private:
    static QString keyOf(quint32 owner, const QString& path);
    bool addLocked(quint32 roomId, const QString& file);
    void saveLocked() const;

    mutable std::mutex m_mutex;
    QHash<QString, QSet<quint32>> m_rooms; // "<owner>:<path>" -> rooms it was placed in
    QHash<quint32, int> m_perRoom;
    QSet<quint32> m_fullTold;
    int m_count = 0;
    QString m_file;
    std::function<bool(quint32, const QString&)> m_fileCheck;
};

} // namespace LocalService
