#pragma once

#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "sdk/leafpress/leafpress.h"

#include <QSharedPointer>

class QLabel;

namespace VX {

class PageToolbarView;
class PDFBoardView;

// The PDF and Word courseware (a Word document shows the PDF the service converted it into).
// The member who may operate it publishes the scroll position, as a page and an offset in
// logical units, and every other member scrolls to it.
class PDFView : public CoursewareBaseWidget {
    Q_OBJECT
public:
    PDFView(ClassMode mode, const CoursewareInfo& info, QWidget* parent);
    ~PDFView() override;

    void setOperable(bool operable) override;
    void setPenOperable(bool operable) override;
    void applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd) override;
    void HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd) override;
    void Sync() override;
    void OnCWConverted(const QString& url) override;
    void OnCacheMiss() override;
    void OpenFileOnDownloadSucceed(const QString& path) override;
    void reloadCache() override;

    bool OpenPDFFile(const QString& path);
    void InitBoardView();

    bool isOpened() const { return m_opened; }
    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_currentPage; }
    PageToolbarView* pageToolbar() const { return m_pageToolbar; }
    PDFBoardView* pdfBoard() const;
    bool hasPendingSyncCmd() const { return m_pendingSyncCmd != nullptr; }
    // The message shown in place of a document that did not open; null before any failure.
    QLabel* openFailureLabel() const { return m_openFailureLabel; }

signals:
    void scrolled();

public slots:
    void OnScroll();
    void ApplyPendingSyncCmd();
    void SetCurrentPage(int page);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onScrollValueChanged(int value);

private:
    QString fileUrl() const;
    // Waits for the service's conversion of a Word file, or fetches the file.
    void startFile();
    void OpenFile();
    // Scrolls the board to a record's place; the scrolling publishes nothing.
    void applyPosition(const BaseCmd* cmd);
    // Tells, in the tab, why the file did not open.
    void showOpenFailure();

    bool m_opened = false;
    bool m_applying = false;
    QSharedPointer<Plugin::IPDFReader> m_reader;
    int m_pageCount = 0;
    int m_currentPage = 0;
    PageToolbarView* m_pageToolbar = nullptr;
    QLabel* m_openFailureLabel = nullptr;
    std::shared_ptr<BaseCmd> m_pendingSyncCmd;
};

} // namespace VX
