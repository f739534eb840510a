/*
 * Turns Unihan reading data into a text table with one line per character: the character, its
 * toned readings and the same readings without tones. The caller first loads the file, unpacked if
 * it is bzip2, and passes the bytes to the table builder. That gathers readings from three fields
 * into a map sorted by code point, adds one character by hand and formats each entry. Nothing is
 * shared between calls, so the same bytes give the same table.
 */
#include "tools/pinyingen/pinyingenerator.h"

#include <QFile>

#include <bzlib.h>

#include <array>

namespace VX::PinyinGen {

namespace {

// The limit on packed input also keeps its size within the 32-bit count that bzlib takes.
constexpr qint64 kMaxInputBytes = 64 * 1024 * 1024;
constexpr qint64 kMaxUnpackedBytes = 256 * 1024 * 1024;

// Unpacks in 64 KiB chunks until bzlib reports the stream's end; any other final code is a failure
// and empties data.
bool bunzip(const QByteArray& packed, QByteArray& data, QString& error)
{
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        error = QStringLiteral("cannot start bzip2 decoder");
        return false;
    }
    stream.next_in = const_cast<char*>(packed.constData());
    stream.avail_in = static_cast<unsigned int>(packed.size());
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    int rc = BZ_OK;
    data.clear();
    while (rc == BZ_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<unsigned int>(chunk.size());
        rc = BZ2_bzDecompress(&stream);
        // avail_out is what bzlib left unfilled, so only the bytes written in this round are
        // appended.
        data.append(chunk.constData(), chunk.size() - static_cast<int>(stream.avail_out));
        // Checked after each chunk, so memory use passes the limit by at most one chunk before the
        // loop stops.
        if (data.size() > kMaxUnpackedBytes) {
            rc = BZ_MEM_ERROR;
            break;
        }
        // Input used up before the stream's end: the file is cut short.
        if (rc == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            rc = BZ_UNEXPECTED_EOF;
            break;
        }
    }
    BZ2_bzDecompressEnd(&stream);
    if (rc != BZ_STREAM_END) {
        error = QStringLiteral("bad bzip2 data (code %1)").arg(rc);
        data.clear();
        return false;
    }
    return true;
}

void appendUnique(QStringList& list, const QString& reading)
{
    if (!reading.isEmpty() && !list.contains(reading))
        list.append(reading);
}

// Readings of "<location>[,<location>]:<reading>[,<reading>]" entries split by blanks.
QStringList locatedReadings(const QString& value)
{
    QStringList result;
    const QStringList entries = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const int colon = entry.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QStringList readings = entry.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& reading : readings)
            appendUnique(result, reading);
    }
    return result;
}

// Accepts letters and combining marks only, so composed and decomposed accents both pass. Digits,
// commas and quotes are refused, which keeps the table's own separators out of a reading.
bool isReadingText(const QString& reading)
{
    for (const QChar c : reading) {
        if (!c.isLetter() && c.category() != QChar::Mark_NonSpacing)
            return false;
    }
    return !reading.isEmpty();
}

} // namespace

// Compression is recognised by the leading "BZh", not by the file name. If opening or the size
// check fails, data is left as it was.
bool readUnihanFile(const QString& path, QByteArray& data, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kMaxInputBytes) {
        error = QStringLiteral("%1 is too large").arg(path);
        return false;
    }
    const QByteArray raw = file.readAll();
    if (raw.startsWith("BZh"))
        return bunzip(raw, data, error);
    data = raw;
    return true;
}

QMap<uint, QStringList> collectReadings(const QByteArray& unihan)
{
    // Per code point: kMandarin, kHanyuPinyin, kXHC1983.
    QMap<uint, std::array<QStringList, 3>> fields;
    const QList<QByteArray> lines = unihan.split('\n');
    for (const QByteArray& rawLine : lines) {
        if (!rawLine.startsWith("U+"))
            continue;
        // Trimming drops a carriage return, and also the tab before an empty value, so such a line
        // has two parts and is skipped.
        const QList<QByteArray> parts = rawLine.trimmed().split('\t');
        if (parts.size() != 3)
            continue;
        int slot = -1;
        if (parts.at(1) == "kMandarin")
            slot = 0;
        else if (parts.at(1) == "kHanyuPinyin")
            slot = 1;
        else if (parts.at(1) == "kXHC1983")
            slot = 2;
        if (slot < 0)
            continue;
        bool ok = false;
        const uint codePoint = parts.at(0).mid(2).toUInt(&ok, 16);
        // Surrogates and values above 0x10FFFF are not characters and could not be written as
        // UTF-8.
        if (!ok || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            continue;
        const QString value = QString::fromUtf8(parts.at(2));
        QStringList readings = slot == 0 ? value.split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                         : locatedReadings(value);
        for (const QString& reading : qAsConst(readings)) {
            if (isReadingText(reading))
                appendUnique(fields[codePoint][slot], reading);
        }
    }

    // Slots are merged in their fixed order, whatever the order of lines in the file, and a repeat
    // keeps its first place: "hǎo" in slot 0 and "hào", "hǎo" in slot 2 give hǎo, hào.
    QMap<uint, QStringList> result;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QStringList merged;
        for (const QStringList& list : it.value()) {
            for (const QString& reading : list)
                appendUnique(merged, reading);
        }
        if (!merged.isEmpty())
            result.insert(it.key(), merged);
    }
    return result;
}

QString unicodeVersion(const QByteArray& unihan)
{
    const QByteArray marker("# Unicode version:");
    const int at = unihan.indexOf(marker);
    if (at < 0)
        return QString();
    // If the marker is on the last line with no newline after it, the length -1 takes everything
    // to the end.
    const int end = unihan.indexOf('\n', at);
    return QString::fromUtf8(unihan.mid(at + marker.size(), end < 0 ? -1 : end - at - marker.size()))
        .trimmed();
}

// Decomposing splits each accent from its letter, so tone marks can be dropped one by one. The
// diaeresis comes right after its u and turns it into v: "lǜ" becomes l, u, U+0308, U+0300 and
// ends as "lv".
QString plainReading(const QString& toned)
{
    const QString decomposed = toned.normalized(QString::NormalizationForm_D);
    QString plain;
    for (const QChar c : decomposed) {
        if (c.unicode() == 0x0308) {
            // u with diaeresis
            if (!plain.isEmpty() && plain.back().toLower() == QLatin1Char('u'))
                plain.back() = plain.back().isUpper() ? QLatin1Char('V') : QLatin1Char('v');
        } else if (c.category() != QChar::Mark_NonSpacing) {
            plain.append(c);
        }
    }
    return plain;
}

// Readings that differ only in tone share one plain form, so the third column can be shorter than
// the second: hǎo and hào give 'hǎo,hào' and then 'hao'.
QString tableLine(uint codePoint, const QStringList& readings)
{
    QStringList plain;
    for (const QString& reading : readings)
        appendUnique(plain, plainReading(reading));
    const QString character = QString::fromUcs4(&codePoint, 1);
    return QStringLiteral("'%1', '%2', '%3'")
        .arg(character, readings.join(QLatin1Char(',')), plain.join(QLatin1Char(',')));
}

QByteArray buildTable(const QByteArray& unihan)
{
    QMap<uint, QStringList> readings = collectReadings(unihan);
    // Not a unified ideograph, so absent from Unihan, but written in names and numbers.
    if (!readings.contains(0x3007))
        readings.insert(0x3007, {QStringLiteral("líng"), QStringLiteral("yuán"), QStringLiteral("xīng")});

    QString version = unicodeVersion(unihan);
    if (version.isEmpty())
        version = QStringLiteral("unknown");
    QByteArray out = "# version: unihan-" + version.toUtf8() + '\n';
    for (auto it = readings.cbegin(); it != readings.cend(); ++it)
        out += tableLine(it.key(), it.value()).toUtf8() + '\n';
    return out;
}

} // namespace VX::PinyinGen
