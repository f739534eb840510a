#pragma once

#include <QHeaderView>

class QCheckBox;

namespace VX {

// The table's header, with a check-all box kept over column 0.
class FileSystemTableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit FileSystemTableHeaderView(QWidget* parent = nullptr);

    QCheckBox* checkAllBox() const { return m_checkAll; }
    QWidget* checkAllHolder() const { return m_holder; }

private slots:
    void onSectionResized(int logicalIndex, int oldSize, int newSize);

private:
    QWidget* m_holder = nullptr;
    QCheckBox* m_checkAll = nullptr;
};

} // namespace VX
