/*
 * Edits plain text on the board and holds it to the limit that fitsBoardText checks. A change to
 * the document reaches onDocumentContentsChanged, which cuts the excess just before the cursor,
 * while a Ctrl+V paste is shortened before it goes in. Both look for the longest piece that fits
 * by bisection over whole-character positions. Escape emits canceled and loss of focus emits
 * confirmed; neither calls setEditing, so ending the edit is left to the listener.
 */
#include "kevrin/classroomwindow/board/object/boardtextitem.h"

#include "kevrin/classroomwindow/board/data/boardglobaldata.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyleOptionGraphicsItem>
#include <QTextCursor>
#include <QTextDocument>

namespace VX {

namespace {

// Positions between whole characters: a surrogate pair is never split.
QVector<int> characterBoundaries(const QString& text)
{
    // For a letter, a surrogate pair and a letter, four units long, the result is 0, 1, 3, 4.
    // Empty text gives a single 0, so the list always has a first entry.
    QVector<int> bounds;
    bounds.reserve(text.size() + 1);
    for (int i = 0; i < text.size(); ++i) {
        if (i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate())
            continue;
        bounds.append(i);
    }
    bounds.append(text.size());
    return bounds;
}

// The largest index into bounds for which keep(bounds[index]) holds; keep is monotonic
// (true up to some index, false after) and holds at 0 unless noted by -1.
template <typename Keep>
int largestKept(const QVector<int>& bounds, Keep keep)
{
    if (!keep(bounds.first()))
        return -1;
    int low = 0;
    int high = bounds.size() - 1;
    while (low < high) {
        // Rounded up so that the search ends: with low 2 and high 3 it tries 3, whereas rounding
        // down would try 2 again and again.
        const int middle = (low + high + 1) / 2;
        if (keep(bounds.at(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

} // namespace

BoardTextItem::BoardTextItem(QGraphicsItem* parent) : QGraphicsTextItem(parent)
{
    QFont font(QStringLiteral("Source Han Sans CN Normal"));
    font.setPixelSize(BoardGlobalData::getInstance()->textSize());
    font.setHintingPreference(QFont::PreferNoHinting);
    setFont(font);
    setTextColor(BoardGlobalData::getInstance()->textColor());
    document()->setDocumentMargin(10);
    // Connected last, so the setup above does not run the limit check.
    connect(document(), &QTextDocument::contentsChanged, this, &BoardTextItem::onDocumentContentsChanged);
}

void BoardTextItem::setEditing(bool on)
{
    if (on) {
        // This comes first because it makes the item focusable, without which setFocus() would
        // have no effect.
        setTextInteractionFlags(Qt::TextEditorInteraction);
        setFocus(Qt::OtherFocusReason);
        setCursor(Qt::IBeamCursor);
        QTextCursor cursor = textCursor();
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
        return;
    }
    setTextInteractionFlags(Qt::NoTextInteraction);
    unsetCursor();
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
}

bool BoardTextItem::isEditing() const { return textInteractionFlags() == Qt::TextEditorInteraction; }

void BoardTextItem::setTextColor(const QColor& color)
{
    if (defaultTextColor() != color)
        setDefaultTextColor(color);
}

void BoardTextItem::setPixelSize(int size)
{
    if (size <= 0)
        return;
    QFont changed = font();
    changed.setPixelSize(size);
    changed.setHintingPreference(QFont::PreferNoHinting);
    setFont(changed);
}

void BoardTextItem::setText(const QString& text)
{
    // Equal text is left alone, since setPlainText() would reset the cursor and the undo history.
    // Outer spaces are trimmed only here, not from typed or pasted text.
    if (toPlainText() != text)
        setPlainText(text.trimmed());
}

qreal BoardTextItem::documentMargin() const { return document() ? document()->documentMargin() : 0; }

bool BoardTextItem::fits(const QString& text) { return fitsBoardText(text); }

QString BoardTextItem::fittingHead(const QString& before, const QString& inserted, const QString& after)
{
    const QVector<int> bounds = characterBoundaries(inserted);
    // If before and after alone are already too long, not even an empty piece fits and the result
    // is empty, the same as when there is no room left.
    const int index = largestKept(bounds, [&](int end) { return fits(before + inserted.left(end) + after); });
    return index < 0 ? QString() : inserted.left(bounds.at(index));
}

void BoardTextItem::onDocumentContentsChanged()
{
    // The cut below changes the document and so calls this slot again.
    if (m_limiting)
        return;
    const QString text = toPlainText();
    if (fits(text))
        return;
    // One cut before the cursor, of whole characters, as large as the limit needs.
    m_limiting = true;
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    const int at = qBound(0, cursor.position(), text.size());
    const QString head = text.left(at);
    const QString tail = text.mid(at);
    const QVector<int> bounds = characterBoundaries(head);
    // Were the limit ten characters, a text of 12 with the cursor at 8 would keep 6 of the head
    // beside the tail of 4, and positions 6 to 8 would be removed.
    const int index = largestKept(bounds, [&](int end) { return fits(head.left(end) + tail); });
    QTextCursor edit(document());
    // The block makes the cut a single undo step with a single change notice.
    edit.beginEditBlock();
    if (index >= 0) {
        edit.setPosition(bounds.at(index));
        edit.setPosition(at, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    } else {
        // Even without anything before the cursor the text is too long: the end goes too.
        const QString kept = fittingHead(QString(), tail, QString());
        edit.setPosition(0);
        edit.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        edit.insertText(kept);
    }
    edit.endEditBlock();
    // Cleared only after endEditBlock(), which is where the document sends that notice.
    m_limiting = false;
}

void BoardTextItem::pastePlainText()
{
    const QString clip = QGuiApplication::clipboard()->text();
    if (clip.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    const QString text = toPlainText();
    // The selection is left out of both parts, because the paste replaces it and its length
    // becomes available.
    const QString before = text.left(cursor.selectionStart());
    const QString after = text.mid(cursor.selectionEnd());
    const QString head = fittingHead(before, clip, after);
    // With a selection the paste goes on even if the head is empty: inserting it removes the
    // selected text.
    if (head.isEmpty() && !cursor.hasSelection())
        return;
    cursor.insertText(head);
    setTextCursor(cursor);
}

void BoardTextItem::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit canceled();
        return;
    }
    // Replaces Qt's own paste, which could bring in formatted text. Text inserted by other keys
    // goes through the base class and is limited afterwards by onDocumentContentsChanged().
    if (event->key() == Qt::Key_V && event->modifiers() == Qt::ControlModifier) {
        event->accept();
        pastePlainText();
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void BoardTextItem::focusOutEvent(QFocusEvent* event)
{
    // The base class still works on this item after the signal, so a listener must not delete it
    // at once.
    emit confirmed();
    QGraphicsTextItem::focusOutEvent(event);
}

void BoardTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // Never Qt's selection frame round the editor.
    const QStyle::State framed = QStyle::State_Active | QStyle::State_Editing | QStyle::State_HasFocus
        | QStyle::State_Selected;
    if (!(option->state & framed)) {
        QGraphicsTextItem::paint(painter, option, widget);
        return;
    }
    // The option passed in is const, so the state is cleared on a copy.
    QStyleOptionGraphicsItem plain(*option);
    plain.state = QStyle::State_None;
    QGraphicsTextItem::paint(painter, &plain, widget);
}

} // namespace VX
