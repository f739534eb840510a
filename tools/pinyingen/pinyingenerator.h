#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace VX::PinyinGen {

// Raw bytes of a Unihan readings file, plain or bzip2-compressed (told by its magic).
// False with a message in error when it cannot be read or unpacked.
bool readUnihanFile(const QString& path, QByteArray& data, QString& error);

// Toned readings per code point from the kMandarin, kHanyuPinyin and kXHC1983 fields,
// in that order of preference, without repeats.
QMap<uint, QStringList> collectReadings(const QByteArray& unihan);

// The "Unicode version" named in the file's header, or an empty text.
QString unicodeVersion(const QByteArray& unihan);

// A reading without tone marks, "v" standing for "ü".
QString plainReading(const QString& toned);

// One table line: '<char>', '<toned,...>', '<plain,...>'.
QString tableLine(uint codePoint, const QStringList& readings);

// The whole table, a version comment first, lines in code point order.
QByteArray buildTable(const QByteArray& unihan);

} // namespace VX::PinyinGen
