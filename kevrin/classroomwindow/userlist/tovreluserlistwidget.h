/*
 * Declares the student-list page, which owns the roster model, the proxy over it and the table
 * that shows the result. Its slots take input from the refresh button, the search box, the table
 * header, the filter popup, the model and the current course, and turn it into model requests,
 * proxy filters or label text.
 */
#pragma once

#include "common/ui/psortfilterproxymodel.h"
#include "kevrin/model/course/pcourse.h"

#include <QList>
#include <QSharedPointer>
#include <QVariant>
#include <QWidget>

class PTableView;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TovrelUserListTableModel;

namespace VX {
// Forward declarations are enough even for the shared pointer below, because QSharedPointer fixes
// its deleter where it receives the object, in the .cpp.
class CustomEditBox;
class FilterGroupListWidget;
}

// The student-list page: course id, refresh, name search and the online/total count above
// the roster table, with group and online filters on the column headers.
class TovrelUserListWidget : public QWidget {
    Q_OBJECT

public:
    explicit TovrelUserListWidget(QWidget* parent = nullptr);
    ~TovrelUserListWidget() override;

    // Non-owning pointers, null until setupUi() fills them; the widgets and layouts belong to the
    // page's widget tree.
    struct Ui {
        QVBoxLayout* verticalLayout = nullptr;
        QWidget* widget_2 = nullptr;
        QVBoxLayout* verticalLayout_2 = nullptr;
        QHBoxLayout* horizontalLayout = nullptr;
        QLabel* labelCourseKey = nullptr;
        QLabel* labelCourseValue = nullptr;
        QVBoxLayout* verticalLayout_3 = nullptr;
        QPushButton* btnRefresh = nullptr;
        QWidget* widget_search = nullptr;
        QVBoxLayout* verticalLayout_4 = nullptr;
        QVBoxLayout* vLayoutSearch = nullptr;
        QHBoxLayout* horizontalLayout_2 = nullptr;
        QLabel* labelOnlineAndAllKey = nullptr;
        QLabel* labelOnlineAndAllValue = nullptr;
        QWidget* widget = nullptr;
    };
    const Ui& ui() const { return *m_ui; }
    PTableView* tableView() const { return m_tableView; }
    TovrelUserListTableModel* model() const { return m_model; }
    PSortFilterProxyModel* proxyModel() const { return m_proxyModel; }
    VX::CustomEditBox* searchBox() const { return m_searchBox; }
    // Null until a click on a filterable header has produced a popup.
    VX::FilterGroupListWidget* filterPopup() const { return m_filterPopup.data(); }

    void doRefresh();
    void updateGroup();

public slots:
    void onResfreshBtnClicked();
    void onSectionClicked(int logicalIndex);
    void onSelectFinished(const QVariant& id, const QList<ZUBFilter::Data>& itemDatas);
    void onSearchName();
    void onNumberChanged(int onlineCount, int total);
    void onCurrentCourseChanged(const QSharedPointer<PCourse>& courseObj);
    void onCourseDataChagned(int type);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupUi();

    Ui* m_ui = nullptr;
    PTableView* m_tableView = nullptr;
    // Has no QObject parent; deleted in the destructor after the proxy has been detached from it.
    TovrelUserListTableModel* m_model = nullptr;
    PSortFilterProxyModel* m_proxyModel = nullptr;
    VX::CustomEditBox* m_searchBox = nullptr;
    // True means the next show fetches the roster; showEvent() clears it and hideEvent() sets it.
    bool m_firstShow = true;
    QSharedPointer<VX::FilterGroupListWidget> m_filterPopup;
};
