#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace VX {

// Where the user last left each course's replay, in whole seconds: the SQLite file
// "replay_record" in the user's replay folder, one row per course. The cache mirrors the
// rows written through this object and changes only after the database took the change.
class ReplayRecord : public QObject {
    Q_OBJECT
public:
    struct Record {
        QString course_id;
        int pos = 0;
    };

    explicit ReplayRecord(QObject* parent = nullptr);
    ~ReplayRecord() override;

    // Opens (or creates) the file in the signed-in user's replay folder and loads the cache.
    bool Init();
    // The same, in the given folder.
    bool Init(const QString& replayDir);

    // All false at once while the store is not open.
    bool AddRecord(const Record& record);
    bool UpdateRecord(const Record& record);
    bool DeleteRecord(const QString& course_id);
    // Inserts the course's row or updates it, in one statement.
    bool SaveRecord(const Record& record);
    bool GetRecords(QHash<QString, Record>& out) const;

    bool isOpened() const { return m_opened; }

private:
    bool m_opened = false;
    QHash<QString, Record> m_cache;
};

} // namespace VX
