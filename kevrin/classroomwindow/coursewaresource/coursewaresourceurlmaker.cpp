/*
 * Edits the query items of a page URL as plain text, because QUrl's own query stops at the "#".
 * splitAtQuestionMark cuts the text into a base and ordered items, the public methods drop or
 * append items, and joinAndLog puts the text together again and logs it redacted. makeUrl gathers
 * the user, the room identity and the open course for both kinds of page. removeToken uses QUrl's
 * query unless the URL has a fragment.
 */
#include "kevrin/classroomwindow/coursewaresource/coursewaresourceurlmaker.h"

#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"
#include "sdk/orvix/orvixsdk.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace VX {

namespace {

// One query item as written in the text; a value that is null had no "=".
using Item = QPair<QString, QString>;

struct SplitUrl {
    QString base;
    QList<Item> items;
};

// Base and items around the first "?"; without one the base is the whole text plus nothing.
bool splitAtQuestionMark(const QString& text, SplitUrl* out)
{
    // For "host/#/page?a=1&b" the base is "host/#/page" and the items are a with value 1 and b
    // with a null value.
    const int at = text.indexOf(QLatin1Char('?'));
    out->base = at < 0 ? text : text.left(at);
    out->items.clear();
    if (at < 0)
        return false;
    // Empty parts are dropped, so "a=1&&b" is later joined as "a=1&b".
    const QStringList parts = text.mid(at + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        // "a=" gets a value that is empty but not null, so joinAndLog writes its "=" back.
        out->items.append(eq < 0 ? Item(part, QString()) : Item(part.left(eq), part.mid(eq + 1)));
    }
    return true;
}

void removeItems(QList<Item>* items, const QString& key)
{
    // Goes backwards because removeAt shifts the items after it. Duplicates all go, and the match
    // is case-sensitive.
    for (int i = items->size() - 1; i >= 0; --i) {
        if (items->at(i).first == key)
            items->removeAt(i);
    }
}

bool hasItem(const QList<Item>& items, const QString& key)
{
    for (const Item& item : items) {
        if (item.first == key)
            return true;
    }
    return false;
}

QUrl joinAndLog(const SplitUrl& split)
{
    QStringList parts;
    for (const Item& item : split.items)
        parts << (item.second.isNull() ? item.first : item.first + QLatin1Char('=') + item.second);
    // The "?" is written even when no item is left.
    const QString text = split.base + QLatin1Char('?') + parts.join(QLatin1Char('&'));
    VXLOG_INFO(QStringLiteral("urlStr=%1").arg(redactUrl(text)));
    return QUrl(text);
}

// Escapes characters such as "&" and "#" that would end the value early: "a&b" becomes "a%26b".
QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

} // namespace

bool CoursewareSourceUrlMaker::isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A host is required too, so a relative address fails.
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString CoursewareSourceUrlMaker::roleOfIdentity(quint32 identity)
{
    switch (identity) {
    case OrvixSdk::IDENTITY_OBSERVER:
        return QStringLiteral("3");
    case OrvixSdk::IDENTITY_STUDENT:
        return QStringLiteral("0");
    case OrvixSdk::IDENTITY_TEACHER:
        return QStringLiteral("1");
    case OrvixSdk::IDENTITY_ASSISTANT:
        return QStringLiteral("2");
    default:
        return QString(QLatin1String(""));
    }
}

QUrl CoursewareSourceUrlMaker::makeUrl(const QUrl& url, bool withCourseId)
{
    SplitUrl split;
    splitAtQuestionMark(url.toString(), &split);

    UserConfig* user = UserConfig::GetInstance();
    // The token only to the service's own hosts; any other host loses one it carried.
    const bool tokenAllowed = isWebUrl(url) && ServerUrlTable::GetInstance()->IsServiceHost(url);
    bool haveRole = false;
    QString role;
    if (user) {
        OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
        OrvixSdk::UserInfo local;
        // The role needs a user, a room frame and a successful call; otherwise the URL gets no
        // role item at all.
        if (frame && frame->GetLocalUserInfo(&local) == OrvixSdk::RESULT_OK) {
            haveRole = true;
            role = roleOfIdentity(local.identity);
        }
    }
    ClassroomWindowAccess* window = currentClassroomWindow();

    // Each item is removed before it is appended, so an old value neither survives nor appears
    // twice. Without a user, uid, token and role are only removed.
    removeItems(&split.items, QStringLiteral("uid"));
    if (user)
        split.items.append(Item(QStringLiteral("uid"), QString::number(user->GetUid())));
    removeItems(&split.items, QStringLiteral("token"));
    if (user && tokenAllowed)
        split.items.append(Item(QStringLiteral("token"), encoded(user->GetToken())));
    removeItems(&split.items, QStringLiteral("role"));
    if (haveRole)
        split.items.append(Item(QStringLiteral("role"), role));
    // When the course is not asked for, a courseid already in the URL stays. When it is asked for
    // but there is no classroom window, the item is only removed.
    if (withCourseId) {
        removeItems(&split.items, QStringLiteral("courseid"));
        if (window)
            split.items.append(Item(QStringLiteral("courseid"), encoded(window->getCourseInfo().course_id)));
    }
    return joinAndLog(split);
}

QUrl CoursewareSourceUrlMaker::makeRoleCommonUrlDirectly(const QUrl& url) { return makeUrl(url, false); }

QUrl CoursewareSourceUrlMaker::makeSourceCommonUrlDirectly(const QUrl& url) { return makeUrl(url, true); }

QUrl CoursewareSourceUrlMaker::removeParameterDirectly(const QUrl& url, const QString& name)
{
    SplitUrl split;
    if (!splitAtQuestionMark(url.toString(), &split))
        return url;
    removeItems(&split.items, name);
    return joinAndLog(split);
}

QUrl CoursewareSourceUrlMaker::addParameterDirectly(const QUrl& url, const QString& name, const QString& value)
{
    SplitUrl split;
    splitAtQuestionMark(url.toString(), &split);
    // The name goes in as given; only the value is encoded, so callers pass it unescaped.
    if (!hasItem(split.items, name))
        split.items.append(Item(name, encoded(value)));
    return joinAndLog(split);
}

QUrl CoursewareSourceUrlMaker::removeToken(const QUrl& url)
{
    // With a fragment the token may stand after the "#", out of reach of QUrl's query, so the text
    // is searched instead.
    if (url.hasFragment())
        return removeParameterDirectly(url, QStringLiteral("token"));
    QUrl result = url;
    if (result.hasQuery()) {
        QStringList kept;
        // Works on the encoded form, so other items keep their escapes. The text before the first
        // "=" must be exactly the name: "a=1&token=x&b" becomes "a=1&b".
        for (const QString& part : result.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
            if (part.section(QLatin1Char('='), 0, 0) != QLatin1String("token"))
                kept << part;
        }
        result.setQuery(kept.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return result;
}

bool CoursewareSourceUrlMaker::isSameUrlExceptToken(const QUrl& a, const QUrl& b)
{
    // The order of the remaining items still counts: "a=1&b=2" and "b=2&a=1" are different.
    return removeToken(a) == removeToken(b);
}

} // namespace VX
