#pragma once

#include "kevrin/classroomwindow/board/core/view/boardview.h"

#include <QPointer>

namespace VX {

// A transparent board over a paged courseware: pages stacked vertically, no scroll bars,
// the page follows the courseware, arrow keys in the pen tool ask for the other pages.
class LayerBoardView : public BoardView {
    Q_OBJECT
public:
    explicit LayerBoardView(QWidget* parent = nullptr);

    // Lays out n pages of the view's size; 0 on success, n itself (nothing done) for n <= 0.
    int setPageCount(int n);
    bool isReady() const override;
    // Pages outside 0..count-1 are ignored.
    void setCurrentPage(int n);
    int currentPage() const { return m_currentPage; }
    int pageWidth() const { return m_pageWidth; }
    int pageHeight() const { return m_pageHeight; }
    void setCompanionWidget(QWidget* widget) { m_companion = widget; }
    QWidget* companionWidget() const { return m_companion; }

    QPointF pageToScene(const BoardPagePoint& point) const override;
    BoardPagePoint sceneToPage(const QPointF& point, int page = -1) const override;

signals:
    void sigPreClicked();
    void sigNextClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    int m_currentPage = 0;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    QPointer<QWidget> m_companion;
};

} // namespace VX
