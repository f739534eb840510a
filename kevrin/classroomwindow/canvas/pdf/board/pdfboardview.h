#pragma once

#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "sdk/leafpress/leafpress.h"

#include <QSharedPointer>

namespace VX {

class PDFBook;

// The board of a PDF courseware: the document's pages stacked under the board's layers, laid
// out at the view's width and scrolled vertically. It reads through the view's reader holder
// and never owns the reader.
class PDFBoardView : public BoardView {
    Q_OBJECT
public:
    PDFBoardView(const QSharedPointer<Plugin::IPDFReader>* reader, QWidget* parent = nullptr);

    bool isReady() const override { return m_ready; }
    QPointF pageToScene(const BoardPagePoint& point) const override;
    BoardPagePoint sceneToPage(const QPointF& point, int page = -1) const override;

    int currentPage() const;
    int pageHeight() const;
    int offsetInPage() const;
    void refresh();
    PDFBook* book() const { return m_book; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void becomeReady();

    bool m_ready = false;
    const QSharedPointer<Plugin::IPDFReader>* m_reader = nullptr;
    PDFBook* m_book = nullptr;
};

} // namespace VX
