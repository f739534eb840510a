#pragma once

#include "kevrin/mainwindow/schedule/view/coursetreewidget.h"

namespace VX {

class CoursePagedDataHolder;
class CourseTreeLoadingItemWidget;

// The past courses as the paged holder loads them, newest day first, with history cards and
// a loading row at the end while older pages remain. Nearing the bottom asks for the next
// page, one request at a time; each page that comes is merged into the days shown.
class CoursePagedTreeWidget : public CourseTreeWidget {
    Q_OBJECT
public:
    explicit CoursePagedTreeWidget(QWidget* parent = nullptr);

public slots:
    virtual void slotDataModify(VX::CourseDataMap& courses);

public:
    virtual bool isAllLoaded();
    virtual bool fetchMore();
    virtual const CourseObjects* coursesOfDay(const SortableDateString& key);
    virtual int indexOfDay(const SortableDateString& key);

    void loadAll() override;
    void initialize() override;
    CourseDataMap& dataMap() override;
    void onVerScrollBarMoved() override;
    void connectSignals() override;
    bool isFuture() override;

    bool isFetching() const { return m_fetching; }
    // The loading row's widget, null without one.
    CourseTreeLoadingItemWidget* loadingRow() const;

public slots:
    void onNetError();

protected:
    // The holder whose pages this tree shows: the history here, the search in the filter
    // tree; the day map, the pages left and the days' lists all come from it.
    virtual CoursePagedDataHolder* pagedHolder() const;
    void appendLoadingRow();
    void removeLoadingRow();

    bool m_fetching = false;
};

// The pages of a course-name search of the past courses. Only the wheel asks for more.
class CoursePagedTreeWithFilter : public CoursePagedTreeWidget {
    Q_OBJECT
public:
    explicit CoursePagedTreeWithFilter(QWidget* parent = nullptr);

    void initialize() override;
    void setFilterText(const QString& text) override;
    void connectSignals() override;
    void slotDataModify(VX::CourseDataMap& courses) override;

    QString searchText() const { return m_searchText; }

signals:
    void filterResultChanged(int count);

protected:
    CoursePagedDataHolder* pagedHolder() const override;

private:
    QString m_searchText;
};

} // namespace VX
