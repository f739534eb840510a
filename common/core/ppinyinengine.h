#pragma once

#include "common/core/psingleton.h"

#include <QHash>
#include <QString>
#include <QStringList>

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

    // Adds every entry of the file; false when it cannot be opened.
    bool init(const QString& path);

    // One line "'<char>', '<toned readings>', '<plain readings>'"; ok is false and info
    // untouched when the line does not fit.
    static void parseLine(const QString& line, Info& info, bool& ok);

    // The first reading of the character, or the character itself when it has none.
    QString getPinYin(const QString& character) const;
    Info getInfo(const QString& character) const;
    // First readings of every character of the text, joined without separator.
    QString toPinYin(const QString& text) const;

private:
    friend class PSingleton<PPinYinEngine>;
    PPinYinEngine() = default;

    QHash<QString, Info> m_keyMap;
};
