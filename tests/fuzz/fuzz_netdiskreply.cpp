// Cloud-drive reply bodies on arbitrary bytes: the listing (gzip or plain), one file's record
// and the upload registration, filled through their field tables.

#include "base/logfront.h"
#include "kevrin/http/filesystem/filesystemrecords.h"
#include "kevrin/http/httputil.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        VX::setLogMinLevel(VX::LOG_LEVEL_FATAL + 1);
        return true;
    }();
    (void)quiet;
    if (size > 256 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QByteArray body = VX::gunzip(bytes, 8 * 1024 * 1024);

    VX::FSCDResponse listing;
    VX::parseCDResponse(body, &listing);
    // Nothing is read from what is no JSON document.
    if (QJsonDocument::fromJson(body).isNull() && (listing.code != -1 || !listing.files.isEmpty()))
        __builtin_trap();

    VX::FSGetFileResponse record;
    VX::parseGetFileResponse(bytes, &record);
    VX::FSUploadFileResponse registration;
    VX::parseUploadFileResponse(bytes, &registration);
    // The result part is read on its own: what follows it never changes it.
    VX::FSCommonResponse common;
    VX::parseCommonResponse(bytes, &common);
    if (common.code != registration.code || common.msg != registration.msg || common.code != record.code)
        __builtin_trap();
    return 0;
}
