// Chat texts of 500 characters against a list of 4,000 words: the trie walk from every
// start position beside an Aho-Corasick automaton that reads each character once. The two
// take turns in short rounds (who goes first changes every round), so that a change in the
// machine's load weighs on both; the ratio is the median of the rounds' ratios. Every round
// of each side must flag the same texts as a first search over them, or no figure is given.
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

    // True when the text holds a word, read with the same folding and skipping as the trie.
    bool contains(const std::wstring& text) const
    {
        int state = 0;
        for (wchar_t c : text) {
            c = Base::SensityWordTree::foldCase(c);
            if (Base::SensityWordTree::isSkipped(c))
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

// One side's turn: kPasses over the texts; its time in ms, or 0 when a pass flagged other
// texts than `expected` (the side skipped its work).
template <typename Search>
double timedPasses(const std::vector<std::wstring>& texts, Search search, const std::vector<bool>& expected,
                   int* wrong)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<bool> flagged(texts.size());
    int mismatches = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (size_t i = 0; i < texts.size(); ++i)
            flagged[i] = search(texts[i]);
        for (size_t i = 0; i < texts.size(); ++i)
            mismatches += flagged[i] != expected[i];
    }
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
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

    // What a search must flag: the trie's word, found by a plain search from every start.
    std::vector<bool> expected;
    int listed = 0;
    for (const std::wstring& text : texts) {
        expected.push_back(!tree.findWord(text).empty());
        listed += expected.back();
    }
    int trieWrong = 0;
    int automatonWrong = 0;
    const auto trie = [&] {
        return timedPasses(texts, [&tree](const std::wstring& text) { return !tree.findWord(text).empty(); }, expected,
                           &trieWrong);
    };
    const auto automatonSide = [&] {
        return timedPasses(texts, [&automaton](const std::wstring& text) { return automaton.contains(text); },
                           expected, &automatonWrong);
    };
    // Not counted: the first turn of each warms the caches.
    trie();
    automatonSide();
    // The automaton's time over the trie's: the trie's texts per second over the automaton's.
    const BenchRounds::Rounds rounds = BenchRounds::alternate(kRounds, automatonSide, trie);
    const double searched = double(kTexts) * kPasses;
    std::printf("%d texts of %d characters, %d words, %d texts flagged; %d rounds of %d passes a side\n", kTexts,
                kTextLength, kWords, listed, kRounds, kPasses);
    if (!rounds.ratios.empty()) {
        std::printf("  findWord:      %10.0f texts/s (median round)\n", searched / BenchRounds::median(rounds.second) * 1000);
        std::printf("  Aho-Corasick:  %10.0f texts/s\n", searched / BenchRounds::median(rounds.first) * 1000);
    }
    BenchRounds::report("texts per second, findWord / Aho-Corasick", "Aho-Corasick time", "findWord time", "ms",
                        rounds);
    BenchGoal::Verdicts goals("bench_sensitiveword");
    const char* goal = "word filter / Aho-Corasick (texts per second)";
    if (trieWrong > 0 || automatonWrong > 0) {
        std::printf("mismatch over all rounds: %d texts flagged otherwise than findWord's first search by findWord, %d "
                    "by the automaton\n",
                    trieWrong, automatonWrong);
        goals.none(goal, "the two searches flag different texts");
    } else if (listed == 0 || !rounds.enough()) {
        goals.none(goal, listed == 0 ? std::string("no text flagged") : BenchRounds::verdict(rounds, false));
    } else {
        goals.atLeast(goal, rounds.ratio(), 1.0, "x");
    }
    return goals.finish();
}
