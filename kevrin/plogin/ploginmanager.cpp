/*
 * Holds the user fields of a sign-in reply as one record that is merged, reset and printed as a
 * whole. A merge touches just the keys the reply carries, so clear() has to run before another
 * account's reply is merged, or that account inherits the leftover values.
 */
#include "kevrin/plogin/ploginmanager.h"

#include "base/logfront.h"
#include "kevrin/http/jsonvalueread.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Sends numbers and strings through one formatter, without quotes or a trailing space. The
// temporary QDebug ends with its statement, so text is complete when it is returned.
template <typename T>
QString plain(const T& value)
{
    QString text;
    QDebug(&text).noquote().nospace() << value;
    return text;
}

} // namespace

QString PLoginManager::LoginInfo::toString() const
{
    // An empty token prints as "token=" and a set one as "token=***", so the text still tells
    // whether there is one.
    const QString maskedToken = token.isEmpty() ? QString() : QStringLiteral("***");
    // Each field has its own arg() call, so a "%1" inside a nick name is not replaced by a later
    // value.
    return QStringList{QStringLiteral("uid=%1").arg(plain(uid)),
                       QStringLiteral("phoneno=%1").arg(plain(phoneno)),
                       QStringLiteral("token=%1").arg(maskedToken),
                       QStringLiteral("photo_url=%1").arg(plain(photo_url)),
                       QStringLiteral("nick_name=%1").arg(plain(nick_name)),
                       QStringLiteral("biz_role=%1").arg(plain(biz_role)),
                       QStringLiteral("biz_type=%1").arg(plain(biz_type)),
                       QStringLiteral("monitor=%1").arg(plain(monitor))}
        .join(QLatin1Char(','));
}

void PLoginManager::updateLoginInfo(const QByteArray& reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    if (!doc.isObject())
        return;
    const QJsonObject obj = doc.object();

    // A key whose value is JSON null counts as present and goes to the converter. A missing key
    // leaves the field alone and writes one log line, so three missing keys give three lines.
    auto present = [&obj](const QString& key) {
        if (obj.contains(key))
            return true;
        // The object goes to the log with its secrets masked.
        const QString text = QStringLiteral("QJsonObject(%1)")
                                 .arg(QString::fromUtf8(VX::redactSecrets(QJsonDocument(obj).toJson(QJsonDocument::Compact))));
        VXLOG_INFO(QStringLiteral("json has no key=%1:obj=%2").arg(key, text));
        return false;
    };

    if (present(QStringLiteral("uid")))
        m_loginInfo.uid = VX::jsonUid(obj.value(QLatin1String("uid")));
    if (present(QStringLiteral("phoneno")))
        m_loginInfo.phoneno = VX::jsonString(obj.value(QLatin1String("phoneno")));
    if (present(QStringLiteral("token")))
        m_loginInfo.token = VX::jsonString(obj.value(QLatin1String("token")));
    if (present(QStringLiteral("photo_url")))
        m_loginInfo.photo_url = VX::jsonString(obj.value(QLatin1String("photo_url")));
    if (present(QStringLiteral("nick_name")))
        m_loginInfo.nick_name = VX::jsonString(obj.value(QLatin1String("nick_name")));
    if (present(QStringLiteral("biz_role")))
        m_loginInfo.biz_role = VX::jsonInt(obj.value(QLatin1String("biz_role")));
    if (present(QStringLiteral("biz_type")))
        m_loginInfo.biz_type = VX::jsonInt(obj.value(QLatin1String("biz_type")));
    if (present(QStringLiteral("monitor")))
        m_loginInfo.monitor = VX::jsonInt(obj.value(QLatin1String("monitor")));
}

void PLoginManager::clear()
{
    // Assigns over the member, so references handed out by getLoginInfo() stay valid and then read
    // the defaults.
    m_loginInfo = LoginInfo();
}

QString PLoginManager::toString() const
{
    return m_loginInfo.toString();
}

QDebug operator<<(QDebug debug, const PLoginManager& manager)
{
    // Restores the caller's quote and space settings on return; without it they would stay changed
    // for whatever is streamed next.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << manager.toString();
    return debug;
}
