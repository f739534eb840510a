#pragma once

// The record files of the service's classes, in one folder: a course's room is
// recorded from its first entry until the class is over (or the service
// stops), as a silent observer of the room; the finished file is then what
// the course's record info points at. Past demo courses whose replay the demo
// shows as ready get a small generated class of their own.
//
// A file is written as "<name>.rec.part" and renamed to "<name>.rec" once
// finished, so only whole files are ever served. Every member may be called
// from any thread; the room hooks come from the room host's thread.
//
// A class the service left unfinished (killed, or stopped before its class was
// over) goes on in the same file when its room opens again: the file is read
// back up to its last whole record, the room gets back what the class had
// built (room mode, key values, kept ink, members' rights), and records are
// appended after it. That reading (up to 2 GiB) runs on a thread of its own
// per room (roomOpening), so no room waits on another's disk. An earlier
// record that cannot be taken up is moved aside, never written over.
//
// A finished file is summed (MD5) once, when it is published, and the sum is
// kept beside it ("<name>.rec.info"); a start reads those, not the records.
// Files are made owner-only; a record that could not be finished is kept aside.
//
// With a media source, the sound and pictures the media server recorded of
// the class are added to its file (sdk/orvix/replaymedia.h) once it is over:
// the room record is finished on the room's thread as before, the media is
// read and added on a thread of this object's own, and the file is published
// after that.

#include "localservice/recording/mediaserverrecordings.h"
#include "sdk/orvix/roomauthority.h"
#include "sdk/orvix/roomrecorder.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace LocalService {

struct DemoCourse;
class DemoData;
class DataBudget;

class ClassRecordings {
public:
    struct Recording {
        QString path;
        QString md5;    // hex
        quint32 durationMs = 0;
        qint64 startSecs = 0;
        qint64 size = 0;
    };

    // `courseOfRoom` names the course a room belongs to (empty: not a course's room).
    ClassRecordings(const QString& folder, std::function<QString(quint32 roomId)> courseOfRoom);
    ~ClassRecordings();
    ClassRecordings(const ClassRecordings&) = delete;
    ClassRecordings& operator=(const ClassRecordings&) = delete;

    void setLogger(std::function<void(const QString&)> logger) { m_logger = std::move(logger); }
    // Makes the folder and takes in the finished files it already holds, and what a service
    // killed while it finished a class left: a record whose class is over but that was not
    // published yet is published as it stands (media still being added left out), and a lost
    // recording whose reason could not be written is known lost again.
    bool prepare(QString* error);
    QString folder() const { return m_folder; }

    // Room host hooks. roomOpening takes up the room's earlier record and starts recording on
    // a thread of its own, then calls `ready` (the room admits members from then on);
    // roomOpened does the same on the caller's thread.
    void roomOpening(quint32 roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room, std::function<void()> ready);
    void roomOpened(quint32 roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room);
    void roomClosed(quint32 roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room);
    // The bound of the data folder a new recording must fit in; none without.
    void setBudget(const DataBudget* budget) { m_budget = budget; }
    // Finishes what is still being recorded (the service stops), media included.
    void finishAll();

    // Called once a class is over (or the service stops): has the media server close the
    // room's recordings and names the folder that holds them (empty: none) and the room they
    // were made under (only its files are taken). Set before the
    // first room opens.
    void setMediaSource(std::function<RecordedMedia(quint32 roomId)> finishMediaOf);
    // Waits until a class that is over is in its published file; false when that took longer.
    bool waitFinished(const QString& courseId, int timeoutMs) const;
    // Whether a class that is over is still being put into its published file.
    bool isFinishing(const QString& courseId) const;
    // Whether nothing of the course is being recorded, opened or finished (waitSettled's end).
    bool isSettled(const QString& courseId) const;
    // Told the course id whenever what is known of a course's recording changed (published,
    // lost, opened, finished); called with this object's lock held, so it must only hand the
    // news on. Set before the first room opens.
    void setChangeListener(std::function<void(const QString& courseId)> listener);
    // Waits until nothing of the course is being recorded, opened or finished any more (its
    // room closed): its record published or its failure known. False when that took longer.
    bool waitSettled(const QString& courseId, int timeoutMs) const;

    // The finished recording of a course.
    bool recordingOf(const QString& courseId, Recording* out) const;
    // The finished file of that name ("<name>.rec"), for serving.
    bool fileNamed(const QString& fileName, QString* path) const;
    // Whether a course's room is being recorded now.
    bool isRecording(const QString& courseId) const;
    // Why the recording of a course was lost, once it was, in words a member is shown.
    bool failureOf(const QString& courseId, QString* reason) const;

    // Writes the generated demo class of a past course, unless the course has a recording.
    bool ensureDemoRecording(const DemoData& data, const DemoCourse& course);
    // The sound and pictures of the generated classes (demomedia.h); without them they have none.
    void setDemoMedia(std::shared_ptr<const OrvixSdk::ReplayMedia> loop);

    // The file name of a course's recording: the id itself when it is 1 to 64 of
    // [A-Za-z0-9_-], else the hex SHA-1 of the id; always one path component.
    static QString fileNameOf(const QString& courseId);

private:
    struct Active {
        QString courseId;
        quint32 roomId = 0;
        qint64 startWallMs = 0; // the record's time 0, milliseconds since 1970
        std::shared_ptr<OrvixSdk::RoomAuthority> room;
        std::unique_ptr<OrvixSdk::RoomRecorder> recorder;
    };

    // A finished room record waiting for its media.
    struct Job {
        QString courseId;
        QString partPath;
        quint32 roomId = 0;
        qint64 startWallMs = 0;
    };

    // Detaches, finishes and publishes one recording (or hands it to the media thread); m_mutex held.
    void closeLocked(std::unique_ptr<Active> active);
    void runJobs();
    // Adds the media to a finished room record and publishes it; m_mutex not held.
    void finishJob(const Job& job);
    // Reads the room events of a finished file; keeps a file that is unreadable aside.
    bool readFinished(const QString& courseId, const QString& partPath, OrvixSdk::ReplayContent* content) const;
    // Reads a finished file and puts it in place; `media` names media already in it, for the log.
    bool publishLocked(const QString& courseId, const QString& partPath, const QString& media = QString());
    // Puts a finished file of room events `content` in place, synced first, and sums it;
    // `media` says what media it holds, for the log. False with the reason a member is shown
    // when it cannot be put in place. m_mutex not needed.
    bool settle(const QString& courseId, const QString& partPath, const QString& media,
                const OrvixSdk::ReplayContent& content, Recording* out, QString* why) const;
    void log(const QString& line) const;
    QString partPathOf(const QString& courseId) const;
    enum class TakeUp { Fresh, Resume, Blocked };
    // Reads back what an earlier run left of the course's recording, a finished file of a class
    // that is not over included (renamed back to its part; *tookFinished set). A file that
    // cannot be taken up is moved aside (Blocked when it cannot be: it is never written over).
    // Runs without m_mutex: the reading may take long.
    TakeUp takeUp(const QString& courseId, quint32 roomId, OrvixSdk::ReplayContent* content, size_t* wholeEnd,
                  bool* tookFinished, QString* blockedWhy) const;
    // Takes up and starts the recording of a room; on the caller's thread.
    void open(quint32 roomId, const QString& courseId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room);
    void noteFailureLocked(const QString& courseId, const QString& reason);
    // Wakes the waiters and tells the listener; m_mutex held.
    void changedLocked(const QString& courseId) const;
    bool settledLocked(const QString& courseId) const;
    // Keeps a file that could not be made a record aside; its new path, empty when it stays.
    QString keepAside(const QString& path, const QString& why, const QString& label) const;
    // The sum and facts of a finished file, from its info file when that matches it, else read
    // and summed once (and the info file written). False when the file is no whole record.
    bool describe(const QString& path, QString* courseId, Recording* out, QString* why) const;
    void writeInfo(const Recording& recording, const QString& courseId) const;
    // prepare's steps for what a killed service left; m_mutex held.
    void takeInLeftRecordLocked(const QString& partPath);
    void takeInLostMarksLocked();
    // Where a lost recording's reason is marked when its file cannot be written (a full disk):
    // an empty file whose name carries it.
    QString lostMarkOf(const QString& courseId, const QString& reason) const;
    void removeLostMarks(const QString& courseId) const;
    void reapOpenersLocked();

    const QString m_folder;
    const std::function<QString(quint32)> m_courseOfRoom;
    std::function<void(const QString&)> m_logger;
    std::function<void(const QString&)> m_changed;

    mutable std::mutex m_mutex;
    std::map<quint32, std::unique_ptr<Active>> m_active; // by room id
    QMap<QString, Recording> m_finished;                 // by course id
    QMap<QString, QString> m_failures;                   // why a course's recording was lost
    QMap<QString, QString> m_lostByName;                 // the same by file name, from lost marks

    // Rooms whose earlier record is being taken up, by room id: the course, and whether the
    // room was closed meanwhile.
    struct Opening {
        QString courseId;
        bool closed = false;
    };
    std::map<quint32, Opening> m_opening;
    struct Opener {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Opener> m_openers;
    const DataBudget* m_budget = nullptr;

    std::function<RecordedMedia(quint32)> m_mediaSource;
    std::shared_ptr<const OrvixSdk::ReplayMedia> m_demoMedia;
    std::deque<Job> m_jobs;
    QSet<QString> m_pending; // course ids queued or being finished
    bool m_stopping = false;
    std::condition_variable m_wake;
    mutable std::condition_variable m_done;
    std::thread m_worker;
};

} // namespace LocalService
