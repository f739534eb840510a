/*
 * Lays a 140 by 140 px picture label over a line of plain text, both centred. No image is set in
 * code: the picture label's object name selects it in the skin, so setErrorIcon renames that label
 * and has the style look it up again.
 */
#include "kevrin/filesystem/filesystemtablemsgwidget.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace VX {

FileSystemTableMsgWidget::FileSystemTableMsgWidget(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("FileSystemTableMsgWidget"));
    m_icon = new QLabel(this);
    m_icon->setFixedSize(140, 140);
    m_icon->setObjectName(QStringLiteral("FileSystemTableMsgWidget_emptyIcon"));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("FileSystemTableMsgWidget_msg"));
    m_message->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
}

void FileSystemTableMsgWidget::setErrorIcon(bool error)
{
    // Both names are keys for the skin's rules, so renaming one here means renaming it there too.
    m_icon->setObjectName(error ? QStringLiteral("FileSystemTableMsgWidget_errorIcon")
                                : QStringLiteral("FileSystemTableMsgWidget_emptyIcon"));
    // The skin picks the picture by name: polish again after the switch.
    m_icon->style()->unpolish(m_icon);
    m_icon->style()->polish(m_icon);
}

void FileSystemTableMsgWidget::setMessage(const QString& text)
{
    m_message->setText(text);
}

} // namespace VX
