/*
 * Sends one POST for each cloud drive operation and turns the reply into a record or a failure
 * signal. An operation builds its JSON body and gives it to send() with the slot that will answer;
 * that slot finds its reply through sender(), logs the body with URLs masked, parses it and emits.
 * Listings take a longer way: slotCDResponse() hands the raw bytes to a ListingReader thread and
 * notes the listing in m_listings, and deliverListings() emits from the head of that list.
 * m_listings belongs to the helper's thread alone, while the reader's queue and finished answers
 * are shared under its mutex.
 */
#include "kevrin/http/filesystem/filesystemhttphelper.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/httputil.h"
#include "kevrin/settings/userconfig.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace VX {

namespace {

// These numbers go to ServerUrlTable::GetUrl() as they are, so they must agree with that table:
// renumbering one side alone would post a body to another operation's address.
enum NetdiskUrlId {
    UrlCd = 39,
    UrlCdPc = 40,
    UrlFetchFile = 41,
    UrlDelDir = 42,
    UrlDelFile = 43,
    UrlCreateDir = 44,
    UrlTransCode = 45,
    UrlUploadFile = 46,
    UrlMoveFile = 47,
};

// Both layouts hold the same JSON and differ only in white space.
QByteArray indented(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Indented); }
QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Rebuilds the value recursively and passes every string in it through redactUrl(); keys, numbers,
// flags and nulls stay as they are. In {"files":[{"fileurl":"x","file_size":5}]} only "x" is
// handed over.
QJsonValue urlsMasked(const QJsonValue& value)
{
    if (value.isString())
        return redactUrl(value.toString());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(urlsMasked(v));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), urlsMasked(it.value()));
        return out;
    }
    return value;
}

// File addresses in a listing carry the user's token in their query: masked in each text
// of the body, or in the whole text when it is no JSON.
QByteArray withUrlsMasked(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return redactUrl(QString::fromUtf8(body)).toUtf8();
    if (doc.isArray())
        return QJsonDocument(urlsMasked(doc.array()).toArray()).toJson(QJsonDocument::Compact);
    // The text is written anew from the parsed document, so spacing and key order in the log can
    // differ from the bytes received.
    return QJsonDocument(urlsMasked(doc.object()).toObject()).toJson(QJsonDocument::Compact);
}

// R must derive from FSCommonResponse, since only code and msg are read. A body that is no JSON
// leaves the record as created, and callers emit it all the same.
template <typename R>
QSharedPointer<R> commonRecord(const QByteArray& body)
{
    auto record = QSharedPointer<R>::create();
    parseCommonResponse(body, record.data());
    return record;
}

} // namespace

FileSystemHttpHelper::FileSystemHttpHelper(QObject* parent) : QObject(parent)
{
    // Queued connections need the argument types known to Qt's meta-type system. The initializer
    // of a static local runs once per process, however many helpers are made.
    static const bool registered = [] {
        qRegisterMetaType<QSharedPointer<FSCDResponse>>();
        qRegisterMetaType<QSharedPointer<FSGetFileResponse>>();
        qRegisterMetaType<QSharedPointer<FSUploadFileResponse>>();
        qRegisterMetaType<QSharedPointer<FSCreateDirResponse>>();
        qRegisterMetaType<QSharedPointer<FSDelDirResponse>>();
        qRegisterMetaType<QSharedPointer<FSDelFileResponse>>();
        qRegisterMetaType<QSharedPointer<FSTransCodeResponse>>();
        qRegisterMetaType<QSharedPointer<FSMoveFileResponse>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Inflates and reads listing replies on a thread of its own, one after the other, and calls
// the helper back (queued, on its thread) after each.
class FileSystemHttpHelper::ListingReader {
public:
    explicit ListingReader(FileSystemHttpHelper* owner)
        : m_owner(owner), m_thread([this] { run(); })
    {
    }

    // Waits for a reading under way; the rest are dropped.
    ~ListingReader()
    {
        {
            // The flag is set under the lock so that it cannot slip in between the worker's test
            // of its wait condition and its going to sleep; the wake-up would then be lost and
            // join() would hang.
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        // run() uses the members until it returns, and destroying a thread that is still joinable
        // would end the program.
        m_thread.join();
    }

    quint64 read(const QByteArray& raw)
    {
        // Ids start at 1 because the counter is raised first; 0 stays free for
        // PendingListing::reading to mean that no reading is awaited.
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back({++m_lastId, raw});
        m_wake.notify_one();
        return m_lastId;
    }

    // The answer to listing `id`, once read.
    bool take(quint64 id, ListingAnswer* out)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_done.find(id);
        if (it == m_done.end())
            return false;
        *out = std::move(it->second);
        // Each answer is handed out once. Until its reading is over, an id is not in the map and
        // the caller gets false.
        m_done.erase(it);
        return true;
    }

private:
    void run()
    {
        // The lock is held whenever the queue, the finished answers or the stop flag are touched,
        // and let go only for the reading itself.
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            // The condition covers spurious wake-ups as well as a listing queued before the wait
            // began.
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Tested before the queue is looked at, so a stop drops the listings still waiting.
            if (m_stop)
                return;
            const std::pair<quint64, QByteArray> job = std::move(m_queue.front());
            m_queue.pop_front();
            // Inflating and parsing run unlocked; otherwise read() and take() would block the
            // helper's thread for as long as a listing takes.
            lock.unlock();
            ListingAnswer answer;
            // Listings may come gzip-compressed without saying so.
            const QByteArray body = gunzip(job.second);
            // Masking parses the whole body once more, so the line is made here and only written
            // by deliverListings().
            answer.logLine = QStringLiteral("byteResp=") + QString::fromUtf8(withUrlsMasked(bodyForLog(body)));
            answer.record = QSharedPointer<FSCDResponse>::create();
            parseCDResponse(body, answer.record.data());
            lock.lock();
            // Stored before the call is posted, so that listingRead() finds it. Posting under the
            // lock is harmless, as a queued call only adds an event and does not run the slot
            // here.
            m_done.emplace(job.first, std::move(answer));
            // The owner joins this thread before it goes, so it is there to be called.
            QMetaObject::invokeMethod(m_owner, "listingRead", Qt::QueuedConnection);
        }
    }

    FileSystemHttpHelper* const m_owner;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::pair<quint64, QByteArray>> m_queue;
    std::map<quint64, ListingAnswer> m_done;
    quint64 m_lastId = 0;
    bool m_stop = false;
    // Must stay the last member: members are initialized in order of declaration, and run() starts
    // using the lock, the queue and the flag at once.
    std::thread m_thread;
};

// Defined here, where ListingReader is a complete type, as unique_ptr needs. Members go before the
// QObject base, so the worker is joined while the helper can still be called; the base then
// discards queued calls and deletes the child replies.
FileSystemHttpHelper::~FileSystemHttpHelper() = default;

// The slot is connected after post(), so it relies on finished coming later, not from within that
// call. It has to be a slot of this object, because senderReply() depends on sender().
void FileSystemHttpHelper::send(int urlId, const QByteArray& body, void (FileSystemHttpHelper::*slot)())
{
    HttpRequest request;
    request.setUrl(QUrl(ServerUrlTable::GetInstance()->GetUrl(urlId)).toString());
    request.setDefaultHeaders();
    request.setBody(body);
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // Owned here until its slot lets it go: going away drops a request still under way.
    reply->setParent(this);
    connect(reply, &HttpReply::finished, this, slot);
}

void FileSystemHttpHelper::cd(const QString& dirPath)
{
    VXLOG_INFO("", dirPath);
    send(UrlCd, indented({{QStringLiteral("cd_dir"), dirPath}}), &FileSystemHttpHelper::slotCDResponse);
}

void FileSystemHttpHelper::cdPc(const QString& dirPath, bool isPublic)
{
    // Shares its slot with cd(), so answers to both come through cdReply or cdNetError in one
    // common order; the signal does not say which call it answers.
    send(UrlCdPc, compact({{QStringLiteral("cd_dir"), dirPath}, {QStringLiteral("public"), isPublic ? 1 : 0}}),
         &FileSystemHttpHelper::slotCDResponse);
}

void FileSystemHttpHelper::fetchFile(const QString& filePath)
{
    VXLOG_INFO("", filePath);
    // Without a user the request still goes out, with business type 0.
    int bizType = 0;
    if (UserConfig* user = UserConfig::GetInstance())
        bizType = user->GetBizType();
    else
        VXLOG_WARNING("fetch file without a signed-in user");
    send(UrlFetchFile, compact({{QStringLiteral("filepath"), filePath}, {QStringLiteral("biz_type"), bizType}}),
         &FileSystemHttpHelper::slotFetchFileResponse);
}

void FileSystemHttpHelper::delDir(const QString& dirPath)
{
    VXLOG_INFO("", dirPath);
    send(UrlDelDir, indented({{QStringLiteral("del_dir"), dirPath}}), &FileSystemHttpHelper::slotDelDirResponse);
}

void FileSystemHttpHelper::delFile(const QString& filePath)
{
    VXLOG_INFO("", filePath);
    send(UrlDelFile, indented({{QStringLiteral("file_path"), filePath}}), &FileSystemHttpHelper::slotDelFileResponse);
}

void FileSystemHttpHelper::createDir(const QString& dirPath)
{
    VXLOG_INFO("", dirPath);
    send(UrlCreateDir, indented({{QStringLiteral("create_dir"), dirPath}}),
         &FileSystemHttpHelper::slotCreateDirResponse);
}

void FileSystemHttpHelper::transCode(const QString& filePath)
{
    VXLOG_INFO("", filePath);
    send(UrlTransCode, indented({{QStringLiteral("file_path"), filePath}}),
         &FileSystemHttpHelper::slotTransCodeResponse);
}

// Announces the upload by directory, name, MD5 and size; the file's bytes are not part of this
// request.
void FileSystemHttpHelper::uploadFile(const FSUploadFileRequest& ufreq)
{
    VXLOG_INFO("", ufreq.upload_dir, ufreq.filename, ufreq.md5);
    // The size goes as a double, which holds whole numbers exactly up to 2^53 (9007199254740992).
    const QJsonObject body{
        {QStringLiteral("upload_dir"), ufreq.upload_dir},
        {QStringLiteral("filename"), ufreq.filename},
        {QStringLiteral("md5"), ufreq.md5},
        {QStringLiteral("file_size"), double(ufreq.file_size)},
    };
    send(UrlUploadFile, indented(body), &FileSystemHttpHelper::slotUploadFileResponse);
}

void FileSystemHttpHelper::moveFile(const QString& srcPath, const QString& destPath)
{
    const QByteArray body =
        compact({{QStringLiteral("dest_path"), destPath}, {QStringLiteral("src_path"), srcPath}});
    // Only the copy for the log is redacted; send() gets the untouched body.
    const QByteArray bodyText = redactSecrets(body);
    VXLOG_DEBUG("", bodyText);
    send(UrlMoveFile, body, &FileSystemHttpHelper::slotMoveFileResponse);
}

// sender() is set only while a slot runs for a signal. An answer slot called directly would get
// null and return without emitting.
HttpReply* FileSystemHttpHelper::senderReply() const { return qobject_cast<HttpReply*>(sender()); }

// A null warning skips the log, as the upload slot wants; withMsgLabel changes only the wording.
bool FileSystemHttpHelper::failed(HttpReply* reply, const char* warning, bool withMsgLabel)
{
    if (!reply->hasError())
        return false;
    if (warning) {
        if (withMsgLabel)
            qWarning().noquote() << warning << reply->curlError() << " msg:" << reply->curlErrorString();
        else
            qWarning().noquote() << warning << reply->curlError() << reply->curlErrorString();
    }
    return true;
}

void FileSystemHttpHelper::logBody(const QByteArray& body, const char* function)
{
    logLine(QStringLiteral("byteResp=") + QString::fromUtf8(withUrlsMasked(bodyForLog(body))), function);
}

// The file and line written are those of this call, so the function name is what tells the slots
// apart in the log.
void FileSystemHttpHelper::logLine(const QString& line, const char* function)
{
    writeLog(line, QString::fromUtf8(function), QStringLiteral(__FILE__), QString::number(__LINE__), LOG_LEVEL_INFO);
}

// With the count set to 2, the first answer lowers it to 1 and the second to 0, which emits. If it
// was left at 0, an answer takes it to -1 and no signal comes.
void FileSystemHttpHelper::deleteAnswered()
{
    --deleteTaskCount;
    if (deleteTaskCount == 0)
        emit deleteTaskFinished();
}

void FileSystemHttpHelper::slotCDResponse()
{
    HttpReply* reply = senderReply();
    if (!reply)
        return;
    PendingListing pending;
    if (failed(reply, "slotCDResponse error:", true)) {
        // reading stays 0, so this answer is ready at once, yet it still waits behind earlier
        // listings in m_listings.
        pending.answer.failed = true;
        pending.answer.code = reply->curlError();
        pending.answer.msg = reply->curlErrorString();
    } else {
        // A large listing takes longer than a frame to inflate, log and read.
        if (!m_reader)
            m_reader = std::make_unique<ListingReader>(this);
        // Q_FUNC_INFO lasts as long as the program, so the bare pointer can wait in the list. The
        // worker does not set it in its own answer.
        pending.answer.function = Q_FUNC_INFO;
        pending.reading = m_reader->read(reply->resp());
    }
    m_listings.append(pending);
    // Scheduled before delivery, because a receiver may destroy this helper and its child replies
    // with it.
    reply->deleteLater();
    deliverListings();
}

// Stops at the first listing still being read, even when later ones are ready. If A is being read
// and B has failed, nothing is sent; once A is read, A and then B go out in one run.
void FileSystemHttpHelper::deliverListings()
{
    const QPointer<FileSystemHttpHelper> alive(this);
    while (!m_listings.isEmpty()) {
        ListingAnswer answer;
        const quint64 reading = m_listings.first().reading;
        if (!reading)
            answer = m_listings.first().answer;
        else if (!m_reader->take(reading, &answer))
            return;
        // take() replaced the whole answer, so the function name is brought back from the list
        // entry before that is removed.
        answer.function = m_listings.first().answer.function;
        // Removed before the emit, so that a receiver running a nested event loop, and so coming
        // back here, meets the next listing and not this one again.
        m_listings.removeFirst();
        if (answer.failed) {
            emit cdNetError(answer.code, answer.msg);
        } else {
            logLine(answer.logLine, answer.function);
            emit cdReply(answer.record);
        }
        // A receiver may have let this helper go.
        if (!alive)
            return;
    }
}

// One delivery can send several answers, so a later call may find nothing left to do.
void FileSystemHttpHelper::listingRead() { deliverListings(); }

void FileSystemHttpHelper::slotFetchFileResponse()
{
    HttpReply* reply = senderReply();
    if (!reply)
        return;
    if (failed(reply, "slotFetchFileResponse error: ", true)) {
        emit fetchFileNetError(reply->curlError(), reply->curlErrorString());
    } else {
        logBody(reply->resp(), Q_FUNC_INFO);
        auto record = QSharedPointer<FSGetFileResponse>::create();
        // Fills the common fields and the nested file, then percent-encodes the file's URLs. A
        // body that is no JSON still leads to fetchFileReply.
        parseGetFileResponse(reply->resp(), record.data());
        emit fetchFileReply(record);
    }
    // Deletion is deferred because the reply is still emitting finished when this slot runs.
    reply->deleteLater();
}

void FileSystemHttpHelper::slotDelDirResponse()
{
    HttpReply* reply = senderReply();
    if (!reply)
        return;
    if (failed(reply, "slotDelDirResponse error: ", true)) {
        emit delDirNetError(reply->curlError(), reply->curlErrorString());
    } else {
        logBody(reply->resp(), Q_FUNC_INFO);
        emit delDirReply(commonRecord<FSDelDirResponse>(reply->resp()));
    }
    reply->deleteLater();
    // Counted after the answer's own signal, so a consumer hears of the last item before
    // deleteTaskFinished. Failures count too, or a batch with one failed delete would never
    // finish.
    deleteAnswered();
}

void FileSystemHttpHelper::slotDelFileResponse()
{
    HttpReply* reply = senderReply();
    if (!reply)
        return;
    if (failed(reply, "slotDelFileResponse error:", true)) {
        emit delFileNetError(reply->curlError(), reply->curlErrorString());
    } else {
        logBody(reply->resp(), Q_FUNC_INFO);
        emit delFileReply(commonRecord<FSDelFileResponse>(reply->resp()));
    }
    reply->deleteLater();
    deleteAnswered();
}

void FileSystemHttpHelper::slotCreateDirResponse()
{
    HttpReply* reply = senderReply();
    if (!reply)
        return;
    if (failed(reply, "slotCreateDirResponse error:", true)) {
        emit createDirNetError(reply->curlError(), reply->curlErrorString());
    } else {
        logBody(reply->resp(), Q_FUNC_INFO);
        emit createDirReply(commonRecord<FSCreateDirResponse>(reply->resp()));
    }
    reply->deleteLater();
}

void FileSystemHttpHelper::slotTransCodeResponse()
{
    HttpReply* reply = senderReply();
    if (!reply)
        return;
    if (failed(reply, "slotTransCodeResponse error:", false)) {
        emit transCodeNetError(reply->curlError(), reply->curlErrorString());
    } else {
        logBody(reply->resp(), Q_FUNC_INFO);
        emit transCodeReply(commonRecord<FSTransCodeResponse>(reply->resp()));
    }
    reply->deleteLater();
}

void FileSystemHttpHelper::slotUploadFileResponse()
{
    HttpReply* reply = senderReply();
    if (!reply)
        return;
    // No warning is written, and the signal carries neither code nor text.
    if (failed(reply, nullptr, false)) {
        emit uploadFileNetError();
    } else {
        logBody(reply->resp(), Q_FUNC_INFO);
        auto record = QSharedPointer<FSUploadFileResponse>::create();
        // The common fields and file_path are read in separate walks, so a bad value in the first
        // does not keep file_path from being filled.
        parseUploadFileResponse(reply->resp(), record.data());
        emit uploadFileReply(record);
    }
    reply->deleteLater();
}

void FileSystemHttpHelper::slotMoveFileResponse()
{
    HttpReply* reply = senderReply();
    if (!reply)
        return;
    // moveFileNetError() has no arguments, so the transfer's code and text go only to this
    // warning.
    if (failed(reply, "slotMoveFileResponse error:", false)) {
        emit moveFileNetError();
    } else {
        logBody(reply->resp(), Q_FUNC_INFO);
        emit moveFileReply(commonRecord<FSMoveFileResponse>(reply->resp()));
    }
    reply->deleteLater();
}

} // namespace VX
