/*
 * Builds the student-list page and joins the roster model to the table through a sort and filter
 * proxy. Rows go from model to proxy to table, while the search text and the header filter choices
 * go into the proxy and leave the model's rows alone. Showing the page or clicking refresh asks
 * the model for data, and the model reports the counts back by signal. The course manager's
 * current course decides the id label and whether the group column shows. The constructor needs
 * its order: widgets first, then the model chain, then the current course.
 */
#include "kevrin/classroomwindow/userlist/tovreluserlistwidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/customeditbox.h"
#include "common/ui/ptableview.h"
#include "kevrin/classroomwindow/userlist/filtergrouplistwidget.h"
#include "kevrin/classroomwindow/userlist/tovreluserlisttablemodel.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegExp>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The ids passed in here are plain ASCII, so the Latin-1 conversion loses nothing.
QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

// The model gets no parent, so the destructor deletes it by hand, while the proxy is a child and
// the table becomes one when it is added to the layout.
TovrelUserListWidget::TovrelUserListWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui)
    , m_tableView(new PTableView())
    , m_model(new TovrelUserListTableModel())
    , m_proxyModel(new PSortFilterProxyModel(this))
{
    // A QWidget subclass paints a style sheet background only with this attribute; the white
    // background set below depends on it.
    setAttribute(Qt::WA_StyledBackground);
    // Has to run before anything else touches m_ui, because the pointers in it are null until
    // then.
    setupUi();

    m_ui->labelCourseKey->setText(QStringLiteral("%1:").arg(text("IDS_COURSE_ID")));
    // The two-argument arg() fills both places in one pass, so a percent sign in the first
    // translation is not taken for a placeholder.
    m_ui->labelOnlineAndAllKey->setText(QStringLiteral("%1/%2:").arg(text("IDS_ONLINE"), text("IDS_TOTAL_STUDENT")));
    m_ui->labelOnlineAndAllValue->clear();
    m_ui->labelCourseKey->setObjectName(QStringLiteral("UserListKey"));
    m_ui->labelOnlineAndAllKey->setObjectName(QStringLiteral("UserListKey"));
    m_ui->labelCourseValue->setObjectName(QStringLiteral("UserListValue"));
    m_ui->labelOnlineAndAllValue->setObjectName(QStringLiteral("UserListValue"));
    // Course ids and counts are shown as they are, never as rich text.
    for (QLabel* label : {m_ui->labelCourseValue, m_ui->labelOnlineAndAllValue})
        label->setTextFormat(Qt::PlainText);
    // The selector matches the object name given in setupUi(), so the two must change together.
    setStyleSheet(QStringLiteral("#TovrelUserListWidget{background:#ffffff;}"));

    m_searchBox = new VX::CustomEditBox(m_ui->widget_search);
    m_searchBox->setAttribute(Qt::WA_StyledBackground);
    m_searchBox->setPlaceholderText(text("IDS_SEARCH_STUDENT_NAME"));
    m_ui->vLayoutSearch->addWidget(m_searchBox);
    m_ui->widget_search->setFixedSize(180, 28);
    connect(m_searchBox, &VX::CustomEditBox::signal_textEdited, this, &TovrelUserListWidget::onSearchName);

    m_ui->btnRefresh->setText(QString());
    m_ui->btnRefresh->setCursor(Qt::PointingHandCursor);
    // arg() replaces every %1 in the first piece, so the single 20 sets all four limits and fixes
    // the button at 20 by 20 pixels. The hover and pressed rules are appended afterwards and
    // contain no placeholder.
    m_ui->btnRefresh->setStyleSheet(
        QStringLiteral("QPushButton{border: none;  min-width: %1px; min-height:%1px; max-width: %1px; "
                       "max-height:%1px;border-image: url(:/Image/UserList/btn_refresh_nor.png);}")
            .arg(20)
        + QStringLiteral("QPushButton:hover{border-image: url(:/Image/UserList/btn_refresh_hover.png);}")
        + QStringLiteral("QPushButton:pressed{border-image: url(:/Image/UserList/btn_refresh_press.png);}"));
    connect(m_ui->btnRefresh, &QPushButton::clicked, this, &TovrelUserListWidget::onResfreshBtnClicked);

    m_tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setObjectName(QStringLiteral("UserListViewTable"));
    m_ui->verticalLayout->addWidget(m_tableView);
    m_tableView->setAutoColumnWidth(true);

    connect(m_model, &TovrelUserListTableModel::sigNumberChanged, this, &TovrelUserListWidget::onNumberChanged);

    m_proxyModel->setSourceModel(m_model);
    // The search text is matched against the name column; the group and online filters go through
    // doFilter() instead.
    m_proxyModel->setFilterKeyColumn(TovrelUserListTableModel::ColumnName);
    m_tableView->setModel(m_proxyModel);
    m_proxyModel->sort(TovrelUserListTableModel::ColumnGroup, Qt::AscendingOrder);

    connect(m_tableView, &PTableView::sigSectionClicked, this, &TovrelUserListWidget::onSectionClicked);

    m_tableView->verticalHeader()->setDefaultSectionSize(42);
    m_tableView->horizontalHeader()->setFixedHeight(30);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setPalette(QPalette(QColor(QStringLiteral("#F9F9F9"))));

    PCourseManager* courses = PCourseManager::getInstance();
    // Called by hand because the signal reports later changes, not the course already open. It
    // must follow setModel(), since hiding a column has no effect while the header has no
    // sections.
    onCurrentCourseChanged(courses->getCurrentCourse());
    connect(courses, &PCourseManager::sigCurrentCourseChanged, this, &TovrelUserListWidget::onCurrentCourseChanged);

    m_ui->btnRefresh->setToolTip(text("IDS_REFRESH_TOOLTIP"));
}

TovrelUserListWidget::~TovrelUserListWidget()
{
    // The popup is held by the shared pointer and is also a child of this widget. Deleting it here
    // takes it off the child list before QWidget deletes the children.
    m_filterPopup.reset();
    // The table goes with the widget; the proxy is a child; the model is ours alone.
    m_tableView->setModel(nullptr);
    // The proxy lives on until QWidget deletes its children, so it lets go of the model before the
    // model is deleted.
    m_proxyModel->setSourceModel(nullptr);
    delete m_model;
    // Frees just the struct of pointers; the widgets it points to belong to the widget tree.
    delete m_ui;
}

// Creates the 90 pixel band above the table with its two rows. The table is not made here: the
// constructor appends it to verticalLayout, which places it below the band.
void TovrelUserListWidget::setupUi()
{
    setObjectName(QStringLiteral("TovrelUserListWidget"));
    resize(655, 347);
    setWindowTitle(QStringLiteral("Form"));
    Ui& ui = *m_ui;
    ui.verticalLayout = new QVBoxLayout(this);
    ui.verticalLayout->setSpacing(0);
    ui.verticalLayout->setContentsMargins(0, 0, 0, 0);
    ui.widget_2 = new QWidget(this);
    ui.widget_2->setObjectName(QStringLiteral("widget_2"));
    ui.widget_2->setFixedHeight(90);
    ui.verticalLayout->addWidget(ui.widget_2);

    ui.verticalLayout_2 = new QVBoxLayout(ui.widget_2);
    ui.verticalLayout_2->setSpacing(0);
    ui.verticalLayout_2->setContentsMargins(20, 0, 20, 7);

    ui.horizontalLayout = new QHBoxLayout();
    ui.horizontalLayout->setSpacing(0);
    ui.labelCourseKey = new QLabel(ui.widget_2);
    ui.labelCourseKey->setMinimumHeight(40);
    ui.labelCourseValue = new QLabel(ui.widget_2);
    ui.verticalLayout_3 = new QVBoxLayout();
    ui.verticalLayout_3->setSpacing(0);
    ui.btnRefresh = new QPushButton(ui.widget_2);
    ui.btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    // Equal stretches above and below keep the button vertically centred in its row.
    ui.verticalLayout_3->addStretch();
    ui.verticalLayout_3->addWidget(ui.btnRefresh);
    ui.verticalLayout_3->addStretch();
    ui.widget_search = new QWidget(ui.widget_2);
    ui.widget_search->setObjectName(QStringLiteral("widget_search"));
    ui.widget_search->setMinimumWidth(180);
    ui.verticalLayout_4 = new QVBoxLayout(ui.widget_search);
    ui.verticalLayout_4->setSpacing(0);
    ui.verticalLayout_4->setContentsMargins(0, 0, 0, 0);
    // Left empty here as the slot into which the constructor puts the search box.
    ui.vLayoutSearch = new QVBoxLayout();
    ui.vLayoutSearch->setSpacing(0);
    ui.verticalLayout_4->addLayout(ui.vLayoutSearch);
    ui.horizontalLayout->addWidget(ui.labelCourseKey);
    ui.horizontalLayout->addSpacing(5);
    ui.horizontalLayout->addWidget(ui.labelCourseValue);
    ui.horizontalLayout->addSpacing(24);
    // Takes up the spare width, pushing refresh and search to the right edge.
    ui.horizontalLayout->addStretch();
    ui.horizontalLayout->addLayout(ui.verticalLayout_3);
    ui.horizontalLayout->addSpacing(10);
    ui.horizontalLayout->addWidget(ui.widget_search);
    ui.verticalLayout_2->addLayout(ui.horizontalLayout);

    ui.horizontalLayout_2 = new QHBoxLayout();
    ui.horizontalLayout_2->setSpacing(0);
    ui.labelOnlineAndAllKey = new QLabel(ui.widget_2);
    ui.labelOnlineAndAllValue = new QLabel(ui.widget_2);
    ui.widget = new QWidget(ui.widget_2);
    ui.widget->setObjectName(QStringLiteral("widget"));
    // Keeps the second row at least 40 high, like the first. Together they need 80 of the 90 - 7 =
    // 83 pixels available, and the final stretch takes the other 3.
    ui.widget->setMinimumSize(66, 40);
    ui.horizontalLayout_2->addWidget(ui.labelOnlineAndAllKey);
    ui.horizontalLayout_2->addSpacing(5);
    ui.horizontalLayout_2->addWidget(ui.labelOnlineAndAllValue);
    ui.horizontalLayout_2->addStretch();
    ui.horizontalLayout_2->addWidget(ui.widget);
    ui.verticalLayout_2->addLayout(ui.horizontalLayout_2);
    ui.verticalLayout_2->addStretch();
}

// A click during a running request is dropped, not queued, so requests from this page do not
// overlap.
void TovrelUserListWidget::onResfreshBtnClicked()
{
    VXLOG_TRACE_FUNC();
    if (!m_model->isRequesting())
        m_model->refreshData();
}

// Goes through the button's slot so that the check for a running request applies here too.
void TovrelUserListWidget::doRefresh()
{
    VXLOG_TRACE_FUNC();
    onResfreshBtnClicked();
}

// Fetches on the first show and again on the first show after each hide, because hideEvent() sets
// the flag back. A repeated show without a hide in between does not fetch.
void TovrelUserListWidget::showEvent(QShowEvent* event)
{
    VXLOG_TRACE_FUNC();
    VXLOG_INFO(QStringLiteral("m_firstShow=%1").arg(m_firstShow ? QStringLiteral("true") : QStringLiteral("false")));
    QWidget::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        doRefresh();
    }
}

void TovrelUserListWidget::hideEvent(QHideEvent* event)
{
    VXLOG_TRACE_FUNC();
    QWidget::hideEvent(event);
    VXLOG_INFO(QStringLiteral("m_firstShow=%1").arg(m_firstShow ? QStringLiteral("true") : QStringLiteral("false")));
    m_firstShow = true;
}

// The order matches the key label: 3 online out of 12 gives "3/12".
void TovrelUserListWidget::onNumberChanged(int onlineCount, int total)
{
    VXLOG_INFO(QStringLiteral("onlineCount=%1,total=%2").arg(onlineCount).arg(total));
    m_ui->labelOnlineAndAllValue->setText(QStringLiteral("%1/%2").arg(onlineCount).arg(total));
}

// Null means there is no current course: the id label goes blank and updateGroup() hides the group
// column.
void TovrelUserListWidget::onCurrentCourseChanged(const QSharedPointer<PCourse>& courseObj)
{
    QString courseId;
    if (courseObj) {
        connect(courseObj.data(), &PCourse::sigDataChagned, this, &TovrelUserListWidget::onCourseDataChagned);
        courseId = courseObj->getInfo().course_id;
    }
    m_ui->labelCourseValue->setText(courseId);
    VXLOG_INFO(QStringLiteral("PCourse:courseId=%1").arg(courseId));
    updateGroup();
}

void TovrelUserListWidget::onCourseDataChagned(int type)
{
    VXLOG_INFO(QStringLiteral("type=%1").arg(type));
    // Other change types leave the column as it is.
    if (type == 0)
        updateGroup();
}

// Asks the manager for the course instead of taking it as an argument, so both course slots can
// call it. The null check comes first in the condition, which keeps getInfo() from being reached
// without a course.
void TovrelUserListWidget::updateGroup()
{
    // No current course: no groups to show.
    const QSharedPointer<PCourse> course = PCourseManager::getInstance()->getCurrentCourse();
    const bool hidden = !(course && course->getInfo().isGroupCourse());
    VXLOG_INFO(QStringLiteral("hidden=%1").arg(hidden ? QStringLiteral("true") : QStringLiteral("false")));
    m_tableView->setColumnHidden(TovrelUserListTableModel::ColumnGroup, hidden);
}

void TovrelUserListWidget::onSearchName()
{
    const QString searchText = m_searchBox->text();
    VXLOG_INFO(QStringLiteral("text=%1").arg(searchText));
    // FixedString makes characters such as "." or "*" match themselves. Matching ignores case and
    // finds the text anywhere in the name, so "li" finds "Oliver"; empty text lets every name
    // through.
    m_proxyModel->setFilterRegExp(QRegExp(searchText, Qt::CaseInsensitive, QRegExp::FixedString));
}

// Group and online are the two columns with a filter popup; clicks on other headers end here.
void TovrelUserListWidget::onSectionClicked(int logicalIndex)
{
    VXLOG_INFO(QStringLiteral("logicalIndex=%1").arg(logicalIndex));
    if (logicalIndex != TovrelUserListTableModel::ColumnGroup && logicalIndex != TovrelUserListTableModel::ColumnOnline)
        return;
    const QList<ZUBFilter::Data> values = m_proxyModel->filterValues(logicalIndex);
    if (values.isEmpty())
        return;
    // Replacing the pointer deletes the previous popup along with its connection, so at most one
    // exists and the signal must be connected anew each time.
    m_filterPopup.reset(new VX::FilterGroupListWidget(values, this));
    m_filterPopup->move(QCursor::pos() + QPoint(5, 10));
    // The section number travels with the popup; onSelectFinished() reads the id it receives as
    // the section to filter.
    m_filterPopup->setValue(logicalIndex);
    connect(m_filterPopup.data(), &VX::FilterGroupListWidget::sigSelectFinished, this,
            &TovrelUserListWidget::onSelectFinished);
    m_filterPopup->show();
}

// Passes on the keys of the ticked entries: with A and C ticked and B not, the proxy gets A and C.
// If nothing is ticked it gets an empty list.
void TovrelUserListWidget::onSelectFinished(const QVariant& id, const QList<ZUBFilter::Data>& itemDatas)
{
    const int section = id.toInt();
    VXLOG_INFO(QStringLiteral("section=%1").arg(section));
    QList<QVariant> values;
    for (const ZUBFilter::Data& item : itemDatas) {
        if (item.checked)
            values << item.key;
    }
    m_proxyModel->doFilter(section, values, true);
    // Comes after doFilter() so that the header is updated once the proxy has the new choice.
    m_tableView->updateHeaderSection(section);
}
