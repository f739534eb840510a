/*
 * Talks to the demo room service by posting small JSON objects over HTTP and reading JSON answers.
 * A room call builds its request and sends it with doHttpPost, which gathers the answer in member
 * buffers through libcurl callbacks. parseCommonReply then checks the shared answer fields; most
 * calls reach it through postForReply, which also words the error message, while createRoom does
 * these steps itself because it needs the room id. getRoomInfo parses a second JSON text carried
 * inside the answer's "data". Texts from the service are limited in nesting depth before they are
 * parsed.
 */
#include "kevrin/http/demoroomservice.h"

#include "base/logfront.h"

#include "kevrin/http/curlapi.h"
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace VX {

namespace {

// Deeper documents are refused before RapidJSON sees them: writing one back out recurses.
constexpr int kMaxJsonDepth = 64;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

template <typename... Args>
std::string formatMessage(const char* format, Args... args)
{
    // snprintf cuts longer text at kMaxMessageLength and still ends it with a zero, so an answer
    // quoted in a message may appear shortened. Strings must be passed as char pointers to match
    // %s.
    char buffer[DemoRoomService::kMaxMessageLength + 1] = {};
    std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer);
}

// Nesting depth of a JSON text, strings skipped.
int jsonDepth(const std::string& text)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside strings do not count, and a quote after a backslash does not end the
        // string. For example, {"a":["[["]} has depth 2, not 4.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
            if (depth > deepest)
                deepest = depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// True when text is JSON of bounded depth.
bool parseBounded(const std::string& text, rapidjson::Document& doc)
{
    // The depth is measured on the raw text, so a document that is too deep is never built.
    if (jsonDepth(text) > kMaxJsonDepth)
        return false;
    // The iterative flag keeps the parser from recursing on nested input, and the encoding flag
    // makes a badly encoded string a parse error.
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    return !doc.HasParseError();
}

// True when text is one JSON object of bounded depth.
bool parseObject(const std::string& text, rapidjson::Document& doc)
{
    return parseBounded(text, doc) && doc.IsObject();
}

// The value must already be known to be an object, since FindMember requires one. The pointer
// returned points into the document and is valid only as long as that lives; null means the key is
// absent.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name)
{
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

std::string compactText(const rapidjson::Value& value)
{
    // Accept recurses once per nesting level, which is why values from the service pass the depth
    // limit first.
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string writeBody(const rapidjson::Document& doc)
{
    return compactText(doc);
}

// The fields every answer of the service carries.
struct CommonReply {
    // These starting values do not count as success, so a reply that was never filled cannot pass
    // for one.
    int statusCode = -1;
    int success = 0;
    std::string msg;
    std::string data;
    std::uint32_t roomid = 0;

    // Both fields must agree: a statusCode of 0 with a success of 0 is still a refusal.
    bool succeeded() const { return statusCode == 0 && success == 1; }
};

// All required fields are checked before the first write, so a false result leaves reply
// untouched. A refusal by the service still returns true here; succeeded tells the two apart.
bool parseCommonReply(const std::string& text, bool withRoomid, CommonReply& reply)
{
    rapidjson::Document doc;
    if (!parseObject(text, doc))
        return false;
    const rapidjson::Value* statusCode = member(doc, "statusCode");
    const rapidjson::Value* success = member(doc, "success");
    const rapidjson::Value* msg = member(doc, "msg");
    // The numbers must be real JSON integers: a statusCode of "0" in quotes makes the answer
    // unreadable.
    if (!statusCode || !statusCode->IsInt() || !success || !success->IsInt() || !msg || !msg->IsString())
        return false;
    const rapidjson::Value* roomid = member(doc, "roomid");
    // With withRoomid set, an answer without an unsigned roomid counts as unreadable even if the
    // other fields are fine.
    if (withRoomid && (!roomid || !roomid->IsUint()))
        return false;

    reply.statusCode = statusCode->GetInt();
    reply.success = success->GetInt();
    reply.msg.assign(msg->GetString(), msg->GetStringLength());
    if (withRoomid)
        reply.roomid = roomid->GetUint();
    // "data" is optional. A string is taken as it is and an object is written back as compact
    // text, so callers get text in both forms; other kinds leave it empty.
    if (const rapidjson::Value* data = member(doc, "data")) {
        if (data->IsString())
            reply.data.assign(data->GetString(), data->GetStringLength());
        else if (data->IsObject())
            reply.data = compactText(*data);
    }
    return true;
}

// A JSON string holding a copy of text.
rapidjson::Value stringValue(const std::string& text, rapidjson::Document::AllocatorType& alloc)
{
    return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), alloc);
}

// Posts doc to path and reads the common answer into reply. False with message set when
// the post fails, the answer is not understood or the service says no; action names the
// call in that last message.
bool postForReply(DemoRoomService& service, const char* path, const rapidjson::Document& doc, const char* action,
                  CommonReply& reply, std::string& message)
{
    std::string response;
    // doHttpPost gives a curl code, so this first check covers only the transfer. The answer's
    // form and the service's verdict are checked after it, in that order.
    const int code = service.doHttpPost(path, writeBody(doc), response);
    if (code != CURLE_OK) {
        message = formatMessage("DEMO: do http post failed, curl code: %d", code);
        return false;
    }
    if (!parseCommonReply(response, false, reply)) {
        message = formatMessage("DEMO: parse http response failed, http response: %s", response.c_str());
        return false;
    }
    if (!reply.succeeded()) {
        message = formatMessage("DEMO: %s failed, statusCode: %d, succees: %d, msg: %s", action, reply.statusCode,
                                reply.success, reply.msg.c_str());
        return false;
    }
    return true;
}

// One piece of "uids" the way atoi reads it (leading blanks, a sign, the leading digits;
// nothing readable gives 0), but a value outside 32 unsigned bits is refused.
bool parseUid(const std::string& piece, std::uint32_t& uid)
{
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(piece.c_str(), &end, 10);
    // 4294967295 passes, while 4294967296 and -1 are refused instead of wrapping to another user's
    // id.
    if (errno == ERANGE || value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        return false;
    uid = static_cast<std::uint32_t>(value);
    return true;
}

// ParseFailed means the text is not JSON or is nested too deeply; FormatFailed means it is JSON
// but lacks the expected fields or holds a uid out of range.
enum class RoomDataResult { Ok, ParseFailed, FormatFailed };

RoomDataResult parseRoomData(const std::string& data, DemoRoomStatus& status)
{
    rapidjson::Document doc;
    if (!parseBounded(data, doc))
        return RoomDataResult::ParseFailed;
    if (!doc.IsObject())
        return RoomDataResult::FormatFailed;
    const rapidjson::Value* state = member(doc, "status");
    const rapidjson::Value* uids = member(doc, "uids");
    if (!state || !state->IsInt() || !uids || !uids->IsString())
        return RoomDataResult::FormatFailed;

    // The ids are collected apart from status, so one bad piece refuses the whole list and leaves
    // the caller's record unchanged.
    std::vector<std::uint32_t> ids;
    const std::string list(uids->GetString(), uids->GetStringLength());
    // An empty text means no users. Without this test the loop would read one empty piece and add
    // uid 0.
    if (!list.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = list.find(',', start);
            // Empty pieces are kept and read as 0: "7,,9" gives 7, 0 and 9.
            const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            std::uint32_t uid = 0;
            if (!parseUid(piece, uid))
                return RoomDataResult::FormatFailed;
            ids.push_back(uid);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }

    const int value = state->GetInt();
    // Another state value is not an error; the status already in the record stays.
    if (value == 0 || value == 1)
        status.status = value;
    // The ids are added after those already present, so a caller that reuses a record sees both.
    status.uids.insert(status.uids.end(), ids.begin(), ids.end());
    return RoomDataResult::Ok;
}

} // namespace

DemoRoomService::DemoRoomService(const std::string& baseUrl)
    : m_baseUrl(baseUrl)
{
    // Counted by libcurl; paired with the cleanup below.
    m_curl = CurlApi::get();
    // The null test comes first because the table is missing when libcurl could not be loaded. If
    // either step fails, the object still exists but its posts return CURLE_FAILED_INIT.
    m_curlReady = m_curl && m_curl->global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!m_curlReady)
        VXLOG_CRITICAL("DEMO: libcurl did not start");
}

DemoRoomService::~DemoRoomService()
{
    // Only a global_init that succeeded is paired with a cleanup.
    if (m_curlReady)
        m_curl->global_cleanup();
}

std::size_t DemoRoomService::append(std::string& target, const char* data, std::size_t bytes)
{
    // Headers and body share one limit, so many headers leave less room for the body. The check
    // comes before the copy, which keeps the buffers within the limit.
    if (m_header.size() + m_body.size() + bytes > m_maxResponseBytes)
        return 0; // libcurl ends the transfer with a write error
    target.append(data, bytes);
    return bytes;
}

// libcurl takes a plain function pointer, so this is static and finds its object in self, the
// pointer set with CURLOPT_HEADERDATA. The byte count is size times count.
std::size_t DemoRoomService::onHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    return static_cast<DemoRoomService*>(self)->append(static_cast<DemoRoomService*>(self)->m_header, data,
                                                       size * count);
}

std::size_t DemoRoomService::onBody(char* data, std::size_t size, std::size_t count, void* self)
{
    return static_cast<DemoRoomService*>(self)->append(static_cast<DemoRoomService*>(self)->m_body, data,
                                                       size * count);
}

// Blocks until the transfer ends or times out. The answer is gathered in members, so one object
// can carry only one post at a time.
int DemoRoomService::doHttpPost(const std::string& path, const std::string& body, std::string& response)
{
    if (!m_curlReady)
        return CURLE_FAILED_INIT;
    const CurlApi& api = *m_curl;
    CURL* easy = api.easy_init();
    if (!easy)
        return CURLE_FAILED_INIT;

    const std::string url = m_baseUrl + "/" + path;
    api.easy_setopt(easy, CURLOPT_URL, url.c_str());
    api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which matters in a program with several
    // threads.
    api.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host being contacted.
    api.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Nothing older than TLS 1.2, whatever the system allows.
    api.easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    api.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_connectTimeoutMs);
    api.easy_setopt(easy, CURLOPT_TIMEOUT_MS, m_transferTimeoutMs);
    api.easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so it must stay alive until easy_perform returns. The
    // explicit size below lets it hold zero bytes.
    api.easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    api.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &DemoRoomService::onHeader);
    api.easy_setopt(easy, CURLOPT_HEADERDATA, this);
    api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &DemoRoomService::onBody);
    api.easy_setopt(easy, CURLOPT_WRITEDATA, this);

    const CURLcode code = api.easy_perform(easy);
    // A partial body from a failed transfer is not handed out. An HTTP error status still gives
    // CURLE_OK here, so the JSON fields decide whether the call worked.
    if (code == CURLE_OK)
        response = m_body;
    // Bodies may carry connection strings: only sizes reach the log.
    const std::size_t requestBytes = body.size();
    // The size has to be taken before the buffers are cleared.
    const std::size_t responseBytes = m_body.size();
    const int curlCode = code;
    VXLOG_INFO("DEMO: post", path, requestBytes, responseBytes, curlCode);

    // The callbacks append and count what is already there, so leftovers would mix into the next
    // answer and use up its limit.
    m_header.clear();
    m_body.clear();
    api.easy_cleanup(easy);
    return code;
}

bool DemoRoomService::connectRoom(int roomid, std::uint32_t uid, const std::string& data, std::string& connParam,
                                  std::string& message)
{
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& alloc = doc.GetAllocator();
    doc.AddMember("uid", uid, alloc);
    doc.AddMember("roomid", roomid, alloc);
    // data travels as a JSON string, so even if it is JSON itself it is escaped and not nested as
    // an object.
    doc.AddMember("data", stringValue(data, alloc), alloc);

    CommonReply reply;
    if (!postForReply(*this, "connectRoom", doc, "Connect room", reply, message))
        return false;
    // connParam is set only on success; after a failure it keeps the caller's value and message
    // tells why.
    connParam = reply.data;
    message = "DEMO: Connect room succeed";
    return true;
}

bool DemoRoomService::createRoom(int tid, std::uint32_t uid, const std::string& orderid, DemoCreateRoomReply& reply)
{
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& alloc = doc.GetAllocator();
    doc.AddMember("tid", tid, alloc);
    doc.AddMember("uid", uid, alloc);
    doc.AddMember("orderid", stringValue(orderid, alloc), alloc);

    std::string response;
    const int code = doHttpPost("createRoom", writeBody(doc), response);
    if (code != CURLE_OK) {
        VXLOG_WARNING("DEMO: create room not sent", code);
        return false;
    }
    CommonReply parsed;
    if (!parseCommonReply(response, true, parsed)) {
        const std::size_t responseBytes = response.size();
        VXLOG_WARNING("DEMO: create room answer not understood", responseBytes);
        return false;
    }
    // The reply is filled even when the service refuses, so the caller can read its code and msg
    // after a false result. After a failed post or an unreadable answer it stays unchanged.
    reply.statusCode = parsed.statusCode;
    reply.success = parsed.success;
    reply.msg = parsed.msg;
    reply.roomid = parsed.roomid;
    return parsed.succeeded();
}

bool DemoRoomService::destroyRoom(int roomid, std::string& message)
{
    rapidjson::Document doc(rapidjson::kObjectType);
    doc.AddMember("roomid", roomid, doc.GetAllocator());

    CommonReply reply;
    if (!postForReply(*this, "destroyRoom", doc, "Destroy room", reply, message))
        return false;
    message = "DEMO: Destroy room succeed";
    return true;
}

bool DemoRoomService::getRoomInfo(int roomid, DemoRoomStatus& status, std::string& message)
{
    rapidjson::Document doc(rapidjson::kObjectType);
    doc.AddMember("roomid", roomid, doc.GetAllocator());

    CommonReply reply;
    if (!postForReply(*this, "getRoomInfo", doc, "Get room status", reply, message))
        return false;
    // reply.data is a JSON text of its own and needs a second parse. If "data" was missing it is
    // empty and ends as ParseFailed.
    switch (parseRoomData(reply.data, status)) {
    case RoomDataResult::ParseFailed:
        message = formatMessage("DEMO: Parse room status data failed, data: %s", reply.data.c_str());
        return false;
    case RoomDataResult::FormatFailed:
        message = formatMessage("DEMO: Room status data format failed, data: %s", reply.data.c_str());
        return false;
    case RoomDataResult::Ok:
        break;
    }
    message = "DEMO: Get room status succeed";
    return true;
}

bool DemoRoomService::sendMessage(int roomid, const std::vector<std::uint32_t>& uids, const std::string& content,
                                  std::string& message)
{
    std::string dstUid;
    // The ids go out as one comma-separated text: 5 and 8 become "5,8". An empty list gives an
    // empty dst_uid, and the message is still posted.
    for (std::size_t i = 0; i < uids.size(); ++i) {
        if (i > 0)
            dstUid += ',';
        dstUid += std::to_string(uids[i]);
    }

    rapidjson::Document doc(rapidjson::kObjectType);
    auto& alloc = doc.GetAllocator();
    doc.AddMember("roomid", roomid, alloc);
    doc.AddMember("dst_uid", stringValue(dstUid, alloc), alloc);
    doc.AddMember("content", stringValue(content, alloc), alloc);

    CommonReply reply;
    if (!postForReply(*this, "sendMessage", doc, "Send message", reply, message))
        return false;
    message = "DEMO: Send message succeed";
    return true;
}

} // namespace VX
