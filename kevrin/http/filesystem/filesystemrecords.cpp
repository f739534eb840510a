#include "kevrin/http/filesystem/filesystemrecords.h"

#include "kevrin/http/apivalueconverters.h"
#include "kevrin/http/httputil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariantMap>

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

} // namespace

void parseCommonResponse(const QByteArray& body, FSCommonResponse* record)
{
    QVariantMap map;
    if (bodyObject(body, &map))
        convertFields(tableOf<FSCommonResponse>(), map, record);
}

void parseCDResponse(const QByteArray& body, FSCDResponse* record)
{
    fillWithOwnFields(body, record);
    for (FSFileResponse& file : record->files)
        encodeFileUrls(&file);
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
