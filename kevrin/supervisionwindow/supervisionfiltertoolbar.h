/*
 * Declares the filter row, whose state is the single record in m_filterData. setOrgConf has to run
 * before the choosers offer real entries, and it also creates the department popup. From then on
 * the slots update one field at a time and send the complete record, so a receiver needs no
 * earlier state.
 */
#pragma once

#include "kevrin/http/supervisionrecords.h"
#include "kevrin/supervisionwindow/data/supervisionfiltereddata.h"

#include <QWidget>

class PComboBox;
class PSelectDepartmentWidget;
class QHBoxLayout;
class QLabel;
class QSpacerItem;

namespace VX {
class CustomEditBox;
}

// Subject, grade and department choosers and the host search box above the thumbnails; any
// change emits the whole filter record.
class PSupervisionFilterToolbar : public QWidget {
    Q_OBJECT
public:
    explicit PSupervisionFilterToolbar(QWidget* parent = nullptr);
    ~PSupervisionFilterToolbar() override;

    void setOrgConf(const VX::GetOrgConfReponse& conf);
    VX::SupervisionFilteredData::Data filterData() const { return m_filterData; }
    // Null until setOrgConf has been called.
    PSelectDepartmentWidget* departmentPicker() const { return m_picker; }
    VX::CustomEditBox* searchBox() const { return m_searchBox; }
    PComboBox* subjectBox() const { return m_subjectBox; }
    PComboBox* gradeBox() const { return m_gradeBox; }
    PComboBox* deptBox() const { return m_deptBox; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void sigFilterDataChanged(VX::SupervisionFilteredData::Data data);

public slots:
    void onDeptSelected(VX::DeptInfo info);
    void onGradeIndexChanged(int index);
    void onSubjectIndexChanged(int index);
    void onSearchTextChagned(QString text);
    void onSearchNeeded();

private:
    void buildForm();

    // Has no parent widget; the destructor deletes it.
    PSelectDepartmentWidget* m_picker = nullptr;
    VX::CustomEditBox* m_searchBox = nullptr;
    // Updated before the signal goes out, so filterData() matches what was sent.
    VX::SupervisionFilteredData::Data m_filterData;

    QHBoxLayout* m_layout = nullptr;
    QLabel* m_labelSubject = nullptr;
    QLabel* m_labelGrade = nullptr;
    QLabel* m_labelDept = nullptr;
    QLabel* m_labelTeacher = nullptr;
    PComboBox* m_subjectBox = nullptr;
    PComboBox* m_gradeBox = nullptr;
    PComboBox* m_deptBox = nullptr;
    // Kept, like the next one, because both shrink to nothing when there are no departments.
    QSpacerItem* m_spacerAfterGrade = nullptr;
    QSpacerItem* m_spacerAfterDeptLabel = nullptr;
    QWidget* m_searchArea = nullptr;
};
