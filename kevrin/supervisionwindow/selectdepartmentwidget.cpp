/*
 * Builds a frameless popup that shows departments as columns and reports the chosen one. The
 * constructor lays out the form, adds the column view, and turns the flat department list into a
 * tree model; without a root there is no model and the view stays empty. A click, a double click
 * and the OK button end in sigDeptSelected, carrying what currentDept reads from the model's
 * current index. getSelectedIds reads the same model, so a receiver can ask for the ids while it
 * handles the signal.
 */
#include "kevrin/supervisionwindow/selectdepartmentwidget.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "common/ui/pcolumnmodel.h"
#include "common/ui/pcolumnsnoteitemdelegate.h"
#include "common/ui/pcolumnview.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QMultiHash>
#include <QPushButton>
#include <QQueue>
#include <QSet>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

QString deptText(const VX::DeptInfo& dept)
{
    return QStringLiteral("dept_name=%1,parent_id=%2,dept_id=%3").arg(dept.dept_name).arg(dept.parent_id).arg(dept.dept_id);
}

} // namespace

PSelectDepartmentWidget::PSelectDepartmentWidget(const QVector<VX::DeptInfo>& depts, QWidget* parent)
    : QWidget(parent)
{
    // Has to run first: it creates m_viewLayout, which takes the view below, and the buttons whose
    // texts are set at the end.
    buildForm();

    m_view = new PColumnView();
    m_view->setItemDelegate(new PColumnsNoteItemDelegate(m_view));
    m_view->setResizeGripsVisible(false);
    m_view->setColumnWidth(180);
    m_view->setMaximumHeight(140);
    m_view->setStyleSheet(QStringLiteral("border:0px solid #ff0000;"));
    m_viewLayout->addWidget(m_view);

    adjustSize();
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget{background:transparent}"));
    // Qt::Popup makes this a top-level window even when a parent is given, and a click outside
    // closes it.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);

    // Connected before the model is set, so whatever the view emits while it is being filled
    // already reaches these slots.
    connect(m_view, &PColumnView::sigColumnChanged, this, &PSelectDepartmentWidget::onColumnChanged);
    connect(m_view, &QAbstractItemView::doubleClicked, this, &PSelectDepartmentWidget::onColumnViewItemDoubleClicked);
    connect(m_view, &QAbstractItemView::clicked, this, &PSelectDepartmentWidget::onIndexClicked);

    m_model = createModel(depts);
    if (m_model) {
        // createModel is static and ties the model to no widget; as a child of this one it is
        // deleted together with it.
        m_model->setParent(this);
        m_view->setModel(m_model);
        m_view->selectIndex(m_model->currentIndex());
    }

    m_okButton->setText(VX::uiText("IDS_CONFIRM"));
    m_cancelButton->setText(VX::uiText("IDS_CANCEL"));
    // With the bar hidden, a choice is made by clicking in the columns; the OK and cancel slots
    // matter once the bar is shown.
    m_buttonBar->hide();
}

PSelectDepartmentWidget::~PSelectDepartmentWidget() = default;

void PSelectDepartmentWidget::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PSelectDepartmentWidget"));
    resize(445, 151);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new QFrame(this);
    // The style sheet below selects the frame by this name, so the two must be changed together.
    background->setObjectName(QStringLiteral("widget_bg"));
    background->setStyleSheet(QStringLiteral(
        "#widget_bg{\nbackground: #484F59;\nborder:  1px solid #666666;\nborder-radius: 4px;\n}\n"));
    outer->addWidget(background);
    auto* inner = new QVBoxLayout(background);
    inner->setObjectName(QStringLiteral("verticalLayout_3"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    // Stays empty here. The constructor puts the column view into it, above the button bar because
    // the bar joins the inner layout later.
    m_viewLayout = new QVBoxLayout();
    m_viewLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_viewLayout->setSpacing(0);
    inner->addLayout(m_viewLayout);

    m_buttonBar = new QFrame(background);
    m_buttonBar->setObjectName(QStringLiteral("widget_btn"));
    m_buttonBar->setMinimumSize(0, 40);
    m_buttonBar->setMaximumSize(16777215, 40);
    m_buttonBar->setStyleSheet(QStringLiteral("background: #505660;\nborder:  1px solid #666666;\n"
                                              "border-bottom-left-radius: 4px;\nborder-bottom-right-radius: 4px;\n"));
    auto* bar = new QHBoxLayout(m_buttonBar);
    bar->setObjectName(QStringLiteral("horizontalLayout_2"));
    bar->setSpacing(0);
    bar->setContentsMargins(0, 0, 9, 0);
    bar->addItem(new QSpacerItem(138, 13, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    m_cancelButton = new QPushButton(QStringLiteral("PushButton"), m_buttonBar);
    // The name is part of the wiring: connectSlotsByName pairs btn_cancel with
    // on_btn_cancel_clicked, and btn_ok likewise.
    m_cancelButton->setObjectName(QStringLiteral("btn_cancel"));
    m_cancelButton->setStyleSheet(QStringLiteral("width: 60px;\nmin-height: 24px;\nfont-size: 12px;\n"
                                                 "font-weight: 400;\ncolor: #BEBEBE;\nborder:none;\n"));
    m_okButton = new QPushButton(QStringLiteral("PushButton"), m_buttonBar);
    m_okButton->setObjectName(QStringLiteral("btn_ok"));
    m_okButton->setStyleSheet(QStringLiteral("width: 60px;\nmin-height: 24px;\nfont-size: 12px;\ncolor: #FFFFFF;\n"
                                             "border: 1px solid #999999;\nborder-radius: 4px;\n\n"));
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    bar->addLayout(buttons);
    inner->addWidget(m_buttonBar);
    setWindowTitle(QStringLiteral("Form"));
    // Must follow the creation and naming of the buttons, since it looks through the children that
    // exist at this moment.
    QMetaObject::connectSlotsByName(this);
}

// Indexes the list by id, groups it by parent, then walks down from the root. With (id 5, parent
// 0), (6, 5), (7, 5) and (8, 9), the root is 5, its children are 6 in row 0 and 7 in row 1, and 8
// is merely logged because nothing in the tree has id 9.
PColumnModel* PSelectDepartmentWidget::createModel(const QVector<VX::DeptInfo>& depts)
{
    VXLOG_TRACE_FUNC();
    for (const VX::DeptInfo& dept : depts)
        VXLOG_INFO(QStringLiteral("obj=%1").arg(deptText(dept)));

    // The root is the last department whose parent is 0 or 1; duplicates of an id are dropped.
    QHash<int, int> firstOfId;
    int rootAt = -1;
    for (int i = 0; i < depts.size(); ++i) {
        const VX::DeptInfo& dept = depts.at(i);
        if (firstOfId.contains(dept.dept_id)) {
            VXLOG_WARNING(QStringLiteral("duplicate department left out:obj=%1").arg(deptText(dept)));
            continue;
        }
        // Stores the position of the first entry with this id. The later passes iterate over this
        // hash, so they meet an id once.
        firstOfId.insert(dept.dept_id, i);
        if (dept.parent_id == 1 || dept.parent_id == 0)
            rootAt = i;
    }
    // Also the way out for an empty list.
    if (rootAt < 0) {
        VXLOG_INFO("====");
        return nullptr;
    }

    QMultiHash<int, int> childrenOf; // parent id -> positions, in list order
    for (auto it = firstOfId.cbegin(); it != firstOfId.cend(); ++it)
        childrenOf.insert(depts.at(it.value()).parent_id, it.value());

    auto* root = new PColumnModel::TreeNode;
    root->value = depts.at(rootAt).dept_id;
    root->text = depts.at(rootAt).dept_name;
    root->selected = true;
    // The root counts as placed from the start. A root with id 1 and parent 1 is listed as its own
    // child, and without this set the walk would never end.
    QSet<int> placed{depts.at(rootAt).dept_id};
    QQueue<PColumnModel::TreeNode*> queue;
    queue.enqueue(root);
    while (!queue.isEmpty()) {
        PColumnModel::TreeNode* node = queue.dequeue();
        QList<int> positions = childrenOf.values(node->value.toInt());
        // Hash iteration gives no list order, so positions such as 7, 3, 5 are sorted to 3, 5, 7;
        // this fixes the rows of the children.
        std::sort(positions.begin(), positions.end());
        for (int at : positions) {
            const VX::DeptInfo& dept = depts.at(at);
            if (placed.contains(dept.dept_id)) {
                VXLOG_WARNING(QStringLiteral("department cycle left out:obj=%1").arg(deptText(dept)));
                continue;
            }
            placed.insert(dept.dept_id);
            auto* child = new PColumnModel::TreeNode;
            child->value = dept.dept_id;
            child->text = dept.dept_name;
            child->parent = node;
            // Read before the append, when the size equals the index the child is about to get:
            // the third child gets row 2.
            child->row = node->children.size();
            node->children.append(child);
            queue.enqueue(child);
        }
    }
    // Reports what the walk did not reach: a department with an unknown parent, one in a loop
    // apart from the root, or an earlier root candidate that a later one replaced.
    for (auto it = firstOfId.cbegin(); it != firstOfId.cend(); ++it) {
        const VX::DeptInfo& dept = depts.at(it.value());
        if (!placed.contains(dept.dept_id))
            VXLOG_INFO(QStringLiteral("depat parent is invalid:obj=%1").arg(deptText(dept)));
    }
    VXLOG_INFO("====");
    VXLOG_INFO(QStringLiteral("====:rootNode->children.count()=%1").arg(root->children.size()));
    return new PColumnModel(root);
}

// The parent id is -1 in the result because it is not read from the model. Without a model the id
// is -1 too; with a model but no valid current index, it is 0 and the name is empty.
VX::DeptInfo PSelectDepartmentWidget::currentDept() const
{
    VX::DeptInfo dept;
    dept.parent_id = -1;
    if (!m_model) {
        dept.dept_id = -1;
        return dept;
    }
    const QModelIndex index = m_model->currentIndex();
    dept.dept_id = index.data(PColumnModel::ValueRole).toInt();
    dept.dept_name = index.data(Qt::DisplayRole).toString();
    return dept;
}

QList<int> PSelectDepartmentWidget::getSelectedIds() const
{
    QList<int> ids;
    if (!m_model)
        return ids;
    for (const QVariant& value : m_model->selectedNodeValues())
        ids.append(value.toInt());
    QStringList text;
    for (int id : ids)
        text.append(QString::number(id));
    VXLOG_INFO(QStringLiteral("ids=%1").arg(text.join(',')));
    return ids;
}

void PSelectDepartmentWidget::on_btn_cancel_clicked()
{
    // Emits nothing, and does not take back a department that an earlier click has already
    // reported.
    close();
}

void PSelectDepartmentWidget::onColumnChanged(int)
{
    // SetFixedSize ties the popup to its layout's size hint, so it grows and shrinks with the
    // columns shown.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
}

void PSelectDepartmentWidget::on_btn_ok_clicked()
{
    // Closing first means the popup is gone while receivers run. The constructor sets no
    // delete-on-close attribute, so the model can still be read afterwards.
    close();
    emit sigDeptSelected(currentDept());
}

void PSelectDepartmentWidget::onColumnViewItemDoubleClicked(const QModelIndex&)
{
    // A click normally comes before the double click, so the department may be reported twice; the
    // filter toolbar drops the repeat because the ids are equal.
    close();
    emit sigDeptSelected(currentDept());
}

void PSelectDepartmentWidget::onIndexClicked(const QModelIndex&)
{
    // The popup stays open, so the user can go on into a deeper column.
    emit sigDeptSelected(currentDept());
}
