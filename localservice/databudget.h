#pragma once

// How much a demo service keeps: its data folder (and an upload folder placed elsewhere) holds
// at most a set number of bytes. What grows it without end (uploads, class records) asks
// first and is refused with a reason beyond the bound; the small kept files have bounds of
// their own. Every member function may be called from any thread.

#include <QString>
#include <QStringList>

namespace LocalService {

class DataBudget {
public:
    // The bound unless --data-folder-limit-mb says otherwise: a few classes' records with their
    // media and the users' uploads.
    static constexpr qint64 kDefaultLimitBytes = 4LL * 1024 * 1024 * 1024;

    // `folders`: those counted (nested ones are counted once).
    DataBudget(const QStringList& folders, qint64 limitBytes);

    qint64 limit() const { return m_limit; }
    // What the folders hold now (their files, however deep).
    qint64 usedBytes() const;
    // Whether `more` bytes still fit; false with the reason a member is shown.
    bool roomFor(qint64 more, QString* reason) const;

private:
    QStringList m_folders;
    const qint64 m_limit;
};

} // namespace LocalService
