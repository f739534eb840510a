/*
 * Cuts a text to a pixel width before QLabel shows it, and keeps the uncut text for the tool tip
 * and for callers.
 */
#include "kevrin/mainwindow/schedule/courseinfobox/elidedtextlabel.h"

#include <QFontMetrics>

namespace VX {

namespace {

constexpr int kMeasurePixelSize = 14;
constexpr int kDefaultWidth = 484;

QFont measuringFont(const QLabel* label)
{
    QFont font = label->font();
    font.setPixelSize(kMeasurePixelSize);
    return font;
}

} // namespace

ElidedTextLabel::ElidedTextLabel(QWidget* parent)
    : QLabel(parent)
{
    // Course and teacher names are shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
}

int ElidedTextLabel::measuredWidth(const QLabel* label, const QString& text)
{
    return QFontMetrics(measuringFont(label)).horizontalAdvance(text);
}

void ElidedTextLabel::setMaxWidth(int width)
{
    // Counts from the next setElidedText on; a text already shown keeps its old cut.
    m_maxWidth = width;
}

void ElidedTextLabel::setElidedText(const QString& text)
{
    m_fullText = text;
    const int width = m_maxWidth > 0 ? m_maxWidth : kDefaultWidth;
    const QString shown = QFontMetrics(measuringFont(this)).elidedText(text, Qt::ElideRight, width);
    setText(shown);
    // The empty string also removes the tool tip that an earlier, longer text left behind.
    setToolTip(shown == text ? QString() : text);
}

} // namespace VX
