/*
 * Lays out the filter row and merges its four inputs into one record, m_filterData. A handler
 * compares the new value with the stored one, returns if they are equal, and otherwise stores it
 * and emits the whole record. The department box merely displays a name: an event filter catches
 * mouse releases on it and opens the department popup instead. setOrgConf supplies the real
 * subjects, grades and departments, and creates that popup.
 */
#include "kevrin/supervisionwindow/supervisionfiltertoolbar.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/customlineedit.h"
#include "common/ui/pcombobox.h"
#include "kevrin/supervisionwindow/selectdepartmentwidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

QString idsText(const QList<int>& ids)
{
    QStringList out;
    for (int id : ids)
        out.append(QString::number(id));
    return out.join(' ');
}

} // namespace

PSupervisionFilterToolbar::PSupervisionFilterToolbar(QWidget* parent)
    : QWidget(parent)
{
    // Creates the boxes, labels and search area that the rest of the constructor works on.
    buildForm();
    m_searchBox = new VX::CustomEditBox(this);

    for (PComboBox* box : {m_gradeBox, m_subjectBox, m_deptBox}) {
        box->setMinimumSize(180, 32);
        // Replaces the name given in buildForm. Afterwards the three boxes share one name, so use
        // the members rather than a lookup by name.
        box->setObjectName(QStringLiteral("PComboBoxV2"));
        auto* list = new QListView(box);
        list->setObjectName(QStringLiteral("comboBoxListViewV2"));
        box->setView(list);
    }
    adjustSize();

    m_labelDept->setText(VX::uiText("IDS_DEPT"));
    m_labelGrade->setText(VX::uiText("IDS_GRADE"));
    m_labelSubject->setText(VX::uiText("IDS_SUBJECT"));
    m_labelTeacher->setText(VX::uiText("IDS_MAIN_SPEAKER"));

    // Passing both texts in one arg call fills the two places in a single pass, so a percent sign
    // in the first text is not taken for a place marker.
    m_searchBox->setPlaceholderText(QStringLiteral("%1/%2").arg(VX::uiText("IDS_NAME"), VX::uiText("IDS_PHONE_NUM")));
    m_searchBox->setAttribute(Qt::WA_StyledBackground);
    m_searchBox->setEditObjectName(QStringLiteral("PSupervisionFilterToolbarSearchLineEdit"));
    connect(m_searchBox, &VX::CustomEditBox::signal_textEdited, this, &PSupervisionFilterToolbar::onSearchTextChagned);
    // Finds the layout by the name buildForm gave it; with a different name there, the lookup
    // would return null here.
    m_searchArea->findChild<QVBoxLayout*>(QStringLiteral("vLayoutSearch"))->addWidget(m_searchBox);

    m_deptBox->installEventFilter(this);
    // The index signals are connected after buildForm has added its placeholder subjects, so
    // adding those does not count as a filter change.
    connect(m_gradeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PSupervisionFilterToolbar::onGradeIndexChanged);
    connect(m_subjectBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PSupervisionFilterToolbar::onSubjectIndexChanged);
}

PSupervisionFilterToolbar::~PSupervisionFilterToolbar()
{
    // The popup is created without a parent, so nothing else in this class would delete it. It is
    // null if setOrgConf has not run.
    delete m_picker;
}

// The three helpers append to m_layout as they are called, so the order of the statements is the
// order on screen: subject, grade, department, host, then the stretch.
void PSupervisionFilterToolbar::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PSupervisionFilterToolbar"));
    resize(783, 38);
    setStyleSheet(QStringLiteral("QLabel{\nfont-size: 14px;\ncolor: #FFFFFF;\n}"));
    m_layout = new QHBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("horizontalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    auto label = [this](const char* name) {
        auto* l = new QLabel(QStringLiteral("TextLabel"), this);
        l->setObjectName(QString::fromLatin1(name));
        m_layout->addWidget(l);
        return l;
    };
    auto combo = [this](const char* name) {
        auto* c = new PComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        m_layout->addWidget(c);
        return c;
    };
    // Returns the item so that the two spacers around the department label can be kept and
    // collapsed later. The width is fixed unless another policy is passed.
    auto spacer = [this](int width, QSizePolicy::Policy policy = QSizePolicy::Fixed) {
        auto* s = new QSpacerItem(width, 20, policy, QSizePolicy::Minimum);
        m_layout->addItem(s);
        return s;
    };
    m_labelSubject = label("labelSubject");
    spacer(10);
    m_subjectBox = combo("comboBoxSubject");
    m_subjectBox->setStyleSheet(QStringLiteral("QComBox\n{\nwidth: 28px;\nheight: 20px;\nfont-size: 14px;\n"
                                               "font-weight: 400;\ncolor: #FFFFFF;\nline-height: 20px;\n}"));
    // Placeholders without item data; setOrgConf clears them.
    for (int i = 0; i < 4; ++i)
        m_subjectBox->addItem(QStringLiteral("新建项目"));
    spacer(18);
    m_labelGrade = label("labelGrade");
    spacer(10);
    m_gradeBox = combo("comboBoxGrade");
    m_spacerAfterGrade = spacer(18);
    m_labelDept = label("labelDept");
    m_spacerAfterDeptLabel = spacer(10);
    m_deptBox = combo("comboBoxDept");
    spacer(18);
    m_labelTeacher = label("labelTeacher");
    spacer(10);
    m_searchArea = new QWidget(this);
    m_searchArea->setObjectName(QStringLiteral("widget_search"));
    m_searchArea->setMinimumSize(180, 32);
    m_searchArea->setStyleSheet(QStringLiteral("background:#484F59;\nborder-radius: 4px;\n"));
    auto* outer = new QVBoxLayout(m_searchArea);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* search = new QVBoxLayout();
    search->setObjectName(QStringLiteral("vLayoutSearch"));
    search->setSpacing(0);
    outer->addLayout(search);
    m_layout->addWidget(m_searchArea);
    // Takes up the spare width, which keeps the controls together on the left.
    spacer(40, QSizePolicy::Expanding);
    setWindowTitle(QStringLiteral("Form"));
    QMetaObject::connectSlotsByName(this);
}

// Refills both lists, adapts the row to whether there are departments, and finally takes over the
// popup's current department as the filter.
void PSupervisionFilterToolbar::setOrgConf(const VX::GetOrgConfReponse& conf)
{
    {
        // clear() and the first addItem change the current index. Unblocked, they would run
        // onSubjectIndexChanged while the list is half filled; signals return at the end of this
        // scope.
        const QSignalBlocker blocker(m_subjectBox);
        m_subjectBox->clear();
        // The id is stored as Qt::UserRole data, where the index handler reads it. 0 is the id of
        // the entry for all subjects.
        m_subjectBox->addItem(VX::uiText("IDS_ALL_SUBJECT"), 0);
        for (const VX::SubjectInfo& subject : conf.subjectInfos)
            m_subjectBox->addItem(subject.subject_name, subject.subject_id);
    }
    {
        const QSignalBlocker blocker(m_gradeBox);
        m_gradeBox->clear();
        m_gradeBox->addItem(VX::uiText("IDS_ALL_GRADE"), 0);
        for (const VX::GradeInfo& grade : conf.gradeInfos)
            m_gradeBox->addItem(grade.grade_name, grade.grade_id);
    }
    // Spacers keep their width when the widgets beside them are hidden. Left alone they would
    // leave 18 + 10 + 18 = 46 pixels between the grade box and the host label; with two of them at
    // 0, the usual 18 remain.
    if (conf.deptInfos.isEmpty()) {
        m_spacerAfterGrade->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        m_spacerAfterDeptLabel->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        // changeSize does not tell the layout, so it has to be invalidated to use the new widths.
        m_layout->invalidate();
        m_labelDept->hide();
        m_deptBox->hide();
    }
    if (!m_picker) {
        m_picker = new PSelectDepartmentWidget(conf.deptInfos);
        connect(m_picker, &PSelectDepartmentWidget::sigDeptSelected, this, &PSupervisionFilterToolbar::onDeptSelected);
    }
    // Shows the starting department at once and emits the first filter if the ids differ from the
    // stored ones. Without a department model the id list is empty.
    onDeptSelected(m_picker->currentDept());
}

bool PSupervisionFilterToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_deptBox && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_picker) {
            // The popup is a top-level window and needs screen coordinates. With a box 32 pixels
            // high, it opens 37 below the top of the box, aligned to its left edge.
            m_picker->move(m_deptBox->mapToGlobal(QPoint(0, m_deptBox->height() + 5)));
            // show() does nothing for a window that is already visible; hiding it first brings it
            // up anew at the new place.
            m_picker->hide();
            m_picker->show();
        }
        // Swallows the release for the other mouse buttons as well, so the combo box does not act
        // on it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The filter takes its ids from the popup, which include the departments below the chosen one;
// info supplies the text for the box.
void PSupervisionFilterToolbar::onDeptSelected(VX::DeptInfo info)
{
    const QList<int> ids = m_picker ? m_picker->getSelectedIds() : QList<int>();
    VXLOG_INFO(QStringLiteral("info=%1,dept_id_list=%2").arg(info.toString(), idsText(ids)));
    // Catches repeats, such as the click and double click on the same department.
    if (ids == m_filterData.dept_id_list)
        return;
    m_filterData.dept_id_list = ids;
    m_deptBox->clear();
    m_deptBox->addItem(info.dept_name);
    // Keeps the combo box from opening its own list. Event filters run before the widget handles
    // an event, so the release still reaches eventFilter while the box is disabled.
    m_deptBox->setEnabled(false);
    emit sigFilterDataChanged(m_filterData);
}

void PSupervisionFilterToolbar::onGradeIndexChanged(int index)
{
    // An index of -1, as in an empty box, has no data and turns into 0, the id for all grades.
    const int id = m_gradeBox->itemData(index, Qt::UserRole).toInt();
    VXLOG_INFO(QStringLiteral("id=%1,m_filterData=%2").arg(id).arg(m_filterData.toString()));
    if (id == m_filterData.grade_id)
        return;
    // Stored before the signal, so a receiver that calls filterData() sees the same record.
    m_filterData.grade_id = id;
    emit sigFilterDataChanged(m_filterData);
}

// Works like the grade handler: an index without data yields 0, which stands for all subjects.
void PSupervisionFilterToolbar::onSubjectIndexChanged(int index)
{
    const int id = m_subjectBox->itemData(index, Qt::UserRole).toInt();
    VXLOG_INFO(QStringLiteral("id=%1,m_filterData=%2").arg(id).arg(m_filterData.toString()));
    if (id == m_filterData.subject_id)
        return;
    m_filterData.subject_id = id;
    emit sigFilterDataChanged(m_filterData);
}

void PSupervisionFilterToolbar::onSearchTextChagned(QString text)
{
    VXLOG_INFO(QStringLiteral("text=%1,m_filterData=%2").arg(text, m_filterData.toString()));
    // Compared and kept as typed, without trimming, so a trailing space makes a different filter.
    if (text == m_filterData.content)
        return;
    m_filterData.content = text;
    emit sigFilterDataChanged(m_filterData);
}

void PSupervisionFilterToolbar::onSearchNeeded()
{
    // Goes through the same comparison, so a call with unchanged text emits nothing.
    onSearchTextChagned(m_searchBox->text());
}
