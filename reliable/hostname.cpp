/*
 * Judges a host name in one pass that splits it at its dots, tests the characters, length and
 * hyphens of each label, and looks the last label up in a sorted table by binary search.
 */
#include "commonsocket.h"

#include <algorithm>
#include <cstring>

namespace ReliableSdk {

namespace {

// Generated at build time from the public-suffix list: top-level labels, sorted.
const char* const kTopLevelDomains[] = {
#include "tldlist.inc"
};

bool label_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-';
}

bool known_top_level_domain(const char* label, size_t len)
{
    // The copy gives the label the terminating NUL that strcmp needs. The search relies on the
    // table being in strcmp order, and the final match is exact, letter case included.
    const std::string wanted(label, len);
    const auto begin = std::begin(kTopLevelDomains);
    const auto end = std::end(kTopLevelDomains);
    const auto it = std::lower_bound(begin, end, wanted, [](const char* entry, const std::string& key) {
        return std::strcmp(entry, key.c_str()) < 0;
    });
    return it != end && wanted == *it;
}

} // namespace

bool is_valid_host_name(const char* host)
{
    if (!host)
        return false;
    const size_t len = strnlen(host, 254);
    if (len == 0 || len > 253 || host[0] == '.' || host[len - 1] == '.')
        return false;
    size_t label_start = 0;
    // i runs one step past the last character, so the end of the name closes the final label as a
    // dot would: in "a.com" the labels end at i = 1 and i = 5.
    for (size_t i = 0; i <= len; ++i) {
        if (i < len && host[i] != '.') {
            if (!label_char(host[i]))
                return false;
            continue;
        }
        const size_t label_len = i - label_start;
        if (label_len == 0 || label_len > 63)
            return false;
        if (host[label_start] == '-' || host[i - 1] == '-')
            return false;
        if (i == len)
            return known_top_level_domain(host + label_start, label_len);
        label_start = i + 1;
    }
    return false;
}

} // namespace ReliableSdk
