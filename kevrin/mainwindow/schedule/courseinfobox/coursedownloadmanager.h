#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace VX {

class DownloadHelper;

// One running download of a course card's file; everyone who asked for its path holds it.
class CourseDownloadTag : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString url;
    QString localPath;

signals:
    void downloadFinished();
    void downloadNetError();
};

// Downloads the small files the course cards show, above all teacher photos: one transfer
// per local path at a time, shared by every card that asks for it. GUI thread only.
class CourseDownloadManager : public QObject {
    Q_OBJECT
public:
    static CourseDownloadManager* getInstance();

    explicit CourseDownloadManager(QObject* parent = nullptr);

    // Null, and nothing started, for an empty or non-web address; the running tag when the
    // path is already being downloaded; a new tag otherwise. Connect to it after the call.
    CourseDownloadTag* download(const QString& url, const QString& localPath);
    int runningCount() const { return m_tags.size(); }
    // Stops every transfer and drops the helper; called at the program's end while the log
    // and the HTTP thread still run, so the static's own destructor has nothing left to do.
    // Later requests are refused.
    void shutdown();

public slots:
    void slotDownloadNetError(QString file_path, int code, QString msg);
    void slotDownloadSucceed(QString file_path);

private:
    void finish(const QString& filePath, bool succeeded);

    QMap<QString, CourseDownloadTag*> m_tags;
    DownloadHelper* m_helper = nullptr;
};

} // namespace VX
