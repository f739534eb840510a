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

    using LineCheck = bool (*)(const QString& line, QString& key, QString& text);
    // Reads the file line by line through `check`: the first text of a key wins, repeated keys
    // and repeated texts are warned about. `traceRejects` adds a front-end record per bad line.
    static void LoadLines(const QString& path, QHash<QString, QString>& table, LineCheck check,
                          bool traceRejects);

    // Installs Qt's own translations of its dialogs and buttons (qtbase_<name>.qm) from
    // `folder`, Qt's translations folder when empty. A missing file is logged and false.
    static bool InstallQtTranslations(const QString& localeName, const QString& folder = QString());

    // The text of the key, or an empty text (and a critical log line) when it is missing.
    QString GetStringFromID(const QString& key) const;

private:
    Locale() = default;
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    QHash<QString, QString> m_table;
};

} // namespace VX
