/*
 * Maps characters to their pinyin readings, loaded from a text table or from the compact form, and
 * converts whole strings with that map. A load runs at once, on the first lookup, or on a pool
 * thread after preload. Lookups and new loads first go through waitForTable, which runs a pending
 * load or waits for the running one, so the map is not read while the pool thread fills it.
 * compactTable parses text with the same reader as a load and writes the bytes that readCompact
 * takes.
 */
#include "common/core/ppinyinengine.h"

#include "base/logfront.h"

#include <QBuffer>
#include <QFile>
#include <QThreadPool>
#include <QVector>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <utility>

// The compact form, integers little-endian:
//   "VXPY", version byte, three zero bytes
//   u16 reading count, each reading: u8 byte length, UTF-8
//   u16 list count, each list of readings: u8 length (at least 1), u16 reading per item
//   u32 entry count, each entry: u8 byte length (at least 1), UTF-8 key, u16 list
// Readings and lists are stored once however many characters share them, and a load
// shares them the same way.

namespace {

using Info = PPinYinEngine::Info;

const QByteArray kCompactMagic = QByteArrayLiteral("VXPY");
// The literal macro takes its length from the array, so the zero bytes stay part of the value.
const QByteArray kCompactVersion = QByteArrayLiteral("\x01\x00\x00\x00");
constexpr int kMaxShort = 0xffff;
constexpr int kMaxByte = 0xff;

// Text between single quotes, or empty when the field is not quoted.
QString unquote(const QString& field)
{
    // Three characters are the least that enclose something; a bare pair of quotes gives the same
    // empty result as no quotes.
    if (field.size() >= 3 && field.startsWith(QLatin1Char('\'')) && field.endsWith(QLatin1Char('\'')))
        return field.mid(1, field.size() - 2);
    return QString();
}

// The entry for a character read as pinyins; no first letters when every reading is empty.
Info infoFor(const QString& character, const QStringList& pinyins)
{
    Info info;
    // Empty readings are left out of the first letters but stay in pinyins, so positions in the
    // two lists can differ: an empty reading followed by "hao" gives one letter, "h", two pinyins
    // and an empty firstPinyin.
    for (const QString& pinyin : pinyins) {
        if (!pinyin.isEmpty())
            info.firstLetters.append(pinyin.left(1));
    }
    if (!info.firstLetters.isEmpty())
        info.firstLetter = info.firstLetters.first();
    info.character = character;
    info.firstPinyin = pinyins.value(0);
    info.pinyins = pinyins;
    return info;
}

// Reads forward over bytes it does not own, so the array must outlive it. Each read checks what is
// left before touching it and returns false when short. A failed text read may already have passed
// its length byte, so reading should stop at the first false.
class CompactReader {
public:
    explicit CompactReader(const QByteArray& data)
        : m_at(data.constData()), m_end(data.constData() + data.size())
    {
    }

    bool skip(const QByteArray& expected)
    {
        // The length test comes first, because fromRawData compares in place, without a copy, and
        // would otherwise run past the end.
        if (m_end - m_at < expected.size() || QByteArray::fromRawData(m_at, expected.size()) != expected)
            return false;
        m_at += expected.size();
        return true;
    }
    bool byte(int& value)
    {
        if (m_end - m_at < 1)
            return false;
        // Without the unsigned cast a length of 200 would come out as -56 where char is signed.
        value = static_cast<unsigned char>(*m_at++);
        return true;
    }
    bool shortValue(int& value)
    {
        if (m_end - m_at < 2)
            return false;
        value = qFromLittleEndian<quint16>(m_at);
        m_at += 2;
        return true;
    }
    bool longValue(qint64& value)
    {
        if (m_end - m_at < 4)
            return false;
        // The wider type holds the full unsigned 32-bit range, so a huge count does not turn
        // negative.
        value = qFromLittleEndian<quint32>(m_at);
        m_at += 4;
        return true;
    }
    // A byte length, then that many bytes of UTF-8.
    bool text(QString& value)
    {
        int length = 0;
        if (!byte(length) || m_end - m_at < length)
            return false;
        value = QString::fromUtf8(m_at, length);
        m_at += length;
        return true;
    }
    bool atEnd() const { return m_at == m_end; }

private:
    const char* m_at;
    const char* m_end;
};

void appendByte(QByteArray& out, int value)
{
    out.append(static_cast<char>(value));
}

void appendShort(QByteArray& out, int value)
{
    char bytes[2];
    // Low byte first on every platform: 258 is stored as 2, then 1.
    qToLittleEndian<quint16>(static_cast<quint16>(value), bytes);
    out.append(bytes, 2);
}

void appendLong(QByteArray& out, qint64 value)
{
    char bytes[4];
    qToLittleEndian<quint32>(static_cast<quint32>(value), bytes);
    out.append(bytes, 4);
}

bool appendText(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 100 characters of three bytes each are 300 and
    // are refused, with nothing written.
    if (utf8.size() > kMaxByte)
        return false;
    appendByte(out, utf8.size());
    out.append(utf8);
    return true;
}

} // namespace

bool PPinYinEngine::init(const QString& path)
{
    // An earlier load, pending or running, finishes first. Its entries are then in place for this
    // file to add to or replace, and two loads never fill the map at once.
    waitForTable();
    return load(path);
}

void PPinYinEngine::initOnFirstUse(const QString& path)
{
    // A path set earlier and not yet loaded is read now rather than lost when the new one takes
    // its place.
    waitForTable();
    m_pendingPath = path;
}

void PPinYinEngine::preload()
{
    if (m_pendingPath.isEmpty())
        return;
    // The path is cleared before the job starts, so waitForTable goes on to wait for the job
    // instead of loading the same file a second time.
    const QString path = std::exchange(m_pendingPath, QString());
    m_loading = QtConcurrent::run(QThreadPool::globalInstance(), [this, path] { load(path); });
}

void PPinYinEngine::waitForTable() const
{
    if (!m_pendingPath.isEmpty()) {
        // The path is emptied before the load runs, so a file that fails is reported once and not
        // tried again on each lookup.
        load(std::exchange(m_pendingPath, QString()));
        return;
    }
    // Takes a preload over when it still waits in the pool's queue.
    m_loading.waitForFinished();
}

bool PPinYinEngine::load(const QString& path) const
{
    VXLOG_TRACE_FUNC();
    if (!readTable(path, m_keyMap)) {
        const QString& fp = path;
        VXLOG_WARNING("init pinyin engine is error", fp);
        return false;
    }
    VXLOG_INFO("init pinyin engine keys count", m_keyMap.size());
    return true;
}

bool PPinYinEngine::readTable(const QString& path, QHash<QString, Info>& table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Peeking leaves the bytes unread, so either reader starts at the beginning. A file without
    // the magic counts as text, and then succeeds even if no line in it is usable.
    if (file.peek(kCompactMagic.size()) != kCompactMagic) {
        readText(file, table);
        return true;
    }
    if (!readCompact(file.readAll(), table)) {
        const QString& fp = path;
        VXLOG_WARNING("pinyin table is damaged", fp);
        return false;
    }
    return true;
}

void PPinYinEngine::readText(QIODevice& device, QHash<QString, Info>& table)
{
    for (;;) {
        const QByteArray raw = device.readLine();
        // Only the end of the data gives an empty array; a blank line still holds its newline and
        // is refused later by parseLine.
        if (raw.isEmpty())
            break;
        // Drops the line ending and turns runs of whitespace into one space, so fields parted by a
        // comma and several spaces still split on ", ".
        const QString line = QString::fromUtf8(raw).simplified();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        Info info;
        bool ok = false;
        parseLine(line, info, ok);
        // A later line for the same character replaces the earlier one.
        if (ok)
            table.insert(info.character, info);
    }
}

bool PPinYinEngine::readCompact(const QByteArray& data, QHash<QString, Info>& table)
{
    CompactReader reader(data);
    if (!reader.skip(kCompactMagic) || !reader.skip(kCompactVersion))
        return false;

    int readingCount = 0;
    if (!reader.shortValue(readingCount))
        return false;
    // The count comes from 16 bits, so a damaged file can ask for at most 65535 strings here.
    QVector<QString> readings(readingCount);
    for (QString& reading : readings) {
        if (!reader.text(reading))
            return false;
    }

    // Each list becomes an entry without its character; the entries share its strings.
    int listCount = 0;
    if (!reader.shortValue(listCount))
        return false;
    QVector<Info> lists;
    lists.reserve(listCount);
    for (int i = 0; i < listCount; ++i) {
        int length = 0;
        if (!reader.byte(length) || length == 0)
            return false;
        QStringList pinyins;
        pinyins.reserve(length);
        for (int j = 0; j < length; ++j) {
            int reading = 0;
            // The index is checked against the readings already loaded, before it is used.
            if (!reader.shortValue(reading) || reading >= readings.size())
                return false;
            pinyins.append(readings.at(reading));
        }
        lists.append(infoFor(QString(), pinyins));
        // The same rule as parseLine: a list needs at least one reading that is not empty.
        if (lists.last().firstLetters.isEmpty())
            return false;
    }

    qint64 entryCount = 0;
    // An entry takes at least four bytes (length, one key byte, two for the list), so a count
    // above the data size cannot be true. Refusing it here keeps the reserve below from asking for
    // absurd memory.
    if (!reader.longValue(entryCount) || entryCount > data.size())
        return false;
    QHash<QString, Info> loaded;
    loaded.reserve(int(entryCount));
    for (qint64 i = 0; i < entryCount; ++i) {
        QString character;
        int list = 0;
        if (!reader.text(character) || character.isEmpty() || !reader.shortValue(list) || list >= lists.size())
            return false;
        // A key that appears twice keeps its last list, as in the text form.
        Info& info = loaded[character];
        info = lists.at(list);
        info.character = character;
    }
    // Leftover bytes mean that the counts do not describe the data, so the whole table is refused.
    if (!reader.atEnd())
        return false;

    // The caller's table is first touched here, so any failure above leaves it as it was. An empty
    // table takes the loaded one over without copying; otherwise loaded entries replace those with
    // the same key.
    if (table.isEmpty()) {
        table.swap(loaded);
    } else {
        for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
            table.insert(it.key(), it.value());
    }
    return true;
}

// Returns an empty array when something does not fit the format's length or count fields. Two
// characters of three UTF-8 bytes that both read "hao" share one reading and one list, and take 35
// bytes: 8 of header, 6 for readings, 5 for lists, 16 for entries.
QByteArray PPinYinEngine::compactTable(const QByteArray& text)
{
    QByteArray source = text;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    QHash<QString, Info> table;
    readText(buffer, table);

    QStringList characters = table.keys();
    // Hash order can change between runs; sorting makes the same text give the same bytes.
    std::sort(characters.begin(), characters.end());
    QHash<QString, int> readingIndex;
    QStringList readings;
    QHash<QStringList, int> listIndex;
    QList<QStringList> lists;
    for (const QString& character : qAsConst(characters)) {
        const QStringList& pinyins = table[character].pinyins;
        // Lists are shared only when they hold the same readings in the same order.
        if (listIndex.contains(pinyins))
            continue;
        if (pinyins.size() > kMaxByte)
            return QByteArray();
        listIndex.insert(pinyins, lists.size());
        lists.append(pinyins);
        for (const QString& pinyin : pinyins) {
            if (!readingIndex.contains(pinyin)) {
                readingIndex.insert(pinyin, readings.size());
                readings.append(pinyin);
            }
        }
    }
    // The counts and indices are written as 16 bits, and a larger value would be cut off silently
    // by appendShort.
    if (readings.size() > kMaxShort || lists.size() > kMaxShort)
        return QByteArray();

    QByteArray out = kCompactMagic + kCompactVersion;
    appendShort(out, readings.size());
    for (const QString& reading : qAsConst(readings)) {
        if (!appendText(out, reading))
            return QByteArray();
    }
    appendShort(out, lists.size());
    for (const QStringList& pinyins : qAsConst(lists)) {
        appendByte(out, pinyins.size());
        for (const QString& pinyin : pinyins)
            appendShort(out, readingIndex.value(pinyin));
    }
    appendLong(out, characters.size());
    for (const QString& character : qAsConst(characters)) {
        if (!appendText(out, character))
            return QByteArray();
        // Every list was given its index in the first loop, so this lookup finds it.
        appendShort(out, listIndex.value(table[character].pinyins));
    }
    return out;
}

// Expects three fields parted by ", ", the first and third in single quotes, and ignores the
// second. On refusal ok is false and info is left untouched.
void PPinYinEngine::parseLine(const QString& line, Info& info, bool& ok)
{
    ok = false;
    const QStringList parts = line.split(QStringLiteral(", "));
    if (parts.size() != 3) {
        VXLOG_INFO("break on this line");
        return;
    }
    const QString character = unquote(parts.at(0));
    if (character.isEmpty()) {
        VXLOG_INFO("break on this line");
        return;
    }
    // Readings are parted by a comma alone, since a comma and a space would already have split the
    // line into more fields. An unquoted field yields one empty reading and is refused below.
    const QStringList pinyins = unquote(parts.at(2)).split(QLatin1Char(','));
    for (const QString& pinyin : pinyins) {
        if (pinyin.isEmpty())
            VXLOG_WARNING("pinyin is empty", line);
    }
    Info entry = infoFor(character, pinyins);
    if (entry.firstLetters.isEmpty()) {
        VXLOG_INFO("break on this line");
        return;
    }
    info = entry;
    ok = true;
}

QString PPinYinEngine::getPinYin(const QString& character) const
{
    // The first lookup may block here while the table loads.
    waitForTable();
    const auto it = m_keyMap.constFind(character);
    return it == m_keyMap.constEnd() ? character : it->firstPinyin;
}

PPinYinEngine::Info PPinYinEngine::getInfo(const QString& character) const
{
    waitForTable();
    // An unknown character gives a default Info, whereas getPinYin gives the character back.
    return m_keyMap.value(character);
}

QString PPinYinEngine::toPinYin(const QString& text) const
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        // Characters outside the basic plane take two code units and are one key.
        const int width = (text.at(i).isHighSurrogate() && i + 1 < text.size()
                           && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        // Readings are joined with nothing between them, and characters without an entry pass
        // through unchanged.
        result += getPinYin(text.mid(i, width));
        // The loop adds the other step, so a surrogate pair moves on by two in all.
        i += width - 1;
    }
    return result;
}
