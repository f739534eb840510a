#pragma once

// How much a demo service keeps: its data folder (and an upload folder placed elsewhere) holds
// at most a set number of bytes. What grows it without end (uploads, class records) asks
// first and is refused with a reason beyond the bound; the small kept files have bounds of
// their own. An upload holds its share of the bound from its start until its bytes are on the
// disk, so uploads running together cannot pass it between them. Every member function may be
// called from any thread.

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace LocalService {

class DataBudget {
public:
    // The bound unless --data-folder-limit-mb says otherwise: a few classes' records with their
    // media and the users' uploads.
    static constexpr qint64 kDefaultLimitBytes = 4LL * 1024 * 1024 * 1024;

    // `folders`: those counted (nested ones are counted once).
    DataBudget(const QStringList& folders, qint64 limitBytes);

    // A share of the bound held for a write on its way; what has landed on the disk is counted
    // there, so it is given back as it lands, and the rest when the reservation goes.
    class Reservation {
    public:
        Reservation() = default;
        ~Reservation() { release(); }
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        // The bytes written so far (at most what was reserved count).
        void landed(qint64 written);
        void release();

    private:
        friend class DataBudget;
        const DataBudget* m_budget = nullptr;
        qint64 m_bytes = 0;
        qint64 m_landed = 0;
    };

    qint64 limit() const { return m_limit; }
    // What the folders hold now (their files, however deep).
    qint64 usedBytes() const;
    // Whether `more` bytes still fit beside what is held and reserved; false with the reason a
    // member is shown.
    bool roomFor(qint64 more, QString* reason) const;
    // The same, and when they fit they are held in `reservation` (one that held bytes gives them
    // back first).
    bool reserve(qint64 bytes, Reservation* reservation, QString* reason) const;
    // Bytes held by reservations now.
    qint64 reservedBytes() const { return m_reserved.load(); }

private:
    bool fitsLocked(qint64 more, QString* reason) const;

    QStringList m_folders;
    const qint64 m_limit;
    // Checks and reservations one at a time, so two cannot both take the last room.
    mutable std::mutex m_mutex;
    mutable std::atomic<qint64> m_reserved{0};
};

} // namespace LocalService
