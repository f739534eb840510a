/*
 * Checks the text of a session description and of its ICE candidates before use, answering with a
 * short reason, or an empty string when nothing is wrong. The session check walks the lines,
 * counts media sections and hands each candidate line to the candidate check, which also takes a
 * candidate by itself. The first problem found ends the check.
 */
#include "sdk/orvix/media/sessioncheck.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace OrvixSdk::Media {

namespace {

// The length limit also keeps the std::stoi and std::stoull calls that follow it from throwing; an
// empty string is refused for the same reason.
bool allDigits(const std::string& s, size_t maxLength)
{
    if (s.empty() || s.size() > maxLength)
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Only the first string is lowered, so the other must be given in lower case.
bool lowerEquals(std::string s, const char* other)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s == other;
}

// An IPv4 or IPv6 address, or a host name (mDNS names included).
bool plausibleAddress(const std::string& s)
{
    if (s.empty() || s.size() > 255)
        return false;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != ':' && c != '-' && c != '%')
            return false;
    }
    return true;
}

} // namespace

std::string candidateProblem(const std::string& text)
{
    std::string c = text;
    // Both forms pass: the session's "a=candidate:" line and the bare "candidate:" text.
    if (c.compare(0, 2, "a=") == 0)
        c.erase(0, 2);
    while (!c.empty() && (c.back() == '\r' || c.back() == '\n'))
        c.pop_back();
    static const std::string prefix = "candidate:";
    if (c.compare(0, prefix.size(), prefix) != 0)
        return "no \"candidate:\"";
    std::istringstream in(c.substr(prefix.size()));
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    // Eight fields reach as far as the candidate's type; whatever follows them is not looked at.
    if (words.size() < 8)
        return "too few fields";
    const std::string& foundation = words[0];
    if (foundation.size() > 32)
        return "bad foundation";
    for (char f : foundation) {
        if (!std::isalnum(static_cast<unsigned char>(f)) && f != '+' && f != '/')
            return "bad foundation";
    }
    if (!allDigits(words[1], 3) || std::stoi(words[1]) < 1 || std::stoi(words[1]) > 256)
        return "bad component";
    if (!lowerEquals(words[2], "udp") && !lowerEquals(words[2], "tcp"))
        return "bad transport";
    // Ten digits can exceed 32 bits: 4294967295 passes, 4294967296 does not.
    if (!allDigits(words[3], 10) || std::stoull(words[3]) > 0xFFFFFFFFull)
        return "bad priority";
    if (!plausibleAddress(words[4]))
        return "bad address";
    // Five digits still allow 70000, hence the range check; port 0 passes.
    if (!allDigits(words[5], 5) || std::stoi(words[5]) > 65535)
        return "bad port";
    if (words[6] != "typ")
        return "no \"typ\"";
    if (words[7] != "host" && words[7] != "srflx" && words[7] != "prflx" && words[7] != "relay")
        return "unknown type";
    return std::string();
}

std::string sessionProblem(const std::string& sdp)
{
    if (sdp.size() > kMaxSessionDescription)
        return "too long";
    if (sdp.compare(0, 3, "v=0") != 0)
        return "no version line";
    std::istringstream in(sdp);
    int media = 0;
    for (std::string line; std::getline(in, line);) {
        // std::getline cuts at the line feed only, so a CRLF ending leaves its carriage return.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 2, "m=") == 0)
            ++media;
        if (line.compare(0, 12, "a=candidate:") == 0) {
            const std::string why = candidateProblem(line);
            if (!why.empty())
                return "a candidate does not parse (" + why + ")";
        }
    }
    if (media == 0)
        return "no media section";
    return std::string();
}

} // namespace OrvixSdk::Media
