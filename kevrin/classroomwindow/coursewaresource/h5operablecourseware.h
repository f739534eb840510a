#pragma once

#include "kevrin/classroomwindow/canvas/h5cw/h5cwview.h"

#include <QJsonValue>
#include <QString>

class QWebChannel;

namespace VX {

class WebEngineJsContext;

// The view of every web courseware on the canvas. Teachers and students work in the page;
// the page may close the courseware and lay the paged board over itself ("jump") or take it
// away ("endjump"). Muted while in the background.
class H5OperableCourseware : public H5CWView {
    Q_OBJECT
public:
    // A page may ask for at most this many board pages.
    static constexpr int kMaxJumpPages = 500;

    H5OperableCourseware(ClassMode mode, const CoursewareInfo& info, QWidget* parent);

    void OnBringToForeground() override;
    void OnBringToBackground() override;
    bool isPlaying() const override;
    void loadCourseware() override;

    WebEngineJsContext* context() const { return context_; }
    bool isBoardShown() const { return boardShown_; }
    // The address the page was last asked to load; empty when refused.
    QUrl loadedUrl() const { return loadedUrl_; }

public slots:
    void onCommandReceivedString(QString msg);
    void onCommandReceived(QJsonValue json);
    void setBoardViewHidden();

private:
    WebEngineJsContext* context_ = nullptr;
    QWebChannel* channel_ = nullptr;
    bool boardShown_ = false;
    QUrl loadedUrl_;
};

} // namespace VX
