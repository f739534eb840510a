#pragma once

// skyhaul: uploads files to the service's file store on a worker thread of its own.
//
// Protocol. Every upload runs four POST requests, one after the other, against the file-service
// endpoints of the server URL table (ask_auth, try_upload, upload, fetch_meta). Each request
// carries the caller's header map as HTTP headers plus "X-Upload-Env" (the environment given
// to init_upload_sdk) and "X-Upload-Version" (the tracking record's version). Every answer is
// HTTP 200 with a JSON object whose "code" is 0; anything else fails the upload.
//   1. ask_auth: JSON body {"uid", "account", "version", "env", "file_key", "size"};
//      the answer holds a non-empty "token". The token goes as "X-Upload-Token" with the
//      three requests below and is never written anywhere.
//   2. try_upload: no body; the answer's boolean "exists" says the store already holds
//      the file (same key and MD5): then step 3 is skipped.
//   3. upload: the file's bytes as the body ("application/octet-stream", with Content-Length).
//   4. fetch_meta: no body; the answer's "size" must equal the local file's size and, when the
//      caller gave "X-Vorda-Md5", its "md5" must match it (case aside).
//
// Progress goes to the registered callback, per local path, in order:
// 0 when the upload begins, rising percentages while the body is sent (each value at most
// once, never 100), then exactly one end value: 100 (done), UPLOAD_PROGRESS_FAILED or
// UPLOAD_PROGRESS_CANCELLED. Uploads run one at a time in the order they were accepted.
// Reports come from the worker thread, except the cancel of an upload that had not started
// yet, which gets UPLOAD_PROGRESS_CANCELLED alone, reported inside cancel_upload on the
// caller's thread. No lock of the library is
// held while the callback runs: it may start or cancel uploads, but must not call
// destroy_upload_sdk.
//
// Plain http is accepted only for loopback hosts; every other endpoint must be https with the
// peer verified.

#include <cstdint>
#include <map>
#include <string>

struct TrackInfo {
    std::string version;
    uint32_t uid = 0;
    std::string account;
};

using UploadProgressCallback = void (*)(const char* path, int progress, void* context);

enum UploadProgressEnd {
    UPLOAD_PROGRESS_DONE = 100,
    UPLOAD_PROGRESS_FAILED = -1,
    UPLOAD_PROGRESS_CANCELLED = -2,
};

// Results of upload_file other than 0 (accepted).
enum UploadFileResult {
    UPLOAD_OK = 0,
    UPLOAD_ERR_NOT_READY = 1,      // init_upload_sdk has not succeeded
    UPLOAD_ERR_BAD_ARGUMENT = 2,   // no path, or a header name or value that cannot be sent
    UPLOAD_ERR_FILE = 3,           // not a readable regular file
    UPLOAD_ERR_BUSY = 4,           // that path is already queued or uploading
};

// True when the library is ready. A null tracking record (the log uploader's) sends an empty
// one. False for an environment other than "rd" or "pd", an empty data folder, unusable endpoints or a second call without
// destroy_upload_sdk in between.
bool init_upload_sdk(std::string dataDir, std::string configDir, TrackInfo* track, const char* env);

// The callback runs on the library's worker thread; context is handed back unchanged.
void register_progress(UploadProgressCallback callback, void* context);

// Queues the upload of one file; 0 when accepted.
int upload_file(const char* localPath, std::map<std::string, std::string>& headers);

// Non-zero when an upload of that path was queued or running and is now cancelled.
int cancel_upload(const char* localPath);

// Stops the worker (a running transfer is aborted) and frees everything. No callback runs
// after it returns, and uploads it drops are not reported.
void destroy_upload_sdk();
