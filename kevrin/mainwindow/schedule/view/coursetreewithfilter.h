#pragma once

#include "kevrin/mainwindow/schedule/view/coursetreewidget.h"

namespace VX {

// The upcoming courses whose name holds a text, as a day-grouped tree of its own result.
// A longer text that begins with the current one narrows the result in place; any other
// filters the holder again. While a filter is set, every added or deleted course re-runs it.
class CourseTreeWithFilter : public CourseTreeWidget {
    Q_OBJECT
public:
    enum FilterState { FilterOn = 0, FilterOff = 1 };

    explicit CourseTreeWithFilter(QWidget* parent = nullptr);

    bool isDataEmpty() override;
    void setFilterText(const QString& text) override;
    void appendDays(int n) override;
    void onCourseAdded(QSharedPointer<VX::CourseInfoObject> course) override;
    void connectSignals() override;

    void resetFilter();
    const CourseDataMap& result() const { return m_result; }
    QString filterText() const { return m_filterText; }

signals:
    void resultChanged(int count);
    void filterStateChanged(int state);

public slots:
    void onCourseDeleted();

private:
    void filterAll(const QString& text);
    void narrow(const QString& text);
    void rerun();

    QString m_filterText;
    CourseDataMap m_result;
};

} // namespace VX
