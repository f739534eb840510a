/*
 * Places a holder with the check-all box over column 0 and fits it again whenever that column's
 * width changes; other columns' changes are ignored.
 */
#include "kevrin/filesystem/filesystemtableheaderview.h"

#include <QCheckBox>
#include <QHBoxLayout>

namespace VX {

FileSystemTableHeaderView::FileSystemTableHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("FileSystemWidget_Header"));
    m_holder = new QWidget(this);
    m_checkAll = new QCheckBox(m_holder);
    m_checkAll->setObjectName(QStringLiteral("CommonCheckBox"));
    auto* layout = new QHBoxLayout(m_holder);
    // The same 20 px inset as the check boxes in the rows, so the boxes line up.
    layout->setContentsMargins(20, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_checkAll);
    connect(this, &QHeaderView::sectionResized, this, &FileSystemTableHeaderView::onSectionResized);
}

void FileSystemTableHeaderView::onSectionResized(int logicalIndex, int oldSize, int newSize)
{
    Q_UNUSED(oldSize);
    if (logicalIndex != 0)
        return;
    m_holder->setGeometry(sectionViewportPosition(0), 0, newSize, sizeHint().height());
}

} // namespace VX
