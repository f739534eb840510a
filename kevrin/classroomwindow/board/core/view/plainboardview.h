#pragma once

#include "kevrin/classroomwindow/board/core/view/boardview.h"

class QLabel;

namespace VX {

class PageToolbarView;

// The whiteboard courseware: 50 pages of the view's size stacked vertically, an opaque
// background, a page bar while the board may be edited and a small board label otherwise.
class PlainBoardView : public BoardView {
    Q_OBJECT
public:
    static constexpr int PageCount = 50;

    explicit PlainBoardView(QWidget* parent = nullptr);

    int pageHeight() const { return m_pageHeight; }
    int pageWidth() const { return m_pageWidth; }
    PageToolbarView* pageToolbar() const { return m_toolbar; }
    // Null for the teacher, who sees no board label.
    QLabel* boardLabel() const { return m_label; }

    void setOperable(bool operable) override;
    QPointF pageToScene(const BoardPagePoint& point) const override;
    BoardPagePoint sceneToPage(const QPointF& point, int page = -1) const override;

signals:
    void boardPositionChanged(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onCurrentPageChanged(int page);
    void onBoardPositionChanged(int position);

private:
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    QLabel* m_label = nullptr;
    PageToolbarView* m_toolbar = nullptr;
};

} // namespace VX
