#pragma once

#include <QStyledItemDelegate>

class QProgressBar;
class QPushButton;

namespace VX {

// Paints an upload row's progress bar and its button (done, delete or retry) and turns a press
// in the button's cell into a delete or a retry.
class FileSystemUploadTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FileSystemUploadTableDelegate(QObject* parent = nullptr);
    ~FileSystemUploadTableDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static QRect progressRect(const QRect& cell);
    static QRect buttonRect(const QRect& cell);
    // The button's text for an action state; empty for an unknown one.
    static QString actionText(int state);

signals:
    void signalDeleteBtnClicked(int row);
    void signalRetryBtnClicked(int row);

private:
    QProgressBar* m_bar = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace VX
