/*
 * Parses a byte string as one JSON object by recursive descent and refuses whatever strays from
 * the grammar, along with repeated keys, deep nesting, malformed UTF-8 and lone surrogates.
 * StrictJsonParser::parseObject runs a Cursor over the text; value picks a parser by the next
 * byte, and object and array call back into value for their members. All of them share one read
 * position, and the first failure records its message there and unwinds as false through every
 * level.
 */
#include "base/strictjsonparser.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <cstring>

namespace VX {

namespace {

// Borrows the bytes, so the text must outlive the cursor. A token parser starts with m_p on the
// token's first byte and, on success, leaves it just past the last one. After a false the position
// is not restored and the parse is over.
class Cursor {
public:
    explicit Cursor(const QByteArray& text)
        : m_begin(text.constData()), m_p(m_begin), m_end(m_begin + text.size())
    {
    }

    // The whole text must be one object.
    bool parseObject(QJsonObject* out)
    {
        skipSpace();
        if (m_p == m_end || *m_p != '{')
            return fail("not an object");
        if (!object(out, 1))
            return false;
        // Trailing white space is fine, but a second value or a stray byte after the closing brace
        // is refused.
        skipSpace();
        if (m_p != m_end)
            return fail("text after the object");
        return true;
    }

    QString error() const { return m_error; }

private:
    bool fail(const char* what)
    {
        // The offset is in bytes from the start of the text, not in characters, and an earlier
        // message is never overwritten.
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at %2").arg(QLatin1String(what)).arg(m_p - m_begin);
        return false;
    }

    void skipSpace()
    {
        // JSON allows just these four characters between tokens; other Unicode spaces are errors.
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // The depth is that of the enclosing container; a nested object or array gets one more, and
    // scalars ignore it.
    bool value(QJsonValue* out, int depth)
    {
        skipSpace();
        if (m_p == m_end)
            return fail("value expected");
        switch (*m_p) {
        case '{': {
            QJsonObject o;
            if (!object(&o, depth + 1))
                return false;
            *out = o;
            return true;
        }
        case '[': {
            QJsonArray a;
            if (!array(&a, depth + 1))
                return false;
            *out = a;
            return true;
        }
        case '"': {
            QString text;
            if (!string(&text))
                return false;
            *out = text;
            return true;
        }
        case 't':
            if (!literal("true"))
                return false;
            *out = true;
            return true;
        case 'f':
            if (!literal("false"))
                return false;
            *out = false;
            return true;
        case 'n':
            if (!literal("null"))
                return false;
            *out = QJsonValue(QJsonValue::Null);
            return true;
        // Any other byte is tried as a number, so a stray letter or bracket is reported as "bad
        // number".
        default: {
            double d = 0;
            if (!number(&d))
                return false;
            *out = d;
            return true;
        }
        }
    }

    bool object(QJsonObject* out, int depth)
    {
        // Checked before descending, which bounds the recursion and so the stack that hostile or
        // broken input can use. The outermost object counts as 1, so exactly kMaxDepth levels
        // pass.
        if (depth > StrictJsonParser::kMaxDepth)
            return fail("nested too deeply");
        ++m_p; // '{'
        skipSpace();
        // The empty object is accepted only here. After a comma the loop insists on a key, which
        // is what refuses a trailing comma as in {"a":1,}.
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != '"')
                return fail("key expected");
            QString key;
            if (!string(&key))
                return false;
            if (out->contains(key))
                return fail("repeated key");
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return fail("':' expected");
            ++m_p;
            QJsonValue v;
            if (!value(&v, depth))
                return false;
            out->insert(key, v);
            skipSpace();
            if (m_p == m_end)
                return fail("unterminated object");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                return true;
            }
            return fail("',' or '}' expected");
        }
    }

    bool array(QJsonArray* out, int depth)
    {
        if (depth > StrictJsonParser::kMaxDepth)
            return fail("nested too deeply");
        ++m_p; // '['
        skipSpace();
        // As with objects, a closing bracket straight after a comma is refused: in [1,] value
        // meets the ']' and fails.
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            QJsonValue v;
            if (!value(&v, depth))
                return false;
            out->append(v);
            skipSpace();
            if (m_p == m_end)
                return fail("unterminated array");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            return fail("',' or ']' expected");
        }
    }

    bool literal(const char* word)
    {
        const size_t n = std::strlen(word);
        // The length test comes first so that memcmp stays inside the text. Only the prefix is
        // compared: "truex" passes here and fails in the caller, which finds 'x' where a comma or
        // closing bracket belongs.
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return fail("unknown literal");
        m_p += n;
        return true;
    }

    bool number(double* out)
    {
        const char* start = m_p;
        auto digits = [this] {
            const char* from = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p != from;
        };
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        // A leading zero must stand alone. In 01 the number ends after the 0, and the caller then
        // refuses the 1 as a missing separator.
        if (m_p != m_end && *m_p == '0') {
            ++m_p;
        } else if (!digits()) {
            return fail("bad number");
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            // At least one digit must follow the point, so "1." fails; the exponent below has the
            // same rule.
            if (!digits())
                return fail("bad number");
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return fail("bad number");
        }
        bool ok = false;
        // fromRawData wraps the token without copying it. A value too large for a double, such as
        // 1e999, is refused rather than stored as infinity; integers beyond 2^53 may lose their
        // last digits.
        const double d = QByteArray::fromRawData(start, int(m_p - start)).toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return fail("number out of range");
        *out = d;
        return true;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate, which escape ensures. For example
    // 0xE9 takes the two-byte branch and becomes C3 A9.
    static void appendUtf8(QByteArray& bytes, uint code)
    {
        if (code < 0x80) {
            bytes.append(char(code));
        } else if (code < 0x800) {
            bytes.append(char(0xC0 | (code >> 6)));
            bytes.append(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            bytes.append(char(0xE0 | (code >> 12)));
            bytes.append(char(0x80 | ((code >> 6) & 0x3F)));
            bytes.append(char(0x80 | (code & 0x3F)));
        } else {
            bytes.append(char(0xF0 | (code >> 18)));
            bytes.append(char(0x80 | ((code >> 12) & 0x3F)));
            bytes.append(char(0x80 | ((code >> 6) & 0x3F)));
            bytes.append(char(0x80 | (code & 0x3F)));
        }
    }

    bool hex4(uint* out)
    {
        if (m_end - m_p < 4)
            return fail("bad escape");
        uint v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_p[i];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint(c - 'A' + 10);
            else
                return fail("bad escape");
        }
        // Moves on only once all four digits are valid, so an error offset points at the first of
        // them.
        m_p += 4;
        *out = v;
        return true;
    }

    bool escape(QByteArray& bytes)
    {
        ++m_p; // backslash
        if (m_p == m_end)
            return fail("bad escape");
        const char c = *m_p++;
        switch (c) {
        case '"': bytes.append('"'); return true;
        case '\\': bytes.append('\\'); return true;
        case '/': bytes.append('/'); return true;
        case 'b': bytes.append('\b'); return true;
        case 'f': bytes.append('\f'); return true;
        case 'n': bytes.append('\n'); return true;
        case 'r': bytes.append('\r'); return true;
        case 't': bytes.append('\t'); return true;
        case 'u': {
            uint code = 0;
            if (!hex4(&code))
                return false;
            // A low half may appear only directly after a high half, where the branch below
            // consumes it.
            if (code >= 0xDC00 && code <= 0xDFFF)
                return fail("lone surrogate");
            if (code >= 0xD800 && code <= 0xDBFF) {
                uint low = 0;
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    return fail("lone surrogate");
                m_p += 2;
                if (!hex4(&low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail("lone surrogate");
                // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(bytes, code);
            return true;
        }
        default:
            return fail("bad escape");
        }
    }

    // One UTF-8 character of 2-4 bytes, checked for shortest form and range.
    bool utf8Char(QByteArray& bytes)
    {
        const uchar lead = uchar(*m_p);
        int length = 0;
        uint code = 0;
        uint minimum = 0;
        // C0 and C1 could only begin overlong forms, 80 to BF are continuation bytes, and F5
        // upwards lies beyond Unicode, so none of them is a valid lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            return fail("invalid UTF-8");
        }
        if (m_end - m_p < length)
            return fail("invalid UTF-8");
        for (int i = 1; i < length; ++i) {
            const uchar c = uchar(m_p[i]);
            if ((c & 0xC0) != 0x80)
                return fail("invalid UTF-8");
            code = (code << 6) | (c & 0x3F);
        }
        // Catches what the lead byte alone cannot: E0 80 AF decodes to 0x2F, below the three-byte
        // minimum; ED A0 80 is the surrogate D800; F4 90 80 80 is 0x110000.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return fail("invalid UTF-8");
        bytes.append(m_p, length);
        m_p += length;
        return true;
    }

    bool string(QString* out)
    {
        ++m_p; // opening quote
        // Plain characters and decoded escapes are gathered as UTF-8 and converted once at the
        // closing quote. Each piece has been checked by then, so fromUtf8 finds no invalid
        // sequence to replace.
        QByteArray bytes;
        for (;;) {
            if (m_p == m_end)
                return fail("unterminated string");
            const uchar c = uchar(*m_p);
            if (c == '"') {
                ++m_p;
                *out = QString::fromUtf8(bytes.constData(), bytes.size());
                return true;
            }
            if (c == '\\') {
                if (!escape(bytes))
                    return false;
            } else if (c < 0x20) {
                // A raw tab or line break inside a string is an error; it has to be written as an
                // escape.
                return fail("control character in string");
            } else if (c < 0x80) {
                bytes.append(char(c));
                ++m_p;
            } else if (!utf8Char(bytes)) {
                return false;
            }
        }
    }

    // Kept only to compute error offsets; m_p moves from here towards m_end and is compared with
    // m_end before a read.
    const char* m_begin;
    const char* m_p;
    const char* m_end;
    QString m_error;
};

} // namespace

// Both pointers may be null, for a caller that wants only the verdict. The result is built in a
// local object, so *out is untouched on failure, and *error is untouched on success.
bool StrictJsonParser::parseObject(const QByteArray& text, QJsonObject* out, QString* error)
{
    Cursor cursor(text);
    QJsonObject object;
    if (!cursor.parseObject(&object)) {
        if (error)
            *error = cursor.error();
        return false;
    }
    if (out)
        *out = object;
    return true;
}

} // namespace VX
