#pragma once

#include "kevrin/mainwindow/schedule/view/courselistbasewidget.h"

namespace VX {

// The past courses, paged; a course id in the entry box opens that course's replay.
class CourseListHistoryWidget : public CourseListBaseWidget {
    Q_OBJECT
public:
    explicit CourseListHistoryWidget(QWidget* parent = nullptr);

    void refresh() override;
    void enterByCode(const QString& text) override;
    void search(const QString& text) override;
    void createMainTree() override;
    void createFilterTree() override;
    void showEmptyTip() override;

public slots:
    void onGetRecordInfoReply(QSharedPointer<VX::GetRecordInfoResponse> pResp);
    void onGetRecordInfoNetError(int code, QString msg);

private:
    CourseHttpHelper* m_recordHttp = nullptr;
};

} // namespace VX
