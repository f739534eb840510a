#pragma once

#include <string>
#include <unordered_map>

namespace Base {

// One node of the word trie. Its children are owned by the tree, which frees them.
struct SensityWordNode {
    bool isEnd = false;
    std::unordered_map<wchar_t, SensityWordNode*> children;
};

// Character trie of listed words. Once filled it is only read, so readers on several
// threads need no lock.
class SensityWordTree {
public:
    SensityWordTree();
    // Breadth-first, never recursive: a very long word cannot exhaust the stack.
    ~SensityWordTree();
    SensityWordTree(const SensityWordTree&) = delete;
    SensityWordTree& operator=(const SensityWordTree&) = delete;

    void addWord(const std::wstring& word);
    // The first listed word in the text, as written there (skipped characters included):
    // earliest start first, then the shortest word from it. Letters A-Z match a-z of the
    // list; punctuation, symbols, control characters and blanks in the text are skipped.
    std::wstring findWord(const std::wstring& text) const;

    // What findWord folds and skips, for code that walks texts the same way.
    static wchar_t foldCase(wchar_t c);
    static bool isSkipped(wchar_t c);

private:
    SensityWordNode* root;
};

} // namespace Base
