/*
 * Inflates gzip bodies, normalises the path part of URLs and turns bodies into loggable text. The
 * three functions share no state and can be called in any order. Failure shows only in the
 * returned value, so a caller of gunzip can't tell an empty body from one refused for its size.
 */
#include "kevrin/http/httputil.h"

#include "base/logfront.h"

#include <QTextCodec>
#include <QUrl>

#include <zlib.h>

namespace VX {

QByteArray gunzip(const QByteArray& body, qint64 maxOutput)
{
    constexpr int kChunk = 4096;
    QByteArray result;
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    stream.avail_in = uInt(body.size());
    // 31 is 15 for the largest window plus 16 for a gzip wrapper only, so other input ends in
    // Z_DATA_ERROR below.
    if (inflateInit2(&stream, 31) != Z_OK)
        return result;

    char chunk[kChunk];
    int answer = Z_OK;
    while (true) {
        const uInt inBefore = stream.avail_in;
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = kChunk;
        // Z_BUF_ERROR is normal here: a 10000-byte result fills the chunk twice, then ends with
        // 1808 bytes and Z_STREAM_END.
        answer = inflate(&stream, Z_FINISH);
        const int produced = kChunk - int(stream.avail_out);
        if (produced > 0) {
            if (result.size() + qint64(produced) > maxOutput) {
                VXLOG_WARNING("gzip body inflates beyond the limit", maxOutput);
                inflateEnd(&stream);
                return QByteArray();
            }
            result.append(chunk, produced);
        }
        if (answer != Z_OK && answer != Z_BUF_ERROR)
            break;
        // A truncated or empty body makes no progress any more: keep what we have.
        if (produced == 0 && stream.avail_in == inBefore)
            break;
    }
    // The input replaces whatever was inflated before the error.
    if (answer == Z_DATA_ERROR)
        result = body;
    inflateEnd(&stream);
    return result;
}

QString encodeUrlPath(const QString& url)
{
    if (url.isEmpty())
        return url;
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid()) {
        VXLOG_WARNING("url not encoded, it does not parse", url);
        return url;
    }
    // Decoding first keeps existing escapes from being encoded twice: "/a b" and "/a%20b" both
    // become "/a%20b", not "/a%2520b".
    const QString path = parsed.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return url;
    const QByteArray encoded = QUrl::toPercentEncoding(path, QByteArrayLiteral("/"));
    QString out = parsed.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded);
    out += QString::fromLatin1(encoded);
    if (parsed.hasQuery())
        out += QLatin1Char('?') + parsed.query(QUrl::FullyEncoded);
    if (parsed.hasFragment())
        out += QLatin1Char('#') + parsed.fragment(QUrl::FullyEncoded);
    return out;
}

QByteArray bodyForLog(const QByteArray& body)
{
    QTextCodec::ConverterState state;
    // A multi-byte character cut off at the end counts as remaining, not invalid, so such a body
    // still passes as text.
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(body.constData(), body.size(), &state);
    bool binary = state.invalidChars > 0;
    for (int i = 0; !binary && i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        binary = (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f;
    }
    if (binary)
        return "<binary, " + QByteArray::number(body.size()) + " bytes>";
    return redactSecrets(body);
}

} // namespace VX
