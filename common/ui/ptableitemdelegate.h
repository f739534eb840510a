#pragma once

#include <QItemDelegate>

// Draws only the cell text, centred and elided with "..." when it does not fit.
class PTableItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit PTableItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The text as paint draws it in a cell of the given width.
    static QString elidedText(const QString& text, const QFontMetrics& metrics, const QRect& cell);
};
