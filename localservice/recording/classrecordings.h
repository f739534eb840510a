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

#include "sdk/orvix/roomauthority.h"
#include "sdk/orvix/roomrecorder.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace LocalService {

struct DemoCourse;
class DemoData;

class ClassRecordings {
public:
    struct Recording {
        QString path;
        QString md5;    // hex
        quint32 durationMs = 0;
        qint64 startSecs = 0;
    };

    // `courseOfRoom` names the course a room belongs to (empty: not a course's room).
    ClassRecordings(const QString& folder, std::function<QString(quint32 roomId)> courseOfRoom);
    ~ClassRecordings();
    ClassRecordings(const ClassRecordings&) = delete;
    ClassRecordings& operator=(const ClassRecordings&) = delete;

    void setLogger(std::function<void(const QString&)> logger) { m_logger = std::move(logger); }
    // Makes the folder and takes in the finished files it already holds.
    bool prepare(QString* error);
    QString folder() const { return m_folder; }

    // Room host hooks.
    void roomOpened(quint32 roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room);
    void roomClosed(quint32 roomId, const std::shared_ptr<OrvixSdk::RoomAuthority>& room);
    // Finishes what is still being recorded (the service stops).
    void finishAll();

    // The finished recording of a course.
    bool recordingOf(const QString& courseId, Recording* out) const;
    // The finished file of that name ("<name>.rec"), for serving.
    bool fileNamed(const QString& fileName, QString* path) const;
    // Whether a course's room is being recorded now.
    bool isRecording(const QString& courseId) const;

    // Writes the generated demo class of a past course, unless the course has a recording.
    bool ensureDemoRecording(const DemoData& data, const DemoCourse& course);

    // The file name of a course's recording: the id itself when it is 1 to 64 of
    // [A-Za-z0-9_-], else the hex SHA-1 of the id; always one path component.
    static QString fileNameOf(const QString& courseId);

private:
    struct Active {
        QString courseId;
        std::shared_ptr<OrvixSdk::RoomAuthority> room;
        std::unique_ptr<OrvixSdk::RoomRecorder> recorder;
    };

    // Detaches, finishes and publishes one recording; m_mutex held.
    void closeLocked(std::unique_ptr<Active> active);
    bool publishLocked(const QString& courseId, const QString& partPath);
    void log(const QString& line) const;

    const QString m_folder;
    const std::function<QString(quint32)> m_courseOfRoom;
    std::function<void(const QString&)> m_logger;

    mutable std::mutex m_mutex;
    std::map<quint32, std::unique_ptr<Active>> m_active; // by room id
    QMap<QString, Recording> m_finished;                 // by course id
};

} // namespace LocalService
