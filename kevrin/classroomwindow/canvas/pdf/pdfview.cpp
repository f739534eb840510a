/*
 * Shows a paged document in a scrolling board and keeps its scroll place in step between the
 * members of a room. A file path reaches OpenPDFFile, which opens the reader, builds the board and
 * connects its scroll bar. From then on a scroll updates the page number and, for a member who may
 * operate the document, goes out through Sync. Records coming in take the opposite way, through
 * HandleSyncCmd to applyPosition, with m_applying set so that the scroll they cause is not sent
 * back. A record that arrives before the board is ready waits in m_pendingSyncCmd for the board's
 * ready signal.
 */
#include "kevrin/classroomwindow/canvas/pdf/pdfview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/base/coursewarecachesolver.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfbook.h"
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfrenderahead.h"
#include "kevrin/classroomwindow/canvas/pdf/board/pdfboardview.h"
#include "kevrin/classroomwindow/canvas/pdf/plugin/pdfplugin.h"
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QLabel>
#include <QPainter>
#include <QScrollBar>

#include <limits>
#include <utility>

namespace VX {

PDFView::PDFView(ClassMode mode, const CoursewareInfo& info, QWidget* parent) : CoursewareBaseWidget(mode, info, parent)
{
    // May be null when the plug-in cannot give a reader; OpenPDFFile counts that as a failed open,
    // so the tab still comes up.
    m_reader = PDFPlugin::instance()->createReader();
    m_pageToolbar = new PageToolbarView(this);
    setToolbar(m_pageToolbar);
    cacheSolver()->setDownloadEnabled(true);
    startFile();
}

PDFView::~PDFView()
{
    // The board is a child widget and goes only after this destructor has run; a late value change
    // must not reach a slot whose members are already destroyed.
    if (PDFBoardView* board = pdfBoard())
        board->verticalScrollBar()->disconnect(this);
    if (m_pendingSyncCmd)
        VXLOG_WARNING(fileName() + QStringLiteral(" : pending sync event not processed!!"));
}

// Null until a board of this type has been set, that is, before a file has opened.
PDFBoardView* PDFView::pdfBoard() const { return qobject_cast<PDFBoardView*>(boardView()); }

QString PDFView::fileUrl() const
{
    const CoursewareInfo cw = coursewareInfo();
    // The converted copy is what gets shown, so this is empty until the conversion has delivered
    // an address.
    if (cw.type == CoursewareWord)
        return cw.converted_file_url;
    if (cw.type == CoursewarePdf)
        return cw.original_file_url;
    return QString();
}

void PDFView::startFile()
{
    // Only a Word file can be waiting for conversion; every other case goes to the cache, even
    // with an empty address.
    if (coursewareType() == CoursewareWord && fileUrl().isEmpty())
        waitForConversion();
    else
        startCache();
}

void PDFView::reloadCache() { startFile(); }

void PDFView::setOperable(bool operable)
{
    m_pageToolbar->setEnabled(operable);
    CoursewareBaseWidget::setOperable(operable);
}

void PDFView::setPenOperable(bool operable) { CoursewareBaseWidget::setPenOperable(operable); }

void PDFView::applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd)
{
    HandleSyncCmd(cmd);
    CoursewareBaseWidget::applyStateZOrder(cmd);
}

void PDFView::HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd)
{
    if (!cmd)
        return;
    VXLOG_INFO(QStringLiteral("cw_cmd->type=%1").arg(cmd->type));
    PDFBoardView* board = pdfBoard();
    // A place can only be turned into pixels once the board knows its page height, so anything
    // earlier takes the waiting branch.
    if (m_opened && board && board->isReady()) {
        // setValue calls onScrollValueChanged before it returns, so the flag covers the whole
        // scroll. Without it, a member who may operate the document would publish every place
        // received.
        m_applying = true;
        applyPosition(cmd.get());
        // With page 3 waiting, a record with page -1 changes nothing here, while one with page 5
        // takes its place.
        m_applying = false;
    } else if (const auto* record = dynamic_cast<const PDFSyncCommand*>(cmd.get())) {
        // Applied once the board is laid out; the newest wins, unless it only brings the
        // document to the front and a place already waits.
        if (record->page >= 0 || !m_pendingSyncCmd)
            m_pendingSyncCmd = cmd;
    }
    CoursewareBaseWidget::HandleSyncCmd(cmd);
}

void PDFView::applyPosition(const BaseCmd* cmd)
{
    const auto* record = dynamic_cast<const PDFSyncCommand*>(cmd);
    PDFBoardView* board = pdfBoard();
    // A negative page knows no place: the document stays where it is.
    if (!record || !board || record->page < 0)
        return;
    VXLOG_INFO(QStringLiteral("page=%1,offset=%2").arg(record->page).arg(record->offset));
    // The scroll bar clamps whatever a peer sent.
    const qint64 target = qint64(board->pageHeight()) * record->page + logicalToPixelY(record->offset);
    // The sum is 64-bit because a received page number times the page height can pass the int
    // range, and it is bounded before narrowing. With a page height of 800, page 2 and an offset
    // worth 100 pixels, the position is 1700.
    const int position = int(qBound<qint64>(0, target, std::numeric_limits<int>::max()));
    QScrollBar* bar = board->verticalScrollBar();
    if (position != bar->sliderPosition())
        bar->setValue(position);
}

void PDFView::ApplyPendingSyncCmd()
{
    if (!m_pendingSyncCmd)
        return;
    // Emptied before the scroll, so a further ready signal finds nothing to apply and cannot pull
    // the reader back to an old place.
    const std::shared_ptr<BaseCmd> pending = std::exchange(m_pendingSyncCmd, nullptr);
    m_applying = true;
    applyPosition(pending.get());
    m_applying = false;
}

void PDFView::Sync()
{
    PDFSyncCommand state;
    state.to_uid = 0;
    state.cw_id = coursewareId();
    state.cw_zorder = zOrder();
    // The waiting record is asked first, because the board has not moved to it yet and would give
    // a wrong place.
    if (const auto* pending = dynamic_cast<const PDFSyncCommand*>(m_pendingSyncCmd.get())) {
        // Not shown yet: the room keeps the place it has, with the new depth.
        state.page = pending->page;
        state.offset = pending->offset;
    } else if (PDFBoardView* board = pdfBoard(); m_opened && board) {
        state.page = board->currentPage();
        state.offset = pixelToLogicalY(board->offsetInPage());
    } else {
        // Not shown yet and no place known: the depth goes out alone, with a page every
        // receiver skips, so that a tab switch is always followed.
        state.page = -1;
        state.offset = 0;
    }
    ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::coursewareStateKey(coursewareId()), &state);
}

void PDFView::OnScroll() { Sync(); }

void PDFView::onScrollValueChanged(int value)
{
    const int height = pdfBoard() ? pdfBoard()->pageHeight() : 0;
    // The page is the one at the top edge of the view: with a page height of 800, a value of 1700
    // gives page 2, shown as 3 in the tool bar. The page count bounds it, and a height of 0 reads
    // as the first page.
    m_currentPage = height > 0 ? qBound(0, value / height, qMax(0, m_pageCount - 1)) : 0;
    m_pageToolbar->setCurrentPage(m_currentPage + 1);
    // Only a scroll made here by a member who may operate the document is published.
    if (coursewareInfo().operable && !m_applying)
        emit scrolled();
}

void PDFView::SetCurrentPage(int page)
{
    VXLOG_INFO(QStringLiteral("page=%1").arg(page));
    PDFBoardView* board = pdfBoard();
    // Pages count from 0 here; the tool bar counts from 1 and its connection subtracts the
    // difference.
    if (page < 0 || page >= m_pageCount || !board || !board->verticalScrollBar())
        return;
    // Goes to the top of the page. The change runs through onScrollValueChanged, so it is
    // published like a scroll by hand.
    const int target = page * board->pageHeight();
    if (target != board->verticalScrollBar()->sliderPosition())
        board->verticalScrollBar()->setValue(target);
}

bool PDFView::OpenPDFFile(const QString& path)
{
    VXLOG_INFO(QStringLiteral("file=%1").arg(path));
    if (m_opened)
        return true; // one document per view
    std::string utf8 = path.toStdString();
    if (!m_reader || !m_reader->open(utf8)) {
        VXLOG_INFO(QStringLiteral("pdf open failed:file=%1").arg(path));
        return false;
    }
    // Left by an earlier failed attempt; the null lets a later failure build a new label.
    delete m_openFailureLabel;
    m_openFailureLabel = nullptr;
    // Must come before the connections below, which need the board's scroll bar.
    InitBoardView();
    connect(this, &PDFView::scrolled, this, &PDFView::OnScroll, Qt::UniqueConnection);
    connect(m_pageToolbar, &PageToolbarView::currentPageChanged, this,
            [this](int page) { SetCurrentPage(page - 1); });
    connect(pdfBoard()->verticalScrollBar(), &QScrollBar::valueChanged, this, &PDFView::onScrollValueChanged);
    setOperable(coursewareInfo().operable);
    setPenOperable(coursewareInfo().pen_operable);
    m_pageCount = m_reader->pageCount();
    m_pageToolbar->setPageCount(m_pageCount);
    m_pageToolbar->setCurrentPage(m_currentPage + 1);
    // Set last: until then HandleSyncCmd stores records instead of applying them, and Sync does
    // not ask the board for a place.
    m_opened = true;
    return true;
}

void PDFView::InitBoardView()
{
    auto* board = new PDFBoardView(&m_reader, this);
    board->book()->renderAhead()->setRenderStop(PDFPlugin::instance()->renderStop());
    setBoardView(board);
    board->setBoardId(static_cast<quint16>(coursewareId()));
    const int count = m_reader->pageCount();
    Plugin::PDFPageSize size;
    m_reader->pageDefaultSize(&size);
    VXLOG_INFO(QStringLiteral("pageCount=%1,pageDefaultSize.width=%2,pageDefaultSize.height=%3")
                   .arg(count)
                   .arg(double(size.width))
                   .arg(double(size.height)));
    // The layout takes width by height, so 600 by 800 gives 0.75; a height of 0 gives 0.0 instead
    // of a division by zero.
    board->setPageLayout(count, size.height > 0 ? double(size.width) / double(size.height) : 0.0);
    // The base already takes its queued board events on the same signal.
    connect(board, &BoardView::ready, this, &PDFView::ApplyPendingSyncCmd);
    setContentWidget(board);
}

void PDFView::OpenFileOnDownloadSucceed(const QString& path)
{
    if (OpenPDFFile(path))
        pdfBoard()->refresh();
    else
        showOpenFailure();
}

void PDFView::showOpenFailure()
{
    // A null reader reads as unreadable, so a missing plug-in ends in the general message.
    const bool locked = PDFPlugin::instance()->openFailure(m_reader.data()) == Plugin::PDFOpenNeedsPassword;
    const QString text = Locale::GetInstance()->GetStringFromID(
        locked ? QStringLiteral("IDS_PDF_NEEDS_PASSWORD") : QStringLiteral("IDS_OPEN_FILE_FAILED"));
    // Built on the first failure and reused for later ones, which only change the text.
    if (!m_openFailureLabel) {
        m_openFailureLabel = new QLabel(this);
        m_openFailureLabel->setObjectName(QStringLiteral("PDFOpenFailureLabel"));
        m_openFailureLabel->setAlignment(Qt::AlignCenter);
        m_openFailureLabel->setWordWrap(true);
        m_openFailureLabel->setStyleSheet(QStringLiteral("QLabel { color: #d8d8d8; font-size: 16px; }"));
        setContentWidget(m_openFailureLabel);
    }
    m_openFailureLabel->setText(text);
    m_openFailureLabel->show();
}

void PDFView::OnCacheMiss() { OpenFile(); }

void PDFView::OpenFile()
{
    const QString url = fileUrl();
    // Keeps an empty address from being downloaded while the conversion is still outstanding.
    if (coursewareType() == CoursewareWord && url.isEmpty()) {
        waitForConversion();
        return;
    }
    VXLOG_INFO(QStringLiteral("file_url=%1").arg(url));
    DownloadFile(url);
}

void PDFView::OnCWConverted(const QString& url)
{
    VXLOG_INFO(QStringLiteral("convert_url=%1").arg(url));
    CoursewareBaseWidget::OnCWConverted(url);
    // The base goes first, so info() is read after it has handled the conversion.
    cacheSolver()->reset(info());
}

void PDFView::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setPen(QColor(QStringLiteral("#4f5058")));
    painter.setBrush(QColor(QStringLiteral("#3c3c3c")));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height. In a widget
    // 100 wide, right() is 99, the rectangle ends at 98 and the line falls on 99, still inside.
    painter.drawRect(QRect(rect().topLeft(), QPoint(rect().right() - 1, rect().bottom() - 1)));
}

} // namespace VX
