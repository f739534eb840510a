/*
 * Runs queued uploads one by one on a worker thread. enqueue checks a request and queues a Job,
 * run takes it out and makes it m_active, process walks it through the protocol, and post performs
 * each request with libcurl, whose callbacks feed the file, collect the answer and watch for a
 * cancel. m_mutex guards the queue, m_active and the end of a job, and is released during
 * transfers and reports. Cancelling only sets a flag on the running job, so the worker itself
 * winds the transfer down and reports the end.
 */
#include "sdk/skyhaul/uploadengine.h"

#include "base/httptransfer.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace skyhaul {

// One upload, shared by the queue or m_active and the worker's loop. finished is guarded by the
// engine's mutex, while size, file, lastPercent and trackUpload are touched only on the worker,
// where the libcurl callbacks run too, and so need no lock.
struct UploadEngine::Job {
    std::string path;
    std::map<std::string, std::string> headers;
    // Written under the engine's mutex; read by the transfer callbacks without it.
    std::atomic<bool> cancelled{false};
    bool finished = false;
    int64_t size = 0;
    FILE* file = nullptr;
    int lastPercent = 0;
    bool trackUpload = false;
};

// Outcome of one request. status stays 0 when no HTTP answer arrived, and tooLarge tells a refused
// answer from other write errors.
struct UploadEngine::Response {
    long status = 0;
    std::string body;
    bool tooLarge = false;
    CURLcode result = CURLE_OK;
};

namespace {

// Answers are small JSON objects; anything bigger is refused.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// Headers the engine or libcurl sets itself. Entries must be lower case, because isSendableHeader
// lowers the caller's name before comparing: "Content-Length" is refused as "content-length".
const char* const kReservedHeaders[] = {
    "x-upload-token", "x-upload-env", "x-upload-version", "content-length", "content-type",
    "expect", "host", "transfer-encoding", "connection",
};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 0x7f can have.
bool isTokenChar(unsigned char c)
{
    if (std::isalnum(c))
        return true;
    static const std::string extra = "!#$%&'*+-.^_`|~";
    return extra.find(char(c)) != std::string::npos;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The function-local static runs curl_global_init once per process, however many engines are
// created, and its initialization is thread-safe.
void ensureCurl()
{
    static CurlGlobal global;
    (void)global;
}

// Gets pointers to two fields of Response, a private type that a free function cannot name. The
// limit is checked before appending: with 65000 bytes held, a chunk of 600 would make 65600, over
// 65536, so nothing of it is stored. An answer of exactly 65536 bytes still passes.
size_t writeAnswer(char* data, size_t size, size_t count, void* userData)
{
    auto* response = static_cast<std::pair<std::string*, bool*>*>(userData);
    const size_t bytes = size * count;
    if (response->first->size() + bytes > kMaxAnswerBytes) {
        *response->second = true;
        return 0;  // aborts the transfer
    }
    response->first->append(data, bytes);
    return bytes;
}

// Hands libcurl the next piece of the open file. The cancel check here stops a transfer between
// two pieces, without waiting for the next progress call.
size_t readBody(char* buffer, size_t size, size_t count, void* userData)
{
    auto* job = static_cast<UploadEngine::Job*>(userData);
    if (job->cancelled.load())
        return CURL_READFUNC_ABORT;
    return std::fread(buffer, 1, size * count, job->file);
}

// Sets ok only for a JSON object whose "code" is the number 0; a missing code or the string "0"
// fails. For input that is not an object the result is empty, so lookups on it give defaults, but
// callers must still test ok.
QJsonObject answerObject(const std::string& body, bool* ok)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject()
        && document.object().value(QStringLiteral("code")).isDouble()
        && document.object().value(QStringLiteral("code")).toDouble() == 0.0;
    return document.object();
}

} // namespace

bool isAcceptableEndpoint(const std::string& url)
{
    return VX::CHttpTransfer::IsAcceptableUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

// Checked before a job is queued, since post joins name and value into a raw header line: a line
// break in the value would start another header, and a reserved name would clash with the engine's
// own.
bool isSendableHeader(const std::string& name, const std::string& value)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (!isTokenChar(c))
            return false;
    }
    const std::string lowered = lower(name);
    for (const char* reserved : kReservedHeaders) {
        if (lowered == reserved)
            return false;
    }
    return !hasControlCharacters(value);
}

bool hasControlCharacters(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

UploadEngine::UploadEngine(Endpoints endpoints, TrackInfo track, std::string env, Reporter reporter)
    : m_endpoints(std::move(endpoints))
    , m_track(std::move(track))
    , m_env(std::move(env))
    , m_reporter(std::move(reporter))
{
    // libcurl is set up before the worker starts, and the thread starts last, when every member it
    // uses is ready.
    ensureCurl();
    m_worker = std::thread([this] { run(); });
}

UploadEngine::~UploadEngine() { stop(); }

// The header and file checks run before the lock is taken, so slow disk access does not hold up
// the worker or a cancel. A path is busy while it is active or queued; once its job has ended it
// can be queued again.
int UploadEngine::enqueue(const std::string& path, const std::map<std::string, std::string>& headers)
{
    if (path.empty())
        return UPLOAD_ERR_BAD_ARGUMENT;
    for (const auto& header : headers) {
        if (!isSendableHeader(header.first, header.second))
            return UPLOAD_ERR_BAD_ARGUMENT;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return UPLOAD_ERR_FILE;
    // Opening the file shows that it can be read, which is_regular_file does not tell. process
    // opens it again when its turn comes.
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe)
        return UPLOAD_ERR_FILE;
    std::fclose(probe);

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping.load())
        return UPLOAD_ERR_NOT_READY;
    if (m_active && m_active->path == path)
        return UPLOAD_ERR_BUSY;
    for (const auto& queued : m_queue) {
        if (queued->path == path)
            return UPLOAD_ERR_BUSY;
    }
    auto job = std::make_shared<Job>();
    job->path = path;
    job->headers = headers;
    m_queue.push_back(std::move(job));
    m_wake.notify_one();
    return UPLOAD_OK;
}

// Running means the worker will report the end, Queued that the caller has to. A second cancel of
// the same running upload finds the flag already set and returns None.
UploadEngine::Cancelled UploadEngine::cancel(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_active && m_active->path == path && !m_active->finished) {
        if (m_active->cancelled.exchange(true))
            return Cancelled::None;
        return Cancelled::Running;
    }
    auto it = std::find_if(m_queue.begin(), m_queue.end(),
                           [&path](const std::shared_ptr<Job>& job) { return job->path == path; });
    if (it == m_queue.end())
        return Cancelled::None;
    m_queue.erase(it);
    return Cancelled::Queued;
}

void UploadEngine::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that the worker cannot check its wait condition, miss this change
        // and then sleep through the notification.
        m_stopping.store(true);
        m_queue.clear();
        if (m_active)
            m_active->cancelled.store(true);
        m_wake.notify_all();
    }
    // joinable makes a repeated stop harmless, as when the destructor follows an explicit call. It
    // must not run on the worker, which cannot join itself.
    if (m_worker.joinable())
        m_worker.join();
}

void UploadEngine::report(const std::string& path, int value)
{
    // Once stopping is set, reports are dropped, including the end value of the aborted job.
    if (m_stopping.load() || !m_reporter)
        return;
    m_reporter(path, value);
}

void UploadEngine::run()
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping.load() || !m_queue.empty(); });
            if (m_stopping.load())
                return;
            // Leaving the queue and becoming active happen under one lock, so enqueue and cancel
            // find the path in one place or the other.
            job = m_queue.front();
            m_queue.pop_front();
            m_active = job;
        }
        report(job->path, 0);
        int end = process(*job);
        {
            // Reading the flag and clearing m_active under the lock settles the race with cancel:
            // it either gets in first and the end becomes UPLOAD_PROGRESS_CANCELLED, or it finds
            // no active job.
            std::lock_guard<std::mutex> lock(m_mutex);
            // A cancel that was accepted wins over whatever the transfer ended with.
            if (job->cancelled.load())
                end = UPLOAD_PROGRESS_CANCELLED;
            job->finished = true;
            m_active.reset();
        }
        report(job->path, end);
    }
}

// Runs the requests in order and stops at the first failure. A cancel also comes out as
// UPLOAD_PROGRESS_FAILED here, and run replaces it. The size is taken now, not at enqueue, and
// serves the auth body, Content-Length and the final comparison.
int UploadEngine::process(Job& job)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(job.path, error);
    if (error)
        return UPLOAD_PROGRESS_FAILED;
    job.size = int64_t(size);

    // The lookup is case-sensitive, so a key must be spelled exactly as below; a missing one gives
    // an empty string.
    const auto field = [&job](const char* name) {
        const auto it = job.headers.find(name);
        return it == job.headers.end() ? std::string() : it->second;
    };

    QJsonObject auth;
    // A double holds every 32-bit uid exactly, for example 4000000000, which would not fit a
    // signed 32-bit int.
    auth.insert(QStringLiteral("uid"), double(m_track.uid));
    auth.insert(QStringLiteral("account"), QString::fromStdString(m_track.account));
    auth.insert(QStringLiteral("version"), QString::fromStdString(m_track.version));
    auth.insert(QStringLiteral("env"), QString::fromStdString(m_env));
    auth.insert(QStringLiteral("file_key"), QString::fromStdString(field("X-Key-Filekey")));
    auth.insert(QStringLiteral("size"), double(job.size));
    const std::string authBody = QJsonDocument(auth).toJson(QJsonDocument::Compact).toStdString();

    Response response;
    bool ok = false;
    if (!post(job, m_endpoints.askAuth, std::string(), &authBody, false, response))
        return UPLOAD_PROGRESS_FAILED;
    const QJsonObject authAnswer = answerObject(response.body, &ok);
    const std::string token = authAnswer.value(QStringLiteral("token")).toString().toStdString();
    // The token becomes part of a header line in the next requests, so control characters in it
    // are refused like those in caller headers.
    if (!ok || token.empty() || hasControlCharacters(token))
        return UPLOAD_PROGRESS_FAILED;

    if (!post(job, m_endpoints.tryUpload, token, nullptr, false, response))
        return UPLOAD_PROGRESS_FAILED;
    const QJsonObject tryAnswer = answerObject(response.body, &ok);
    if (!ok)
        return UPLOAD_PROGRESS_FAILED;
    // A missing or non-boolean "exists" counts as false, so in doubt the file is sent.
    const bool exists = tryAnswer.value(QStringLiteral("exists")).toBool(false);

    if (!exists) {
        job.file = std::fopen(job.path.c_str(), "rb");
        if (!job.file)
            return UPLOAD_PROGRESS_FAILED;
        const bool sent = post(job, m_endpoints.upload, token, nullptr, true, response);
        // Closed before the result is looked at, so the handle is released on success and failure
        // alike.
        std::fclose(job.file);
        job.file = nullptr;
        if (!sent)
            return UPLOAD_PROGRESS_FAILED;
        answerObject(response.body, &ok);
        if (!ok)
            return UPLOAD_PROGRESS_FAILED;
    }

    if (!post(job, m_endpoints.fetchMeta, token, nullptr, false, response))
        return UPLOAD_PROGRESS_FAILED;
    const QJsonObject meta = answerObject(response.body, &ok);
    const QJsonValue metaSize = meta.value(QStringLiteral("size"));
    // Checked even when the upload was skipped, so a file the store already held must match as
    // well.
    if (!ok || !metaSize.isDouble() || metaSize.toDouble() != double(job.size))
        return UPLOAD_PROGRESS_FAILED;
    const std::string md5 = field("X-Vorda-Md5");
    if (!md5.empty()
        && lower(meta.value(QStringLiteral("md5")).toString().toStdString()) != lower(md5))
        return UPLOAD_PROGRESS_FAILED;
    return UPLOAD_PROGRESS_DONE;
}

namespace {

// libcurl calls this during every transfer, also while no data moves, so a cancel takes effect on
// a stalled connection; a non-zero return aborts.
int transferProgress(void* userData, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* context = static_cast<std::pair<UploadEngine::Job*, std::function<void(int)>*>*>(userData);
    UploadEngine::Job* job = context->first;
    if (job->cancelled.load())
        return 1;
    // With 200 of 300 bytes sent the value is 66; with all 300 it is 99 instead of 100.
    // lastPercent lets only rising values through, and as it starts at 0, the 0 reported by run is
    // not repeated.
    if (job->trackUpload && ulTotal > 0) {
        // 100 is kept for the end, after the store confirmed the file.
        const int percent = int(std::min<curl_off_t>(99, ulNow * 100 / ulTotal));
        if (percent > job->lastPercent) {
            job->lastPercent = percent;
            (*context->second)(percent);
        }
    }
    return 0;
}

} // namespace

// Sends one request and returns true only for a complete HTTP 200 answer within the size limit and
// no cancel. The JSON is left to the caller. A null json without sendFile sends an empty body.
bool UploadEngine::post(Job& job, const std::string& url, const std::string& token,
                        const std::string* json, bool sendFile, Response& response)
{
    // The caller reuses one Response for all steps, so the previous answer must go before
    // writeAnswer appends.
    response = Response();
    if (job.cancelled.load())
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;

    curl_slist* headers = nullptr;
    for (const auto& header : job.headers)
        headers = curl_slist_append(headers, (header.first + ": " + header.second).c_str());
    headers = curl_slist_append(headers, ("X-Upload-Env: " + m_env).c_str());
    headers = curl_slist_append(headers, ("X-Upload-Version: " + m_track.version).c_str());
    if (!token.empty())
        headers = curl_slist_append(headers, ("X-Upload-Token: " + token).c_str());
    // No "100 Continue" round trip before the body.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, sendFile ? "Content-Type: application/octet-stream"
                                                  : "Content-Type: application/json");

    std::pair<std::string*, bool*> sink(&response.body, &response.tooLarge);
    std::function<void(int)> onPercent = [this, &job](int percent) { report(job.path, percent); };
    std::pair<Job*, std::function<void(int)>*> progress(&job, &onPercent);
    // Only the file body counts as progress; otherwise the small auth body would already report
    // percentages.
    job.trackUpload = sendFile;

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which is unsuitable off the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Nothing older than TLS 1.2, whatever the system allows.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_connectTimeoutMs.load());
    // Gives up after m_lowSpeedSeconds below one byte per second. There is no limit on total time,
    // so a large file may take as long as it keeps moving.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_lowSpeedSeconds.load());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    if (sendFile) {
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &job);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(job.size));
    } else {
        const std::string& body = json ? *json : std::string();
        // The size must be set before CURLOPT_COPYPOSTFIELDS, which copies that many bytes at
        // once; the copy lets body end with this block.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &transferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    // Progress calls are off by default; without this transferProgress would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    response.result = curl_easy_perform(curl);
    m_lastTransferCode.store(int(response.result));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    job.trackUpload = false;

    // The last cancel check catches one that came after the transfer had finished, so process does
    // not go on to the next request.
    return response.result == CURLE_OK && response.status == 200 && !response.tooLarge
        && !job.cancelled.load();
}

} // namespace skyhaul
