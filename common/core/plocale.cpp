/*
 * Fills a table of texts by key and looks texts up in it. The loader hands CheckLineValidity to
 * VX::Locale::LoadLines as the test and splitter of lines, and GetStringFromID reads the member
 * table.
 */
#include "common/core/plocale.h"

#include "base/locale.h"

#include <QDebug>
#include <QFile>
#include <QSet>

void PLocale::LoadLocaleFile(const QString& path)
{
    LoadLocaleFile(path, m_table);
}

void PLocale::LoadLocaleFile(const QString& path, QHash<QString, QString>& table)
{
    VX::Locale::LoadLines(path, table, &PLocale::CheckLineValidity, false);
}

bool PLocale::CheckLineValidity(const QString& line, QString& key, QString& text)
{
    QString body = line;
    // Tested before the bare newline, since a leftover carriage return would hide the closing
    // quote.
    if (body.endsWith(QLatin1String("\r\n")))
        body.chop(2);
    else if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);

    const int tab = body.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return false;
    const QString value = body.mid(tab + 1);
    // A lone quote both begins and ends the value but encloses nothing.
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return false;

    // Set only once the line has passed, so a refused line leaves both outputs alone.
    key = body.left(tab);
    text = value.mid(1, value.size() - 2);
    return true;
}

QString PLocale::GetStringFromID(const QString& key) const
{
    const auto it = m_table.constFind(key);
    if (it == m_table.constEnd()) {
        qCritical().noquote() << "Locale: Get string failed, " + key;
        return QString();
    }
    return it.value();
}
