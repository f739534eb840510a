#pragma once

#include <QLabel>
#include <QString>

namespace VX {

// A label that shows its text elided at the right to a pixel width, measured in a 14-pixel
// font; the full text is its tool tip while elided.
class ElidedTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedTextLabel(QWidget* parent = nullptr);

    void setElidedText(const QString& text);
    // 0 or less: 484 pixels.
    void setMaxWidth(int width);
    QString fullText() const { return m_fullText; }
    int maxWidth() const { return m_maxWidth; }

    // The width of text in the measuring font of a label.
    static int measuredWidth(const QLabel* label, const QString& text);

private:
    QString m_fullText;
    int m_maxWidth = 0;
};

} // namespace VX
