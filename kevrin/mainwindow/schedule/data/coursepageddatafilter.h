#pragma once

#include "kevrin/mainwindow/schedule/data/coursepageddataholder.h"

#include <QString>

namespace VX {

// Past courses found by name, paged like the history; a new search supersedes the answers
// of the one before. GUI thread only.
class CoursePagedDataFilter : public CoursePagedDataHolder {
    Q_OBJECT
public:
    // Made on first use and never freed.
    static CoursePagedDataFilter* getInstance();

    explicit CoursePagedDataFilter(QObject* parent = nullptr);

    // An empty text does nothing.
    void search(const QString& text);
    void clear();
    void reset() override;
    QString searchText() const { return m_searchText; }

public slots:
    void refresh() override;
    bool fetchMore() override;

signals:
    void searchResultEmpty();

public slots:
    void slotSearchCoursePagedReply(QSharedPointer<VX::SearchCoursePagedResponse> resp);
    void slotIndexSearchResultReply(QSharedPointer<VX::GetPageIndexSearchResultResponse> resp);

protected:
    void connectHelper(CourseHttpHelper* http) override;
    void sendPageRequest(CourseHttpHelper* http, quint32 index) override;

private:
    QString m_searchText;
};

} // namespace VX
