#pragma once

#include <QColumnView>

// Column view that shows at most three fixed-width columns and keeps the model's selection
// flags in step with the current index.
class PColumnView : public QColumnView {
    Q_OBJECT
public:
    explicit PColumnView(QWidget* parent = nullptr);

    void setColumnWidth(int width);
    int columnWidth() const { return m_columnWidth; }
    int level() const { return m_level; }
    void selectIndex(const QModelIndex& index);

    QSize sizeHint() const override;

signals:
    void sigColumnChanged(int level);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override;

private:
    void updateWidth();

    int m_level = 1;
    int m_columnWidth = 120;
};
