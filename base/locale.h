#pragma once

#include <QHash>
#include <QString>

namespace VX {

// Key-to-text table of the user-visible strings, filled once at start-up.
class Locale {
public:
    static Locale* GetInstance();

    // Adds the entries of a locale file; an empty path does nothing.
    void LoadFromFile(const QString& path);

    // Reads the file line by line into the table; the first entry of a key wins.
    // An unreadable file leaves the table as it was.
    static void LoadLocaleFile(const QString& path, QHash<QString, QString>& table);

    // Splits one line of the form <key> "<text>"; false for anything else.
    static bool CheckLineValidity(const QString& line, QString& key, QString& text);

    // The text of the key, or an empty text (and a critical log line) when it is missing.
    QString GetStringFromID(const QString& key) const;

private:
    Locale() = default;
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    QHash<QString, QString> m_table;
};

} // namespace VX
