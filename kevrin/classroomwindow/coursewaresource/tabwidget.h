#pragma once

#include "kevrin/classroomwindow/coursewaresource/coursewarehostconfig.h"

#include <QIcon>
#include <QPushButton>

namespace VX {

class DownloadHelper;

// One extension source's tab: its name and the two icons fetched from the service, the
// checked one while checked or under the pointer.
class TabWidget : public QPushButton {
    Q_OBJECT
public:
    TabWidget(const CoursewareSourceInfo& source, QWidget* parent);

    CoursewareSourceInfo source() const { return source_; }
    // The source page with the member's items, as text.
    QString url() const;
    QIcon normalIcon() const { return normalIcon_; }
    QIcon checkedIcon() const { return checkedIcon_; }
    QString normalIconPath() const { return normalPath_; }
    QString checkedIconPath() const { return checkedPath_; }

public slots:
    void onDownloadIconFinsihed(QString filePath);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showStateIcon();

    CoursewareSourceInfo source_;
    DownloadHelper* download_ = nullptr;
    QIcon checkedIcon_;
    QIcon normalIcon_;
    QString normalPath_;
    QString checkedPath_;
};

} // namespace VX
