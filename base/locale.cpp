/*
 * Fills a key-to-text table from locale files and answers lookups from it. LoadLines does the
 * reading and leaves the syntax to the check function it is given, so other line formats can share
 * the handling of duplicates. The table has no lock, so loading must be over before other threads
 * look up texts.
 */
#include "base/locale.h"

#include "base/logfront.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>
#include <QSet>

namespace VX {

Locale* Locale::GetInstance()
{
    static Locale instance;
    return &instance;
}

void Locale::LoadFromFile(const QString& path)
{
    if (path.isEmpty())
        return;
    LoadLocaleFile(path, m_table);
}

bool Locale::InstallQtTranslations(const QString& localeName, const QString& folder)
{
    const QString dir = folder.isEmpty() ? QLibraryInfo::location(QLibraryInfo::TranslationsPath) : folder;
    const QString name = QStringLiteral("qtbase_") + localeName;
    // The application owns the translator, which must outlive this call because Qt keeps using the
    // installed object.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(name, dir)) {
        VXLOG_WARNING("Qt translations not found", name, dir);
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void Locale::LoadLocaleFile(const QString& path, QHash<QString, QString>& table)
{
    LoadLines(path, table, &Locale::CheckLineValidity, true);
}

void Locale::LoadLines(const QString& path, QHash<QString, QString>& table, LineCheck check,
                       bool traceRejects)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;

    // Covers this call only, while the key test below also sees entries of files loaded earlier
    // into the same table.
    QSet<QString> seenTexts;
    for (;;) {
        const QByteArray raw = file.readLine();
        // Only the end of the file or a read error gives an empty array; a blank line still holds
        // its line break and is reported as invalid.
        if (raw.isEmpty())
            break;
        const QString line = QString::fromUtf8(raw);
        QString key;
        QString text;
        if (!check(line, key, text)) {
            if (traceRejects)
                VXLOG_INFO("CheckLineValidity");
            qWarning().noquote() << "invalid line: " + line;
            continue;
        }
        if (table.contains(key))
            qWarning().noquote() << "repeated key: " + key;
        else
            table.insert(key, text);

        if (seenTexts.contains(text))
            qWarning().noquote() << "repeated value: " + key;
        else
            seenTexts.insert(text);
    }
}

bool Locale::CheckLineValidity(const QString& line, QString& key, QString& text)
{
    const QString trimmed = line.trimmed();
    const int quote = trimmed.indexOf(QLatin1Char('"'));
    if (quote < 0)
        return false;

    // Everything before the first quote is the key, with inner runs of spaces reduced to one.
    const QString keyPart = trimmed.left(quote).simplified();
    if (keyPart.isEmpty())
        return false;

    QString rest = trimmed.mid(quote + 1);
    // The text runs to the last quote, so key "say "hi"" yields say "hi". A lone quote fails here,
    // and an empty pair fails below.
    if (!rest.endsWith(QLatin1Char('"')))
        return false;
    rest.chop(1);
    if (rest.isEmpty())
        return false;

    // The outputs are written only once the whole line has passed.
    key = keyPart;
    text = rest;
    return true;
}

QString Locale::GetStringFromID(const QString& key) const
{
    const auto it = m_table.constFind(key);
    if (it == m_table.constEnd()) {
        qCritical().noquote() << "Locale: Get string failed, " + key;
        return QString();
    }
    return it.value();
}

} // namespace VX
