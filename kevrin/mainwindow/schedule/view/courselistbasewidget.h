#pragma once

#include "kevrin/http/courseresponse.h"

#include <QFrame>
#include <QSharedPointer>

class QStackedWidget;

namespace VX {

class CourseHttpHelper;
class CourseTreeWidget;
class NetStatusListener;
class TipPanel;

// One course list page: a tip panel, the main course tree and, on demand, a search-result
// tree in a stack, switched as data, searches and errors come. It joins classes by invite
// code and makes quick trial classes; the courses it enters go to the main window.
class CourseListBaseWidget : public QFrame {
    Q_OBJECT
public:
    // 0 data shown, 1 search result shown, 2 error.
    using CourseListState = int;
    enum { DataShown = 0, SearchResultShown = 1, ErrorShown = 2 };
    // Invite codes have up to this many characters; the entry box takes no more.
    static constexpr int kInviteCodeLength = 7;

    explicit CourseListBaseWidget(QWidget* parent = nullptr);

    virtual void refresh() = 0;
    virtual void enterByCode(const QString& text);
    virtual void search(const QString& text) = 0;
    virtual void locateCurrentCourse();
    virtual void showData();
    virtual void showFilterResult();
    virtual void resetTrees();
    virtual void createFilterTree() = 0;
    virtual void createMainTree() = 0;
    virtual void showEmptyTip() = 0;

    // Loading tip, then a new refresh.
    void reload();
    // Made on first use.
    CourseTreeWidget* filterTree();
    void setTryEnabled(bool enabled);

    TipPanel* tipPanel() const { return m_tipPanel; }
    QStackedWidget* stack() const { return m_stack; }
    CourseTreeWidget* mainTree() const { return m_mainTree; }
    CourseTreeWidget* existingFilterTree() const { return m_filterTree; }
    CourseListState state() const { return m_state; }
    CourseHttpHelper* http() const { return m_http; }

signals:
    void statusChanged(int state);
    // The code given to enterByCode led somewhere (a class or a replay opens): the entry may
    // forget it. After a refusal or an error it is kept, to be corrected.
    void codeAccepted();
    void closeTrialEntrance();
    void openTrialEntrance();

public slots:
    void onRefreshDone();
    void onRefreshNetError(int code, QString msg);
    void onRespondError(int code);
    void slotFiltResultChanged(int count);
    void slotFilterStateChanged(int state);
    void OnTryClicked();
    void OnCreateTrialReply(QSharedPointer<VX::CreateTrialResponse> resp);
    void OnCreateTrialNetError(int code, QString msg);
    void OnJoinCourseReply(QSharedPointer<VX::JoinCourseResponse> pResp);
    void OnJoinCourseNetError(int code, QString msg);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void setState(CourseListState state);
    void showTip(int tipState);
    // A 3000 ms toast on the page.
    void toast(const QString& text);

    QStackedWidget* m_stack = nullptr;
    TipPanel* m_tipPanel = nullptr;
    CourseHttpHelper* m_http = nullptr;
    NetStatusListener* m_netListener = nullptr;
    CourseListState m_state = DataShown;
    CourseTreeWidget* m_mainTree = nullptr;
    CourseTreeWidget* m_filterTree = nullptr;
};

} // namespace VX
