#pragma once

#include "kevrin/supervisionwindow/data/supervisionfiltereddata.h"

namespace VX {

// All running classes of the organisation, and the filtered view of them while a filter is
// set; the window, the list and the page selector only connect to this object.
class SupervisionCourseManager : public SupervisionPageManager {
    Q_OBJECT
public:
    explicit SupervisionCourseManager(QObject* parent = nullptr);

    // Real criteria show the matching classes; empty ones show them all again.
    void filter(const SupervisionFilteredData::Data& data);
    void resetFilter();
    SupervisionFilteredData* filteredData() const { return m_filteredData; }
    // The list and page that are shown now (filtered or full).
    QList<SupervisionCourseInfo> shownPage() const;

public slots:
    void gotoNextPage() override;
    void gotoPrevPage() override;
    void onCourseStarted(VX::SupervisionCourseInfo info) override;
    void onCourseFinished(VX::SupervisionCourseInfo info) override;

protected:
    void onFetchCourseFinished(QVector<VX::SupervisionCourseInfo> infos) override;

private:
    SupervisionFilteredData* m_filteredData = nullptr;
};

} // namespace VX
