#include "kevrin/common/sensitywordtree.h"

#include <QChar>

#include <queue>
#include <vector>

namespace Base {

SensityWordTree::SensityWordTree() : root(new SensityWordNode) {}

SensityWordTree::~SensityWordTree()
{
    std::queue<SensityWordNode*> pending;
    pending.push(root);
    while (!pending.empty()) {
        SensityWordNode* node = pending.front();
        pending.pop();
        for (const auto& child : node->children) {
            if (child.second)
                pending.push(child.second);
        }
        delete node;
    }
}

wchar_t SensityWordTree::foldCase(wchar_t c)
{
    // Only A-Z, whatever locale the process runs in.
    return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
}

bool SensityWordTree::isSkipped(wchar_t c)
{
    if (c < 0x80) {
        // Controls, blanks and every printable ASCII character that is no letter or digit.
        if (c <= 0x20 || c == 0x7F)
            return true;
        return !((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'));
    }
    const uint code = uint(c);
    return QChar::isPunct(code) || QChar::isSymbol(code) || QChar::isSpace(code)
           || QChar::category(code) == QChar::Other_Control;
}

void SensityWordTree::addWord(const std::wstring& word)
{
    SensityWordNode* node = root;
    for (const wchar_t c : word) {
        SensityWordNode*& child = node->children[c];
        if (!child)
            child = new SensityWordNode;
        node = child;
    }
    if (node != root)
        node->isEnd = true;
}

std::wstring SensityWordTree::findWord(const std::wstring& text) const
{
    // Each character is folded and classified once, as the walks first reach it, not again
    // for every start position before it. Only the characters not skipped are kept, with
    // where they stand in the text.
    struct Kept {
        wchar_t c;
        size_t at;
    };
    std::vector<Kept> kept;
    kept.reserve(text.size());
    size_t read = 0;
    const auto reach = [&](size_t k) {
        while (kept.size() <= k && read < text.size()) {
            const wchar_t c = foldCase(text[read]);
            if (!isSkipped(c))
                kept.push_back(Kept{c, read});
            ++read;
        }
        return k < kept.size();
    };
    for (size_t k = 0; reach(k); ++k) {
        const SensityWordNode* node = root;
        for (size_t j = k; reach(j); ++j) {
            const auto found = node->children.find(kept[j].c);
            if (found == node->children.end() || !found->second)
                break;
            node = found->second;
            if (node->isEnd) {
                // A walk from a skipped character finds what the walk from the kept one after
                // it finds, so the earliest start lies just after the kept character before.
                const size_t start = k == 0 ? 0 : kept[k - 1].at + 1;
                return text.substr(start, kept[j].at - start + 1);
            }
        }
    }
    return std::wstring();
}

} // namespace Base
