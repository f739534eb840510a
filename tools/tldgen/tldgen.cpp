// Writes the top-level labels of the ICANN section of a public-suffix list as a
// sorted list of C string literals; internationalised labels in their "xn--" form.
//   tldgen <public_suffix_list.dat> <output.inc>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Punycode's fixed parameters; a decoder relies on the same values, so changing one yields labels
// that no longer decode.
constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 128;

// The lead byte tells the length and gives the top bits, and each following byte adds six: C3 A9
// becomes (3 << 6) | 0x29 = 0xE9. On failure out may hold the characters decoded so far.
bool decode_utf8(const std::string& in, std::u32string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size();) {
        const auto lead = static_cast<unsigned char>(in[i]);
        int extra = 0;
        uint32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // i + extra is the index of the character's last byte, so a character cut off at the end
        // of the text is refused before it is read.
        if (i + size_t(extra) >= in.size() && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(in[i + size_t(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        out->push_back(cp);
        i += size_t(extra) + 1;
    }
    return true;
}

// Takes 0 to 35: 0 to 25 give a to z, 26 to 35 give 0 to 9.
char digit(uint32_t d)
{
    return d < 26 ? char('a' + d) : char('0' + (d - 26));
}

// Sets the bias for the next number from the size of the last one. For delta 2000, 2 points and
// not first: 1000, then 1500, which is above 455, so it becomes 42 with k 36, and the result is 36
// + 36 * 42 / 80 = 54.
uint32_t adapt(uint32_t delta, uint32_t points, bool first)
{
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Bootstring encoding with the punycode parameters.
bool punycode(const std::u32string& input, std::string* out)
{
    std::string output;
    // ASCII characters go first, unchanged, followed by a hyphen if there are any. Pure ASCII
    // input would thus end in a hyphen; main passes only labels with other characters.
    for (char32_t c : input) {
        if (c < 0x80)
            output.push_back(char(c));
    }
    const uint32_t basic = uint32_t(output.size());
    uint32_t handled = basic;
    if (basic > 0)
        output.push_back('-');
    uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    while (handled < input.size()) {
        uint32_t m = UINT32_MAX;
        // Finds the smallest code point not yet encoded. The loop condition guarantees that one at
        // or above n is left.
        for (char32_t c : input) {
            if (c >= n && c < m)
                m = c;
        }
        // Tested by division, so the product and sum below are not computed when they would
        // overflow.
        if ((m - n) > (UINT32_MAX - delta) / (handled + 1))
            return false;
        // Each skipped code point counts once for every position where it could have been
        // inserted.
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0)
                return false;
            if (c == n) {
                uint32_t q = delta;
                // Writes delta in digits of varying weight, ending at the first one below its
                // threshold. A lone U+00FC gives delta 252 - 128 = 124 and the digits 19, 3 and 0,
                // that is "tda".
                for (uint32_t k = kBase;; k += kBase) {
                    const uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
                    if (q < t)
                        break;
                    output.push_back(digit(t + (q - t) % (kBase - t)));
                    q = (q - t) / (kBase - t);
                }
                output.push_back(digit(q));
                bias = adapt(delta, handled + 1, handled == basic);
                delta = 0;
                ++handled;
            }
        }
        // Moves on to the next code point, so that those just written are not picked again.
        ++delta;
        ++n;
    }
    *out = output;
    return true;
}

// Refuses upper case, wildcards and quotes too, so a label that passes needs no escaping in a C
// literal.
bool plain_label(const std::string& label)
{
    if (label.empty())
        return false;
    for (char c : label) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: tldgen <public_suffix_list.dat> <output.inc>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "tldgen: cannot read " << argv[1] << "\n";
        return 1;
    }
    // Sorts the labels and drops repeats: "uk" and "co.uk" leave one "uk".
    std::set<std::string> labels;
    bool inside = false, seen_end = false;
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        if (line.find("===BEGIN ICANN DOMAINS===") != std::string::npos) {
            inside = true;
            continue;
        }
        if (line.find("===END ICANN DOMAINS===") != std::string::npos) {
            // Stays false when the end marker comes without a begin marker, which the check after
            // the loop reports.
            seen_end = inside;
            break;
        }
        if (!inside)
            continue;
        std::istringstream words(line);
        std::string rule;
        // Skips blank lines and comments; of other lines only the first word counts.
        if (!(words >> rule) || rule.rfind("//", 0) == 0)
            continue;
        if (rule[0] == '!')
            rule.erase(0, 1);
        // Keeps what follows the last dot, so "*.ck" gives "ck".
        const size_t dot = rule.rfind('.');
        std::string label = dot == std::string::npos ? rule : rule.substr(dot + 1);
        std::u32string points;
        if (!decode_utf8(label, &points)) {
            std::cerr << "tldgen: bad UTF-8 on line " << line_no << "\n";
            return 1;
        }
        bool ascii = true;
        for (char32_t c : points)
            ascii = ascii && c < 0x80;
        if (!ascii) {
            std::string encoded;
            if (!punycode(points, &encoded)) {
                std::cerr << "tldgen: cannot encode line " << line_no << "\n";
                return 1;
            }
            label = "xn--" + encoded;
        }
        if (!plain_label(label)) {
            std::cerr << "tldgen: unexpected label '" << label << "' on line " << line_no << "\n";
            return 1;
        }
        labels.insert(label);
    }
    // Checked before the output is opened, so bad input leaves an existing output file as it was.
    if (!seen_end || labels.empty()) {
        std::cerr << "tldgen: no ICANN section in " << argv[1] << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::trunc);
    out << "// Generated by tldgen from " << argv[1] << "; " << labels.size() << " labels.\n";
    for (const std::string& label : labels)
        out << "\"" << label << "\",\n";
    // Closing flushes the buffer, so the test below also catches late write errors, as well as a
    // file that could not be opened.
    out.close();
    if (!out) {
        std::cerr << "tldgen: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
