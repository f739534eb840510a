#pragma once

#include "kevrin/http/supervisionrecords.h"

#include <QModelIndex>
#include <QVector>
#include <QWidget>

class PColumnModel;
class PColumnView;
class QFrame;
class QPushButton;
class QVBoxLayout;

// Pop-up that shows the organisation's departments as a tree of columns; a click chooses one.
class PSelectDepartmentWidget : public QWidget {
    Q_OBJECT
public:
    explicit PSelectDepartmentWidget(const QVector<VX::DeptInfo>& depts, QWidget* parent = nullptr);
    ~PSelectDepartmentWidget() override;

    // The current department and every department below it.
    QList<int> getSelectedIds() const;
    VX::DeptInfo currentDept() const;
    PColumnView* columnView() const { return m_view; }

    // The tree of the departments, breadth-first from the root; null without a root.
    static PColumnModel* createModel(const QVector<VX::DeptInfo>& depts);

signals:
    void sigDeptSelected(VX::DeptInfo info);

private slots:
    void on_btn_cancel_clicked();
    void onColumnChanged(int level);
    void on_btn_ok_clicked();
    void onColumnViewItemDoubleClicked(const QModelIndex& index);
    void onIndexClicked(const QModelIndex& index);

private:
    void buildForm();

    PColumnView* m_view = nullptr;
    PColumnModel* m_model = nullptr;
    QFrame* m_buttonBar = nullptr;
    QVBoxLayout* m_viewLayout = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
