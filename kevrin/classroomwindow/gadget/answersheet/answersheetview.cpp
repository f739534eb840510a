/*
 * Lays the answer sheet over the canvas and moves it through answering, checking and closing. The
 * teacher's panel sends its clicks to slots of AnswerSheetView, which change the local state
 * through setAction first and then write that state to the room. The order of calls matters: the
 * role must be set before the participants, since it decides whether the panel gets the names or
 * the own page is looked up, and the board needs the participants for its page count. Pictures,
 * sync events and pen input are passed on to the board once it exists.
 */
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QPaintEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QQuickItem>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

namespace VX {

namespace {

const QString kIconName = QStringLiteral("AnswerSheetIcon");
const QString kTextName = QStringLiteral("AnswerSheetName");
constexpr QSize kIconSize(16, 19);
constexpr int kPanelRightGap = 132;

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

// ---------------------------------------------------------------------------
// Board, veil and tag

void AnswerSheetBoardView::setPage(int page)
{
    // Sent before the switch, so a listener that asks for the current page still gets the old one.
    // It is also sent when the page stays the same: going from answering to checking on one page
    // must still change the tag's text.
    emit pageChanged(page);
    setCurrentPage(page);
}

void AnswerSheetBoardView::setPageCount(int n)
{
    LayerBoardView::setPageCount(n);
    // Comes after the count is set, so listeners can rely on it.
    emit ready();
}

AnswerSheetMaskView::AnswerSheetMaskView(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("AnswerSheetMaskView"));
    // The veil paints itself: the skin's background would cover the canvas whole.
    setAttribute(Qt::WA_NoSystemBackground);
}

void AnswerSheetMaskView::paintEvent(QPaintEvent* event)
{
    // The skin's colour at a fifth of its strength, painted straight into the part asked for. A
    // graphics effect on the veil, in a window that also composes the teacher's QML panel, left
    // each repainted piece darker than the last wherever ink arrived.
    QPainter painter(this);
    painter.setOpacity(kOpacity);
    // Only the damaged part is filled. At 0.2 a black skin colour over white canvas gives a grey
    // of 204, that is 255 times 0.8.
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
}

AnswerSheetNameView::AnswerSheetNameView(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("AnswerSheetNameView"));
    m_icon = new QLabel(this);
    m_icon->setObjectName(kIconName);
    m_icon->setFixedSize(kIconSize);
    m_text = new QLabel(this);
    m_text->setObjectName(kTextName);
    // Member names are shown as they are, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    // Makes the layout use the labels' real rectangles instead of style-adjusted ones, so the
    // margins and spacing below hold on every platform.
    for (QLabel* label : {m_icon, m_text})
        label->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(14, 4, 14, 4);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 0, Qt::AlignVCenter);
}

void AnswerSheetNameView::setText(const QString& text)
{
    m_text->setText(text);
    // No layout manages the tag itself, so it must be resized after each change or a longer name
    // would be cut off.
    resize(layout()->sizeHint());
}

QString AnswerSheetNameView::text() const { return m_text->text(); }

// ---------------------------------------------------------------------------
// Control panel

AnswerSheetMainView::AnswerSheetMainView(QWidget* parent) : QmlWidget(QStringLiteral("AnswerSheet/AnswerSheetMainView.qml"), parent)
{
    // Both settings are needed for the window to show through the panel's empty areas: a
    // transparent clear colour alone would not blend with the widgets beneath.
    setAttribute(Qt::WA_AlwaysStackOnTop);
    setClearColor(Qt::transparent);
    if (QQuickItem* root = rootObject())
        resize(int(root->width()), int(root->height()));
    // QML signals are known only at run time, hence the string-based connect. The target may
    // itself be a signal, which then just forwards. A missing item is logged and the remaining
    // controls still work.
    const auto link = [this](const char* name, const char* signal, const char* target) {
        if (QObject* item = findQmlItem(QString::fromLatin1(name)))
            connect(item, signal, this, target);
        else
            VXLOG_INFO("answer sheet panel lacks an item", QString::fromLatin1(name));
    };
    link("drag", SIGNAL(dragging(int, int)), SLOT(onDragging(int, int)));
    link("closeButton", SIGNAL(clicked()), SIGNAL(closeButtonClicked()));
    link("startButton", SIGNAL(clicked()), SIGNAL(startButtonClicked()));
    link("checkButton", SIGNAL(clicked()), SIGNAL(checkButtonClicked()));
    link("finishButton", SIGNAL(clicked()), SIGNAL(finishButtonClicked()));
    link("userListView", SIGNAL(userChanged(int)), SIGNAL(userChanged(int)));
}

void AnswerSheetMainView::setAction(int action) { setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("action"), action); }

void AnswerSheetMainView::setPage(int page) { setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("page"), page); }

void AnswerSheetMainView::setUsers(const AnswerSheetParticipants& participants)
{
    // Clearing comes first, or a second call would add to the old names. Only names are passed, so
    // their order stands for the page numbers.
    invokeQmlMethod(QStringLiteral("userListModel"), "clearUsers");
    for (const AnswerSheetParticipant& p : participants)
        invokeQmlMethod(QStringLiteral("userListModel"), "insertUser", Q_ARG(QVariant, QVariant(p.name)));
}

void AnswerSheetMainView::onDragging(int dx, int dy)
{
    QWidget* holder = parentWidget();
    if (!holder)
        return;
    // Each axis is judged alone, and a step that would leave the holder is dropped, not shortened.
    // In a holder 800 wide, a panel 200 wide at x 590 dragged by 20 would end at 810, so x stays
    // 590 while y may still move.
    int x = this->x() + dx;
    int y = this->y() + dy;
    if (x < 0 || x + width() > holder->width())
        x = this->x();
    if (y < 0 || y + height() > holder->height())
        y = this->y();
    move(x, y);
}

// ---------------------------------------------------------------------------
// Overlay

AnswerSheetView::AnswerSheetView(QWidget* parent) : QWidget(parent)
{
    if (OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame()) {
        OrvixSdk::UserInfo local;
        // Stays 0 if there is no zone frame or the call fails; the own page is then not found by a
        // real uid.
        if (frame->GetLocalUserInfo(&local) == OrvixSdk::RESULT_OK)
            m_localUid = local.uid;
    }
    // Until a sheet is running, mouse input has to reach the canvas below; setAction ends this.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_mask = new AnswerSheetMaskView(this);
    m_mask->hide();
    m_nameView = new AnswerSheetNameView(this);
    m_nameView->hide();
    if (parent)
        parent->installEventFilter(this);
}

AnswerSheetView::~AnswerSheetView()
{
    // The panel is a child of the window and would outlive the overlay. The QPointer is null if
    // the window has already destroyed it.
    if (m_mainView)
        m_mainView->deleteLater();
}

void AnswerSheetView::setRole(int role)
{
    m_role = role;
    // A repeated call keeps the existing panel, so its signals are not connected twice.
    if (role != RoleTeacher || m_mainView)
        return;
    m_mainView = new AnswerSheetMainView(window());
    m_mainView->show();
    connect(m_mainView, &AnswerSheetMainView::userChanged, this, &AnswerSheetView::onUserChanged);
    connect(m_mainView, &AnswerSheetMainView::closeButtonClicked, this, &AnswerSheetView::onCloseButtonClicked);
    connect(m_mainView, &AnswerSheetMainView::startButtonClicked, this, &AnswerSheetView::onStartButtonClicked);
    connect(m_mainView, &AnswerSheetMainView::checkButtonClicked, this, &AnswerSheetView::onCheckButtonClicked);
    connect(m_mainView, &AnswerSheetMainView::finishButtonClicked, this, &AnswerSheetView::onFinishButtonClicked);
    // Resizing to the same size sends no event, so the overlay shrinks and grows by one pixel to
    // make resizeEvent place the new panel.
    resize(width() - 1, height() - 1);
    resize(width() + 1, height() + 1);
}

void AnswerSheetView::setParticipants(const AnswerSheetParticipants& participants)
{
    m_participants = participants;
    // updateNameTip uses the page as an index into this list, so pages arriving as 2, 0, 1 must be
    // put in order.
    std::stable_sort(m_participants.begin(), m_participants.end(),
                     [](const AnswerSheetParticipant& a, const AnswerSheetParticipant& b) { return a.page < b.page; });
    if (m_role == RoleTeacher && m_mainView)
        m_mainView->setUsers(m_participants);
    if (m_role == RoleParticipant) {
        for (const AnswerSheetParticipant& p : qAsConst(m_participants)) {
            // Without a match m_ownPage keeps its value, which is -1 at first.
            if (p.uid == m_localUid)
                m_ownPage = p.page;
        }
    }
}

void AnswerSheetView::createBoardView(int boardId)
{
    // The page count comes from the participants, so without them there is nothing to build. An
    // existing board is kept, along with its id.
    if (m_participants.isEmpty() || m_board)
        return;
    buildBoard(boardId);
}

void AnswerSheetView::buildBoard(int boardId)
{
    m_board = new AnswerSheetBoardView(this);
    m_board->show();
    m_board->resize(size());
    m_board->setBoardId(quint16(boardId));
    m_board->setPageCount(m_participants.size());
    connect(m_board, &AnswerSheetBoardView::pageChanged, this, &AnswerSheetView::updateNameTip);
    // The new board lies above its older siblings. The veil should stay beneath it, but the tag
    // must come back to the top.
    m_nameView->raise();
}

void AnswerSheetView::setAction(int page, int action)
{
    if (action != m_action) {
        m_action = action;
        // Sent before m_page is stored and before the board turns, so a listener that reads page()
        // here still sees the previous page.
        emit actionChanged();
    }
    m_page = page;
    if (!m_board)
        return;
    if (action != AnswerSheetNone) {
        m_mask->show();
        m_nameView->show();
        m_nameView->raise();
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    // While answering, a student stays on the own page whatever the record says: with own page 3
    // and a record for page 0, page 3 is shown. During checking the record's page is shown to
    // everybody.
    const bool ownPage = m_role == RoleParticipant && action == AnswerSheetAnswering;
    m_board->setPage(ownPage ? m_ownPage : page);
    if (m_mainView) {
        m_mainView->setPage(page);
        m_mainView->setAction(action);
    }
}

void AnswerSheetView::updateNameTip(int page)
{
    // A student who is answering is always on the own page, so a general hint replaces the name.
    if (m_role == RoleParticipant && m_action == AnswerSheetAnswering) {
        m_nameView->setText(ids("IDS_ANSWER_SHEET_ANSWERING_TIP"));
        return;
    }
    if (page < 0 || page >= m_participants.size())
        return;
    const AnswerSheetParticipant& p = m_participants.at(page);
    QString text = ids("IDS_ANSWER_SHEET_NAME_TIP");
    // Group "G1" and name "Ann" give "G1-Ann" in the brackets, and no group gives "Ann". Without a
    // name the brackets are left out.
    if (!p.name.isEmpty())
        text += QStringLiteral("（%1）").arg(p.groupName.isEmpty() ? p.name : p.groupName + QLatin1Char('-') + p.name);
    m_nameView->setText(text);
}

void AnswerSheetView::onStartButtonClicked()
{
    const int boardId = nextAnswerSheetBoardId();
    if (!m_participants.isEmpty() && !m_board)
        buildBoard(boardId);
    // Must run before the writes, since the action record is filled from m_page and m_action. That
    // record goes last, after the participants and the board it refers to.
    setAction(0, AnswerSheetAnswering);
    revokePensAndAuthorizations();
    writeAnswerSheetStart(boardId, m_participants);
    writeAnswerSheetAction(m_page, m_action);
}

void AnswerSheetView::onCheckButtonClicked()
{
    setAction(m_page, AnswerSheetChecking);
    writeAnswerSheetAction(m_page, m_action);
}

void AnswerSheetView::onUserChanged(int page)
{
    // Ignoring the current page saves a needless record, and would also stop an echo should the
    // panel report a page that was just set on it.
    if (!isActive() || page == m_page)
        return;
    // A click beyond the participants is not a page of this sheet.
    if (page < 0 || page >= m_participants.size()) {
        VXLOG_INFO("answer sheet page ignored: no such participant", page);
        return;
    }
    setAction(page, m_action);
    writeAnswerSheetAction(m_page, m_action);
}

void AnswerSheetView::onCloseButtonClicked()
{
    // A sheet that was opened but not started has written nothing, so there is nothing to delete.
    if (isActive()) {
        writeAnswerSheetClose(m_participants);
        if (m_board)
            m_board->handleBoardSyncEvent(BoardSyncRemoveAll, 0, nullptr);
    }
    // This slot runs inside a signal of the panel, so deleting the panel or the overlay at once
    // would destroy objects still in use. Both go when control returns to the event loop.
    if (m_mainView)
        m_mainView->deleteLater();
    deleteLater();
}

void AnswerSheetView::onFinishButtonClicked() { onCloseButtonClicked(); }

int AnswerSheetView::addPicture(const QString& source) { return m_board ? m_board->addPicture(source) : -1; }

int AnswerSheetView::boardId() const { return m_board ? int(m_board->boardId()) : -1; }

void AnswerSheetView::handleBoardSyncEvent(BoardSyncType type, quint32 key, BoardSyncEvent* event)
{
    if (m_board)
        m_board->handleBoardSyncEvent(type, key, event);
}

void AnswerSheetView::notifyUploadSucceeded(int id, const QString& url)
{
    if (m_board)
        m_board->notifyUploadSucceeded(id, url);
}

void AnswerSheetView::handlePenEvent(PenEvent* event)
{
    if (!m_board || !event)
        return;
    // Students draw only while answering and the teacher only while checking. Everything else is
    // dropped, so nobody draws on a page in the wrong phase.
    const bool answering = m_role == RoleParticipant && m_action == AnswerSheetAnswering;
    const bool checking = m_role == RoleTeacher && m_action == AnswerSheetChecking;
    if (!answering && !checking)
        return;
    // The board works in pixels, so both coordinates are converted from logical units. The
    // converted event lives only as long as this call.
    PenEvent inView = event->mapped([](double x) { return logicalToPixelX(x); }, [](double y) { return logicalToPixelY(y); });
    m_board->handlePenEvent(&inView);
}

bool AnswerSheetView::eventFilter(QObject* watched, QEvent* event)
{
    // The resize leads to resizeEvent, which arranges the parts. The event is then passed on, so
    // the parent still handles it itself.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        resize(static_cast<QResizeEvent*>(event)->size());
    return QWidget::eventFilter(watched, event);
}

void AnswerSheetView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_nameView->move(11, 8);
    m_mask->resize(event->size());
    if (m_mainView) {
        // The panel is positioned in window coordinates, so the overlay's origin is mapped first.
        // With the overlay at (0, 50) sized 1000 by 600 and a panel of 80 by 300, x is 1000 - 80 -
        // 132 = 788 and y is 50 + 150 = 200. A position the teacher dragged it to is lost on each
        // resize.
        const QRect r(mapTo(window(), QPoint(0, 0)), event->size());
        m_mainView->move(r.x() + r.width() - m_mainView->width() - kPanelRightGap,
                         r.y() + (r.height() - m_mainView->height()) / 2);
    }
    if (m_board)
        m_board->resize(event->size());
}

void AnswerSheetView::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

} // namespace VX
