/*
 * Draws one bookmark as a row with a shortened description and turns clicks into signals that
 * carry the bookmark's position. The row changes nothing in the bookmark itself: the receiver of a
 * signal acts on it, and setText() replaces just what is displayed. Hovering swaps the palette's
 * background colour.
 */
#include "kevrin/classroomwindow/canvas/main/bookmarkitem.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTextDocument>

namespace VX {

BookmarkItem::BookmarkItem(const CoursewareBookmark& bookmark, int height, QWidget* parent)
    : QFrame(parent), pos(bookmark.pos), desc(bookmark.desc)
{
    setFixedHeight(height);
    // Without this, a child widget doesn't paint the palette's window colour and the hover change
    // would stay invisible.
    setAutoFillBackground(true);
    setBackground(QColor(255, 255, 255));

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("BookmarkItemLabel"));
    m_label->setFixedWidth(100);
    // Descriptions are members' text: never read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_editButton = new QPushButton(this);
    m_editButton->setObjectName(QStringLiteral("BookmarkItemEditBtn"));
    m_editButton->setFixedSize(15, 15);
    m_editButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_deleteButton = new QPushButton(this);
    m_deleteButton->setObjectName(QStringLiteral("BookmarkItemDeleteBtn"));
    m_deleteButton->setFixedSize(15, 15);
    m_deleteButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    // Needs the label's fixed width to be set already, since the text is cut to it.
    setText(desc);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(16);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(m_editButton, 0, Qt::AlignVCenter);
    row->addSpacing(5);
    row->addWidget(m_deleteButton, 0, Qt::AlignVCenter);
    row->addSpacing(5);

    connect(m_editButton, &QPushButton::clicked, this, [this] { emit signal_editClicked(pos); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { emit signal_deleteClicked(pos); });
}

void BookmarkItem::setText(const QString& text)
{
    const QFontMetrics metrics(m_label->font());
    const int width = m_label->width();
    // The width is in pixels of the label's font, not characters: a text of 130 pixels is cut to
    // 100 with an ellipsis and goes whole into the tool tip, one of exactly 100 stays as it is.
    if (metrics.horizontalAdvance(text) > width) {
        m_label->setText(metrics.elidedText(text, Qt::ElideRight, width));
        // A tool tip that looks like markup is shown as rich text: hand it over as such.
        m_label->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text);
    } else {
        m_label->setText(text);
        // Removes the tip that an earlier, longer text may have left.
        m_label->setToolTip(QString());
    }
}

void BookmarkItem::setBackground(const QColor& color)
{
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, color);
    setPalette(palette);
}

void BookmarkItem::enterEvent(QEvent* event)
{
    setBackground(QColor(245, 245, 245));
    QFrame::enterEvent(event);
}

void BookmarkItem::leaveEvent(QEvent* event)
{
    setBackground(QColor(255, 255, 255));
    QFrame::leaveEvent(event);
}

void BookmarkItem::mouseReleaseEvent(QMouseEvent* event)
{
    // The mouse button isn't checked, so a right click counts too. The base handler still runs
    // afterwards, so the row has to outlive the signal.
    emit signal_itemClicked(pos);
    QFrame::mouseReleaseEvent(event);
}

} // namespace VX
