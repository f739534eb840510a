/*
 * Describes the machine from os-release, sysfs, Qt's system queries and the primary screen, and
 * turns numeric device and network codes into texts. readOsRelease feeds both the model name and
 * the edition; the functions ending in From take a path, and their plain partners pass the system
 * one. The edition is read on a pool thread, stored in g_type_string by updateString and appended
 * by getSystemVersionString. No lock guards that string, so its writer and readers belong on one
 * thread.
 */
#include "base/systeminfo.h"

#include "base/locale.h"
#include "base/logfront.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QtConcurrent>

namespace VX {

namespace {

const QString kOsRelease = QStringLiteral("/etc/os-release");
// os-release is a handful of short lines; anything bigger is not one.
const qint64 kMaxOsReleaseBytes = 64 * 1024;
QString g_type_string;

// Reads KEY=value lines; values may be quoted with " or ' and use backslash escapes.
QHash<QString, QString> readOsRelease(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    // A longer file is cut here, not refused, so keys past the cap are simply missing.
    const QByteArray bytes = file.read(kMaxOsReleaseBytes);
    for (const QString& rawLine : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign (-1) and lines with nothing before it (0).
        if (equals <= 0)
            continue;
        const QString key = line.left(equals);
        QString value = line.mid(equals + 1);
        // The size test keeps a lone quote from counting as its own closing quote; the last
        // character must equal the first.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
            && value.endsWith(value.at(0))) {
            value = value.mid(1, value.size() - 2);
            QString unescaped;
            for (int i = 0; i < value.size(); ++i) {
                // The backslash is dropped and the next character taken literally: a\$b becomes
                // a$b. One at the very end has nothing to escape and is kept.
                if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size())
                    ++i;
                unescaped += value.at(i);
            }
            value = unescaped;
        }
        // A repeated key keeps its last value.
        values.insert(key, value);
    }
    return values;
}

QString readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Text in sysfs ends with a newline; untrimmed, it would not equal "up".
    return QString::fromLatin1(file.read(256)).trimmed();
}

} // namespace

namespace SystemInfo {

std::string GetBrand() { return "PC"; }

std::string GetModelFrom(const QString& osReleasePath)
{
    const QHash<QString, QString> values = readOsRelease(osReleasePath);
    QString model = values.value(QStringLiteral("PRETTY_NAME"));
    // A missing PRETTY_NAME and an empty one look the same here. Trimming removes the blank left
    // over when VERSION is missing.
    if (model.isEmpty() && values.contains(QStringLiteral("NAME")))
        model = (values.value(QStringLiteral("NAME")) + QLatin1Char(' ') + values.value(QStringLiteral("VERSION"))).trimmed();
    if (model.isEmpty())
        model = QSysInfo::prettyProductName();
    return model.toStdString();
}

std::string GetModel() { return GetModelFrom(kOsRelease); }

bool GetWifiInfoFrom(const QString& netClassFolder)
{
    const QDir folder(netClassFolder);
    const QStringList interfaces = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : interfaces) {
        const QString base = folder.absoluteFilePath(name);
        if (!QFileInfo(base + QStringLiteral("/wireless")).isDir())
            continue;
        if (readSmallFile(base + QStringLiteral("/operstate")) == QLatin1String("up"))
            return true;
    }
    return false;
}

bool GetWifiInfo() { return GetWifiInfoFrom(QStringLiteral("/sys/class/net")); }

} // namespace SystemInfo

QString getSystemTypeStringFrom(const QString& osReleasePath)
{
    const QHash<QString, QString> values = readOsRelease(osReleasePath);
    QString edition = values.value(QStringLiteral("VARIANT"));
    if (edition.isEmpty())
        edition = values.value(QStringLiteral("VARIANT_ID"));
    // Joined without blanks, as the service expects ("Server Edition" -> "ServerEdition").
    edition = edition.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QString()).trimmed();
    VXLOG_INFO("name=" + edition);
    return edition;
}

QString getSystemTypeString() { return getSystemTypeStringFrom(kOsRelease); }

void updateString(const QString& text)
{
    g_type_string = text;
    VXLOG_INFO("", g_type_string);
}

void initSystemTypeString()
{
    auto* watcher = new QFutureWatcher<QString>();
    // Connected before setFuture, so the end of a quick query is not missed. The slot runs on the
    // watcher's thread, the one that called initSystemTypeString, and needs its event loop. The
    // watcher has no parent and is still emitting here, hence deleteLater.
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, watcher, [watcher] {
        updateString(watcher->result());
        watcher->deleteLater();
    }, Qt::DirectConnection);
    watcher->setFuture(QtConcurrent::run(&getSystemTypeString));
}

QString getSystemVersionString()
{
    // Until the edition has been stored this is shorter: debian12 first, debian12Server later.
    return QSysInfo::productType() + QSysInfo::productVersion() + g_type_string;
}

QString sysTypeToString(uint type)
{
    switch (type) {
    case 1: return QStringLiteral("Windows");
    case 2: return QStringLiteral("Mac");
    case 3: return QStringLiteral("iOS- iPhone");
    case 4: return QStringLiteral("iOS- iPad");
    case 5: return QStringLiteral("Android-phone");
    case 6: return QStringLiteral("Android-pad");
    case 7: return QStringLiteral("WEB");
    default: return QString();
    }
}

QString netTypeToString(int type)
{
    // Codes 1 and 6 are looked up in the string table, the others are fixed texts; an unknown code
    // gives an empty string.
    switch (type) {
    case 1: return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_NO_NETWORK"));
    case 2: return QStringLiteral("2G");
    case 3: return QStringLiteral("3G");
    case 4: return QStringLiteral("4G");
    case 5: return QStringLiteral("Wi-Fi");
    case 6: return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_WIRE_NETWORK"));
    case 7: return QStringLiteral("5G");
    default: return QString();
    }
}

QString clientTypeToString(uint type)
{
    switch (type) {
    case 10: return QStringLiteral("PC");
    case 30: return QStringLiteral("Android");
    case 50: return QStringLiteral("iOS");
    case 70: return QStringLiteral("Mac");
    default: return QString();
    }
}

float GetScreenScaleFactor()
{
    // Fixed at the first call: later screen changes have no effect, and a call before a primary
    // screen exists settles on 1.0. 144 DPI gives 1.5.
    static const float factor = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? float(screen->logicalDotsPerInchX() / 96.0) : 1.0f;
    }();
    return factor;
}

} // namespace VX
