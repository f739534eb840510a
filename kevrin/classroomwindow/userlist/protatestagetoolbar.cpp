/*
 * Shows the rotation settings held by the stage manager and writes the teacher's choices back to
 * it. Each combo entry carries its setting value in a private data role; the slots read that
 * value, not the index. Filling or selecting from code blocks signals or happens before the slots
 * are connected, so it is not taken for a choice. The switch asks the manager to flip its state
 * and then displays whatever state the manager reports.
 */
#include "kevrin/classroomwindow/userlist/protatestagetoolbar.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "common/ui/pcombobox.h"
#include "kevrin/model/others/pstagemanager.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

PRotateStageToolbar::PRotateStageToolbar(QWidget* parent) : QWidget(parent)
{
    setupUi();
    // Replaces the individual names given in setupUi with a shared one, so the labels can no
    // longer be found by their own names.
    for (QLabel* label : {m_ui.labelRotateStage, m_ui.labelUser, m_ui.labelLoop, m_ui.labelSecs})
        label->setObjectName(QStringLiteral("UserListValue"));
    m_ui.btnRotateStage->setObjectName(QStringLiteral("UserListView_openCarouselBtn"));
    m_ui.btnRotateStage->setCheckable(true);
    m_ui.btnRotateStage->setText(QString());
    m_ui.btnRotateStage->setFixedSize(42, 20);
    m_ui.btnRotateStage->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_ui.btnRotateStage->setCursor(Qt::PointingHandCursor);
    m_ui.labelRotateStage->setText(text("IDS_CAROUSEL"));
    m_ui.labelUser->setText(text("IDS_STUDENT"));
    m_ui.labelLoop->setText(text("IDS_LOOP"));
    m_ui.labelSecs->setText(QStringLiteral("%1/%2").arg(text("IDS_SECOND"), text("IDS_TEMES")));
    // The shared list is used here for the sizes and in updateSwitchState for enabling, so a new
    // combo has to be added to it.
    m_comboBoxes = {m_ui.comboBoxUser, m_ui.comboBoxLoop, m_ui.comboBoxSecs};
    for (QComboBox* combo : qAsConst(m_comboBoxes)) {
        combo->setMinimumWidth(54);
        combo->setMaximumWidth(54);
        combo->view()->setMinimumWidth(54);
        combo->setObjectName(QStringLiteral("PComboBox"));
    }

    // Has to follow the filling of m_comboBoxes: it ends in updateSwitchState, which loops over
    // that list and would otherwise leave the combos' enabled state untouched.
    initComboBoxes();

    // The signal has more than one overload in Qt 5, so the int one is picked explicitly. It also
    // fires when code changes the index, which is why the fill methods block signals.
    connect(m_ui.comboBoxUser, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PRotateStageToolbar::onUserCurrentIndexChanged);
    connect(m_ui.comboBoxLoop, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PRotateStageToolbar::onLoopCurrentIndexChanged);
    connect(m_ui.comboBoxSecs, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PRotateStageToolbar::onSecsCurrentIndexChanged);
    // clicked is not emitted by setChecked, so updateSwitchState can set the button without coming
    // back to onSwitchClicked.
    connect(m_ui.btnRotateStage, &QPushButton::clicked, this, &PRotateStageToolbar::onSwitchClicked);
}

void PRotateStageToolbar::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PRotateStageToolbar"));
    m_ui.horizontalLayout = new QHBoxLayout(this);
    m_ui.horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_ui.horizontalLayout->setSpacing(0);
    m_ui.horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_ui.labelRotateStage = new QLabel(this);
    m_ui.labelRotateStage->setObjectName(QStringLiteral("labelRotateStage"));
    m_ui.btnRotateStage = new QPushButton(this);
    m_ui.btnRotateStage->setObjectName(QStringLiteral("btnRotateStage"));
    m_ui.widget_op = new QWidget(this);
    m_ui.widget_op->setObjectName(QStringLiteral("widget_op"));
    // Three 54-pixel combos, three 3-pixel gaps and two 14-pixel gaps take 199 pixels, which
    // leaves 161 of the 360 for the labels.
    m_ui.widget_op->setMinimumWidth(360);
    m_ui.horizontalLayout->addWidget(m_ui.labelRotateStage);
    m_ui.horizontalLayout->addSpacing(4);
    m_ui.horizontalLayout->addWidget(m_ui.btnRotateStage);
    m_ui.horizontalLayout->addSpacing(14);
    m_ui.horizontalLayout->addWidget(m_ui.widget_op);
    m_ui.horizontalLayout->addSpacing(14);
    m_ui.horizontalLayout->addStretch();

    m_ui.horizontalLayout_2 = new QHBoxLayout(m_ui.widget_op);
    m_ui.horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_ui.horizontalLayout_2->setSpacing(0);
    m_ui.horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    // Takes the pointers by reference because it fills the Ui fields themselves. The call order
    // below is the order on screen.
    auto addPair = [this](PComboBox*& combo, const char* comboName, QLabel*& label, const char* labelName,
                          bool gapAfter) {
        combo = new PComboBox(m_ui.widget_op);
        combo->setObjectName(QString::fromLatin1(comboName));
        label = new QLabel(m_ui.widget_op);
        label->setObjectName(QString::fromLatin1(labelName));
        m_ui.horizontalLayout_2->addWidget(combo);
        m_ui.horizontalLayout_2->addSpacing(3);
        m_ui.horizontalLayout_2->addWidget(label);
        if (gapAfter)
            m_ui.horizontalLayout_2->addSpacing(14);
    };
    addPair(m_ui.comboBoxUser, "comboBoxUser", m_ui.labelUser, "labelUser", true);
    addPair(m_ui.comboBoxLoop, "comboBoxLoop", m_ui.labelLoop, "labelLoop", true);
    addPair(m_ui.comboBoxSecs, "comboBoxSecs", m_ui.labelSecs, "labelSecs", false);
    m_ui.horizontalLayout_2->addStretch();
}

// Appends an entry and stores its value under m_userDataRole. Qt::UserRole stays empty, so
// currentData() without a role does not find the value.
void PRotateStageToolbar::addComboItem(QComboBox* cmb, const QString& itemText, const QVariant& value)
{
    if (!cmb)
        return;
    const int index = cmb->count();
    cmb->insertItem(index, QIcon(), itemText, QVariant());
    cmb->setItemText(index, itemText);
    // Inserting into an empty combo selects the new entry at once, before this line has set its
    // value; a slot connected by then would find no number, and selectedValue would turn it down.
    cmb->setItemData(index, value, m_userDataRole);
}

// Selects the first entry whose stored value equals the given one: 30 among 10, 15, 30 and 60
// selects index 2. Without a match the selection stays as it was. Signals are blocked so that
// showing a setting does not write it back to the manager.
void PRotateStageToolbar::setComboxIndex(QComboBox* cmb, const QVariant& value)
{
    if (!cmb)
        return;
    const bool blocked = cmb->blockSignals(true);
    for (int i = 0; i < cmb->count(); ++i) {
        VXLOG_INFO(QStringLiteral("value=%1").arg(VX::logValueToString(value)));
        VXLOG_INFO(QStringLiteral("cmb->itemData(i,m_userDataRole)=%1")
                       .arg(VX::logValueToString(cmb->itemData(i, m_userDataRole))));
        if (cmb->itemData(i, m_userDataRole) == value) {
            cmb->setCurrentIndex(i);
            break;
        }
    }
    // Restores the earlier state instead of unblocking outright, because updateUserComboBox calls
    // this with signals already blocked and needs them to stay so.
    cmb->blockSignals(blocked);
}

// Rebuilds the list because the second entry depends on the group mode: value 2 when the stage is
// grouped, else value 1. The index is 1 in both cases, so it cannot stand in for the value.
void PRotateStageToolbar::updateUserComboBox()
{
    QComboBox* combo = m_ui.comboBoxUser;
    const bool blocked = combo->blockSignals(true);
    combo->clear();
    addComboItem(combo, text("IDS_SINGLE"), 0);
    PStageManager* stage = PStageManager::getInstance();
    if (stage->isGroup())
        addComboItem(combo, text("IDS_GROUPNAME"), 2);
    else
        addComboItem(combo, text("IDS_MUTIL"), 1);
    setComboxIndex(combo, stage->getLoopObjectType());
    combo->blockSignals(blocked);
}

void PRotateStageToolbar::initComboBoxes()
{
    PStageManager* stage = PStageManager::getInstance();
    updateUserComboBox();

    // Filled before the slots are connected, so nothing reaches the stage manager here.
    m_ui.comboBoxLoop->clear();
    addComboItem(m_ui.comboBoxLoop, text("IDS_ORDER"), 0);
    addComboItem(m_ui.comboBoxLoop, text("IDS_RANDOM"), 1);
    setComboxIndex(m_ui.comboBoxLoop, stage->getLoopType());

    m_ui.comboBoxSecs->clear();
    for (int secs : {10, 15, 30, 60})
        addComboItem(m_ui.comboBoxSecs, QString::number(secs), secs);
    setComboxIndex(m_ui.comboBoxSecs, stage->getLoopTimeType());

    // Brings the switch and combos to the manager's present state; the signal connected next
    // covers later changes.
    updateSwitchState(stage->isRotatingStage());
    // This method is public and may run again; without the unique connection each extra run would
    // add one more call of the slot per signal.
    connect(stage, &PStageManager::sigRotatingChanged, this, &PRotateStageToolbar::onRotatingChanged,
            Qt::UniqueConnection);
}

// Returns false when nothing is selected or the entry holds no number; *value is then 0 and must
// not be used, since 0 is also a valid setting.
bool PRotateStageToolbar::selectedValue(QComboBox* cmb, int* value) const
{
    bool ok = false;
    *value = cmb->currentData(m_userDataRole).toInt(&ok);
    return ok;
}

// The index is only logged. In group mode index 1 stands for value 2, and the value is what the
// manager receives.
void PRotateStageToolbar::onUserCurrentIndexChanged(int index)
{
    VXLOG_INFO(QStringLiteral("index=%1").arg(index));
    int value = 0;
    if (selectedValue(m_ui.comboBoxUser, &value))
        PStageManager::getInstance()->setLoopObjectType(value);
}

void PRotateStageToolbar::onLoopCurrentIndexChanged(int index)
{
    VXLOG_INFO(QStringLiteral("index=%1").arg(index));
    int value = 0;
    if (selectedValue(m_ui.comboBoxLoop, &value))
        PStageManager::getInstance()->setLoopType(value);
}

// Passes on the seconds themselves: index 2 sends 30.
void PRotateStageToolbar::onSecsCurrentIndexChanged(int index)
{
    VXLOG_INFO(QStringLiteral("index=%1").arg(index));
    int value = 0;
    if (selectedValue(m_ui.comboBoxSecs, &value))
        PStageManager::getInstance()->setLoopTimeType(value);
}

// Flips the manager's state, not the button's, because the click has already toggled the checkable
// button. Reading the state back then corrects the button if the manager did not change.
void PRotateStageToolbar::onSwitchClicked()
{
    VXLOG_TRACE_FUNC();
    PStageManager* stage = PStageManager::getInstance();
    stage->setIsRotatingStage(!stage->isRotatingStage(), true);
    updateSwitchState(stage->isRotatingStage());
}

// Follows changes of the rotation that did not start from this button.
void PRotateStageToolbar::onRotatingChanged(bool isRotating)
{
    VXLOG_INFO(QStringLiteral("isRotating=%1").arg(isRotating ? QStringLiteral("true") : QStringLiteral("false")));
    updateSwitchState(isRotating);
}

// While rotation is off, the settings are both disabled and hidden.
void PRotateStageToolbar::updateSwitchState(bool on)
{
    for (QComboBox* combo : qAsConst(m_comboBoxes))
        combo->setEnabled(on);
    m_ui.btnRotateStage->setChecked(on);
    m_ui.widget_op->setVisible(on);
}
