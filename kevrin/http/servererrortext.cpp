/*
 * Turns numeric result codes into localized text. Two tables, one for general service codes and
 * one for the negative room codes, pair each code with a string ID, and on first use the IDs are
 * resolved through Locale into a hash of finished texts. Since texts and not IDs are kept, a
 * language change after the first lookup does not reach a table already built. A code without an
 * entry gives the unknown-error text, a colon and the number.
 */
#include "kevrin/http/servererrortext.h"

#include "base/locale.h"

#include <QHash>

#include <utility>

namespace VX {

namespace {

QString text(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

QHash<int, QString> buildTable(std::initializer_list<std::pair<int, const char*>> entries)
{
    QHash<int, QString> table;
    // insert replaces an existing value, so if a code were listed twice the later entry would win.
    for (const auto& entry : entries)
        table.insert(entry.first, text(entry.second));
    return table;
}

const QHash<int, QString>& serverTable()
{
    // Codes 37 and 38 have no entry, nor does anything above 54, so without a server message these
    // end in the numbered unknown text, for example with ":37" at its end.
    static const QHash<int, QString> table = buildTable({
        {1, "IDS_LOGIN_MISSING_TOKEN_UID"},
        {2, "IDS_LOGIN_INTERNAL_ERROR"},
        {3, "IDS_LOGIN_TOKEN_INVALID"},
        {4, "IDS_LOGIN_TOKEN_EXPIRED"},
        {5, "IDS_LOGIN_INTERNAL_ERROR"},
        {6, "IDS_VERSION_TOO_LOW"},
        {7, "IDS_LOGIN_TOKEN_INVALID"},
        {8, "IDS_LOGIN_EMPTY_ACCOUNT_OR_PWD"},
        {9, "IDS_SERVER_VERIFY_FAILED"},
        {10, "IDS_SERVER_VERIFY_RESPONSE_INVALID"},
        {11, "IDS_ACCOUNT_OR_PWD_ERROR"},
        {12, "IDS_INVALID_ACCOUNT"},
        {13, "IDS_SERVER_READ_REQUEST_FAILED"},
        {14, "IDS_SERVER_UNMARSHAL_REQUEST_FAILED"},
        {15, "IDS_SERVER_LOAD_DB_FAILED"},
        {16, "IDS_SERVER_INVALID_PARAM"},
        {17, "IDS_SERVER_REMOVE_DIR_ERROR"},
        {18, "IDS_SERVER_CONVERT_STATUS_ERROR"},
        {19, "IDS_SERVER_NO_TRANS_SERVICE"},
        {20, "IDS_SERVER_TRANS_FAILED"},
        {21, "IDS_SERVER_SEND_TRANS_FAILED"},
        {22, "IDS_SERVER_NO_NEED_TRANS"},
        {23, "IDS_SERVER_INVALID_DIR_NAME"},
        {24, "IDS_SERVER_NOT_FOUND_MD5"},
        {25, "IDS_SERVER_UPLOAD_FAILED"},
        {26, "IDS_SERVER_FILE_NOT_EXIST"},
        {27, "IDS_SERVER_PERMISSION_DENIED"},
        {28, "IDS_SERVER_GET_UUID_FAILED"},
        {29, "IDS_SERVER_GET_ROOM_ID_FAILED"},
        {30, "IDS_SERVER_UPLOAD_FAILED"},
        {31, "IDS_SERVER_INVALID_NAME"},
        {32, "IDS_SERVER_NOT_FOUND_INVITE_CODE"},
        {33, "IDS_SERVER_INVALID_NAME"},
        {34, "IDS_SERVER_INVALID_DIR"},
        {35, "IDS_SERVER_INVALID_FILE_NAME"},
        {36, "IDS_SERVER_NOT_FOUND_COURSE_ID"},
        {39, "IDS_SERVER_USER_STILL_INCLASS"},
        {40, "IDS_SERVER_SEND_SHORT_MSG_FAILED"},
        {41, "IDS_SERVER_USER_IN_BLACKLIST"},
        {42, "IDS_SERVER_SEND_SHORT_MSG_TOO_MANY"},
        {43, "IDS_SERVER_SEND_SHORT_MSG_WAIT_MOMENT"},
        {44, "IDS_SERVER_SEND_SHORT_MSG_WRONG_CODE"},
        {45, "IDS_SERVER_REQUEST_ACCOUNT_CENTER_FAILED"},
        {46, "IDS_SERVER_REQUEST_ACCOUNT_CENTER_GET_USER_INFO_FAILED"},
        {47, "IDS_SERVER_REQUEST_ACCOUNT_CENTER_AUTO_REGISTER_FAILED"},
        {48, "IDS_SERVER_NOT_ALLOW_GOOD"},
        {49, "IDS_SERVER_INTERNAL_SERVER_ERROR"},
        {50, "IDS_SERVER_CREATE_TRAIL_FREQUENT"},
        {51, "IDS_SHORT_MSG_EXPIRED"},
        {52, "IDS_PRAISE_REACH_UPPER_LIMIT"},
        {53, "IDS_USER_TRANS_FILE_COUNT_LIMIT"},
        {54, "IDS_CHANGE_NAME_FREQUENT"},
    });
    return table;
}

const QString& unknownErrorText()
{
    static const QString unknown = text("IDS_UNKOWN_ERROR");
    return unknown;
}

// The codes have gaps at -4, -8 and -9, which give the numbered unknown text; -2 and -3 share one
// text.
const QHash<int, QString>& roomTable()
{
    static const QHash<int, QString> table = buildTable({
        {-1, "IDS_LOGIN_TOKEN_EXPIRED"},
        {-2, "IDS_ROOM_NOT_EXIST"},
        {-3, "IDS_ROOM_NOT_EXIST"},
        {-5, "IDS_ROOM_LOAD_FAILED"},
        {-6, "IDS_ROOM_PERMISSION_DENIED"},
        {-7, "IDS_ROOM_FETCHROLE_FAILED"},
        {-10, "IDS_ROOM_TEN_MINUTES_LIMIT"},
        {-11, "IDS_ROOM_THIRTY_MINUTES_LIMIT"},
    });
    return table;
}

} // namespace

QString serverErrorText(int code, const QString& serverMessage)
{
    // The server's message counts only above 58. Code 60 with a message returns that message,
    // while code 58 with the same message goes on to the table, finds nothing and gives the
    // unknown text with ":58".
    if (code > 58 && !serverMessage.isEmpty())
        return serverMessage;
    const auto& table = serverTable();
    const auto it = table.constFind(code);
    if (it != table.constEnd())
        return it.value();
    return unknownErrorText() + QLatin1Char(':') + QString::number(code);
}

QString roomErrorText(int code)
{
    const auto& table = roomTable();
    const auto it = table.constFind(code);
    if (it != table.constEnd())
        return it.value();
    // Asks Locale on each call, unlike unknownErrorText, which keeps its first result.
    return text("IDS_UNKOWN_ERROR") + QLatin1Char(':') + QString::number(code);
}

} // namespace VX
