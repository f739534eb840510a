#pragma once

#include "common/core/psingleton.h"

#include <QHash>
#include <QObject>
#include <QString>

// The kit's own form of the string table; lines must be <key><tab>"<text>".
class PLocale : public QObject, public PSingleton<PLocale> {
    Q_OBJECT
public:
    // Adds the entries of the file to this table.
    void LoadLocaleFile(const QString& path);
    // Reads the file into table; the first entry of a key wins, an unreadable file changes nothing.
    static void LoadLocaleFile(const QString& path, QHash<QString, QString>& table);
    // Key before the first tab as written, text between the quotes after it (may be empty).
    static bool CheckLineValidity(const QString& line, QString& key, QString& text);

    QString GetStringFromID(const QString& key) const;

private:
    friend class PSingleton<PLocale>;
    PLocale() = default;

    QHash<QString, QString> m_table;
};
