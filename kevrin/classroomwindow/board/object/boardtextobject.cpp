/*
 * Keeps a block of board text in step with its child editor item. Text from outside enters through
 * setText; typed text stays in the editor until it is confirmed, when a comparison with
 * m_committedText decides between created, modified, no signal or removal. An empty
 * m_committedText marks an object that has no committed text yet, so a cancel discards it. The two
 * end handlers share m_ending, and both do nothing once the object has left its scene.
 */
#include "kevrin/classroomwindow/board/object/boardtextobject.h"

#include "kevrin/classroomwindow/board/object/boardstaticboundingbox.h"
#include "kevrin/classroomwindow/board/object/boardtextitem.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QTextDocument>

namespace VX {

BoardTextObject::BoardTextObject(BoardLayer* layer) : BoardStandardObject(false, layer)
{
    setFlag(ItemHasNoContents);
    m_editor = new BoardTextItem(this);
    connect(m_editor, &BoardTextItem::canceled, this, &BoardTextObject::onTextItemCanceled);
    connect(m_editor, &BoardTextItem::confirmed, this, &BoardTextObject::onTextItemConfirmed);
    // A change of the text can resize the editor, whether it was typed or came through setText, so
    // both reach the frame by this one route.
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, &BoardTextObject::onTextResized);
}

BoardTextObject::~BoardTextObject()
{
    // The editor goes with this item; what it still says on its way out is not heard.
    disconnect(m_editor, nullptr, this, nullptr);
}

QString BoardTextObject::text() const { return m_editor ? m_editor->text() : QString(); }

QColor BoardTextObject::textColor() const { return m_editor ? m_editor->textColor() : QColor(); }

int BoardTextObject::pixelSize() const { return m_editor ? m_editor->pixelSize() : 0; }

void BoardTextObject::setTextColor(const QColor& color) { m_editor->setTextColor(color); }

void BoardTextObject::setPixelSize(int size)
{
    // The object's rectangle is the editor's, so the scene has to be told before the new font size
    // changes it; onTextResized then refits the frame.
    prepareGeometryChange();
    m_editor->setPixelSize(size);
    onTextResized();
}

void BoardTextObject::setText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        discard();
        return;
    }
    prepareGeometryChange();
    // Read back from the editor below, because onTextItemConfirmed compares against it: a text
    // that was cut to the limit but remembered whole would count as modified at the next confirm,
    // with nothing typed.
    m_committedText = trimmed;
    m_editor->setText(trimmed);
    // The editor keeps what fits within its limit.
    m_committedText = m_editor->text();
    buildBoundingBox();
}

void BoardTextObject::setEditing(bool on)
{
    m_editor->setEditing(on);
    if (BoardBoundingBox* box = boundingBox()) {
        if (on)
            box->setCursor(Qt::IBeamCursor);
        else
            box->unsetCursor();
    }
}

QPointF BoardTextObject::position() const
{
    // With a margin of 4, an item at (100, 50) reports (104, 54); setPosition takes the same 4 off
    // again, so the two must change together.
    const qreal margin = m_editor->documentMargin();
    return pos() + QPointF(margin, margin);
}

void BoardTextObject::setPosition(const QPointF& position)
{
    const qreal margin = m_editor->documentMargin();
    setPos(position - QPointF(margin, margin));
}

bool BoardTextObject::isBusy() const { return m_editor->isEditing(); }

QRectF BoardTextObject::objectRect() const { return m_editor->boundingRect(); }

BoardBoundingBox* BoardTextObject::createBoundingBox() { return new BoardStaticBoundingBox(this); }

void BoardTextObject::onTextResized()
{
    // The editor grows and shrinks with its text; the frame follows.
    prepareGeometryChange();
    // The text can change before a frame has been built, so there may be none to move.
    if (BoardBoundingBox* box = boundingBox())
        box->syncPosition();
}

void BoardTextObject::mousePress(QGraphicsSceneMouseEvent* event)
{
    // The size is taken in scene units so that the editor is centred at any scale. A 20 by 30
    // editor pressed at (200, 100) gets its top left corner at (191, 85) in the scene, which is
    // then mapped back for setPos.
    const QSizeF size = mapSizeToScene(m_editor->boundingRect().size());
    const QPointF press = event->scenePos();
    setPos(mapPointFromScene(QPointF(press.x() - size.width() / 2 + 1, press.y() - size.height() / 2)));
    // The frame comes before setEditing, which gives the I-beam cursor only to a frame that
    // exists.
    buildBoundingBox();
    setEditing(true);
    setSelected(true);
}

void BoardTextObject::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    BoardStandardObject::mouseDoubleClickEvent(event);
    setEditing(true);
}

void BoardTextObject::endEditing()
{
    setEditing(false);
    // Clears what the input method is still composing, so that a half-composed word does not
    // outlive the edit.
    if (QInputMethod* input = QGuiApplication::inputMethod())
        input->reset();
}

void BoardTextObject::onTextItemConfirmed()
{
    if (m_ending || !scene())
        return;
    m_ending = true;
    const QString typed = m_editor->text();
    if (typed.isEmpty()) {
        // A text typed and erased before its first confirm was never announced, so it goes without
        // a signal.
        const bool wasCommitted = !m_committedText.isEmpty();
        discard();
        // Sent once more, empty, so that the other members drop it too.
        if (wasCommitted)
            emit modified();
        if (QInputMethod* input = QGuiApplication::inputMethod())
            input->reset();
        m_ending = false;
        return;
    }
    // The signals go out before m_committedText is updated: a slot called here reads the new text
    // from text() and the former one from committedText(). Confirming "abc" over "abc" emits
    // nothing.
    if (m_committedText.isEmpty())
        emit created();
    else if (m_committedText != typed)
        emit modified();
    m_committedText = typed;
    endEditing();
    // Shows the trimmed text, so blanks typed around it do not stay in the editor.
    m_editor->setText(typed);
    m_ending = false;
}

void BoardTextObject::onTextItemCanceled()
{
    if (m_ending || !scene())
        return;
    m_ending = true;
    if (m_committedText.isEmpty()) {
        // A new text never confirmed leaves nothing.
        discard();
        if (QInputMethod* input = QGuiApplication::inputMethod())
            input->reset();
        m_ending = false;
        return;
    }
    // The old text goes back before editing ends, while m_ending keeps the focus loss from
    // counting as a confirm. Nothing is emitted, since the committed text has not changed.
    m_editor->setText(m_committedText);
    endEditing();
    m_ending = false;
}

} // namespace VX
