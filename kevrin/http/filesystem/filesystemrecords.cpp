#include "kevrin/http/filesystem/filesystemrecords.h"

#include "kevrin/http/apivalueconverters.h"
#include "kevrin/http/httputil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariantMap>

// rapidjson's SSE2 scanning is left off: it reads whole 16-byte blocks past the end of a text
// (out of bounds for AddressSanitizer), and its templates must be the same in every file.
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>

namespace VX {

void FSCommonResponse::fieldConverters(FieldTable<FSCommonResponse>& table)
{
    addCodeField(table, QStringLiteral("code"), &FSCommonResponse::code);
    addBasicField(table, QStringLiteral("msg"), &FSCommonResponse::msg);
}

void FSFileResponse::fieldConverters(FieldTable<FSFileResponse>& table)
{
    using R = FSFileResponse;
    addBasicField(table, QStringLiteral("fileurl"), &R::fileurl);
    addBasicField(table, QStringLiteral("filepath"), &R::filepath);
    addBasicField(table, QStringLiteral("transurl"), &R::transurl);
    addWholeField(table, QStringLiteral("trans_status"), &R::trans_status);
    addWholeField(table, QStringLiteral("create_time"), &R::create_time);
    addWholeField(table, QStringLiteral("file_size"), &R::file_size);
    addWholeField(table, QStringLiteral("upload_status"), &R::upload_status);
    addWholeField(table, QStringLiteral("trans_result_code"), &R::trans_result_code);
    addBasicField(table, QStringLiteral("trans_zip_url"), &R::trans_zip_url);
    addBasicField(table, QStringLiteral("public"), &R::is_public);
}

void FSDirResponse::fieldConverters(FieldTable<FSDirResponse>& table)
{
    addBasicField(table, QStringLiteral("dir"), &FSDirResponse::dir);
    addWholeField(table, QStringLiteral("create_time"), &FSDirResponse::create_time);
    addBasicField(table, QStringLiteral("public"), &FSDirResponse::is_public);
}

void FSCDResponse::fieldConverters(FieldTable<FSCDResponse>& table)
{
    addBasicField(table, QStringLiteral("cd_dir"), &FSCDResponse::cd_dir);
    addRecordListField(table, QStringLiteral("files"), &FSCDResponse::files);
    addRecordListField(table, QStringLiteral("dirs"), &FSCDResponse::dirs);
    addBasicField(table, QStringLiteral("public"), &FSCDResponse::is_public);
}

void FSGetFileResponse::fieldConverters(FieldTable<FSGetFileResponse>& table)
{
    FieldTable<FSFileResponse> fileTable;
    FSFileResponse::fieldConverters(fileTable);
    addField(table, QStringLiteral("file"), &FSGetFileResponse::file,
             static_cast<ValueConverter<FSFileResponse>*>(
                 new NestedValueConverter<FSFileResponse>(std::move(fileTable))));
}

void FSUploadFileResponse::fieldConverters(FieldTable<FSUploadFileResponse>& table)
{
    addBasicField(table, QStringLiteral("file_path"), &FSUploadFileResponse::file_path);
}

namespace {

// Each record's table, built once.
template <typename R>
const FieldTable<R>& tableOf()
{
    static const FieldTable<R> table = [] {
        FieldTable<R> built;
        R::fieldConverters(built);
        return built;
    }();
    return table;
}

// The top-level object of a JSON body; false when the body is no JSON document.
bool bodyObject(const QByteArray& body, QVariantMap* map)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return false;
    *map = document.object().toVariantMap();
    return true;
}

// The result part and the record's own fields as two walks over one parsed body.
template <typename R>
void fillWithOwnFields(const QByteArray& body, R* record)
{
    QVariantMap map;
    if (!bodyObject(body, &map))
        return;
    convertFields(tableOf<FSCommonResponse>(), map, static_cast<FSCommonResponse*>(record));
    convertFields(tableOf<R>(), map, record);
}

void encodeFileUrls(FSFileResponse* file)
{
    file->fileurl = encodeUrlPath(file->fileurl);
    file->transurl = encodeUrlPath(file->transurl);
    file->trans_zip_url = encodeUrlPath(file->trans_zip_url);
}


// A table's keys as Latin-1, for the object look-ups, which are cheaper that way.
template <typename R>
const std::vector<QByteArray>& latinKeysOf()
{
    static const std::vector<QByteArray> keys = [] {
        std::vector<QByteArray> built;
        for (const auto& field : tableOf<R>())
            built.push_back(field->key().toLatin1());
        return built;
    }();
    return keys;
}

// Each table key's value in one pass over the object (a look-up per key is dearer); a slot
// stays undefined for a missing key, and only a key's first entry counts.
template <typename R>
void collectValues(const QJsonObject& object, std::vector<QJsonValue>* values)
{
    const std::vector<QByteArray>& keys = latinKeysOf<R>();
    values->assign(keys.size(), QJsonValue(QJsonValue::Undefined));
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        for (size_t j = 0; j < keys.size(); ++j) {
            if (key.size() == keys[j].size() && key == QLatin1String(keys[j])) {
                if ((*values)[j].isUndefined())
                    (*values)[j] = it.value();
                break;
            }
        }
    }
}

// The table walk of convertFields over a JSON object: a missing key or a null is skipped, the
// first value that does not convert ends the walk. Values go through the same converters.
template <typename S>
bool convertJsonFields(const FieldTable<S>& table, const QJsonObject& object, S* record)
{
    for (const auto& field : table) {
        const auto it = object.constFind(field->key());
        if (it == object.constEnd() || it->isNull())
            continue;
        if (!field->convert(it->toVariant(), record))
            return false;
    }
    return true;
}

// The common JSON kinds of a listing entry's members, read without a variant; any other kind
// takes the table's own converter, so the outcome is the same either way.
template <typename R>
bool readText(const QJsonValue& value, FieldConverterBase<R>& field, QString* out, R* record)
{
    if (value.isString()) {
        *out = value.toString();
        return true;
    }
    return field.convert(value.toVariant(), record);
}

template <typename T, typename R>
bool readWhole(const QJsonValue& value, FieldConverterBase<R>& field, T* out, R* record)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d < double(std::numeric_limits<T>::min()) || d > double(std::numeric_limits<T>::max())
            || std::floor(d) != d)
            return false;
        *out = static_cast<T>(d);
        return true;
    }
    return field.convert(value.toVariant(), record);
}

template <typename R>
bool readFlag(const QJsonValue& value, FieldConverterBase<R>& field, bool* out, R* record)
{
    if (value.isBool()) {
        *out = value.toBool();
        return true;
    }
    return field.convert(value.toVariant(), record);
}

// Which member each entry of a table fills; -1 for one read through its converter only.
template <typename R>
const std::vector<int>& membersOf(const std::vector<QLatin1String>& names)
{
    static const std::vector<int> members = [&names] {
        std::vector<int> built;
        for (const auto& field : tableOf<R>()) {
            const auto found = std::find(names.begin(), names.end(), field->key());
            built.push_back(found == names.end() ? -1 : int(found - names.begin()));
        }
        return built;
    }();
    return members;
}

bool readFile(const QJsonObject& object, FSFileResponse* file)
{
    static const std::vector<QLatin1String> names{
        QLatin1String("fileurl"),       QLatin1String("filepath"),          QLatin1String("transurl"),
        QLatin1String("trans_zip_url"), QLatin1String("trans_status"),      QLatin1String("create_time"),
        QLatin1String("file_size"),     QLatin1String("upload_status"),     QLatin1String("trans_result_code"),
        QLatin1String("public")};
    const FieldTable<FSFileResponse>& table = tableOf<FSFileResponse>();
    const std::vector<int>& members = membersOf<FSFileResponse>(names);
    thread_local std::vector<QJsonValue> values;
    collectValues<FSFileResponse>(object, &values);
    for (size_t i = 0; i < table.size(); ++i) {
        const QJsonValue* it = &values[i];
        if (it->isUndefined() || it->isNull())
            continue;
        FieldConverterBase<FSFileResponse>& f = *table[i];
        bool ok = false;
        switch (members[i]) {
        case 0: ok = readText(*it, f, &file->fileurl, file); break;
        case 1: ok = readText(*it, f, &file->filepath, file); break;
        case 2: ok = readText(*it, f, &file->transurl, file); break;
        case 3: ok = readText(*it, f, &file->trans_zip_url, file); break;
        case 4: ok = readWhole(*it, f, &file->trans_status, file); break;
        case 5: ok = readWhole(*it, f, &file->create_time, file); break;
        case 6: ok = readWhole(*it, f, &file->file_size, file); break;
        case 7: ok = readWhole(*it, f, &file->upload_status, file); break;
        case 8: ok = readWhole(*it, f, &file->trans_result_code, file); break;
        case 9: ok = readFlag(*it, f, &file->is_public, file); break;
        default: ok = f.convert(it->toVariant(), file); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool readDir(const QJsonObject& object, FSDirResponse* dir)
{
    static const std::vector<QLatin1String> names{QLatin1String("dir"), QLatin1String("create_time"),
                                                  QLatin1String("public")};
    const FieldTable<FSDirResponse>& table = tableOf<FSDirResponse>();
    const std::vector<int>& members = membersOf<FSDirResponse>(names);
    thread_local std::vector<QJsonValue> values;
    collectValues<FSDirResponse>(object, &values);
    for (size_t i = 0; i < table.size(); ++i) {
        const QJsonValue* it = &values[i];
        if (it->isUndefined() || it->isNull())
            continue;
        FieldConverterBase<FSDirResponse>& f = *table[i];
        bool ok = false;
        switch (members[i]) {
        case 0: ok = readText(*it, f, &dir->dir, dir); break;
        case 1: ok = readWhole(*it, f, &dir->create_time, dir); break;
        case 2: ok = readFlag(*it, f, &dir->is_public, dir); break;
        default: ok = f.convert(it->toVariant(), dir); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// A list of records: every element must be an object that reads in full; the ones before a
// failure stay appended, as with the table's list converter.
template <typename R>
bool readRecords(const QJsonValue& value, QVector<R>* out, bool (*read)(const QJsonObject&, R*))
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    out->reserve(out->size() + array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return false;
        R record{};
        if (!read(element.toObject(), &record))
            return false;
        out->append(std::move(record));
    }
    return true;
}

// The listing's own fields in the order of its table.
void readListing(const QJsonObject& object, FSCDResponse* record)
{
    for (const auto& field : tableOf<FSCDResponse>()) {
        const auto it = object.constFind(field->key());
        if (it == object.constEnd() || it->isNull())
            continue;
        const QString& key = field->key();
        bool ok = false;
        if (key == QLatin1String("files"))
            ok = readRecords<FSFileResponse>(*it, &record->files, readFile);
        else if (key == QLatin1String("dirs"))
            ok = readRecords<FSDirResponse>(*it, &record->dirs, readDir);
        else
            ok = field->convert(it->toVariant(), record);
        if (!ok)
            return;
    }
}

bool isUnreserved(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

// The length of "scheme://host[:port]" when the URL has the plain shape whose encoding is
// just its path percent-encoded: lower-case http(s), a lower-case ASCII host, a port without
// a leading zero, a path, and no "%", "?", "#", "\\" or control character anywhere. 0 otherwise.
int plainUrlPrefix(const QString& url)
{
    int at = 0;
    if (url.startsWith(QLatin1String("https://")))
        at = 8;
    else if (url.startsWith(QLatin1String("http://")))
        at = 7;
    else
        return 0;
    const int hostStart = at;
    while (at < url.size()) {
        const ushort c = url.at(at).unicode();
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
            ++at;
        else
            break;
    }
    // A last label that starts with a letter is a name, never an address QUrl would rewrite.
    const QStringRef host = url.midRef(hostStart, at - hostStart);
    const int lastLabel = host.lastIndexOf(QLatin1Char('.')) + 1;
    if (host.isEmpty() || lastLabel >= host.size() || !(host.at(lastLabel) >= QLatin1Char('a') && host.at(lastLabel) <= QLatin1Char('z'))
        || host.startsWith(QLatin1Char('.')) || host.startsWith(QLatin1Char('-')) || host.contains(QLatin1String(".."))
        || host.contains(QLatin1String("xn--")))
        return 0;
    if (at < url.size() && url.at(at) == QLatin1Char(':')) {
        const int portStart = ++at;
        while (at < url.size() && url.at(at).isDigit() && url.at(at).unicode() < 128)
            ++at;
        const int digits = at - portStart;
        if (digits == 0 || digits > 5 || url.at(portStart) == QLatin1Char('0') || url.midRef(portStart, digits).toInt() > 65535)
            return 0;
    }
    if (at >= url.size() || url.at(at) != QLatin1Char('/') || url.at(url.size() - 1).isSpace())
        return 0;
    for (int i = at; i < url.size(); ++i) {
        const ushort c = url.at(i).unicode();
        if (c < 0x20 || c == 0x7f || c == '%' || c == '?' || c == '#' || c == '\\' || QChar::isSurrogate(c))
            return 0;
    }
    return at;
}

// encodeUrlPath for a listing's URLs: most have the plain shape and need no URL parser.
QString encodeListedUrl(const QString& url)
{
    const int prefix = plainUrlPrefix(url);
    if (prefix == 0)
        return encodeUrlPath(url);
    const QChar* in = url.constData();
    const int size = url.size();
    int i = prefix;
    while (i < size && (in[i].unicode() == '/' || isUnreserved(in[i].unicode())))
        ++i;
    if (i == size)
        return url;
    static const char hex[] = "0123456789ABCDEF";
    // The exact length first: one character each for the kept ones, "%XX" for each UTF-8
    // byte of the others (no surrogates here).
    int length = i;
    for (int k = i; k < size; ++k) {
        const ushort c = in[k].unicode();
        length += (c == '/' || isUnreserved(c)) ? 1 : c < 0x80 ? 3 : c < 0x800 ? 6 : 9;
    }
    QString out(length, Qt::Uninitialized);
    QChar* o = out.data();
    std::copy(in, in + i, o);
    o += i;
    auto escape = [&o](uint byte) {
        *o++ = QLatin1Char('%');
        *o++ = QLatin1Char(hex[byte >> 4]);
        *o++ = QLatin1Char(hex[byte & 15]);
    };
    for (; i < size; ++i) {
        const ushort c = in[i].unicode();
        if (c == '/' || isUnreserved(c)) {
            *o++ = QChar(c);
        } else if (c < 0x80) {
            escape(c);
        } else if (c < 0x800) {
            escape(0xC0 | (c >> 6));
            escape(0x80 | (c & 0x3F));
        } else {
            escape(0xE0 | (c >> 12));
            escape(0x80 | ((c >> 6) & 0x3F));
            escape(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void encodeListedFileUrls(FSFileResponse* file)
{
    file->fileurl = encodeListedUrl(file->fileurl);
    file->transurl = encodeListedUrl(file->transurl);
    file->trans_zip_url = encodeListedUrl(file->trans_zip_url);
}

// encodeListedUrl for a URL still in UTF-8, as the listing reader has it: the plain shape is
// checked and encoded on the bytes, the same bytes the text would encode to.
QString encodeListedUtf8(const char* text, int size)
{
    auto fallback = [text, size] { return encodeListedUrl(QString::fromUtf8(text, size)); };
    const auto* u = reinterpret_cast<const unsigned char*>(text);
    int at = 0;
    if (size >= 8 && std::memcmp(text, "https://", 8) == 0)
        at = 8;
    else if (size >= 7 && std::memcmp(text, "http://", 7) == 0)
        at = 7;
    else
        return fallback();
    const int hostStart = at;
    while (at < size && ((u[at] >= 'a' && u[at] <= 'z') || (u[at] >= '0' && u[at] <= '9') || u[at] == '-' || u[at] == '.'))
        ++at;
    const QLatin1String host(text + hostStart, at - hostStart);
    const int lastLabel = host.lastIndexOf(QLatin1Char('.')) + 1;
    if (host.isEmpty() || lastLabel >= host.size() || !(host.at(lastLabel) >= QLatin1Char('a') && host.at(lastLabel) <= QLatin1Char('z'))
        || host.startsWith(QLatin1Char('.')) || host.startsWith(QLatin1Char('-')) || host.contains(QLatin1String(".."))
        || host.contains(QLatin1String("xn--")))
        return fallback();
    if (at < size && u[at] == ':') {
        const int portStart = ++at;
        int port = 0;
        while (at < size && u[at] >= '0' && u[at] <= '9' && at - portStart < 6)
            port = port * 10 + (u[at++] - '0');
        const int digits = at - portStart;
        if (digits == 0 || digits > 5 || u[portStart] == '0' || port > 65535)
            return fallback();
    }
    if (at >= size || u[at] != '/')
        return fallback();
    // A last character that is a blank of any kind.
    int last = size - 1;
    while (last > at && (u[last] & 0xC0) == 0x80)
        --last;
    if (QString::fromUtf8(text + last, size - last).at(0).isSpace())
        return fallback();
    const int prefix = at;
    int length = prefix;
    for (int i = prefix; i < size; ++i) {
        const unsigned c = u[i];
        // Four-byte characters are surrogate pairs as text, which the plain shape leaves out.
        if (c < 0x20 || c == 0x7f || c == '%' || c == '?' || c == '#' || c == '\\' || c >= 0xF0)
            return fallback();
        length += (c == '/' || isUnreserved(ushort(c))) ? 1 : 3;
    }
    if (length == size)
        return QString::fromLatin1(text, size);
    static const char hex[] = "0123456789ABCDEF";
    QString out(length, Qt::Uninitialized);
    QChar* o = out.data();
    for (int i = 0; i < prefix; ++i)
        *o++ = QLatin1Char(text[i]);
    for (int i = prefix; i < size; ++i) {
        const unsigned c = u[i];
        if (c == '/' || isUnreserved(ushort(c))) {
            *o++ = QLatin1Char(char(c));
        } else {
            *o++ = QLatin1Char('%');
            *o++ = QLatin1Char(hex[c >> 4]);
            *o++ = QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

// Whether a text is whole UTF-8: no stray or missing follow-up byte, no overlong form, no
// surrogate (an escaped lone one comes out as one), nothing beyond U+10FFFF.
bool isUtf8(const char* text, size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        // Plain ASCII eight bytes at a time.
        while (i + 8 <= length) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= length)
            break;
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        auto follows = [p, length](size_t at) { return at < length && (p[at] & 0xC0) == 0x80; };
        if (c < 0xC2)
            return false;
        if (c < 0xE0) {
            if (!follows(i + 1))
                return false;
            i += 2;
        } else if (c < 0xF0) {
            if (!follows(i + 1) || !follows(i + 2) || (c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0))
                return false;
            i += 3;
        } else if (c < 0xF5) {
            if (!follows(i + 1) || !follows(i + 2) || !follows(i + 3) || (c == 0xF0 && p[i + 1] < 0x90)
                || (c == 0xF4 && p[i + 1] >= 0x90))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// A listing read as a stream of JSON events straight into its records, for the common shape
// only: every value of a known key has its usual kind (text, whole number in range, flag or
// null), no key comes twice and nothing nests deeper than a listing does. Anything else stops
// the read, and the caller falls back to the document reading, which holds every other rule.
class ListingEvents : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ListingEvents> {
public:
    enum TopKey { Code, Msg, CdDir, Public, Files, Dirs, OtherTop };
    enum FileKey { FileUrl, FilePath, TransUrl, TransStatus, FileCreateTime, FileSize, UploadStatus,
                   TransResultCode, TransZipUrl, FilePublic, OtherEntry };
    enum DirKey { DirName = 0, DirCreateTime = 1, DirPublic = 2 };

    QVector<FSFileResponse> files;
    QVector<FSDirResponse> dirs;
    // The top level's own scalars, as the document reading would see them.
    QJsonValue top[4];
    // Top keys seen, by bit; for files and dirs, a null leaves the list unread.
    unsigned seenTop = 0;
    bool filesListed = false;
    bool dirsListed = false;
    bool done = false;

    bool StartObject()
    {
        if (!enter())
            return false;
        switch (m_at) {
        case Before: m_at = Top; return true;
        case InList:
            m_seenEntry = 0;
            if (m_list == Files)
                m_file = FSFileResponse{};
            else
                m_dir = FSDirResponse{};
            m_at = InEntry;
            return true;
        case TopValue: return m_key == OtherTop && skip(Top);
        case EntryValue: return m_key == OtherEntry && skip(InEntry);
        case Skipping: ++m_skipDepth; return true;
        default: return false;
        }
    }

    bool EndObject(rapidjson::SizeType)
    {
        --m_depth;
        switch (m_at) {
        case Skipping: return leaveSkip();
        case InEntry:
            if (m_list == Files)
                files.append(std::move(m_file));
            else
                dirs.append(std::move(m_dir));
            m_at = InList;
            return true;
        case Top: m_at = After; done = true; return true;
        default: return false;
        }
    }

    bool StartArray()
    {
        if (!enter())
            return false;
        switch (m_at) {
        case TopValue:
            if (m_key == Files || m_key == Dirs) {
                (m_key == Files ? filesListed : dirsListed) = true;
                m_list = m_key;
                m_at = InList;
                return true;
            }
            return m_key == OtherTop && skip(Top);
        case EntryValue: return m_key == OtherEntry && skip(InEntry);
        case Skipping: ++m_skipDepth; return true;
        default: return false;
        }
    }

    bool EndArray(rapidjson::SizeType)
    {
        --m_depth;
        switch (m_at) {
        case Skipping: return leaveSkip();
        case InList: m_at = Top; return true;
        default: return false;
        }
    }

    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        if (!isUtf8(text, length))
            return false;
        if (m_at == Skipping)
            return true;
        if (m_at == Top) {
            m_key = topKey(text, length);
            if (m_key != OtherTop) {
                if (seenTop & (1u << m_key))
                    return false;
                seenTop |= 1u << m_key;
            }
            m_at = TopValue;
            return true;
        }
        if (m_at == InEntry) {
            m_key = m_list == Files ? fileKey(text, length) : dirKey(text, length);
            if (m_key != OtherEntry) {
                if (m_seenEntry & (1u << m_key))
                    return false;
                m_seenEntry |= 1u << m_key;
            }
            m_at = EntryValue;
            return true;
        }
        return false;
    }

    bool Null() { return scalar(Kind::Null, 0); }
    bool Bool(bool b) { return scalar(Kind::Flag, b); }
    bool Int(int i) { return scalar(Kind::Whole, i); }
    bool Uint(unsigned u) { return scalar(Kind::Whole, u); }
    bool Int64(int64_t i) { return scalar(Kind::Whole, i); }
    bool Uint64(uint64_t u)
    {
        // Beyond a signed 64 bits the document reading holds a double.
        if (u > uint64_t(std::numeric_limits<qint64>::max()))
            return m_at == Skipping || (m_at == TopValue && m_key == OtherTop && next(Top))
                   || (m_at == EntryValue && m_key == OtherEntry && next(InEntry));
        return scalar(Kind::Whole, qint64(u));
    }
    bool Double(double)
    {
        // Fractions and exponents are read by the document reading only.
        return m_at == Skipping || (m_at == TopValue && m_key == OtherTop && next(Top))
               || (m_at == EntryValue && m_key == OtherEntry && next(InEntry));
    }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        // Texts are checked here rather than by the parser, which is slower at it.
        if (!isUtf8(text, length))
            return false;
        if (m_at == Skipping)
            return true;
        if ((m_at == TopValue && m_key == OtherTop) || (m_at == EntryValue && m_key == OtherEntry))
            return scalar(Kind::Other, 0);
        // The file URLs come out encoded straight from their bytes.
        if (m_at == EntryValue && m_list == Files && (m_key == FileUrl || m_key == TransUrl || m_key == TransZipUrl))
            m_text = encodeListedUtf8(text, int(length));
        else
            m_text = QString::fromUtf8(text, int(length));
        return scalar(Kind::Text, 0);
    }

private:
    enum At { Before, Top, TopValue, InList, InEntry, EntryValue, Skipping, After };
    enum class Kind { Null, Flag, Whole, Text, Other };
    // Deeper than any listing; the document reading has its own limit.
    static constexpr int kMaxDepth = 64;

    At m_at = Before;
    At m_afterSkip = Top;
    int m_key = OtherTop;
    int m_list = Files;
    int m_depth = 0;
    int m_skipDepth = 0;
    unsigned m_seenEntry = 0;
    FSFileResponse m_file;
    FSDirResponse m_dir;
    QString m_text;

    bool enter() { return ++m_depth <= kMaxDepth; }
    bool skip(At back)
    {
        m_afterSkip = back;
        m_skipDepth = 1;
        m_at = Skipping;
        return true;
    }
    bool leaveSkip()
    {
        if (--m_skipDepth == 0)
            m_at = m_afterSkip;
        return true;
    }
    bool next(At at)
    {
        m_at = at;
        return true;
    }

    static int topKey(const char* k, rapidjson::SizeType n)
    {
        auto is = [k, n](const char* name, rapidjson::SizeType size) { return n == size && std::memcmp(k, name, size) == 0; };
        if (is("code", 4)) return Code;
        if (is("msg", 3)) return Msg;
        if (is("cd_dir", 6)) return CdDir;
        if (is("public", 6)) return Public;
        if (is("files", 5)) return Files;
        if (is("dirs", 4)) return Dirs;
        return OtherTop;
    }
    static int fileKey(const char* k, rapidjson::SizeType n)
    {
        auto is = [k, n](const char* name, rapidjson::SizeType size) { return n == size && std::memcmp(k, name, size) == 0; };
        switch (n) {
        case 6: return is("public", 6) ? FilePublic : OtherEntry;
        case 7: return is("fileurl", 7) ? FileUrl : OtherEntry;
        case 8: return is("filepath", 8) ? FilePath : is("transurl", 8) ? TransUrl : OtherEntry;
        case 9: return is("file_size", 9) ? FileSize : OtherEntry;
        case 11: return is("create_time", 11) ? FileCreateTime : OtherEntry;
        case 12: return is("trans_status", 12) ? TransStatus : OtherEntry;
        case 13: return is("upload_status", 13) ? UploadStatus : is("trans_zip_url", 13) ? TransZipUrl : OtherEntry;
        case 17: return is("trans_result_code", 17) ? TransResultCode : OtherEntry;
        default: return OtherEntry;
        }
    }
    static int dirKey(const char* k, rapidjson::SizeType n)
    {
        auto is = [k, n](const char* name, rapidjson::SizeType size) { return n == size && std::memcmp(k, name, size) == 0; };
        if (is("dir", 3)) return DirName;
        if (is("create_time", 11)) return DirCreateTime;
        if (is("public", 6)) return DirPublic;
        return OtherEntry;
    }

    template <typename T>
    static bool whole(Kind kind, qint64 number, T* out)
    {
        if (kind == Kind::Null)
            return true;
        if (kind != Kind::Whole || number < qint64(std::numeric_limits<T>::min()) || number > qint64(std::numeric_limits<T>::max()))
            return false;
        *out = static_cast<T>(number);
        return true;
    }
    bool text(Kind kind, QString* out)
    {
        if (kind == Kind::Null)
            return true;
        if (kind != Kind::Text)
            return false;
        *out = std::move(m_text);
        return true;
    }
    static bool flag(Kind kind, qint64 value, bool* out)
    {
        if (kind == Kind::Null)
            return true;
        if (kind != Kind::Flag)
            return false;
        *out = value != 0;
        return true;
    }

    // The value as the document reading holds it; for the top level's own scalars only.
    QJsonValue jsonValue(Kind kind, qint64 number) const
    {
        switch (kind) {
        case Kind::Flag: return QJsonValue(number != 0);
        case Kind::Whole: return QJsonValue(number);
        case Kind::Text: return QJsonValue(m_text);
        default: return QJsonValue(QJsonValue::Null);
        }
    }

    bool scalar(Kind kind, qint64 number)
    {
        switch (m_at) {
        case Skipping: return true;
        case TopValue:
            m_at = Top;
            if (m_key == Files || m_key == Dirs)
                return kind == Kind::Null;
            if (m_key != OtherTop)
                top[m_key] = jsonValue(kind, number);
            return true;
        case EntryValue:
            m_at = InEntry;
            if (m_key == OtherEntry)
                return true;
            if (m_list == Dirs) {
                switch (m_key) {
                case DirName: return text(kind, &m_dir.dir);
                case DirCreateTime: return whole(kind, number, &m_dir.create_time);
                default: return flag(kind, number, &m_dir.is_public);
                }
            }
            switch (m_key) {
            case FileUrl: return text(kind, &m_file.fileurl);
            case FilePath: return text(kind, &m_file.filepath);
            case TransUrl: return text(kind, &m_file.transurl);
            case TransZipUrl: return text(kind, &m_file.trans_zip_url);
            case TransStatus: return whole(kind, number, &m_file.trans_status);
            case FileCreateTime: return whole(kind, number, &m_file.create_time);
            case FileSize: return whole(kind, number, &m_file.file_size);
            case UploadStatus: return whole(kind, number, &m_file.upload_status);
            case TransResultCode: return whole(kind, number, &m_file.trans_result_code);
            default: return flag(kind, number, &m_file.is_public);
            }
        default: return false;
        }
    }
};

// The stream reading of a listing; false, with the record untouched, where the document
// reading has to decide.
bool readListingStream(const QByteArray& body, FSCDResponse* record)
{
    // The parser reads up to the terminating NUL, which a byte array over outside bytes lacks.
    const bool outside = const_cast<QByteArray&>(body).data_ptr()->alloc == 0 && !body.isEmpty();
    const QByteArray text = outside ? QByteArray(body.constData(), body.size()) : body;
    ListingEvents events;
    rapidjson::StringStream stream(text.constData());
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseNoFlags>(stream, events);
    // A NUL byte ends the stream early; the document reading refuses what follows it.
    if (!result || !events.done || stream.Tell() != size_t(body.size()))
        return false;
    QJsonObject top;
    static const QString names[] = {QStringLiteral("code"), QStringLiteral("msg"), QStringLiteral("cd_dir"),
                                    QStringLiteral("public")};
    for (int i = 0; i < 4; ++i) {
        if (events.seenTop & (1u << i))
            top.insert(names[i], events.top[i]);
    }
    convertJsonFields(tableOf<FSCommonResponse>(), top, static_cast<FSCommonResponse*>(record));
    // The listing's own fields in the order of its table, as the document reading walks them.
    for (const auto& field : tableOf<FSCDResponse>()) {
        const QString& key = field->key();
        if (key == QLatin1String("files") || key == QLatin1String("dirs")) {
            const bool isFiles = key == QLatin1String("files");
            if (!(isFiles ? events.filesListed : events.dirsListed))
                continue;
            if (isFiles) {
                if (record->files.isEmpty())
                    record->files = std::move(events.files);
                else
                    record->files.append(events.files);
            } else {
                if (record->dirs.isEmpty())
                    record->dirs = std::move(events.dirs);
                else
                    record->dirs.append(events.dirs);
            }
            continue;
        }
        const auto it = top.constFind(key);
        if (it == top.constEnd() || it->isNull())
            continue;
        if (!field->convert(it->toVariant(), record))
            return true;
    }
    return true;
}

void readListingDocument(const QByteArray& body, FSCDResponse* record)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return;
    const QJsonObject object = document.object();
    convertJsonFields(tableOf<FSCommonResponse>(), object, static_cast<FSCommonResponse*>(record));
    readListing(object, record);
}
} // namespace

void parseCommonResponse(const QByteArray& body, FSCommonResponse* record)
{
    QVariantMap map;
    if (bodyObject(body, &map))
        convertFields(tableOf<FSCommonResponse>(), map, record);
}

void parseCDResponse(const QByteArray& body, FSCDResponse* record)
{
    // Listings run to thousands of entries: the common shape is read as a stream of events
    // straight into the records, their URLs encoded on the way; anything else through the
    // parsed document.
    const int held = record->files.size();
    const bool streamed = readListingStream(body, record);
    if (!streamed)
        readListingDocument(body, record);
    const int encode = streamed ? held : record->files.size();
    for (int i = 0; i < encode; ++i)
        encodeListedFileUrls(&record->files[i]);
}

void parseCDResponseFromDocument(const QByteArray& body, FSCDResponse* record)
{
    readListingDocument(body, record);
    for (FSFileResponse& file : record->files)
        encodeListedFileUrls(&file);
}

void parseGetFileResponse(const QByteArray& body, FSGetFileResponse* record)
{
    fillWithOwnFields(body, record);
    encodeFileUrls(&record->file);
}

void parseUploadFileResponse(const QByteArray& body, FSUploadFileResponse* record)
{
    fillWithOwnFields(body, record);
}

} // namespace VX
