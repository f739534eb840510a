/*
 * Maps numeric ids to service addresses and adjusts each one to the chosen environment and to
 * optional host overrides. The constructor takes the environment from the config file, checks the
 * overrides and fills the table once. GetUrl makes the adjustments on every call, so a SetEnv
 * shows in the next address asked for. IsServiceHost compares through GetUrl and therefore follows
 * the same settings.
 */
#include "base/serverurltable.h"

#include "base/logfront.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QStringList>

namespace VX {

namespace {

// The config file holds a line or two; anything far larger is not ours.
constexpr qint64 kMaxConfigSize = 64 * 1024;

// The table holds the "-rd" form of each host that has one. GetUrl cuts this text out everywhere
// in the address for other environments, so no path in the table may contain it.
const QString kRdMarker = QStringLiteral("-rd");

const QString kApiHost = QStringLiteral("https://api-rd.classroom.example.com");
const QString kFileHost = QStringLiteral("https://files-rd.classroom.example.com");
const QString kFileUploadHost = QStringLiteral("https://files-rd.classroom.example.com:23620");
const QString kPushWebHost = QStringLiteral("https://pushweb-rd.classroom.example.com:8180");
const QString kEyeWarPageHost = QStringLiteral("https://eyewar-rd.classroom.example.com");
const QString kEyeWarServiceHost = QStringLiteral("https://eyewarapi-rd.classroom.example.com");
const QString kTugOfWarPageHost = QStringLiteral("https://tugofwar-rd.classroom.example.com");
const QString kDrawGuessPageHost = QStringLiteral("https://drawguess-rd.classroom.example.com");
const QString kPushServer = QStringLiteral("push-rd.classroom.example.com:9669");
// Has to equal the id of the kPushServer row in fillTable, or the push override would be returned
// for another address.
constexpr int kPushServerUrlId = 65;

const QString kCdnHost = QStringLiteral("https://cdn.classroom.example.com");

} // namespace

ServerUrlTable* ServerUrlTable::GetInstance()
{
    // Built at the first call, which needs the QCoreApplication to exist because
    // applicationDirPath() depends on it. The environment variables are read just then; changing
    // them later has no effect.
    static ServerUrlTable instance(QCoreApplication::applicationDirPath() + QDir::separator()
                                       + QStringLiteral("config"),
                                   QString::fromLocal8Bit(qgetenv("VX_SERVER_OVERRIDE")),
                                   QString::fromLocal8Bit(qgetenv("VX_PUSH_OVERRIDE")));
    return &instance;
}

ServerUrlTable::ServerUrlTable(const QString& configPath, const QString& serverOverride, const QString& pushOverride)
{
    m_environment = EnvFromConfig(ReadConfigFile(configPath));
    if (!serverOverride.isEmpty()) {
        if (!ParseServerOverride(serverOverride, &m_overrideAuthority)) {
            VXLOG_WARNING("server override refused, expected host:port");
            m_overrideAuthority.clear();
        } else {
            VXLOG_INFO("server override", m_overrideAuthority);
        }
    }
    if (!pushOverride.isEmpty()) {
        if (!ParseServerOverride(pushOverride, &m_pushOverride)) {
            VXLOG_WARNING("push override refused, expected host:port");
            m_pushOverride.clear();
        } else {
            VXLOG_INFO("push override", m_pushOverride);
        }
    }
    fillTable();
}

void ServerUrlTable::fillTable()
{
    // Gaps between ids are allowed: there is no row 66, and GetUrl(66) returns an empty string. An
    // empty path makes the entry the host alone. An id used twice would keep only the later row.
    static const struct {
        int id;
        const QString* host;
        const char* path;
    } kEntries[] = {
        {0, &kApiHost, "/rtc/room/connect"},
        {1, &kApiHost, "/rtc/device/echo_report"},
        {2, &kApiHost, "/user/auth/keepalive"},
        {3, &kApiHost, "/user/auth/login"},
        {4, &kApiHost, "/user/auth/code_login"},
        {5, &kApiHost, "/user/auth/reset_password"},
        {6, &kApiHost, "/user/auth/msg_code"},
        {7, &kApiHost, "/user/upload_photo"},
        {8, &kApiHost, "/user/nickname"},
        {9, &kApiHost, "/user/user_info"},
        {10, &kApiHost, "/course/user_courses"},
        {11, &kApiHost, "/course/join"},
        {12, &kApiHost, "/course/playback_record"},
        {13, &kApiHost, "/course/history_meta"},
        {14, &kApiHost, "/course/history_page"},
        {15, &kApiHost, "/course/search_meta"},
        {16, &kApiHost, "/course/search_page"},
        {17, &kApiHost, "/course/create_trial"},
        {18, &kApiHost, "/course/members"},
        {19, &kApiHost, "/course/praise"},
        {20, &kApiHost, "/course/praise/give"},
        {21, &kApiHost, "/course/play_record_id"},
        {22, &kApiHost, "/course/play_record_time"},
        {23, &kApiHost, "/course/record_info"},
        {24, &kApiHost, "/course/group_info"},
        {25, &kApiHost, "/course/operate_mates"},
        {26, &kApiHost, "/course/tool/commit_answer"},
        {27, &kApiHost, "/course/tool/prepare_card"},
        {28, &kApiHost, "/course/class_tool/destroy"},
        {29, &kApiHost, "/course/class_tool"},
        {30, &kApiHost, "/course/tool/sifter_result"},
        {31, &kApiHost, "/course/tool/preemptive_answer"},
        {32, &kApiHost, "/course/tool/preemptive_choice"},
        {33, &kApiHost, "/course/tool/start_counter"},
        {34, &kApiHost, "/course/monitor/rtclass"},
        {35, &kApiHost, "/course/monitor/addr"},
        {36, &kApiHost, "/course/org_conf"},
        {37, &kApiHost, "/netdisk/source_info"},
        {38, &kApiHost, "/netdisk/preload_md5"},
        {39, &kApiHost, "/netdisk/cd"},
        {40, &kApiHost, "/netdisk/cd_pc"},
        {41, &kApiHost, "/netdisk/file"},
        {42, &kApiHost, "/netdisk/dir/del"},
        {43, &kApiHost, "/netdisk/file/del"},
        {44, &kApiHost, "/netdisk/dir/create"},
        {45, &kApiHost, "/netdisk/trans_code"},
        {46, &kApiHost, "/netdisk/upload_file"},
        {47, &kApiHost, "/netdisk/file/move"},
        {48, &kApiHost, "/score/get_class_member_score_gift_info"},
        {49, &kApiHost, "/score/teacher_commit_course_score_reward"},
        {50, &kApiHost, "/score/send_choose_score_gift_tips"},
        {51, &kApiHost, "/score/available_gift_list"},
        {52, &kApiHost, "/score/user_score_info"},
        {53, &kApiHost, "/score/user_set_target_reward"},
        {54, &kApiHost, "/score/pk_over_give_score"},
        {55, &kApiHost, "/event/report"},
        {56, &kFileHost, "/filesys/ask_auth"},
        {57, &kFileUploadHost, "/upload"},
        {58, &kFileHost, "/filesys/try_upload"},
        {59, &kFileHost, "/filesys/fetch_meta"},
        {60, &kPushWebHost, "/destroyRoomData"},
        {61, &kEyeWarPageHost, ""},
        {62, &kEyeWarServiceHost, "/eyeWar/exitEyewarGame"},
        {63, &kTugOfWarPageHost, ""},
        {64, &kDrawGuessPageHost, "/index.html?"},
        {65, &kPushServer, ""},
        {67, &kCdnHost, "/client/sensi_words.txt"},
    };
    for (const auto& entry : kEntries)
        m_urls.insert(entry.id, *entry.host + QLatin1String(entry.path));
}

QString ServerUrlTable::GetUrl(int id) const
{
    // The push server speaks its own protocol, never on the HTTP port.
    if (id == kPushServerUrlId && !m_pushOverride.isEmpty())
        return m_pushOverride;
    QString url = m_urls.value(id);
    // An unknown id has to leave here: ApplyServerOverride takes text without a scheme for the
    // push entry and would return the override host for it.
    if (url.isEmpty())
        return url;
    // Host "api-rd" becomes "api"; the CDN host carries no marker and is the same in every
    // environment.
    if (m_environment != ENV_RD)
        url.remove(kRdMarker, Qt::CaseSensitive);
    if (!m_overrideAuthority.isEmpty())
        url = ApplyServerOverride(url, m_overrideAuthority);
    return url;
}

int ServerUrlTable::GetEnv() const { return m_environment; }

// Takes any value. One that is neither ENV_RD nor ENV_PD gets the addresses and lower-case name of
// ENV_PD, while GetEnvName answers "?".
void ServerUrlTable::SetEnv(int env) { m_environment = env; }

bool ServerUrlTable::IsTestEnv() const { return m_environment == ENV_RD; }

QString ServerUrlTable::GetEnvName() const
{
    switch (m_environment) {
    case ENV_RD:
        return QStringLiteral("RD");
    case ENV_PD:
        return QStringLiteral("PD");
    default:
        return QStringLiteral("?");
    }
}

QString ServerUrlTable::GetEnvNameLower() const
{
    return m_environment == ENV_RD ? QStringLiteral("rd") : QStringLiteral("pd");
}

QString ServerUrlTable::GetNetdiskAppName() const
{
    return m_environment == ENV_RD ? QStringLiteral("kevrin_netdisk")
                                   : QStringLiteral("brenlo_netdisk_pd");
}

QString ServerUrlTable::GetUploadEnvName() const { return QStringLiteral("pd"); }

// Reads "key=value" lines. A missing or oversized file gives an empty result, which EnvFromConfig
// turns into ENV_PD. A line with no "=" or with more than one is skipped, and a key given twice
// keeps its last value.
QHash<QString, QString> ServerUrlTable::ReadConfigFile(const QString& path)
{
    QHash<QString, QString> config;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return config;
    if (file.size() > kMaxConfigSize) {
        VXLOG_WARNING("config file too large, ignored", path, file.size());
        return config;
    }
    while (true) {
        // A blank line still carries its newline, so an empty result means the end of the file or
        // a read error, not an empty line.
        const QByteArray raw = file.readLine(kMaxConfigSize + 1);
        if (raw.isEmpty())
            break;
        // fromUtf8 drops a byte-order mark; keep it, it belongs to the first key.
        QString line = QString::fromUtf8(raw);
        // With the mark kept, a first line "ENV=rd" gives a key that differs from "ENV", so the
        // environment becomes ENV_PD.
        if (raw.startsWith("\xEF\xBB\xBF"))
            line.prepend(QChar(0xFEFF));
        if (line.startsWith(QLatin1String("//")))
            continue;
        const QStringList parts = line.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (parts.size() != 2)
            continue;
        config.insert(parts.at(0).trimmed(), parts.at(1).trimmed());
    }
    return config;
}

int ServerUrlTable::EnvFromConfig(const QHash<QString, QString>& config)
{
    const QString env = config.value(QStringLiteral("ENV"));
    if (env == QLatin1String("rd"))
        return ENV_RD;
    return ENV_PD;
}

// The whole text has to match, so one with a scheme or a path is refused. authority may be null
// for a check alone, and is left as it was on failure.
bool ServerUrlTable::ParseServerOverride(const QString& text, QString* authority)
{
    // A host name, dotted IPv4 or bracketed IPv6, then a decimal port 1..65535.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9](?:[A-Za-z0-9.-]{0,252}[A-Za-z0-9])?):([0-9]{1,5})\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    // The pattern allows five digits at most, so toInt cannot overflow; 0 and 70000 fail the range
    // check. Writing the number back drops leading zeros: "host:00080" becomes "host:80".
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535)
        return false;
    if (authority)
        *authority = match.captured(1) + QLatin1Char(':') + QString::number(port);
    return true;
}

// For an address the caller already holds: only the server override is applied, and the
// environment marker is not touched.
QString ServerUrlTable::RedirectUrl(const QString& url) const
{
    return m_overrideAuthority.isEmpty() ? url : ApplyServerOverride(url, m_overrideAuthority);
}

QString ServerUrlTable::ApplyServerOverride(const QString& url, const QString& authority)
{
    const int schemeEnd = url.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return authority; // the push server entry is a bare host:port
    const int hostStart = schemeEnd + 3;
    // The host part, port included, ends at the nearest of the three marks. When "h?x=/y" follows
    // the scheme, the "?" comes before the "/" and wins; with no mark the host runs to the end and
    // nothing is kept after it.
    int hostEnd = url.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = url.indexOf(stop, hostStart);
        if (at >= 0 && at < hostEnd)
            hostEnd = at;
    }
    // The result uses plain http whatever the scheme was: https on "host:23620/upload" with the
    // authority "box:9000" becomes http on "box:9000/upload".
    return QStringLiteral("http://") + authority + url.mid(hostEnd);
}

bool ServerUrlTable::IsServiceHost(const QUrl& url) const
{
    auto isWeb = [](const QUrl& u) {
        const QString scheme = u.scheme().toLower();
        return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
    };
    // Fills in the default port, so an https address with no port equals one that names 443.
    auto portOf = [](const QUrl& u) { return u.port(u.scheme().toLower() == QLatin1String("https") ? 443 : 80); };
    if (!url.isValid() || !isWeb(url))
        return false;
    for (auto it = m_urls.constBegin(); it != m_urls.constEnd(); ++it) {
        // Goes through GetUrl, so under a server override the web entries all turn into the
        // override host and the table's own hosts no longer match. The push entry has no http
        // scheme and drops out in isWeb.
        const QUrl entry(GetUrl(it.key()));
        if (isWeb(entry) && entry.host().compare(url.host(), Qt::CaseInsensitive) == 0
            && portOf(entry) == portOf(url))
            return true;
    }
    return false;
}

} // namespace VX
