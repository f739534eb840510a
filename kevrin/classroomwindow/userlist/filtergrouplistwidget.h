#pragma once

// The entries are the widget kit's filter values (key, text, checked).
#include "common/ui/psortfilterproxymodel.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;


namespace VX {

// One row of the group filter popup: a check box and its label.
class FilterGroupListItemWidget : public QWidget {
    Q_OBJECT

public:
    FilterGroupListItemWidget(int type, const ZUBFilter::Data& entry, QWidget* parent = nullptr);

    void setChecked(bool checked);
    bool isChecked() const;
    int type() const { return m_type; }
    ZUBFilter::Data data() const { return m_data; }
    QCheckBox* checkBox() const { return m_checkBox; }

signals:
    void sigCheckedChanged(int type, bool checked);

public slots:
    void onCheckedChanged(bool checked);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateBackground();

    QCheckBox* m_checkBox = nullptr;
    QLabel* m_label = nullptr;
    int m_type = 0;
    ZUBFilter::Data m_data;
    bool m_hovered = false;
};

// The popup of a roster's group column: "All" and one check box per group, Cancel and OK.
class FilterGroupListWidget : public QWidget {
    Q_OBJECT

public:
    FilterGroupListWidget(const QList<ZUBFilter::Data>& entries, QWidget* parent = nullptr);

    void setValue(const QVariant& value) { m_value = value; }
    QListWidget* listWidget() const { return m_list; }
    FilterGroupListItemWidget* row(int index) const;

signals:
    void sigSelectFinished(QVariant value, QList<ZUBFilter::Data> values);

public slots:
    void onCheckedChanged(int type, bool checked);
    void on_btnCancel_clicked();
    void on_btnOK_clicked();

private:
    void addItem(int type, const ZUBFilter::Data& entry, bool onTop);
    bool allGroupsChecked() const;

    QListWidget* m_list = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    QVariant m_value;
};

} // namespace VX
