/*
 * Draws the two cells of an upload row that plain item painting cannot: a progress bar and a flat
 * button, both laid over the standard cell. The model supplies the percentage under Qt::UserRole
 * and the button's state under the next role. A mouse press reads that same state again, so what
 * is clicked agrees with what is drawn, and leaves as a signal carrying the row. The delegate
 * changes no data itself.
 */
#include "kevrin/filesystem/upload/filesystemuploadtabledelegate.h"

#include "base/uitext.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

namespace VX {

namespace {

// Must stay equal to the role under which FileSystemUploadTableModel::data() returns an
// ActionState.
constexpr int kActionRole = Qt::UserRole + 1;

} // namespace

FileSystemUploadTableDelegate::FileSystemUploadTableDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    // Never shown: the skin styles the painted bar and button through them.
    m_bar = new QProgressBar;
    // Style sheet rules can select a widget by its object name, so renaming one of these loses the
    // rules written for it.
    m_bar->setObjectName(QStringLiteral("FileSystemUploadTable_bar"));
    m_bar->setFixedSize(180, 6);
    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("FileSystemUploadTable_option"));
    m_button->setFlat(true);
    m_button->setFixedSize(24, 17);
}

FileSystemUploadTableDelegate::~FileSystemUploadTableDelegate()
{
    // Both widgets were made without a parent, so nothing else deletes them.
    delete m_bar;
    delete m_button;
}

// Offsets count from the cell's top left corner: a cell at (200, 100) gets its bar at (200, 119),
// 140 wide and 6 high, however wide the column is.
QRect FileSystemUploadTableDelegate::progressRect(const QRect& cell)
{
    return QRect(cell.left(), cell.top() + 19, 140, 6);
}

QRect FileSystemUploadTableDelegate::buttonRect(const QRect& cell)
{
    return QRect(cell.left(), cell.top() + 15, 24, 17);
}

QString FileSystemUploadTableDelegate::actionText(int state)
{
    switch (state) {
    case FileSystemUploadTableModel::ActionComplete:
        return uiText("IDS_COMPLETE");
    case FileSystemUploadTableModel::ActionDelete:
        return uiText("IDS_DELETE");
    case FileSystemUploadTableModel::ActionRetry:
        return uiText("IDS_RETRY");
    default:
        return QString();
    }
}

void FileSystemUploadTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    // The base class goes first, so that background and selection lie under the bar or button.
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() == FileSystemUploadTableModel::ColumnProgressBar) {
        // The option is filled by hand, not from m_bar, so the painted bar takes its geometry and
        // value from the cell and only its style from the widget.
        QStyleOptionProgressBar bar;
        bar.rect = progressRect(option.rect);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = index.data(Qt::UserRole).toInt();
        bar.textVisible = false;
        bar.state = QStyle::State_Enabled;
        // The widget is passed along so that the style can apply the rules meant for it.
        m_bar->style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, m_bar);
    } else if (index.column() == FileSystemUploadTableModel::ColumnAction) {
        const int state = index.data(kActionRole).toInt();
        QStyleOptionButton button;
        button.rect = buttonRect(option.rect);
        button.text = actionText(state);
        button.features = QStyleOptionButton::Flat;
        // A finished row's button is drawn as not enabled.
        button.state = QStyle::State_None;
        if (state == FileSystemUploadTableModel::ActionDelete || state == FileSystemUploadTableModel::ActionRetry) {
            button.state = QStyle::State_Enabled;
            // The hover flag comes from the cell's option, not from a test against buttonRect().
            if (option.state & QStyle::State_MouseOver)
                button.state |= QStyle::State_MouseOver;
        }
        m_button->style()->drawControl(QStyle::CE_PushButton, &button, painter, m_button);
    }
}

// The whole action cell reacts, with no check of the position or of which mouse button was
// pressed. A press on a completed row falls through to the base class.
bool FileSystemUploadTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                                const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonPress && index.column() == FileSystemUploadTableModel::ColumnAction) {
        const int state = index.data(kActionRole).toInt();
        if (state == FileSystemUploadTableModel::ActionDelete) {
            // The index is not used after the emit, because a directly connected slot may remove
            // the row.
            emit signalDeleteBtnClicked(index.row());
            return true;
        }
        if (state == FileSystemUploadTableModel::ActionRetry) {
            emit signalRetryBtnClicked(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace VX
