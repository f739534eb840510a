#include "kevrin/common/sensitywordtree.h"

#include <QChar>

#include <queue>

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
    const size_t length = text.size();
    for (size_t start = 0; start < length; ++start) {
        const SensityWordNode* node = root;
        for (size_t i = start; i < length; ++i) {
            const wchar_t c = foldCase(text[i]);
            if (isSkipped(c))
                continue;
            const auto found = node->children.find(c);
            if (found == node->children.end() || !found->second)
                break;
            node = found->second;
            if (node->isEnd)
                return text.substr(start, i - start + 1);
        }
    }
    return std::wstring();
}

} // namespace Base
