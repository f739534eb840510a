#pragma once

#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"

#include <QFont>
#include <QGraphicsTextItem>

namespace VX {

// The editor of a board text: plain text only, at most 250 bytes of UTF-8 once trimmed.
// Escape cancels, losing focus confirms.
class BoardTextItem : public QGraphicsTextItem {
    Q_OBJECT
public:
    static constexpr int MaxTextBytes = MaxBoardTextBytes;

    explicit BoardTextItem(QGraphicsItem* parent = nullptr);

    void setEditing(bool on);
    bool isEditing() const;
    void setTextColor(const QColor& color);
    QColor textColor() const { return defaultTextColor(); }
    void setPixelSize(int size);
    int pixelSize() const { return font().pixelSize(); }
    // Trimmed, when it differs from what is shown.
    void setText(const QString& text);
    QString text() const { return toPlainText().trimmed(); }
    qreal documentMargin() const;

    // The longest head of `inserted` (whole characters) that keeps before + head + after
    // within the limit once trimmed.
    static QString fittingHead(const QString& before, const QString& inserted, const QString& after);
    static bool fits(const QString& text);

signals:
    void canceled();
    void confirmed();

public slots:
    void onDocumentContentsChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void pastePlainText();

    bool m_limiting = false;
};

} // namespace VX
