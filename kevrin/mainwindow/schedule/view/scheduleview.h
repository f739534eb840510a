#pragma once

#include "kevrin/http/courseresponse.h"

#include <QFrame>
#include <QSharedPointer>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace VX {

class AppStatusListener;
class CourseHttpHelper;
class CourseListBaseWidget;
class ScheduleEditBox;

// A schedule page: a title bar with the code entry, refresh and (upcoming page) the trial and
// supervision buttons, above the course list page.
class ScheduleViewV2 : public QFrame {
    Q_OBJECT
public:
    enum Mode { Upcoming = 0, Past = 1 };
    // The longest course number the past page's entry takes.
    static constexpr int kMaxCourseNumberLength = 64;

    ScheduleViewV2(int mode, QWidget* parent = nullptr);

    void refresh();
    void locateCurrentCourse();
    void setDirty(bool dirty) { m_dirty = dirty; }
    bool isDirty() const { return m_dirty; }
    int mode() const { return m_mode; }

    CourseListBaseWidget* listPage() const { return m_listPage; }
    ScheduleEditBox* editBox() const { return m_editBox; }
    QPushButton* refreshButton() const { return m_refreshBtn; }
    QPushButton* triesButton() const { return m_triesBtn; }
    QPushButton* supervisionButton() const { return m_supervisionBtn; }
    QTimer* refreshTimer() const { return m_refreshTimer; }
    // Says in which zone the course times are shown; visible only where that is not the
    // machine's own zone.
    QLabel* zoneNote() const { return m_zoneNote; }
    void updateZoneNote();

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void onRefreshBtnClicked();
    void onRefreshTimeout();
    void onInviteCodeEntered();
    void onTriesBtnClicked();
    void onSupervisionBtnClicked();
    void onCreateTrialDone(QSharedPointer<VX::CreateTrialResponse> pResp);
    void onCreateTrialNetError(int code, QString msg);

private:
    void setTrialEnabled(bool enabled);
    void toast(const QString& text);

    int m_mode = Upcoming;
    ScheduleEditBox* m_editBox = nullptr;
    QPushButton* m_refreshBtn = nullptr;
    CourseListBaseWidget* m_listPage = nullptr;
    QLabel* m_zoneNote = nullptr;
    CourseHttpHelper* m_courseApi = nullptr;
    QTimer* m_refreshTimer = nullptr;
    QHBoxLayout* m_titleLayout = nullptr;
    QPushButton* m_triesBtn = nullptr;
    bool m_dirty = true;
    AppStatusListener* m_appStatus = nullptr;
    QPushButton* m_supervisionBtn = nullptr;
};

// Knows the upcoming and the past page and which one is shown; reloads a page that missed
// changes when it is shown again.
class ScheduleViewManager : public QObject {
    Q_OBJECT
public:
    explicit ScheduleViewManager(QObject* parent = nullptr);

    void setFutureView(ScheduleViewV2* view) { m_futureView = view; }
    void setHistoryView(ScheduleViewV2* view) { m_historyView = view; }
    void setCurrentView(QWidget* page);
    ScheduleViewV2* currentView() const { return m_currentView; }

public slots:
    void onCourseOver();
    void onLoginResponse(QString msgData);

private:
    ScheduleViewV2* m_futureView = nullptr;
    ScheduleViewV2* m_historyView = nullptr;
    ScheduleViewV2* m_currentView = nullptr;
};

} // namespace VX
