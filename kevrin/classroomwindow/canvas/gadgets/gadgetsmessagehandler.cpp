/*
 * Turns the clicks that tool views signal into a service request, then a room message once the
 * service accepts, then the change in the local view once the message is out. Closing a tool is
 * the exception and does everything at once. The slots find their view through sender(), so they
 * must be reached by a signal from that view. The buzz list links the race steps: the owner's
 * start opens it, addChosen fills it in arrival order, and finish draws from it and drops it.
 */
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmessagehandler.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/classroomwindow/canvas/gadgets/dicegadgetsview.h"
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"
#include "kevrin/classroomwindow/canvas/gadgets/racegadgetsview.h"
#include "kevrin/classroomwindow/canvas/gadgets/timergadgetsview.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QRandomGenerator>

namespace VX {

namespace {

// 59 minutes 59 seconds: 59 * 60 + 59 = 3599.
constexpr int kMaxTimerSeconds = 3599;

// Shared by every handler in the process. It starts empty, which random() takes as the sign to use
// Qt's global generator.
GadgetsMessageHandler::RandomSource& randomSource()
{
    static GadgetsMessageHandler::RandomSource source;
    return source;
}

} // namespace

// The callbacks are tied to the helper's life, not to a view's or handler's. They may run after
// either is gone, so callers capture QPointers for anything used in `success` or `failure`.
bool runGadgetOperation(const std::function<void(GadgetHttpHelper*)>& request, const std::function<void()>& success,
                        const std::function<void()>& failure)
{
    ClassroomWindowAccess* window = currentClassroomWindow();
    if (!window) {
        VXLOG_WARNING("class tool operation dropped, no class window open");
        return false;
    }
    auto* helper = new GadgetHttpHelper(window->getCourseInfo().course_id);
    // An empty std::function must not be connected, since calling it would throw. onGadgetClosed
    // passes an empty `success`.
    if (success)
        QObject::connect(helper, &GadgetHttpHelper::gadgetOperationOk, helper, success);
    if (failure)
        QObject::connect(helper, &GadgetHttpHelper::gadgetOperationError, helper, failure);
    // Connected after the callbacks, so these run first. deleteLater leaves the helper alive until
    // control is back in the event loop.
    QObject::connect(helper, &GadgetHttpHelper::gadgetOperationOk, helper, &QObject::deleteLater);
    QObject::connect(helper, &GadgetHttpHelper::gadgetOperationError, helper, &QObject::deleteLater);
    // Runs before this function returns, with the answer signals already connected, so even an
    // immediate answer is caught.
    request(helper);
    return true;
}

// Only -1 counts as a refusal; any other result is taken as sent.
bool sendGadgetCommand(const BaseCmd& cmd)
{
    const int result = ZoneFrameWrapper::getInstance()->SendCtrlMsg(0, 0, &cmd);
    if (result == -1)
        VXLOG_WARNING("gadget message not sent", cmd.type);
    return result != -1;
}

// The manager is also the QObject parent and deletes the handler, so m_manager stays valid as long
// as the handler lives. Callbacks that can outlive both need their own guard.
GadgetsMessageHandler::GadgetsMessageHandler(GadgetsManager* manager) : QObject(manager), m_manager(manager) {}

GadgetsMessageHandler::~GadgetsMessageHandler() = default;

void GadgetsMessageHandler::setRandomSource(RandomSource source)
{
    randomSource() = std::move(source);
}

quint32 GadgetsMessageHandler::random(quint32 bound)
{
    if (bound == 0)
        return 0;
    // The modulo keeps an injected source within [0, bound) even when it returns a larger number:
    // 7 with bound 6 gives 1.
    if (randomSource())
        return randomSource()(bound) % bound;
    return QRandomGenerator::global()->bounded(bound);
}

// The result is wider than a uid so that -1 can stand beside the full quint32 range. A single buzz
// wins without using up a random number.
qint64 GadgetsMessageHandler::drawWinner(const QList<quint32>& uids)
{
    if (uids.isEmpty())
        return -1;
    if (uids.size() == 1)
        return uids.first();
    // The uid at position i weighs n - i; ranges of those lengths follow one another from 0.
    const quint64 n = quint64(uids.size());
    // The weights n, n - 1, ... 1 add up to n(n + 1) / 2. With three buzzes the bound is 6: r of 0
    // to 2 picks the first, 3 or 4 the second, 5 the third.
    const quint32 r = random(quint32(n * (n + 1) / 2));
    quint64 end = 0;
    for (int i = 0; i < uids.size(); ++i) {
        end += n - quint64(i);
        if (r < end)
            return uids[i];
    }
    return uids.last();
}

void GadgetsMessageHandler::setChosenList(const QList<quint32>& uids)
{
    if (m_chosen)
        return;
    // The list must exist before the loop, because addChosen refuses without one. Going through
    // addChosen drops duplicates and keeps the size limit for restored uids too.
    m_chosen = std::make_unique<QList<quint32>>();
    for (quint32 uid : uids)
        addChosen(uid);
}

// A repeated buzz keeps its first position, which matters because drawWinner weighs by position.
bool GadgetsMessageHandler::addChosen(quint32 uid)
{
    if (!m_chosen || m_chosen->contains(uid))
        return false;
    if (m_chosen->size() >= kMaxRaceUids) {
        VXLOG_WARNING("buzz dropped, list full", uid);
        return false;
    }
    m_chosen->append(uid);
    return true;
}

// Null when the slot was not called by a signal or the sender is of another type. Call it at the
// start of a slot: sender() no longer names the view when a service answer arrives.
template <typename View>
View* GadgetsMessageHandler::senderView() const
{
    return qobject_cast<View*>(sender());
}

void GadgetsMessageHandler::onGadgetClosed()
{
    auto* view = senderView<GadgetsView>();
    if (!view)
        return;
    const int id = view->gadgetId();
    // Closed at once, whatever the service answers.
    runGadgetOperation(
        [view, id](GadgetHttpHelper* helper) {
            // The plain view pointer is enough here because the request lambda runs while the slot
            // is still on the stack.
            view->closeGadget();
            helper->destroyGadget(id);
            GadgetDestroyCmd cmd;
            cmd.type = id;
            sendGadgetCommand(cmd);
        },
        {});
}

// Number 0 announces the dice without a roll; rolls are 1 to 6.
void GadgetsMessageHandler::onDiceGadgetShown()
{
    if (!senderView<DiceGadgetsView>())
        return;
    runGadgetOperation([](GadgetHttpHelper* helper) { helper->sendDiceGadgetPlayRequest({0}); },
                       [] {
                           DiceGadgetPlayCmd cmd;
                           cmd.number = 0;
                           sendGadgetCommand(cmd);
                       });
}

void GadgetsMessageHandler::onDiceGadgetDiceClicked()
{
    QPointer<DiceGadgetsView> view = senderView<DiceGadgetsView>();
    if (!view)
        return;
    // Drawn once, before the request, so that the service, the room and the local view get the
    // same number.
    const int number = int(random(6)) + 1;
    runGadgetOperation([number](GadgetHttpHelper* helper) { helper->sendDiceGadgetPlayRequest({number}); },
                       [view, number] {
                           DiceGadgetPlayCmd cmd;
                           cmd.number = quint8(number);
                           if (sendGadgetCommand(cmd) && view)
                               view->playDice(number);
                       });
}

void GadgetsMessageHandler::onRaceGadgetStartButtonClicked()
{
    QPointer<RaceGadgetsView> view = senderView<RaceGadgetsView>();
    if (!view)
        return;
    // Read now and captured, so request, message and list agree even if the view is gone when the
    // answer comes.
    const bool owner = view->isOwner();
    QPointer<GadgetsMessageHandler> self(this);
    runGadgetOperation(
        [owner](GadgetHttpHelper* helper) { helper->sendRaceGadgetStartRequest({owner ? 0 : 1}); },
        [self, view, owner] {
            RaceGadgetStartCmd cmd;
            cmd.uid = chatLocalUid();
            cmd.student = owner ? 0 : 1;
            if (!sendGadgetCommand(cmd) || !view)
                return;
            view->startRacing();
            // Only the owner collects buzzes. A new race replaces any list still held, so old
            // buzzes cannot win it.
            if (owner && self)
                self->m_chosen = std::make_unique<QList<quint32>>();
            view->setTotalPeople(ZoneFrameWrapper::getInstance()->GetStudentCount());
        });
}

void GadgetsMessageHandler::onRaceGadgetFinishButtonClicked()
{
    QPointer<RaceGadgetsView> view = senderView<RaceGadgetsView>();
    // Without a list there is no race to finish. After a successful finish the list is gone, so a
    // further click stops here.
    if (!view || !m_chosen)
        return;
    const qint64 winner = drawWinner(*m_chosen);
    QPointer<GadgetsMessageHandler> self(this);
    runGadgetOperation(
        [winner](GadgetHttpHelper* helper) {
            RaceGadgetFinishRequest request;
            // The service's uid field is unsigned, so "nobody" travels as flag -1 with user 0,
            // while the room message carries -1 itself.
            request.flag = winner == -1 ? -1 : 1;
            request.userId = winner == -1 ? 0 : quint32(winner);
            helper->sendRaceGadgetFinishRequest(request);
        },
        [self, view, winner] {
            RaceGadgetFinishCmd cmd;
            cmd.uid = winner;
            if (!sendGadgetCommand(cmd))
                return;
            // Dropped only after the message went out. If sending fails the list stays, and
            // another click can draw again.
            if (self)
                self->m_chosen.reset();
            if (!view)
                return;
            view->setWinnerId(winner);
            view->setWinnerName(raceWinnerName(winner));
            view->finishRacing();
        });
}

void GadgetsMessageHandler::onRaceGadgetChosenButtonClicked()
{
    QPointer<RaceGadgetsView> view = senderView<RaceGadgetsView>();
    if (!view)
        return;
    QPointer<GadgetsManager> manager(m_manager);
    runGadgetOperation([](GadgetHttpHelper* helper) { helper->destroyGadget(RaceGadgetId); },
                       [manager, view] {
                           GadgetDestroyCmd cmd;
                           cmd.type = RaceGadgetId;
                           if (!sendGadgetCommand(cmd) || !view)
                               return;
                           // Read before restartRacing. Both -1 (nobody) and 0 (none yet) are left
                           // out, so raceChosen reports real uids only.
                           const qint64 winner = view->winnerId();
                           if (winner > 0 && manager)
                               emit manager->raceChosen(quint32(winner));
                           view->restartRacing();
                       });
}

void GadgetsMessageHandler::onTimerGadgetStartButtonClicked()
{
    QPointer<TimerGadgetsView> view = senderView<TimerGadgetsView>();
    if (!view)
        return;
    const int seconds = view->currentTime();
    // Both ends are allowed: 0 and 3599 pass, 3600 is refused before anything is sent.
    if (seconds < 0 || seconds > kMaxTimerSeconds) {
        VXLOG_WARNING("timer seconds refused", seconds);
        return;
    }
    runGadgetOperation([seconds](GadgetHttpHelper* helper) { helper->sendTimerGadgetStartRequest({seconds}); },
                       [view, seconds] {
                           TimerGadgetStartCmd cmd;
                           cmd.time = seconds;
                           if (!sendGadgetCommand(cmd) || !view)
                               return;
                           view->setValue(seconds);
                           view->startCountingDown();
                           // Kept for the owner's next timer view, which takes it up in
                           // applyStartingValue.
                           if (view->isOwner())
                               GadgetsManager::settings().timerStartValue = seconds;
                       });
}

} // namespace VX
