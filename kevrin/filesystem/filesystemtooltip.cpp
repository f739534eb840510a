/*
 * Builds a floating window from two fixed-size parts side by side, a narrow column with the arrow
 * and a box with one wrapped label. setText only replaces that label's text; placing, showing and
 * hiding are left to the owner.
 */
#include "kevrin/filesystem/filesystemtooltip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace VX {

// Qt::ToolTip makes this a window of its own even when a parent is given.
FileSystemToolTip::FileSystemToolTip(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassGraphicsProxyWidget)
{
    // Lets the area around the arrow and outside the rounded corners show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);

    auto* arrowColumn = new QFrame(this);
    arrowColumn->setFixedSize(10, 138);
    auto* arrow = new QLabel(arrowColumn);
    arrow->setObjectName(QStringLiteral("FileSystemToolTip_arrow"));
    auto* arrowLayout = new QVBoxLayout(arrowColumn);
    arrowLayout->setContentsMargins(0, 0, 0, 0);
    arrowLayout->setSpacing(0);
    arrowLayout->addWidget(arrow, 0, Qt::AlignCenter);

    auto* content = new QFrame(this);
    content->setObjectName(QStringLiteral("FileSystemToolTip_content"));
    content->setFixedSize(300, 286);
    m_message = new QLabel(content);
    m_message->setObjectName(QStringLiteral("FileSystemToolTip_msg"));
    m_message->setWordWrap(true);
    // File names and the service's words are shown as they are, never as markup.
    m_message->setTextFormat(Qt::PlainText);
    auto* contentLayout = new QVBoxLayout(content);
    // Of the 300 px width, two margins of 15 leave at most 270 for a line; longer text wraps, and
    // the box does not grow.
    contentLayout->setContentsMargins(15, 20, 15, 0);
    contentLayout->addWidget(m_message);
    contentLayout->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(arrowColumn);
    layout->addWidget(content);
    layout->addStretch();
}

void FileSystemToolTip::setText(const QString& text)
{
    m_message->setText(text);
}

QString FileSystemToolTip::text() const
{
    return m_message->text();
}

} // namespace VX
