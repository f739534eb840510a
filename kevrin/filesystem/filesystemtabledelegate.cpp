/*
 * Draws the extras of the file table on top of the normal cells and turns mouse events into
 * actions. Painting adds the check box, the status picture and the delete button of the hovered
 * row; editorEvent tests clicks against the same rectangles, so what is drawn and what can be
 * clicked agree. The hovered row and the public flag of the listing are read from the model. A
 * running upload or conversion is shown by a real widget in the cell, which paint adds or removes
 * as the status changes. Clicks leave as signals, except for a check box toggle, which goes to the
 * model.
 */
#include "kevrin/filesystem/filesystemtabledelegate.h"

#include "kevrin/filesystem/filesystemmovie.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtableview.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kButtonSize = 18;
constexpr int kCheckBoxSize = 12;
// Painting, hit tests and row clicks all use these column numbers, so they must change together
// with the model's columns.
constexpr int kDeleteColumn = 6;
constexpr int kStatusIconColumn = 3;
const QColor kHoverColour(0xEE, 0xEE, 0xEE);

// The button has no parent, so whoever calls this must delete it.
QPushButton* styleButton(const QString& objectName)
{
    auto* button = new QPushButton;
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setObjectName(objectName);
    return button;
}

} // namespace

FileSystemTableDelegate::FileSystemTableDelegate(FileSystemTableView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
    // Never shown: they only give the skin something to style while painting.
    m_checkBox = new QCheckBox;
    m_checkBox->setFixedSize(kCheckBoxSize, kCheckBoxSize);
    m_checkBox->setObjectName(QStringLiteral("CommonCheckBox"));
    m_transErrIcon = styleButton(QStringLiteral("FileSystemTableView_transErrIcon"));
    m_deleteButton = styleButton(QStringLiteral("FileSystemTableView_optDelete"));
    // A child of the view, so the destructor leaves it alone. Every animated cell shares this one
    // movie.
    m_movie = new FileSystemMovie(QStringLiteral(":/Image/Content/Filesystem/file_transing.gif"), "gif", view);
    m_movie->setScaledSize(QSize(20, 20));
}

FileSystemTableDelegate::~FileSystemTableDelegate()
{
    // These three have no parent that would delete them.
    delete m_checkBox;
    delete m_transErrIcon;
    delete m_deleteButton;
}

QRect FileSystemTableDelegate::checkBoxRect(const QRect& cell)
{
    // Used for painting and for the hit test. A cell at 0,0 with height 42 gives a 12 by 12 box at
    // x 20, y 21 - 6 = 15.
    return QRect(cell.x() + 20, cell.y() + cell.height() / 2 - kCheckBoxSize / 2, kCheckBoxSize, kCheckBoxSize);
}

QRect FileSystemTableDelegate::deleteRect(const QModelIndex& index) const
{
    if (!index.isValid() || !m_view)
        return QRect();
    const FileSystemTableModel* model = qobject_cast<const FileSystemTableModel*>(index.model());
    // An empty rectangle for a public entry or a public listing both hides the button and makes it
    // unclickable, because paint and editorEvent each ask this method.
    if (index.data(FileSystemTableModel::PublicRole).toBool() || (model && model->currentPublic))
        return QRect();
    // Any cell of the row will do as the index; the sibling leads to the delete column.
    const QRect cell = m_view->visualRect(index.sibling(index.row(), kDeleteColumn));
    // Centred in the cell: one at 500,84 of 60 by 42 puts the button at x 500 + 30 - 9 = 521, y 84
    // + 21 - 9 = 96.
    return QRect(cell.x() + cell.width() / 2 - kButtonSize / 2, cell.y() + cell.height() / 2 - kButtonSize / 2,
                 kButtonSize, kButtonSize);
}

void FileSystemTableDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const FileSystemTableModel* model = qobject_cast<const FileSystemTableModel*>(index.model());
    if (model && index.row() == model->hoverRow) {
        option->backgroundBrush = QBrush(kHoverColour);
        // The highlight is changed too, otherwise a selected row would keep its selection colour
        // under the pointer.
        option->palette.setBrush(QPalette::Active, QPalette::Highlight, QBrush(kHoverColour));
    }
}

void FileSystemTableDelegate::drawButton(QPainter* painter, const QRect& rect, QPushButton* widget) const
{
    QStyleOptionButton button;
    button.rect = rect;
    button.state = QStyle::State_Enabled;
    // Passing the hidden widget lets a style sheet match its object name. Only the enabled state
    // is set, so no hover or pressed look is drawn.
    widget->style()->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

void FileSystemTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Without this bit the base paint draws no focus frame around the current cell.
    opt.state &= ~QStyle::State_HasFocus;
    // The normal cell goes first, as its background would cover the extras drawn below.
    QStyledItemDelegate::paint(painter, opt, index);
    if (!index.isValid())
        return;

    const int column = index.column();
    if (column == 0 && m_showCheckBoxes) {
        QStyleOptionButton box;
        box.rect = checkBoxRect(option.rect);
        box.state = QStyle::State_Enabled
            | (index.data(FileSystemTableModel::CheckRole).toBool() ? QStyle::State_On : QStyle::State_Off);
        m_checkBox->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_checkBox);
    } else if (column == kStatusIconColumn) {
        const uint trans = index.data(FileSystemTableModel::TransStatusRole).toUInt();
        const uint upload = index.data(FileSystemTableModel::UploadStatusRole).toUInt();
        if (upload == 1 || trans == 1) {
            putAnimation(index);
        } else {
            // The animation has to go before the error icon is drawn, since a widget in the cell
            // lies over anything painted there.
            removeAnimation(index);
            if (trans == 3) {
                const QRect cell = option.rect;
                // Starts 20 from the right edge and is 18 wide, which leaves a margin of 2.
                drawButton(painter,
                           QRect(cell.x() + cell.width() - 20, cell.y() + cell.height() / 2 - kButtonSize / 2,
                                 kButtonSize, kButtonSize),
                           m_transErrIcon);
            }
        }
    }

    const FileSystemTableModel* model = qobject_cast<const FileSystemTableModel*>(index.model());
    if (model && index.row() == model->hoverRow && column == kDeleteColumn) {
        const QRect rect = deleteRect(index);
        if (!rect.isEmpty())
            drawButton(painter, rect, m_deleteButton);
    }
}

void FileSystemTableDelegate::putAnimation(const QModelIndex& index) const
{
    // Paint comes here on every repaint, so a cell that already has its holder is left as it is.
    // That keeps one retain for each holder.
    if (!m_view || m_view->indexWidget(index))
        return;
    auto* holder = new QWidget;
    holder->setFixedSize(20, 42);
    auto* label = new QLabel(holder);
    label->setFixedSize(20, 20);
    label->setMovie(m_movie);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_movie->retain();
    // However the holder goes (cleared here, or with a new listing), its hold goes with it.
    FileSystemMovie* movie = m_movie;
    // With the movie as context, the connection ends if the movie is destroyed first, and release
    // is not called on a dead object.
    connect(holder, &QObject::destroyed, movie, [movie] { movie->release(); });
    // The view owns the holder from here on.
    m_view->setIndexWidget(index, holder);
}

void FileSystemTableDelegate::removeAnimation(const QModelIndex& index) const
{
    // The view disposes of the old holder, whose destroyed signal then releases the movie.
    if (m_view && m_view->indexWidget(index))
        m_view->setIndexWidget(index, nullptr);
}

bool FileSystemTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                          const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (index.isValid()) {
        const int column = index.column();
        if (event->type() == QEvent::MouseButtonRelease) {
            // The check box and delete columns are left out because the press branch below handles
            // them.
            if (column != 0 && column != kDeleteColumn)
                emit rowClicked(index);
        } else if (event->type() == QEvent::MouseButtonPress) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
            // Only the box itself reacts; a press elsewhere in the first column changes nothing
            // here.
            if (column == 0 && m_showCheckBoxes && checkBoxRect(option.rect).contains(pos)) {
                // A public entry cannot be ticked. Its check state stays as it was and listeners
                // are told instead.
                if (index.data(FileSystemTableModel::PublicRole).toBool())
                    emit publicFileClicked();
                else
                    model->setData(index, !index.data(FileSystemTableModel::CheckRole).toBool(),
                                   FileSystemTableModel::CheckRole);
            } else if (column == kDeleteColumn && deleteRect(index).contains(pos)) {
                emit deleteRowClicked(index.row());
            }
        }
    }
    // The base class sees the event as well, whether or not it was used above.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace VX
