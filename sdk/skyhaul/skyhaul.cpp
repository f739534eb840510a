/*
 * Exposes one upload engine at a time through plain functions. init_upload_sdk builds it from the
 * server URL table, upload_file and cancel_upload reach it under g_engineMutex, and its reports
 * come back through deliver to the registered callback. The callback pair has a mutex of its own,
 * so it can be registered before the engine exists, and a report from the worker never waits for a
 * call that holds the engine lock.
 */
#include "sdk/skyhaul/skyhaul.h"

#include "base/serverurltable.h"
#include "sdk/skyhaul/uploadengine.h"

#include <memory>
#include <mutex>

namespace {

// URL table entries of the file service.
constexpr int kAskAuthUrlId = 56;
constexpr int kUploadUrlId = 57;
constexpr int kTryUploadUrlId = 58;
constexpr int kFetchMetaUrlId = 59;

std::mutex g_engineMutex;
std::unique_ptr<skyhaul::UploadEngine> g_engine;

std::mutex g_callbackMutex;
UploadProgressCallback g_callback = nullptr;
void* g_context = nullptr;

// Copies the callback and its context under one lock, so they always belong together, then calls
// without the lock so that the callback may itself use register_progress. Without a callback the
// report is dropped.
void deliver(const std::string& path, int value)
{
    UploadProgressCallback callback = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_callbackMutex);
        callback = g_callback;
        context = g_context;
    }
    if (callback)
        callback(path.c_str(), value, context);
}

} // namespace

bool init_upload_sdk(std::string dataDir, std::string configDir, TrackInfo* track, const char* env)
{
    (void)configDir;
    if (!env || dataDir.empty())
        return false;
    const std::string environment(env);
    if (environment != "rd" && environment != "pd")
        return false;

    VX::ServerUrlTable* table = VX::ServerUrlTable::GetInstance();
    skyhaul::Endpoints endpoints;
    endpoints.askAuth = table->GetUrl(kAskAuthUrlId).toStdString();
    endpoints.upload = table->GetUrl(kUploadUrlId).toStdString();
    endpoints.tryUpload = table->GetUrl(kTryUploadUrlId).toStdString();
    endpoints.fetchMeta = table->GetUrl(kFetchMetaUrlId).toStdString();
    // One unusable endpoint refuses the whole set, before any engine or thread exists.
    for (const std::string* url : {&endpoints.askAuth, &endpoints.upload, &endpoints.tryUpload,
                                   &endpoints.fetchMeta}) {
        if (!skyhaul::isAcceptableEndpoint(*url))
            return false;
    }

    std::lock_guard<std::mutex> lock(g_engineMutex);
    // A second call leaves the running engine, with its endpoints and tracking record, as it is.
    if (g_engine)
        return false;
    // The log uploader has no signed-in user: its uploads carry an empty record.
    g_engine = std::make_unique<skyhaul::UploadEngine>(std::move(endpoints), track ? *track : TrackInfo(),
                                                       environment, &deliver);
    return true;
}

void register_progress(UploadProgressCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_callback = callback;
    g_context = context;
}

int upload_file(const char* localPath, std::map<std::string, std::string>& headers)
{
    if (!localPath)
        return UPLOAD_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(g_engineMutex);
    if (!g_engine)
        return UPLOAD_ERR_NOT_READY;
    return g_engine->enqueue(localPath, headers);
}

int cancel_upload(const char* localPath)
{
    if (!localPath)
        return 0;
    skyhaul::UploadEngine::Cancelled cancelled = skyhaul::UploadEngine::Cancelled::None;
    {
        std::lock_guard<std::mutex> lock(g_engineMutex);
        if (!g_engine)
            return 0;
        cancelled = g_engine->cancel(localPath);
    }
    // Never started, so nobody else reports its end; done outside the lock, the callback may
    // start the next upload.
    if (cancelled == skyhaul::UploadEngine::Cancelled::Queued)
        deliver(localPath, UPLOAD_PROGRESS_CANCELLED);
    return cancelled == skyhaul::UploadEngine::Cancelled::None ? 0 : 1;
}

void destroy_upload_sdk()
{
    std::unique_ptr<skyhaul::UploadEngine> engine;
    {
        std::lock_guard<std::mutex> lock(g_engineMutex);
        // Emptying g_engine first makes upload_file answer UPLOAD_ERR_NOT_READY from here on, even
        // while the worker is still ending.
        engine = std::move(g_engine);
    }
    // Joined outside the lock: a callback running meanwhile may call back into the library.
    engine.reset();
    // Cleared on every call, even when there was no engine, so a callback must be registered again
    // before the next uploads.
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_callback = nullptr;
    g_context = nullptr;
}
