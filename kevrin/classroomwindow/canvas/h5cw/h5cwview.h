#pragma once

#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"

namespace VX {

class CustomWebEngineView;
class LayerBoardView;

// Base of the web courseware view: the page in a web view, a transparent overlay over it and
// a paged board over both. Its state record carries only its depth.
class H5CWView : public CoursewareBaseWidget {
    Q_OBJECT
public:
    H5CWView(ClassMode mode, const CoursewareInfo& info, QWidget* parent);

    void Sync() override;
    void CloseContext() override;
    virtual void loadCourseware();

    CustomWebEngineView* webView() const { return webView_; }
    QWidget* overlay() const { return overlay_; }
    LayerBoardView* layerBoard() const { return board_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Loads url into the page when it is http or https; anything else is refused with a log
    // line and the page stays blank. False when refused.
    bool loadPage(const QUrl& url);

    CustomWebEngineView* webView_ = nullptr;
    QWidget* overlay_ = nullptr;

private:
    LayerBoardView* board_ = nullptr;
};

} // namespace VX
