#pragma once

#include "kevrin/http/fieldconverter.h"

#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

namespace VX {

// Result part of every cloud-drive reply. A new record reads code -1: nothing was read yet.
struct FSCommonResponse {
    qint32 code = -1;
    QString msg;
    static void fieldConverters(FieldTable<FSCommonResponse>& table);
};

// One file of a listing, or the file of a file request.
struct FSFileResponse {
    QString fileurl;
    QString filepath;
    QString transurl;
    quint32 trans_status = 0;
    quint32 create_time = 0;
    quint32 file_size = 0;
    quint32 upload_status = 0;
    qint32 trans_result_code = 0;
    QString trans_zip_url;
    // "public": the file is in the shared, read-only area.
    bool is_public = false;
    static void fieldConverters(FieldTable<FSFileResponse>& table);
};

// One sub-folder of a listing.
struct FSDirResponse {
    QString dir;
    qint32 create_time = 0;
    bool is_public = false;
    static void fieldConverters(FieldTable<FSDirResponse>& table);
};

// A folder listing; the own fields come from this table, code and msg from the common one.
struct FSCDResponse : FSCommonResponse {
    QString cd_dir;
    QVector<FSFileResponse> files;
    QVector<FSDirResponse> dirs;
    // "public": the listed folder is the shared one.
    bool is_public = false;
    static void fieldConverters(FieldTable<FSCDResponse>& table);
};

struct FSGetFileResponse : FSCommonResponse {
    FSFileResponse file;
    static void fieldConverters(FieldTable<FSGetFileResponse>& table);
};

struct FSUploadFileResponse : FSCommonResponse {
    QString file_path;
    static void fieldConverters(FieldTable<FSUploadFileResponse>& table);
};

// Replies that carry the result part only.
struct FSCreateDirResponse : FSCommonResponse {};
struct FSDelDirResponse : FSCommonResponse {};
struct FSDelFileResponse : FSCommonResponse {};
struct FSTransCodeResponse : FSCommonResponse {};
struct FSMoveFileResponse : FSCommonResponse {};

// What the caller of uploadFile fills in.
struct FSUploadFileRequest {
    QString upload_dir;
    QString filename;
    // Lower-case hex MD5 of the file.
    QString md5;
    quint32 file_size = 0;
};

// Readers of reply bodies. A body that is no JSON document leaves the record as it is (code
// -1 for a new one); a value of the wrong kind ends the walk of its table, so the record is
// filled as far as it could be. The result part and the own fields are two walks, so a
// broken own field never spoils code and msg.
void parseCommonResponse(const QByteArray& body, FSCommonResponse* record);
// An inflated listing; every file URL comes out with its path percent-encoded.
void parseCDResponse(const QByteArray& body, FSCDResponse* record);
// The same reading through a whole parsed document; parseCDResponse leaves the bodies it
// cannot read as a plain listing to it.
void parseCDResponseFromDocument(const QByteArray& body, FSCDResponse* record);
// The file's URLs come out with their paths percent-encoded.
void parseGetFileResponse(const QByteArray& body, FSGetFileResponse* record);
void parseUploadFileResponse(const QByteArray& body, FSUploadFileResponse* record);

} // namespace VX

Q_DECLARE_METATYPE(QSharedPointer<VX::FSCDResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::FSGetFileResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::FSUploadFileResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::FSCreateDirResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::FSDelDirResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::FSDelFileResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::FSTransCodeResponse>)
Q_DECLARE_METATYPE(QSharedPointer<VX::FSMoveFileResponse>)
