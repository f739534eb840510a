/*
 * Makes, updates and removes the class tools on the canvas, one view per tool id. Commands from
 * the room and the service's stored state both open tools through createGadget, which makes a view
 * or brings the present one forward. The role at that moment decides which of a view's signals
 * reach the message handler, so the canvas and the role have to be set before setInitialState.
 * That call opens the way for createGadget; reset closes it again and drops the views and the
 * handler.
 */
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"

#include "kevrin/model/user/classrole.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/classroomwindow/canvas/gadgets/dicegadgetsview.h"
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmessagehandler.h"
#include "kevrin/classroomwindow/canvas/gadgets/racegadgetsview.h"
#include "kevrin/classroomwindow/canvas/gadgets/timergadgetsview.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QTimer>

namespace VX {

namespace {

constexpr int kDefaultRaceAnswerTime = 5;
constexpr int kDefaultRacePrepareTime = 3;
constexpr int kDefaultTimerStart = 60;
// Seconds a timer may be set to: 59:59 at most.
constexpr int kMaxTimerSeconds = 3599;
// Restored race times beyond an hour are the service's mistake.
constexpr int kMaxRaceSeconds = 3600;

// Zero and negatives give the fallback, larger values are cut to the maximum: a stored timer of 0
// becomes 60 seconds and one of 5000 becomes 3599.
int orDefault(int value, int fallback, int maximum)
{
    return value <= 0 ? fallback : qMin(value, maximum);
}

} // namespace

int gadgetRoleForIdentity(unsigned int identity)
{
    return classRoleOf(identity).gadgetRole;
}

QString raceWinnerName(qint64 uid)
{
    // Tested before the cast, since -1 would turn into uid 4294967295.
    if (uid < 0)
        return QString();
    return chatSenderName(quint32(uid));
}

GadgetsManager* GadgetsManager::getInstance()
{
    static GadgetsManager manager;
    return &manager;
}

GadgetSettings& GadgetsManager::settings()
{
    static GadgetSettings shared;
    return shared;
}

GadgetsManager::GadgetsManager()
{
    m_handler = new GadgetsMessageHandler(this);
}

void GadgetsManager::setCanvasView(QWidget* canvas)
{
    m_canvas = canvas;
}

// Read when a view is made: a later change leaves the owner state and the signal links of an
// existing view as they were.
void GadgetsManager::setRole(int role)
{
    m_role = role;
}

// Null both for an id never made and for a view deleted since, as the map holds QPointers. The
// cast relies on createGadget being the only place that fills the map.
GadgetsView* GadgetsManager::gadget(int id) const
{
    return static_cast<GadgetsView*>(m_views.value(id).data());
}

GadgetsView* GadgetsManager::createGadget(GadgetsId id)
{
    // Passes only from the start of setInitialState until reset, so room commands outside that
    // span make no tools.
    if (!m_initialized && !m_initializing) {
        VXLOG_WARNING(QStringLiteral("createGadget failed, m_initialized: %1,m_initializing: %2")
                          .arg(m_initialized)
                          .arg(m_initializing));
        return nullptr;
    }
    if (id != TimerGadgetId && id != RaceGadgetId && id != DiceGadgetId) {
        VXLOG_WARNING("createGadget refused, unknown tool id", int(id));
        return nullptr;
    }
    GadgetsView* view = gadget(id);
    if (!view) {
        const bool controller = m_role == GadgetController;
        if (id == TimerGadgetId) {
            auto* timer = new TimerGadgetsView(m_canvas);
            if (controller)
                connect(timer, &TimerGadgetsView::startButtonClicked, m_handler,
                        &GadgetsMessageHandler::onTimerGadgetStartButtonClicked);
            view = timer;
        } else if (id == RaceGadgetId) {
            auto* race = new RaceGadgetsView(m_canvas);
            // Connected for every role, unlike the other race signals, which are linked for the
            // controller only.
            connect(race, &RaceGadgetsView::raceStarted, m_handler,
                    &GadgetsMessageHandler::onRaceGadgetStartButtonClicked);
            if (controller) {
                connect(race, &RaceGadgetsView::raceChosen, m_handler,
                        &GadgetsMessageHandler::onRaceGadgetChosenButtonClicked);
                connect(race, &RaceGadgetsView::raceFinished, m_handler,
                        &GadgetsMessageHandler::onRaceGadgetFinishButtonClicked);
            }
            view = race;
        } else {
            auto* dice = new DiceGadgetsView(m_canvas);
            if (controller) {
                // A restored dice does not announce itself.
                if (m_initialized)
                    connect(dice, &DiceGadgetsView::shown, m_handler, &GadgetsMessageHandler::onDiceGadgetShown);
                connect(dice, &DiceGadgetsView::diceClicked, m_handler,
                        &GadgetsMessageHandler::onDiceGadgetDiceClicked);
            }
            view = dice;
        }
        if (m_role == GadgetObserver) {
            view->setOwner(true);
            view->setObserver(true);
        } else if (controller) {
            view->setOwner(true);
        }
        const int key = view->gadgetId();
        m_views.insert(key, view);
        const QObject* const added = view;
        // Qt clears QPointers before it emits destroyed, so a null entry is the dying view's own.
        // That view is only compared by address, never used.
        connect(view, &QObject::destroyed, this, [this, key, added] {
            // A newer view under the same id stays.
            const QObject* held = m_views.value(key).data();
            if (!held || held == added)
                m_views.remove(key);
        });
        if (controller)
            connect(view, &GadgetsView::closed, m_handler, &GadgetsMessageHandler::onGadgetClosed);
    }
    if (view->isVisible()) {
        view->raise();
        if (m_role == GadgetController)
            view->shake();
    } else {
        view->showGadget();
        view->raise();
    }
    return view;
}

void GadgetsManager::closeGadget(int id)
{
    if (GadgetsView* view = gadget(id))
        view->closeGadget();
}

// The type number picks the case and the cast checks that the record really is of that class; a
// mismatch is dropped without a log line. Ranges are checked here, before a value reaches a view.
void GadgetsManager::handleGadgetCommand(const BaseCmd& cmd)
{
    switch (cmd.type) {
    case 20: {
        const auto* close = dynamic_cast<const GadgetDestroyCmd*>(&cmd);
        if (!close)
            return;
        if (close->type != TimerGadgetId && close->type != RaceGadgetId && close->type != DiceGadgetId) {
            VXLOG_WARNING("gadget close refused, unknown tool id", close->type);
            return;
        }
        closeGadget(close->type);
        return;
    }
    case 21: {
        const auto* dice = dynamic_cast<const DiceGadgetPlayCmd*>(&cmd);
        if (!dice)
            return;
        if (dice->number > 6) {
            VXLOG_WARNING("dice number refused", int(dice->number));
            return;
        }
        // 0 opens the dice, 1 to 6 rolls it. A roll with no dice open is dropped and does not open
        // one.
        if (dice->number == 0) {
            createGadget(DiceGadgetId);
        } else if (auto* view = qobject_cast<DiceGadgetsView*>(gadget(DiceGadgetId))) {
            view->playDice(dice->number);
        }
        return;
    }
    case 22: {
        const auto* race = dynamic_cast<const RaceGadgetStartCmd*>(&cmd);
        if (!race)
            return;
        // A record with 1 counts a buzz, one with 0 starts a race. Participants keep no count.
        if (race->student == 1) {
            if (m_role == GadgetParticipant)
                return;
            // The controller counts each member once; observers count every buzz.
            if (m_role == GadgetController && !m_handler->addChosen(race->uid))
                return;
            if (auto* view = qobject_cast<RaceGadgetsView*>(gadget(RaceGadgetId)))
                view->increaseCurrentPeople();
            return;
        }
        if (race->student != 0) {
            VXLOG_WARNING("race message refused, student", int(race->student));
            return;
        }
        // The controller started this race itself.
        if (m_role == GadgetController)
            return;
        // Participants just get the race opened; for observers it also starts, with the room's
        // student count as the total.
        auto* view = qobject_cast<RaceGadgetsView*>(createGadget(RaceGadgetId));
        if (view && m_role == GadgetObserver) {
            view->startRacing();
            view->setTotalPeople(ZoneFrameWrapper::getInstance()->GetStudentCount());
        }
        return;
    }
    case 23: {
        const auto* finish = dynamic_cast<const RaceGadgetFinishCmd*>(&cmd);
        if (finish)
            showRaceResult(finish->uid);
        return;
    }
    case 24: {
        const auto* timer = dynamic_cast<const TimerGadgetStartCmd*>(&cmd);
        if (!timer)
            return;
        if (timer->time < 0 || timer->time > kMaxTimerSeconds) {
            VXLOG_WARNING("timer seconds refused", timer->time);
            return;
        }
        if (auto* view = qobject_cast<TimerGadgetsView*>(createGadget(TimerGadgetId))) {
            view->setValue(timer->time);
            view->startCountingDown();
        }
        return;
    }
    default:
        VXLOG_WARNING("not a gadget message", cmd.type);
    }
}

// Serves command 23 and a restored race. It opens no race view of its own, and a negative winner
// gives an empty name.
void GadgetsManager::showRaceResult(qint64 winner)
{
    auto* view = qobject_cast<RaceGadgetsView*>(gadget(RaceGadgetId));
    if (!view)
        return;
    view->setWinnerId(winner);
    view->setWinnerName(raceWinnerName(winner));
    view->finishRacing();
}

// In the dice, race and timer fields -1 means nothing to restore. During a first call
// m_initialized is still false, by which createGadget knows a restored dice that must not announce
// itself, so the flag is set only at the end.
void GadgetsManager::setInitialState(const GadgetsInitialState& state)
{
    VXLOG_TRACE_FUNC();
    m_initializing = true;
    GadgetSettings& shared = settings();
    shared.raceAnswerTime = orDefault(state.raceLastTime, kDefaultRaceAnswerTime, kMaxRaceSeconds);
    shared.racePrepareTime = orDefault(state.racePrepareTime, kDefaultRacePrepareTime, kMaxRaceSeconds);
    if (m_role == GadgetController)
        shared.timerStartValue = orDefault(state.timerLastCount, kDefaultTimerStart, kMaxTimerSeconds);

    if (state.diceResult > 6 || state.diceResult < -1) {
        VXLOG_WARNING("restored dice number refused", state.diceResult);
    } else if (state.diceResult != -1) {
        // 0 gets here too: the dice opens and modifyDice shows face 1.
        if (auto* dice = qobject_cast<DiceGadgetsView*>(createGadget(DiceGadgetId)))
            dice->modifyDice(state.diceResult);
    }

    if (m_role == GadgetController && state.raceRemaining != -1)
        restoreRace(state);

    if (state.timerRemaining != -1) {
        if (state.timerRemaining < 0) {
            VXLOG_WARNING("restored timer seconds refused", state.timerRemaining);
        } else if (auto* timer = qobject_cast<TimerGadgetsView*>(createGadget(TimerGadgetId))) {
            // Seconds left start the clock again, cut to 3599; 0 shows a timer that has run out.
            if (state.timerRemaining > 0) {
                timer->setValue(qMin(state.timerRemaining, kMaxTimerSeconds));
                timer->setClockStatus(TimerGadgetsView::Running);
                timer->startCountingDown();
            } else {
                timer->setClockStatus(TimerGadgetsView::Finished);
            }
        }
    }
    m_initialized = true;
    m_initializing = false;
}

// With a choice stored the result shows at once. Otherwise the race stays hidden for the seconds
// left, then shows and emits raceFinished, which reaches the handler because only a controller
// gets here and createGadget linked it.
void GadgetsManager::restoreRace(const GadgetsInitialState& state)
{
    if (state.raceRemaining < 0) {
        VXLOG_WARNING("restored race time refused", state.raceRemaining);
        return;
    }
    auto* race = qobject_cast<RaceGadgetsView*>(createGadget(RaceGadgetId));
    if (!race)
        return;
    if (state.raceChoice != 0) {
        showRaceResult(state.raceChoice);
        return;
    }
    race->setShowHeld(true);
    race->hide();
    m_handler->setChosenList(QList<quint32>(state.raceUids.begin(), state.raceUids.end()));
    // Bounded, so seconds × ms cannot overflow.
    const int seconds = qMin(state.raceRemaining, kMaxRaceSeconds);
    QPointer<RaceGadgetsView> guard(race);
    // The view owns the delayed end: a reset deletes the view and with it the timer.
    auto* end = new QTimer(race);
    end->setSingleShot(true);
    connect(end, &QTimer::timeout, race, [guard] {
        if (!guard)
            return;
        guard->setShowHeld(false);
        guard->show();
        emit guard->raceFinished();
    });
    // With 0 seconds left the end still goes through the timer, so it comes on a later pass of the
    // event loop, after setInitialState has finished.
    end->start(int(qint64(seconds) * m_secondMs));
}

// The role, the canvas and the shared settings survive. Deleting the handler cuts its links to the
// old views, and a new setInitialState is needed before tools can be made again.
void GadgetsManager::reset()
{
    m_initialized = false;
    m_initializing = false;
    if (m_handler) {
        delete m_handler;
        m_handler = new GadgetsMessageHandler(this);
    }
    // The map is emptied first, so new views can take the ids while the old ones wait for
    // deletion. deleteLater lets a view finish its own call when the reset was set off by one of
    // its signals.
    const auto views = m_views;
    m_views.clear();
    for (const QPointer<QObject>& held : views) {
        if (auto* view = static_cast<GadgetsView*>(held.data())) {
            // Nothing the old class started may act any more.
            view->disconnect(this);
            view->hide();
            view->deleteLater();
        }
    }
}

} // namespace VX
