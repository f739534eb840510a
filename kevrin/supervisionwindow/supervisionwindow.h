#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/http/supervisionrecords.h"
#include "kevrin/supervisionwindow/data/supervisionfiltereddata.h"

#include <QPoint>
#include <QSize>

#include <functional>

class PSupervisionFilterToolbar;
class QFrame;

namespace VX {

class ClassroomLauncher;
class SupervisionCourseManager;
class SupervisionHttpHelper;
class SupervisionListView;
class SupervisionPageSelector;
class SupervisionPeekerService;

// The grid of live class thumbnails: one page of running classes fills the primary screen.
class SupervisionWindow : public ShadowDlg {
    Q_OBJECT
public:
    // Builds the one window (or raises it) and shows it.
    static void showInstance();
    // Closes the window when one exists.
    static void closeInstance();
    static SupervisionWindow* currentInstance();

    ~SupervisionWindow() override;

    SupervisionCourseManager* courseManager() const { return m_courseManager; }
    SupervisionPeekerService* peekerService() const { return m_peekerService; }
    SupervisionListView* listView() const { return m_listView; }
    SupervisionPageSelector* pageSelector() const { return m_pageSelector; }
    PSupervisionFilterToolbar* filterToolbar() const { return m_toolbar; }
    ClassroomLauncher* launcher() const { return m_launcher; }
    QFrame* emptyWidget() const { return m_emptyWidget; }
    QFrame* loadingMask() const { return m_loadingMask; }

    // Grid of the primary screen's available area; the result is columns x rows.
    static int computeGrid();
    static int pageSize();
    static QSize windowSize();
    static QPoint centredPosition();
    static int horizontalMargin() { return 16; }
    static int verticalMargin() { return 8; }
    static int columnCount();
    static int rowCount();

    // Where the available screen size comes from; null restores the primary screen.
    static void setAvailableSizeSource(std::function<QSize()> source);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SupervisionWindow();

    void initUi();
    void initConnections();
    void showLoadingMask();
    void showEmptyWidget();
    void hideMask();

    void onPageMateUpdated(int currentPage, int totalPage, const QList<VX::SupervisionCourseInfo>& courses);
    void onOrgConfFinished(const VX::GetOrgConfReponse& resp, bool ok);
    void onMonitorHostReply(const QString& address);
    void onNetError();
    void onEnterRoomRejected(const QString& detail);
    void onCourseSelected(const QString& courseId);
    void onFilterDataChanged(const VX::SupervisionFilteredData::Data& data);

    SupervisionListView* m_listView = nullptr;
    SupervisionPageSelector* m_pageSelector = nullptr;
    SupervisionCourseManager* m_courseManager = nullptr;
    SupervisionPeekerService* m_peekerService = nullptr;
    SupervisionHttpHelper* m_api = nullptr;
    ClassroomLauncher* m_launcher = nullptr;
    QFrame* m_emptyWidget = nullptr;
    QFrame* m_loadingMask = nullptr;
    PSupervisionFilterToolbar* m_toolbar = nullptr;
    bool m_firstLoad = true;
};

} // namespace VX
