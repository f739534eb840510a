#pragma once

#include "kevrin/http/filesystem/filesystemrecords.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace VX {

class HttpReply;

// The cloud drive's endpoints. Each operation sends one POST; its answer comes back on the GUI
// thread as a reply record, whatever the service's code (each consumer checks code itself), or
// as the operation's failure signal when the transfer failed or the status was not 200. An
// instance answers only its own requests; requests still under way when it goes are dropped.
// Listings are inflated and read on a worker thread: their answers (and listing failures)
// still come in the order the replies arrived, and none comes once the instance is gone.
class FileSystemHttpHelper : public QObject {
    Q_OBJECT

public:
    explicit FileSystemHttpHelper(QObject* parent = nullptr);
    ~FileSystemHttpHelper() override;

    void cd(const QString& dirPath);
    // The listing of the netdisk model; "public" goes as the number 1 or 0.
    void cdPc(const QString& dirPath, bool isPublic);
    // Sends the signed-in user's business type.
    void fetchFile(const QString& filePath);
    void delDir(const QString& dirPath);
    void delFile(const QString& filePath);
    void createDir(const QString& dirPath);
    void transCode(const QString& filePath);
    void uploadFile(const FSUploadFileRequest& ufreq);
    void moveFile(const QString& srcPath, const QString& destPath);

    // Delete answers still expected, set by whoever deletes before the calls: every answer
    // (success, refusal or failure) lowers it, and deleteTaskFinished comes when it reaches 0.
    int deleteTaskCount = 0;

signals:
    void cdReply(QSharedPointer<VX::FSCDResponse> resp);
    void cdNetError(int code, QString msg);
    void fetchFileReply(QSharedPointer<VX::FSGetFileResponse> resp);
    void fetchFileNetError(int code, QString msg);
    void delDirReply(QSharedPointer<VX::FSDelDirResponse> resp);
    void delDirNetError(int code, QString msg);
    void delFileReply(QSharedPointer<VX::FSDelFileResponse> resp);
    void delFileNetError(int code, QString msg);
    void createDirReply(QSharedPointer<VX::FSCreateDirResponse> resp);
    void createDirNetError(int code, QString msg);
    void transCodeReply(QSharedPointer<VX::FSTransCodeResponse> resp);
    void transCodeNetError(int code, QString msg);
    void uploadFileReply(QSharedPointer<VX::FSUploadFileResponse> resp);
    void uploadFileNetError();
    void deleteTaskFinished();
    // Carries the service's answer: a refused move (code not 0) is for the consumer to report.
    void moveFileReply(QSharedPointer<VX::FSMoveFileResponse> resp);
    void moveFileNetError();

private slots:
    void slotCDResponse();
    void slotFetchFileResponse();
    void slotDelDirResponse();
    void slotDelFileResponse();
    void slotCreateDirResponse();
    void slotTransCodeResponse();
    void slotUploadFileResponse();
    void slotMoveFileResponse();
    // Sends the listing answers at the head of the queue whose reading is over.
    void deliverListings();
    // The listing reader's call, from its thread, that an answer is ready.
    Q_INVOKABLE void listingRead();

public:
    // What the worker makes of one listing reply, or the failure of one.
    struct ListingAnswer {
        bool failed = false;
        int code = 0;
        QString msg;
        QString logLine;
        const char* function = nullptr;
        QSharedPointer<FSCDResponse> record;
    };

private:
    class ListingReader;
    struct PendingListing {
        quint64 reading = 0; // the reader's number for it; 0: the answer is ready
        ListingAnswer answer;
    };
    QList<PendingListing> m_listings;
    std::unique_ptr<ListingReader> m_reader; // made with the first listing

    void send(int urlId, const QByteArray& body, void (FileSystemHttpHelper::*slot)());
    // The reply that signalled, or null when the sender is none.
    HttpReply* senderReply() const;
    // Writes the warning of a failed reply; true when it failed.
    static bool failed(HttpReply* reply, const char* warning, bool withMsgLabel);
    static void logBody(const QByteArray& body, const char* function);
    static void logLine(const QString& line, const char* function);
    void deleteAnswered();
};

} // namespace VX
