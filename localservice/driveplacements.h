#pragma once

// Which drive files their owners placed in which class. A drive file goes to
// someone other than its owner only when its owner put it in a class that
// someone is in: as a picture, a video's cover, an audio or video object on a
// board, or as a courseware. The rooms tell every key write they took, with
// the writer the room knows (never one a record names); a write that places
// files the writer's own drive holds notes them here. A placement is of one
// file: its owner, its path and its content (MD5) as the drive held it then.
// It ends when that file goes from the drive or its content changes (removed,
// moved away, replaced); it does not end when the object leaves the board:
// what was shown in a class stays that class's.
//
// Placements are noted in memory on the caller's thread (the rooms') without
// waiting on any disk or on a drive's write; a thread of this object's own
// writes the kept file, one write for whatever changed meanwhile. Every member
// function may be called from any thread.

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace LocalService {

class DrivePlacements {
public:
    // A class holds at most this many placements, and an owner's files at most this many
    // (each file in each class counts once): one owner cannot use up another's.
    static constexpr int kMaxPerRoom = 1024;
    static constexpr int kMaxPerOwner = 4096;
    // The most the kept file may hold: the bound its reading at a start refuses beyond.
    static constexpr qint64 kMaxKeptFile = 32 * 1024 * 1024;

    DrivePlacements();
    ~DrivePlacements();
    DrivePlacements(const DrivePlacements&) = delete;
    DrivePlacements& operator=(const DrivePlacements&) = delete;

    // The content of a file of the owner's drive as it stands (its MD5, empty for the demo
    // content); false when the drive holds no such file. It must never wait on a disk. Without
    // it, nothing is placed.
    using ContentLookup = std::function<bool(quint32 owner, const QString& path, QString* md5)>;
    void setContentLookup(ContentLookup lookup);

    // The files a record places, as (owner, drive path): the drive addresses
    // ("…/files/drive:<owner><path>") in a courseware's record (key kind 0x01) and in a board
    // object's picture, cover and media fields (key kind 0x64). Anything else places nothing.
    static QVector<QPair<quint32, QString>> filesPlacedBy(uint32_t key, const std::string& value);

    enum class Noted { Nothing, Placed, RoomFull, OwnerFull, FileFull };
    // A key the room of `roomId` took from `writer`: the writer's own files it places are noted.
    // Placed when one was new; the others the first time a class, an owner or the kept file had
    // no room for one (the file then goes to its owner only).
    Noted noteWrite(quint32 roomId, quint32 writer, uint32_t key, const std::string& value);

    // Whether the owner placed the file at `path` of its drive, with the content it holds now, in
    // a class `reaches` says yes to (called with each class's room, under no lock of this object).
    bool isPlacedFor(quint32 owner, const QString& path, const std::function<bool(quint32 roomId)>& reaches) const;

    // The file went from the owner's drive or its content changed: its placements end.
    void fileEnded(quint32 owner, const QString& path);

    int count() const;
    int countOf(quint32 owner) const;

    // Keeps the placements in `file` across restarts: those it holds are taken in (a file of an
    // older service, without contents, binds each to the content its owner's drive holds now),
    // and the writing thread starts. A file that cannot be read is moved aside, `warning`
    // saying where; false, with `error`, when it cannot even be moved aside.
    bool keepIn(const QString& file, QString* warning, QString* error);
    // How the kept file is written: KeptFile's way unless a test makes it slow.
    using Writer = std::function<bool(const QString& file, const QByteArray& bytes)>;
    void setWriter(Writer writer);
    // Whatever is noted is written, then the writing thread ends (joined). Nothing is noted after.
    void stop();
    // Whether everything noted so far is written (or failed to be, logged).
    bool written() const;

private:
    struct Placed {
        QString md5;
        QSet<quint32> rooms;
    };
    static QString keyOf(quint32 owner, const QString& path);
    // The most bytes a file placed in `rooms` classes takes in the kept file.
    static qint64 bytesOf(const QString& key, const QString& md5, int rooms);
    Noted addLocked(quint32 roomId, quint32 owner, const QString& key, const QString& md5);
    void endLocked(QHash<QString, Placed>::iterator it, quint32 owner);
    static QByteArray textOf(const QHash<QString, Placed>& files);
    void markChangedLocked();
    void run();

    mutable std::mutex m_mutex;
    QHash<QString, Placed> m_files; // "<owner>:<path>" -> its content and the rooms it was placed in
    QHash<quint32, int> m_perRoom;
    QHash<quint32, int> m_perOwner;
    QSet<QPair<int, quint32>> m_fullTold; // (bound, the room or owner told of it)
    int m_count = 0;
    qint64 m_bytes = 0;
    ContentLookup m_lookup;

    QString m_file;
    Writer m_writer;
    std::thread m_thread;
    std::condition_variable m_wake;
    quint64 m_changes = 0;
    quint64 m_writtenChanges = 0;
    bool m_stopping = false;
};

} // namespace LocalService
