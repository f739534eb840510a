// Chat texts of 500 characters against a list of 4,000 words: the trie walk from every
// start position beside an Aho-Corasick automaton that reads each character once. The two
// take turns in short rounds (who goes first changes every round), so that a change in the
// machine's load weighs on both; the ratio is the median of the rounds' ratios. Every pass of
// each side reads texts of its own (the texts turned by some characters), and must flag the
// texts the automaton flags in them, or no figure is given. The automaton folds and skips
// characters by rules of its own, none of the filter's code.
#include "../goal.h"
#include "../rounds.h"

#include "kevrin/common/sensitywordtree.h"

#include <chrono>
#include <cstdio>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kWords = 4000;
constexpr int kTexts = 2000;
constexpr int kTextLength = 500;
constexpr int kRounds = 21;
// Passes over the texts in one side's turn of a round.
constexpr int kPasses = 2;

// One automaton state: its moves, its failure link and whether a word ends here or at a
// state its failure chain reaches.
struct AcState {
    std::unordered_map<wchar_t, int> next;
    int fail = 0;
    bool output = false;
};

class AhoCorasick {
public:
    explicit AhoCorasick(const std::vector<std::wstring>& words)
    {
        m_states.emplace_back();
        for (const std::wstring& word : words) {
            int state = 0;
            for (const wchar_t c : word) {
                auto found = m_states[state].next.find(c);
                if (found == m_states[state].next.end()) {
                    m_states.emplace_back();
                    const int created = int(m_states.size()) - 1;
                    m_states[state].next.emplace(c, created);
                    state = created;
                } else {
                    state = found->second;
                }
            }
            m_states[state].output = true;
        }
        std::queue<int> pending;
        for (const auto& move : m_states[0].next)
            pending.push(move.second);
        while (!pending.empty()) {
            const int state = pending.front();
            pending.pop();
            for (const auto& move : m_states[state].next) {
                const int child = move.second;
                int fallback = m_states[state].fail;
                while (fallback != 0 && !m_states[fallback].next.count(move.first))
                    fallback = m_states[fallback].fail;
                const auto target = m_states[fallback].next.find(move.first);
                m_states[child].fail = (target != m_states[fallback].next.end() && target->second != child) ? target->second : 0;
                m_states[child].output = m_states[child].output || m_states[m_states[child].fail].output;
                pending.push(child);
            }
        }
    }

    // Letters A-Z read as a-z.
    static wchar_t fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c; }
    // Blanks, punctuation and symbols (ASCII, CJK and full-width ones) are not read.
    static bool skipped(wchar_t c)
    {
        if (c < 0x80)
            return !((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'));
        return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20)
            || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) || c == 0x00A0;
    }

    // True when the text holds a word, blanks and punctuation skipped, A-Z read as a-z.
    bool contains(const std::wstring& text) const
    {
        int state = 0;
        for (wchar_t c : text) {
            c = fold(c);
            if (skipped(c))
                continue;
            for (;;) {
                const auto found = m_states[state].next.find(c);
                if (found != m_states[state].next.end()) {
                    state = found->second;
                    break;
                }
                if (state == 0)
                    break;
                state = m_states[state].fail;
            }
            if (m_states[state].output)
                return true;
        }
        return false;
    }

private:
    std::vector<AcState> m_states;
};

wchar_t cjk(std::mt19937& random)
{
    // Common characters of the unified block, a pool small enough for real overlaps.
    return wchar_t(0x4E00 + random() % 2500);
}

// The texts of pass number `pass`: each turned by some characters, so that no pass reads
// what another read.
std::vector<std::wstring> passTexts(const std::vector<std::wstring>& texts, int pass)
{
    std::vector<std::wstring> turned;
    turned.reserve(texts.size());
    const size_t by = size_t(pass * 37 + 11) % size_t(kTextLength);
    for (const std::wstring& text : texts)
        turned.push_back(text.substr(by) + text.substr(0, by));
    return turned;
}

// One side's turn: kPasses over texts of their own, starting at pass number *pass; its time in
// ms, or 0 when a pass flagged other texts than the automaton flags in them (the side skipped
// its work; the first such text is kept in *first). The texts and what the automaton flags in
// them are made untimed.
template <typename Search>
double timedPasses(const std::vector<std::wstring>& texts, Search search, const AhoCorasick& automaton, int* pass,
                   int* wrong, int* listed, std::string* first)
{
    std::chrono::duration<double, std::milli> spent(0);
    int mismatches = 0;
    for (int p = 0; p < kPasses; ++p) {
        const std::vector<std::wstring> batch = passTexts(texts, (*pass)++);
        std::vector<bool> expected(batch.size());
        for (size_t i = 0; i < batch.size(); ++i)
            expected[i] = automaton.contains(batch[i]);
        std::vector<bool> flagged(batch.size());
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < batch.size(); ++i)
            flagged[i] = search(batch[i]);
        spent += std::chrono::steady_clock::now() - start;
        for (size_t i = 0; i < batch.size(); ++i) {
            if (flagged[i] != expected[i] && first->empty())
                *first = "text " + std::to_string(i) + " of pass " + std::to_string(*pass - 1) + " "
                    + (flagged[i] ? "flagged" : "not flagged") + ", the automaton "
                    + (expected[i] ? "flags it" : "does not");
            mismatches += flagged[i] != expected[i];
            *listed += expected[i];
        }
    }
    *wrong += mismatches;
    return mismatches == 0 ? spent.count() : 0.0;
}

} // namespace

int main()
{
    std::mt19937 random(20240501);
    std::vector<std::wstring> words;
    Base::SensityWordTree tree;
    for (int i = 0; i < kWords; ++i) {
        std::wstring word;
        const int length = 2 + int(random() % 4);
        for (int k = 0; k < length; ++k)
            word += cjk(random);
        if (i % 10 == 0)
            word = L"word" + std::to_wstring(i);
        words.push_back(word);
        tree.addWord(word);
    }
    const AhoCorasick automaton(words);

    static const wchar_t marks[] = {L' ', L',', L'.', L'!', 0x3002, 0xFF0C};
    std::vector<std::wstring> texts;
    for (int i = 0; i < kTexts; ++i) {
        std::wstring text;
        while (int(text.size()) < kTextLength)
            text += (random() % 8 == 0) ? marks[random() % 6] : cjk(random);
        // A quarter of the texts carry a listed word near the end.
        if (i % 4 == 0) {
            const std::wstring& word = words[random() % words.size()];
            text.replace(kTextLength - 20, word.size(), word);
        }
        text.resize(kTextLength);
        texts.push_back(text);
    }

    int trieWrong = 0;
    int automatonWrong = 0;
    int triePass = 0;
    int automatonPass = 0;
    int listed = 0;
    int ignored = 0;
    std::string trieFirst;
    std::string automatonFirst;
    const auto trie = [&] {
        return timedPasses(texts, [&tree](const std::wstring& text) { return !tree.findWord(text).empty(); },
                           automaton, &triePass, &trieWrong, &listed, &trieFirst);
    };
    const auto automatonSide = [&] {
        return timedPasses(texts, [&automaton](const std::wstring& text) { return automaton.contains(text); },
                           automaton, &automatonPass, &automatonWrong, &ignored, &automatonFirst);
    };
    // Not counted: the first turn of each warms the caches.
    trie();
    automatonSide();
    // The automaton's time over the trie's: the trie's texts per second over the automaton's.
    const BenchRounds::Rounds rounds = BenchRounds::alternate(kRounds, automatonSide, trie);
    const double searched = double(kTexts) * kPasses;
    std::printf("%d texts of %d characters, %d words, %d texts a pass flagged (mean); %d rounds of %d passes a side\n",
                kTexts, kTextLength, kWords, triePass > 0 ? listed / triePass : 0, kRounds, kPasses);
    if (!rounds.ratios.empty()) {
        std::printf("  findWord:      %10.0f texts/s (median round)\n", searched / BenchRounds::median(rounds.second) * 1000);
        std::printf("  Aho-Corasick:  %10.0f texts/s\n", searched / BenchRounds::median(rounds.first) * 1000);
    }
    BenchRounds::report("texts per second, findWord / Aho-Corasick", "Aho-Corasick time", "findWord time", "ms",
                        rounds);
    BenchGoal::Verdicts goals("bench_sensitiveword");
    const char* goal = "word filter / Aho-Corasick (texts per second)";
    if (trieWrong > 0 || automatonWrong > 0) {
        std::printf("mismatch over all rounds: %d texts flagged otherwise than the automaton flags them by findWord, "
                    "%d by the automaton\n",
                    trieWrong, automatonWrong);
        goals.none(goal, "the two searches flag different texts, the first: "
                             + (trieFirst.empty() ? "by the automaton, " + automatonFirst : "by findWord, " + trieFirst));
    } else if (listed == 0 || !rounds.enough()) {
        goals.none(goal, listed == 0 ? std::string("no text flagged") : BenchRounds::verdict(rounds, false));
    } else {
        goals.atLeast(goal, rounds.ratio(), 1.0, "x");
    }
    return goals.finish();
}
