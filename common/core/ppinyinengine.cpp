#include "common/core/ppinyinengine.h"

#include "base/logfront.h"

#include <QFile>

namespace {

// Text between single quotes, or empty when the field is not quoted.
QString unquote(const QString& field)
{
    if (field.size() >= 3 && field.startsWith(QLatin1Char('\'')) && field.endsWith(QLatin1Char('\'')))
        return field.mid(1, field.size() - 2);
    return QString();
}

} // namespace

bool PPinYinEngine::init(const QString& path)
{
    VXLOG_TRACE_FUNC();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString& fp = path;
        VXLOG_WARNING("init pinyin engine is error", fp);
        return false;
    }
    for (;;) {
        const QByteArray raw = file.readLine();
        if (raw.isEmpty())
            break;
        const QString line = QString::fromUtf8(raw).simplified();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        Info info;
        bool ok = false;
        parseLine(line, info, ok);
        if (ok)
            m_keyMap.insert(info.character, info);
    }
    VXLOG_INFO("init pinyin engine keys count", m_keyMap.size());
    return true;
}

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
    const QStringList pinyins = unquote(parts.at(2)).split(QLatin1Char(','));
    QStringList firstLetters;
    for (const QString& pinyin : pinyins) {
        if (pinyin.isEmpty()) {
            VXLOG_WARNING("pinyin is empty", line);
            continue;
        }
        firstLetters.append(pinyin.left(1));
    }
    if (firstLetters.isEmpty()) {
        VXLOG_INFO("break on this line");
        return;
    }
    info.character = character;
    info.firstLetter = firstLetters.first();
    info.firstLetters = firstLetters;
    info.firstPinyin = pinyins.first();
    info.pinyins = pinyins;
    ok = true;
}

QString PPinYinEngine::getPinYin(const QString& character) const
{
    const auto it = m_keyMap.constFind(character);
    return it == m_keyMap.constEnd() ? character : it->firstPinyin;
}

PPinYinEngine::Info PPinYinEngine::getInfo(const QString& character) const
{
    return m_keyMap.value(character);
}

QString PPinYinEngine::toPinYin(const QString& text) const
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        // Characters outside the basic plane take two code units and are one key.
        const int width = (text.at(i).isHighSurrogate() && i + 1 < text.size()
                           && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        result += getPinYin(text.mid(i, width));
        i += width - 1;
    }
    return result;
}
