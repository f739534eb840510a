/*
 * Builds the cloud-drive tool bar and rearranges it for the classroom. The constructor makes each
 * button once and places them in two rows inside a column; useInClassLayout empties those layouts
 * and puts the same widgets into a single row. The enable methods change a button's state and its
 * icon together. The event filter swaps icons on hover and shows the refresh tooltip, so it and
 * the setters both write the icons of the new-folder and delete buttons.
 */
#include "kevrin/filesystem/filesystemoptionwidget.h"

#include "base/uitext.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/customlineedit.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace VX {

namespace {

const QString kImages = QStringLiteral(":/Image/Content/Filesystem/");
const QString kNewDirIcon = QStringLiteral("icon_icould_newfolder.png");
const QString kNewDirDisabledIcon = QStringLiteral("icon_cloud_newdir_disable.png");
const QString kDeleteIcon = QStringLiteral("icon_icould_delete.png");
const QString kDeleteDisabledIcon = QStringLiteral("icon_cloud_delete_disable.png");

// An empty icon name leaves the button without a picture. The object name is what a style sheet
// can select the button by, so renaming one can change its look.
QPushButton* makeButton(QWidget* parent, const QString& objectName, const QString& text, const QString& icon,
                        const QSize& size)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(16, 16));
    if (!icon.isEmpty())
        button->setIcon(QIcon(kImages + icon));
    button->setFixedSize(size);
    return button;
}

// Adds a picture to a button's icon for one mode, off state.
void addIcon(QPushButton* button, const QString& picture, QIcon::Mode mode)
{
    // icon() returns a copy, so the changed icon has to be set again. Pictures already held for
    // other modes stay in it.
    QIcon icon = button->icon();
    icon.addFile(kImages + picture, QSize(), mode, QIcon::Off);
    button->setIcon(icon);
}

// Empties a layout; its sub-layouts are let go whole, to be laid out again.
void takeAll(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // For a nested layout the item is the layout itself, so deleting it would destroy a row
        // the members still point to. It is detached because addLayout refuses a layout that has a
        // parent. Deleting the other items frees only spacers and wrappers; the widgets live on.
        if (QLayout* inner = item->layout())
            inner->setParent(nullptr);
        else
            delete item;
    }
}

} // namespace

FileSystemOptionWidget::FileSystemOptionWidget(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("FileSystemOptionWidget"));
    setFixedHeight(102);
    const QString blanks = QStringLiteral("  ");
    const QSize buttonSize(84, 28);

    m_uploadBtn = makeButton(this, QStringLiteral("CommonBtn1"), blanks + uiText("IDS_UPLOAD"),
                             QStringLiteral("icon_icloud_upload.png"), buttonSize);
    m_newDirBtn = makeButton(this, QStringLiteral("FileSystemOptionBtn"), blanks + uiText("IDS_NEW"), kNewDirIcon,
                             buttonSize);
    m_newDirBtn->installEventFilter(this);
    m_deleteBtn = makeButton(this, QStringLiteral("FileSystemOptionBtn"), blanks + uiText("IDS_DELETE"),
                             kDeleteDisabledIcon, buttonSize);
    // Starts disabled and hidden until setDeleteEnabled(true). A hidden widget takes no room in
    // the row.
    m_deleteBtn->setEnabled(false);
    m_deleteBtn->hide();
    m_deleteBtn->installEventFilter(this);

    m_searchBox = new CustomEditBox(this);
    m_searchBox->setEditObjectName(QStringLiteral("FileSystemEditBoxLineEdit"));
    m_searchBox->setFixedSize(240, 34);
    m_searchBox->clearButton()->setObjectName(QStringLiteral("SchEditBoxClearBtn"));
    m_searchBox->searchButton()->setObjectName(QStringLiteral("EditBoxSearchBtn"));
    m_searchBox->searchButton()->setFixedSize(16, 16);
    m_searchBox->setPlaceholderText(uiText("IDS_SEARCH_FILE_NAME"));
    m_searchBox->setSearchDelay(300);

    m_refreshBtn = makeButton(this, QStringLiteral("RefreshBtn"), QString(), QString(), QSize(34, 34));
    m_refreshBtn->installEventFilter(this);

    m_uploadListBtn = makeButton(this, QStringLiteral("UploadFileListBtn"), uiText("IDS_UPLOAD_LIST"),
                                 QStringLiteral("icon_icloud_upload_black.png"), buttonSize);
    m_uploadListBtn->installEventFilter(this);

    m_firstRow = new QHBoxLayout;
    m_firstRow->setContentsMargins(0, 0, 0, 0);
    m_firstRow->setSpacing(0);
    m_firstRow->addStretch();
    m_firstRow->addWidget(m_searchBox);
    m_firstRow->addSpacing(14);
    m_firstRow->addWidget(m_refreshBtn);
    m_firstRow->addSpacing(20);

    m_secondRow = new QHBoxLayout;
    m_secondRow->setSpacing(10);
    m_secondRow->addWidget(m_uploadBtn);
    m_secondRow->addWidget(m_newDirBtn);
    m_secondRow->addWidget(m_deleteBtn);
    m_secondRow->addStretch();
    m_secondRow->addWidget(m_uploadListBtn);
    m_secondRow->addSpacing(12);

    // Installed on this widget, so it takes over the two rows when they are added and places their
    // buttons.
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(0);
    m_column->setContentsMargins(20, 0, 0, 0);
    m_column->addSpacing(3);
    m_column->addLayout(m_firstRow);
    m_column->addSpacing(20);
    m_column->addLayout(m_secondRow);
    m_column->addStretch();
}

void FileSystemOptionWidget::setNewDirEnabled(bool enabled)
{
    m_newDirBtn->setEnabled(enabled);
    // The hover code in eventFilter replaces the whole icon with one that has a single mode, so
    // the picture for the new state is added on each call.
    if (enabled)
        addIcon(m_newDirBtn, kNewDirIcon, QIcon::Normal);
    else
        addIcon(m_newDirBtn, kNewDirDisabledIcon, QIcon::Disabled);
}

void FileSystemOptionWidget::setDeleteEnabled(bool enabled)
{
    // Unlike the new-folder button, this one disappears when it is disabled.
    m_deleteBtn->setVisible(enabled);
    m_deleteBtn->setEnabled(enabled);
    if (enabled)
        addIcon(m_deleteBtn, kDeleteIcon, QIcon::Normal);
    else
        addIcon(m_deleteBtn, kDeleteDisabledIcon, QIcon::Disabled);
}

void FileSystemOptionWidget::disableAdding()
{
    // The delete button is left alone, since deleting has its own switch.
    m_uploadBtn->setEnabled(false);
    setNewDirEnabled(false);
}

void FileSystemOptionWidget::enableAdding()
{
    m_uploadBtn->setEnabled(true);
    setNewDirEnabled(true);
}

void FileSystemOptionWidget::clearSearch()
{
    m_searchBox->clear();
}

bool FileSystemOptionWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_newDirBtn || watched == m_deleteBtn) {
        auto* button = static_cast<QPushButton*>(watched);
        const QString picture = watched == m_newDirBtn ? kNewDirIcon : kDeleteIcon;
        switch (event->type()) {
        case QEvent::EnabledChange:
            // Returning true keeps a disable from the button's own changeEvent. An enable is
            // passed on.
            if (!button->isEnabled())
                return true;
            break;
        case QEvent::Enter: {
            // Built from an empty icon, so the pictures added by the setters are dropped and only
            // the hover picture remains. Leave does the same with the normal mode.
            QIcon icon;
            icon.addFile(kImages + picture, QSize(), QIcon::Active, QIcon::Off);
            button->setIcon(icon);
            break;
        }
        case QEvent::Leave: {
            QIcon icon;
            icon.addFile(kImages + picture, QSize(), QIcon::Normal, QIcon::Off);
            button->setIcon(icon);
            break;
        }
        default:
            break;
        }
    } else if (watched == m_refreshBtn) {
        // Shown as soon as the pointer enters, without waiting for Qt's usual tooltip delay.
        if (event->type() == QEvent::Enter)
            QToolTip::showText(QCursor::pos(), uiText("IDS_REFRESH_TOOLTIP"), m_refreshBtn);
        else if (event->type() == QEvent::Leave)
            QToolTip::hideText();
    }
    // The hover events go on to the button, which still needs them for its own hover look.
    return QFrame::eventFilter(watched, event);
}

void FileSystemOptionWidget::clearLayouts()
{
    // The column goes first, which detaches both rows; each row is then emptied on its own. The
    // widgets remain children of this tool bar, ready to be placed again.
    takeAll(m_column);
    takeAll(m_firstRow);
    takeAll(m_secondRow);
}

void FileSystemOptionWidget::useInClassLayout()
{
    // A null first row means the compact layout is already in place, so a second call does
    // nothing. There is no way back to the two-row layout.
    if (!m_firstRow)
        return;
    clearLayouts();
    // The compact row has no place for this button, and without a layout it would stay visible at
    // its old position.
    m_uploadListBtn->hide();
    m_searchBox->setFixedSize(180, 28);
    m_searchBox->setEditObjectName(QStringLiteral("FileSystemEditBoxLineEditInClass"));

    // The gaps are now given one by one, as they differ; the former spacing of 10 would be added
    // on top of them.
    m_secondRow->setSpacing(0);
    m_secondRow->addWidget(m_uploadBtn);
    m_secondRow->addSpacing(10);
    m_secondRow->addWidget(m_newDirBtn);
    m_secondRow->addSpacing(10);
    m_secondRow->addWidget(m_deleteBtn);
    m_secondRow->addStretch();
    m_secondRow->addWidget(m_searchBox);
    m_secondRow->addSpacing(4);
    m_secondRow->addWidget(m_refreshBtn);
    m_secondRow->addSpacing(14);

    // The first row has nothing left to hold.
    delete m_firstRow;
    m_firstRow = nullptr;
    m_column->setContentsMargins(20, 0, 0, 0);
    // The column takes the detached second row back, and with it its ownership.
    m_column->addLayout(m_secondRow);
    // Replaces the fixed height of 102 set in the constructor and fixes the width too.
    setFixedSize(650, 50);
}

} // namespace VX
