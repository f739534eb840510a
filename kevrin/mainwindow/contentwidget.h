#pragma once

#include <QFrame>
#include <QMap>
#include <QString>

class QStackedWidget;

namespace VX {

class CommonTitleBar;
class ScheduleViewManager;

// The main window's page area: a title strip over a stack with one page per navigation type
// (upcoming courses, past courses, cloud drive, device test). Each page comes from the maker
// of its type.
class ContentWidget : public QFrame {
    Q_OBJECT
public:
    explicit ContentWidget(QWidget* parent = nullptr);

    void navTo(int type);
    // The title followed, outside production, by the environment's name in upper case.
    static QString titleText(const QString& title);

    QWidget* page(int type) const { return m_pages.value(type); }
    QWidget* currentPage() const;
    CommonTitleBar* titleBar() const { return m_titleBar; }
    ScheduleViewManager* scheduleViewManager() const { return m_scheduleViewManager; }

signals:
    void deviceDetectedFlagChanged();

public slots:
    void forwardToSchedule();

private:
    QWidget* makeSchedulePage();
    QWidget* makeHistoryPage();
    QWidget* makeCloudDrivePage();
    QWidget* makeDevicePage();
    // An empty page where a page is not made yet.
    QWidget* makePlaceholderPage(int type);
    void repolishTitleBar();

    CommonTitleBar* m_titleBar = nullptr;
    QStackedWidget* m_stackedWidget = nullptr;
    QMap<int, QWidget*> m_pages;
    ScheduleViewManager* m_scheduleViewManager = nullptr;
};

} // namespace VX
