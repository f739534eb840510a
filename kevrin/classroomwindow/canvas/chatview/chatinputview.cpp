/*
 * Edits a chat message with inline emotions and turns it into the plain text that is sent. An
 * emotion is an image in the document whose name carries its number; toMessageText reads the
 * document's HTML as XML and writes such an image as a marker. After a change the text is measured
 * in that sent form and cut back to a byte limit. Enter passes the text through the send gap and
 * the word check, and what is left goes out through inputSent. The teacher side has a higher
 * limit, a shorter gap, pasting and line breaks.
 */
#include "kevrin/classroomwindow/canvas/chatview/chatinputview.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/common/sensitywordutility.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

namespace VX {

namespace {

const QString kEmotionScheme = QStringLiteral("emotion://");

QString localText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QLatin1String(key));
}

QImage emotionImage(int id)
{
    if (id < 1 || id > 48)
        return {};
    return QImage(QStringLiteral(":/Emotion/%1.png").arg(id));
}

} // namespace

ChatInputView::ChatInputView(QWidget* parent)
    : QTextEdit(parent)
    , m_prohibitLabel(new QLabel(this))
    , m_checker(new SensityWordUtility(this))
{
    setFixedSize(257, 46);
    setObjectName(QStringLiteral("ChatInputView"));
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setPlaceholderText(localText("IDS_CHAT_TIP"));
    m_prohibitLabel->setObjectName(QStringLiteral("ProhibitLabel"));
    m_prohibitLabel->setFixedSize(size());
    m_prohibitLabel->setAlignment(Qt::AlignCenter);
    m_prohibitLabel->setText(localText("IDS_CHAT_FORBIDDEN"));
    m_prohibitLabel->hide();
    QFile css(QStringLiteral(":/Css/ChatInputScrollBar.css"));
    if (css.open(QIODevice::ReadOnly))
        verticalScrollBar()->setStyleSheet(QString::fromUtf8(css.readAll()));
    // contentsChange comes before textChanged, so when trimToLimit runs these two fields describe
    // the edit that called it.
    connect(document(), &QTextDocument::contentsChange, this, [this](int pos, int, int added) {
        m_lastEditPos = pos;
        m_lastEditAdded = added;
    });
    connect(this, &QTextEdit::textChanged, this, &ChatInputView::onTextChanged);
    m_checker->init();
}

ChatInputView::~ChatInputView()
{
    m_checker->stop();
}

void ChatInputView::setTeacherMode(bool teacherSide)
{
    m_teacherSide = teacherSide;
}

// Counted in UTF-8 bytes of the sent text: 60 bytes hold 20 Chinese characters of 3 bytes each, or
// 10 emotions with two digits, 6 bytes apiece.
int ChatInputView::maxMessageBytes() const
{
    return m_teacherSide ? 150 : 60;
}

uint ChatInputView::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime().toTime_t();
}

void ChatInputView::setProhibited(bool prohibited)
{
    clear();
    setEnabled(!prohibited);
    setPlaceholderText(prohibited ? QString() : localText("IDS_CHAT_TIP"));
    m_prohibitLabel->setVisible(prohibited);
}

QString ChatInputView::toMessageText(const QString& html) const
{
    QDomDocument doc;
    if (!doc.setContent(html))
        return {};
    QString text;
    const QDomNodeList paragraphs = doc.elementsByTagName(QStringLiteral("p"));
    // Only direct children of a paragraph are read. The text hi followed by the image of emotion 5
    // gives hi[:5:]; an image of another scheme adds nothing.
    for (int i = 0; i < paragraphs.size(); ++i) {
        for (QDomNode child = paragraphs.at(i).firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.isText()) {
                text += child.toText().data();
            } else if (child.isElement() && child.toElement().tagName() == QLatin1String("img")) {
                const QString src = child.toElement().attribute(QStringLiteral("src"));
                if (src.startsWith(kEmotionScheme))
                    text += QStringLiteral("[:") + src.mid(kEmotionScheme.size()) + QStringLiteral(":]");
            }
        }
        text += QLatin1Char('\n');
    }
    // The loop ended each paragraph with a line feed. A teacher's text keeps the inner ones, while
    // a student's becomes one line: two paragraphs a and b leave as "a b".
    return m_teacherSide ? text.trimmed() : text.simplified();
}

void ChatInputView::onTextChanged()
{
    // The cuts in trimToLimit raise textChanged themselves; without this flag it would call
    // itself.
    if (m_trimming)
        return;
    trimToLimit();
}

// Cuts an overlong text back in one pass: characters of the text just inserted go first,
// from its end, then characters from the end of the document. Always ends, wherever the
// cursor is.
void ChatInputView::trimToLimit()
{
    const int limit = maxMessageBytes();
    auto fits = [this, limit] { return toMessageText(toHtml()).toUtf8().size() <= limit; };
    if (fits())
        return;
    m_trimming = true;
    const int insertStart = m_lastEditPos;
    int insertEnd = qMin(m_lastEditPos + m_lastEditAdded, document()->characterCount() - 1);
    QTextCursor edit(document());
    edit.beginEditBlock();
    // A student's field with 58 letters gets emotion 12: 64 bytes, over 60. The insertion spans 58
    // to 59, so one step removes the image and the remaining 58 bytes fit.
    while (insertEnd > insertStart && !fits()) {
        edit.setPosition(insertEnd);
        edit.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        insertEnd = edit.selectionStart();
        edit.removeSelectedText();
    }
    // Needed if the text was too long before the edit, as after a change from 150 to 60 bytes. An
    // empty document still counts 1 character, which ends the loop.
    while (!fits() && document()->characterCount() > 1) {
        edit.movePosition(QTextCursor::End);
        edit.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
    }
    edit.endEditBlock();
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    if (insertEnd >= insertStart && insertEnd <= document()->characterCount() - 1)
        cursor.setPosition(insertEnd);
    setTextCursor(cursor);
    m_trimming = false;
}

// Returns false if the HTML is not well-formed XML or has no paragraph, and keyPressEvent then
// falls back to the plain text. Text, link text and known emotions are taken; other elements and
// images are left out.
bool ChatInputView::pasteRichText(const QString& html)
{
    QDomDocument doc;
    if (!doc.setContent(html))
        return false;
    const QDomNodeList paragraphs = doc.elementsByTagName(QStringLiteral("p"));
    if (paragraphs.isEmpty())
        return false;
    QTextCursor cursor = textCursor();
    for (int i = 0; i < paragraphs.size(); ++i) {
        for (QDomNode child = paragraphs.at(i).firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.isText()) {
                cursor.insertText(child.toText().data());
            } else if (child.isElement()) {
                const QDomElement element = child.toElement();
                if (element.tagName() == QLatin1String("a")) {
                    cursor.insertText(element.text());
                } else if (element.tagName() == QLatin1String("img")) {
                    const QString src = element.attribute(QStringLiteral("src"));
                    if (!src.startsWith(kEmotionScheme))
                        continue;
                    bool ok = false;
                    const int id = src.mid(kEmotionScheme.size()).toInt(&ok);
                    const QImage image = ok ? emotionImage(id) : QImage();
                    if (image.isNull())
                        continue;
                    // The name is built from the parsed number, so 05 and 5 both end up under the
                    // resource name of emotion 5.
                    const QString name = kEmotionScheme + QString::number(id);
                    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
                    cursor.insertImage(name);
                    ensureCursorVisible();
                }
            }
        }
    }
    setTextCursor(cursor);
    return true;
}

void ChatInputView::insertEmotion(int id)
{
    const QImage image = emotionImage(id);
    if (!image.isNull()) {
        const QString name = kEmotionScheme + QString::number(id);
        document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
        textCursor().insertImage(name);
    }
    ensureCursorVisible();
}

void ChatInputView::insertFromMimeData(const QMimeData* source)
{
    // Pasting goes through Ctrl+V only.
    Q_UNUSED(source);
}

void ChatInputView::send()
{
    // An emotion counts as a character in the plain text, so a message of emotions alone gets past
    // this.
    if (toPlainText().isEmpty())
        return;
    const uint current = now();
    const uint minGap = m_teacherSide ? 1u : 5u;
    // A student who sent at second 100 is refused at 104 and let through at 105. The text stays in
    // the field, here and when the word check finds something.
    if (current - m_lastSent < minGap) {
        emit inputFast();
        return;
    }
    if (!m_checker->findSensitiveWord(toPlainText()).isEmpty()) {
        ToastWidget::showToast(this, localText("IDS_CHAT_HAS_SENSITY_WORD"), 3000);
        return;
    }
    const QString html = toHtml();
    clear();
    const QString message = toMessageText(html);
    if (!message.isEmpty())
        emit inputSent(message);
    m_lastSent = current;
}

// Handles Ctrl+V and Enter itself, so the base class never sees them. Another way to paste, such
// as Shift+Insert, ends in insertFromMimeData, which drops it. Ctrl+Enter adds a line for a
// teacher and does nothing for a student.
void ChatInputView::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_V && ctrl) {
        if (!m_teacherSide)
            return;
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        if (mime && mime->hasHtml() && pasteRichText(mime->html())) {
            ensureCursorVisible();
            return;
        }
        if (mime && mime->hasText() && !mime->text().isEmpty()) {
            textCursor().insertText(mime->text());
            ensureCursorVisible();
        }
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!ctrl)
            send();
        else if (m_teacherSide)
            append(QString());
        return;
    }
    QTextEdit::keyPressEvent(event);
}

} // namespace VX
