// The canvas side of the red-versus-blue contest: the teacher's start button, the controller
// of the local member's kind, and the room's contest records routed to it.

#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/model/user/classrole.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/gadget/pk/pkobject.h"
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"
#include "kevrin/classroomwindow/score/scorebaseobject.h"
#include "kevrin/settings/userconfig.h"

#include <QPushButton>
#include <QStyle>

#include <map>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
constexpr int kLeastContestants = 2;
constexpr int kMostContestants = 100;

// Looks up the display string for a string ID. The key is decoded as Latin-1, so IDs must stay
// plain ASCII.
QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Counts only members whose identity is student, so teachers and other roles don't count towards
// the contest limits. A missing frame or failed query gives 0, which requestStartPK treats as too
// few students.
int studentsInRoom()
{
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    std::map<uint32_t, OrvixSdk::UserInfo> users;
    if (!frame || frame->GetUserMap(&users) != OrvixSdk::RESULT_OK)
        return 0;
    int students = 0;
    for (const auto& entry : users) {
        if (entry.second.identity == OrvixSdk::IDENTITY_STUDENT)
            ++students;
    }
    return students;
}

} // namespace

PKObject* CanvasView::pkObject() const { return pk_object_; }

QPushButton* CanvasView::pkButton() const { return pk_button_; }

// Does nothing if the button exists or the canvas has no parent yet. The button is a child of the
// canvas's parent, not of the canvas, so its position is in the parent's coordinates. The size is
// set before placePKButton, which needs the width.
void CanvasView::createPKButton()
{
    if (pk_button_ || !parentWidget())
        return;
    pk_button_ = new QPushButton(parentWidget());
    pk_button_->setFixedSize(44, 44);
    pk_button_->setCursor(Qt::PointingHandCursor);
    connect(pk_button_, &QPushButton::clicked, this, &CanvasView::onPKButtonClicked);
    setPKButtonRunning(false);
    placePKButton();
}

void CanvasView::placePKButton()
{
    if (!pk_button_ || !pk_button_->parentWidget())
        return;
    // Keeps a 3 pixel gap to the right edge: in a parent 1000 wide, the 44 wide button lands at x
    // = 1000 - 44 - 3 = 953.
    pk_button_->move(pk_button_->parentWidget()->width() - pk_button_->width() - 3, 10);
    pk_button_->show();
}

// Changes only the button's look and tooltip, not the contest's state. The object name combines
// both choices: running on a non-zero board gives "BottomPKButtonCloseBlack", idle on board 0
// gives "BottomPKButton".
void CanvasView::setPKButtonRunning(bool running)
{
    if (!pk_button_)
        return;
    const QString black = course_info_.board != 0 ? QStringLiteral("Black") : QString();
    pk_button_->setObjectName(running ? QStringLiteral("BottomPKButtonClose") + black
                                      : QStringLiteral("BottomPKButton") + black);
    pk_button_->setToolTip(ids(running ? "IDS_CLOSE_PK" : "IDS_START_UP_PK"));
    // Qt doesn't re-evaluate style sheet rules when an object name changes, so without unpolish
    // and polish the button would keep its previous look.
    pk_button_->style()->unpolish(pk_button_);
    pk_button_->style()->polish(pk_button_);
    pk_button_->update();
}

void CanvasView::onPKButtonClicked()
{
    if (pk_object_ && pk_object_->isActive())
        finishPK();
    else
        requestStartPK();
}

// Starts a contest for 2 to 100 students inclusive: 1 or 101 only brings up a toast. The checks
// come before createPKObject, so a refused start leaves no object behind to block a later try.
void CanvasView::requestStartPK()
{
    if (!localClassRole().teacherOnly)
        return;
    const int students = studentsInRoom();
    const int toastY = y() + 20;
    if (students < kLeastContestants) {
        ToastWidget::showToastAtY(this, ids("IDS_PK_LOWER_BOUND"), toastY, kToastMs);
        return;
    }
    if (students > kMostContestants) {
        ToastWidget::showToastAtY(this, ids("IDS_PK_UPPER_BOUND"), toastY, kToastMs);
        return;
    }
    // An object that exists but is inactive is taken as a contest already held, so finished
    // objects are kept rather than deleted.
    if (pk_object_ && !pk_object_->isActive()) {
        ToastWidget::showToastAtY(this, ids("IDS_ONCE_PK_IN_CLASS"), toastY, kToastMs);
        return;
    }
    if (!pk_object_)
        createPKObject();
    pk_object_->start();
    setPKButtonRunning(true);
}

void CanvasView::finishPK()
{
    if (pk_object_) {
        pk_object_->finish();
        // An object still active after finish() is deleted, or the next click would try to finish
        // it again. With the pointer null, a new contest can start, whereas an object that went
        // inactive stays and blocks one.
        if (pk_object_->isActive()) {
            delete pk_object_.data();
            pk_object_ = nullptr;
        }
        // While a result card exists among the canvas's descendants the button stays hidden;
        // onPKResultTimeout brings it back. The unique connection keeps a repeated finish from
        // running that slot twice for the same card.
        if (auto* card = findChild<PKResultWidget*>()) {
            connect(card, &PKResultWidget::resultTimeout, this, &CanvasView::onPKResultTimeout, Qt::UniqueConnection);
            if (pk_button_)
                pk_button_->hide();
        }
    }
    setPKButtonRunning(false);
}

void CanvasView::onPKResultTimeout()
{
    if (score_object_)
        score_object_->onPKResultWidgetDestroyed();
    // placePKButton also shows the button, which undoes the hide in finishPK.
    if (pk_button_)
        placePKButton();
}

// Callers check that pk_object_ is null first, since this overwrites the pointer without deleting
// an earlier object.
void CanvasView::createPKObject()
{
    if (localClassRole().contest == ClassRole::TeacherContest)
        pk_object_ = new PKTeacherObject(this);
    else
        pk_object_ = new PKStudentObject(this);
    if (PKMainWidget* panel = pk_object_->widget()) {
        connect(panel, &PKMainWidget::clicked, this, &CanvasView::stackTabBarUnderPK);
        connect(panel, &PKMainWidget::signalOnToggleOut, this, &CanvasView::stackTabBarUnderPK);
        connect(panel, &PKMainWidget::signalOnToggleIn, this, &CanvasView::stackPKUnderTabBar);
    }
    // The tab bar can outlive a contest object, so creating another one would connect it again;
    // the unique connection prevents that. The panel is new with each object and needs no such
    // guard.
    if (tab_bar_)
        connect(tab_bar_, &MainTabbarView::clicked, this, &CanvasView::stackPKUnderTabBar, Qt::UniqueConnection);
    stackTabBarUnderPK();
}

void CanvasView::stackPKUnderTabBar()
{
    if (pk_object_ && pk_object_->isActive() && pk_object_->widget() && tab_bar_)
        pk_object_->widget()->stackUnder(tab_bar_);
}

void CanvasView::stackTabBarUnderPK()
{
    if (pk_object_ && pk_object_->isActive() && pk_object_->widget() && tab_bar_)
        tab_bar_->stackUnder(pk_object_->widget());
}

// A null record fails the cast as well and is logged with type 0. The first valid record creates
// the controller, so a client that never pressed start still follows the contest.
void CanvasView::handlePKMeta(const std::shared_ptr<BaseCmd>& cmd)
{
    if (mode_ != ClassModeLive)
        return;
    const auto* meta = dynamic_cast<const PKMetaSyncCmd*>(cmd.get());
    if (!meta) {
        VXLOG_INFO("contest meta dropped: not a contest record", cmd ? cmd->type : 0);
        return;
    }
    VXLOG_INFO("contest meta received", meta->available, meta->groups.size());
    if (!pk_object_)
        createPKObject();
    pk_object_->onMetaUpdated(*meta);
    if (pk_object_->isActive())
        setPKButtonRunning(true);
}

// Passes on the key without its low 8 bits: 0x0503 reaches the controller as 5.
void CanvasView::handlePKPackage(uint key, const QByteArray& bytes)
{
    if (mode_ != ClassModeLive)
        return;
    VXLOG_INFO("contest package received", key, bytes.size());
    if (!pk_object_)
        createPKObject();
    // The class window hands the key with its kind byte shifted out.
    pk_object_->onPackageUpdated(int(key >> 8), bytes);
}

void CanvasView::finishContest()
{
    if (mode_ != ClassModeLive || !pk_object_ || !pk_object_->isActive()) {
        VXLOG_INFO("contest end dropped: no running contest");
        return;
    }
    finishPK();
}

void CanvasView::relayoutContest()
{
    if (pk_object_ && pk_object_->isActive())
        pk_object_->relayout();
    placePKButton();
}

// Deletes the controller without calling finish(). The null pointer also lifts the one-contest
// check in requestStartPK.
void CanvasView::dropContest()
{
    delete pk_object_.data();
    pk_object_ = nullptr;
}

} // namespace VX
