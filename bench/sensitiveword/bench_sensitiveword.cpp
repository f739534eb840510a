// Chat texts of 500 characters against a list of 4,000 words: the trie walk from every
// start position beside an Aho-Corasick automaton that reads each character once.
#include "../goal.h"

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
constexpr int kRounds = 5;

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

template <typename Search>
double textsPerSecond(const std::vector<std::wstring>& texts, Search search, int* hits)
{
    int found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        found = 0;
        for (const std::wstring& text : texts)
            found += search(text) ? 1 : 0;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    *hits = found;
    return double(texts.size()) * kRounds / spent.count();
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

    int trieHits = 0;
    int automatonHits = 0;
    const double trieRate = textsPerSecond(texts, [&tree](const std::wstring& text) { return !tree.findWord(text).empty(); }, &trieHits);
    const double automatonRate = textsPerSecond(texts, [&automaton](const std::wstring& text) { return automaton.contains(text); }, &automatonHits);
    std::printf("findWord:      %10.0f texts/s (%d of %d texts flagged)\n", trieRate, trieHits, kTexts);
    std::printf("Aho-Corasick:  %10.0f texts/s (%d of %d texts flagged)\n", automatonRate, automatonHits, kTexts);
    std::printf("ratio findWord / Aho-Corasick: %.2f\n", trieRate / automatonRate);
    BenchGoal::Verdicts goals("bench_sensitiveword");
    if (trieHits != automatonHits) {
        std::printf("mismatch: the two searches disagree\n");
        goals.none("word filter / Aho-Corasick (texts per second)", "the two searches disagree");
    } else {
        goals.atLeast("word filter / Aho-Corasick (texts per second)", trieRate / automatonRate, 1.0, "x");
    }
    return goals.finish();
}
