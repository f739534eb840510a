#pragma once

#include "common/core/psingleton.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

class QIODevice;

// Maps a Chinese character to its pinyin readings, loaded once from the pinyin table.
class PPinYinEngine : public PSingleton<PPinYinEngine> {
public:
    struct Info {
        QString character;
        QString firstLetter;
        QStringList firstLetters;
        QString firstPinyin;
        QStringList pinyins;
    };

    // Adds every entry of the file, in the text or the compact form; false when it cannot be
    // opened or the compact form is damaged.
    bool init(const QString& path);
    // Notes the file: the first lookup loads it, unless preload has put that on the pool before.
    void initOnFirstUse(const QString& path);
    // Starts loading the noted file on the global thread pool. A lookup made before that is
    // over waits for it, or does it itself when no pool thread has taken it up yet.
    void preload();

    // One line "'<char>', '<toned readings>', '<plain readings>'"; ok is false and info
    // untouched when the line does not fit.
    static void parseLine(const QString& line, Info& info, bool& ok);

    // Entries of a table file added to table, a later entry for a character replacing an
    // earlier one; false as for init.
    static bool readTable(const QString& path, QHash<QString, Info>& table);
    // The compact form of a text table: what the text form loads to, packed so that a load is
    // one pass without parsing. Empty when the table does not fit the form's limits.
    static QByteArray compactTable(const QByteArray& text);

    // The first reading of the character, or the character itself when it has none.
    QString getPinYin(const QString& character) const;
    Info getInfo(const QString& character) const;
    // First readings of every character of the text, joined without separator.
    QString toPinYin(const QString& text) const;

private:
    friend class PSingleton<PPinYinEngine>;
    PPinYinEngine() = default;

    bool load(const QString& path) const;
    void waitForTable() const;
    static void readText(QIODevice& device, QHash<QString, Info>& table);
    static bool readCompact(const QByteArray& data, QHash<QString, Info>& table);

    // Filled by the first lookup when nothing loaded it before, hence mutable. The loading
    // state is used from one thread, the one that makes the lookups.
    mutable QHash<QString, Info> m_keyMap;
    mutable QString m_pendingPath;
    mutable QFuture<void> m_loading;
};
