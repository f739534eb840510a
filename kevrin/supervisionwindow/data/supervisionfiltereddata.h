#pragma once

#include "kevrin/supervisionwindow/data/supervisionpagemanager.h"

#include <QDebug>

namespace VX {

// The running classes that match the supervisor's filter, paged like the full list.
class SupervisionFilteredData : public SupervisionPageManager {
    Q_OBJECT
public:
    struct Data {
        QList<int> dept_id_list;
        int subject_id = 0;
        int grade_id = 0;
        QString content;

        bool operator==(const Data& other) const;
        bool operator!=(const Data& other) const { return !(*this == other); }
        // No criterion set: every class matches.
        bool isEmpty() const { return *this == Data(); }
        QString toString() const;
    };

    explicit SupervisionFilteredData(QObject* parent = nullptr);

    // Rebuilds the filtered list from all classes; turns filtered mode on for real criteria.
    void doFilter(const QList<SupervisionCourseInfo>& all, const Data& data);
    // Rebuilds with the current criteria (the full list changed under them).
    void refilter(const QList<SupervisionCourseInfo>& all);
    bool isFiltered() const;
    void reset();
    const Data& filterData() const { return m_filterData; }

    static bool matches(const SupervisionCourseInfo& info, const Data& data, bool logSkipped = false);

public slots:
    void onCourseStarted(VX::SupervisionCourseInfo info) override;
    void onCourseFinished(VX::SupervisionCourseInfo info) override;

private:
    void rebuild(const QList<SupervisionCourseInfo>& all);

    int m_filterMode = -1;
    Data m_filterData;
};

QDebug operator<<(QDebug debug, const SupervisionFilteredData::Data& data);

} // namespace VX

Q_DECLARE_METATYPE(VX::SupervisionFilteredData::Data)
