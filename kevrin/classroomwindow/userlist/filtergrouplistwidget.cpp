/*
 * Builds a popup with a check box row for each group, one more row on top that stands for all of
 * them, and buttons to cancel or confirm. Rows of type 0 are groups; the row of type 1 is the one
 * for all. A click on a row reaches the list's onCheckedChanged, which either copies the top row's
 * state to the groups or works out the top row from them. Ticks live in the rows' own copies of
 * the data until confirm sends the ticked groups through sigSelectFinished.
 */
#include "kevrin/classroomwindow/userlist/filtergrouplistwidget.h"

#include "base/locale.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kRowHeight = 26;
constexpr int kWidth = 128;
constexpr int kMaxListHeight = 180;

QString localText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QLatin1String(key));
}

} // namespace

FilterGroupListItemWidget::FilterGroupListItemWidget(int type, const ZUBFilter::Data& entry, QWidget* parent)
    : QWidget(parent)
    , m_checkBox(new QCheckBox(this))
    , m_label(new QLabel(this))
    , m_type(type)
    , m_data(entry)
{
    setObjectName(QStringLiteral("FilterGroupListItemWidget"));
    setMinimumSize(0, kRowHeight);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setStyleSheet(QStringLiteral("font-size:12px;\ncolor:#333333;"));
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(m_checkBox);
    layout->addSpacerItem(new QSpacerItem(10, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout->addWidget(m_label);

    m_checkBox->setText(QString());
    // Group names are shown as typed.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(entry.text);
    {
        const QSignalBlocker blocker(m_checkBox);
        m_checkBox->setChecked(entry.checked);
    }
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // clicked comes from the user only, unlike toggled, which setChecked would raise as well. The
    // list can therefore set rows from code without getting sigCheckedChanged back.
    connect(m_checkBox, &QCheckBox::clicked, this, &FilterGroupListItemWidget::onCheckedChanged);
    updateBackground();
}

void FilterGroupListItemWidget::onCheckedChanged(bool checked)
{
    m_data.checked = checked;
    updateBackground();
    emit sigCheckedChanged(m_type, checked);
}

void FilterGroupListItemWidget::setChecked(bool checked)
{
    m_data.checked = checked;
    // The box must change before updateBackground, which reads the state from the box and not from
    // m_data.
    m_checkBox->setChecked(checked);
    updateBackground();
}

bool FilterGroupListItemWidget::isChecked() const
{
    return m_checkBox->checkState() == Qt::Checked;
}

void FilterGroupListItemWidget::enterEvent(QEvent* event)
{
    // Recorded even for a checked row, which is grey with or without the mouse. If it is unchecked
    // later, updateBackground then still knows whether the mouse is over it.
    m_hovered = true;
    if (!isChecked())
        updateBackground();
    QWidget::enterEvent(event);
}

void FilterGroupListItemWidget::leaveEvent(QEvent* event)
{
    m_hovered = false;
    if (!isChecked())
        updateBackground();
    QWidget::leaveEvent(event);
}

void FilterGroupListItemWidget::updateBackground()
{
    const bool grey = isChecked() || m_hovered;
    setStyleSheet(QStringLiteral("QWidget{background:%1;border-radius: 0px;}")
                      .arg(grey ? QStringLiteral("#F5F5F5") : QStringLiteral("#FFFFFF")));
}

FilterGroupListWidget::FilterGroupListWidget(const QList<ZUBFilter::Data>& entries, QWidget* parent)
    : QWidget(parent)
{
    qRegisterMetaType<ZUBFilter::Data>("ZUBFilter::Data");
    // Registered by name so that signals with these types can also travel through queued
    // connections.
    qRegisterMetaType<QList<ZUBFilter::Data>>("QList<ZUBFilter::Data>");

    setObjectName(QStringLiteral("FilterGroupListWidget"));
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("widget_bg"));
    panel->setStyleSheet(QStringLiteral("background:#ffffff;\nborder-radius:8px;\n"));
    outer->addWidget(panel);
    auto* inner = new QVBoxLayout(panel);
    inner->setObjectName(QStringLiteral("verticalLayout_2"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 3, 0, 11);
    m_list = new QListWidget(panel);
    m_list->setObjectName(QStringLiteral("listWidget"));
    m_list->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:10px;background:#666666;margin:0px;}"
        "QScrollBar::handle:vertical{background:#ffffff;min-height:10px;border-radius:5px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical,QScrollBar::up-arrow:vertical,"
        "QScrollBar::down-arrow:vertical{height:0px;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"));
    inner->addWidget(m_list);
    inner->addSpacerItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(0);
    buttons->addSpacerItem(new QSpacerItem(2, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_cancel = new QPushButton(panel);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_cancel->setStyleSheet(QStringLiteral("max-width: 50px;\nmin-width: 50px;\nheight: 20px;\nbackground: #E3E3E3;\n"
                                           "border-radius: 2px;\nfont-size: 10px;\ncolor:#333333;"));
    buttons->addWidget(m_cancel);
    buttons->addSpacerItem(new QSpacerItem(8, 10, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_ok = new QPushButton(panel);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    m_ok->setStyleSheet(QStringLiteral(
        "max-width: 50px;\nmin-width: 50px;\nheight: 20px;\nbackground: qlineargradient(spread:pad, x1:0, y1:0, "
        "x2:1, y2:0, stop:0 #34BFCE, stop:1 #22DB88);\nborder-radius: 2px;\nfont-size: 10px;\ncolor:#ffffff;"));
    buttons->addWidget(m_ok);
    buttons->addSpacerItem(new QSpacerItem(2, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    inner->addLayout(buttons);
    // Connects on_btnOK_clicked and on_btnCancel_clicked by object name. The buttons must exist
    // and carry the names btnOK and btnCancel by now; renaming one without its slot would leave
    // the button dead.
    QMetaObject::connectSlotsByName(this);

    setMinimumWidth(kWidth);
    setMaximumWidth(kWidth);
    m_list->clear();
    // One row more than there are groups, for the row on top. Three groups give 26 * 4 = 104
    // pixels; six would need 182 and are cut to 180, from where the list scrolls.
    const int listHeight = qMin(kRowHeight * (entries.size() + 1), kMaxListHeight);
    m_list->setMinimumHeight(listHeight);
    m_list->setMaximumHeight(listHeight);
    for (const ZUBFilter::Data& entry : entries)
        addItem(0, entry, false);
    ZUBFilter::Data all;
    all.text = localText("IDS_ALL");
    // Worked out after the groups are in the list, since it reads their rows. With no groups the
    // top row starts unchecked.
    all.checked = allGroupsChecked();
    addItem(1, all, true);

    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As a popup the window also closes on a click outside it, which sends no selection, just like
    // cancel.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    outer->setSizeConstraint(QLayout::SetMinimumSize);
    adjustSize();
    m_cancel->setText(localText("IDS_CANCEL"));
    m_ok->setText(localText("IDS_CONFIRM"));
    // Lets the corners outside the panel's 8 pixel radius show what lies behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_StyledBackground);
    // Reaches the children too, but a sheet set on a child outranks one from its parent, so the
    // panel stays white and the rows keep their own colours.
    setStyleSheet(QStringLiteral("QWidget{background:transparent;}"));
}

void FilterGroupListWidget::addItem(int type, const ZUBFilter::Data& entry, bool onTop)
{
    auto* item = new QListWidgetItem;
    auto* row = new FilterGroupListItemWidget(type, entry);
    row->setMinimumSize(kWidth, kRowHeight);
    row->setMaximumSize(kWidth, kRowHeight);
    item->setSizeHint(QSize(kWidth, kRowHeight));
    if (onTop)
        m_list->insertItem(0, item);
    else
        m_list->addItem(item);
    // The item has to be in the list before it can get a widget. The list takes ownership of the
    // row here, which was created without a parent.
    m_list->setItemWidget(item, row);
    connect(row, &FilterGroupListItemWidget::sigCheckedChanged, this, &FilterGroupListWidget::onCheckedChanged);
}

// Gives null for an index out of range or an item without a row widget, so callers test the
// result.
FilterGroupListItemWidget* FilterGroupListWidget::row(int index) const
{
    QListWidgetItem* item = m_list->item(index);
    return item ? qobject_cast<FilterGroupListItemWidget*>(m_list->itemWidget(item)) : nullptr;
}

// Skips the top row, whose own state must not count towards the answer. Groups ticked, ticked and
// unticked give false at the third; a list without groups gives false as well.
bool FilterGroupListWidget::allGroupsChecked() const
{
    bool anyGroup = false;
    for (int i = 0; i < m_list->count(); ++i) {
        FilterGroupListItemWidget* r = row(i);
        if (!r || r->type() != 0)
            continue;
        anyGroup = true;
        if (!r->isChecked())
            return false;
    }
    return anyGroup;
}

void FilterGroupListWidget::onCheckedChanged(int type, bool checked)
{
    const QSignalBlocker blocker(this);
    if (type == 1) {
        // Starts at 1 because the constructor puts the row for all at index 0.
        for (int i = 1; i < m_list->count(); ++i) {
            if (FilterGroupListItemWidget* r = row(i))
                r->setChecked(checked);
        }
        return;
    }
    for (int i = 0; i < m_list->count(); ++i) {
        FilterGroupListItemWidget* r = row(i);
        if (r && r->type() == 1) {
            const QSignalBlocker rowBlocker(r);
            // One unticked group clears the top row, and ticking the last open one sets it again.
            // The groups themselves are not touched here.
            r->setChecked(allGroupsChecked());
            break;
        }
    }
}

// Collects the ticked groups in display order and leaves out the row for all, which is no group.
// With nothing ticked the signal still goes out, carrying an empty list.
void FilterGroupListWidget::on_btnOK_clicked()
{
    QList<ZUBFilter::Data> chosen;
    for (int i = 0; i < m_list->count(); ++i) {
        FilterGroupListItemWidget* r = row(i);
        if (r && r->type() == 0 && r->isChecked())
            chosen << r->data();
    }
    emit sigSelectFinished(m_value, chosen);
    close();
}

void FilterGroupListWidget::on_btnCancel_clicked()
{
    close();
}

} // namespace VX
