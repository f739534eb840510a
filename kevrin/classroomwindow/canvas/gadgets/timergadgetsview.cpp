/*
 * Drives the countdown's QML: the "box" item holds the time and counts, "main" holds the clock
 * status, and "indicator" starts and stops the alert. The value an owner's timer opens with is
 * settled one event loop turn after construction, so that the owner mark and any value from the
 * room can arrive first.
 */
#include "kevrin/classroomwindow/canvas/gadgets/timergadgetsview.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"

#include <QQmlEngine>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace VX {

namespace {

TimerGadgetsView::AlertPlayer& alertPlayer()
{
    static TimerGadgetsView::AlertPlayer player;
    return player;
}

// Handed to the base constructor, because the QML is already loaded when this class's constructor
// body runs. Registration is global, so the engine is not needed.
void prepareTimerEngine(QQmlEngine*)
{
    TimerGadgetsView::registerQmlType();
}

} // namespace

void TimerGadgetsView::registerQmlType()
{
    // The static initialiser registers the type once per process, however many timers are opened.
    static const bool registered = [] {
        qmlRegisterUncreatableType<TimerGadgetsView>("VX.TimerGadget", 1, 0, "TimerGadget",
                                                     QStringLiteral("status values only"));
        return true;
    }();
    Q_UNUSED(registered);
}

void TimerGadgetsView::setAlertPlayer(AlertPlayer player)
{
    alertPlayer() = std::move(player);
}

TimerGadgetsView::TimerGadgetsView(QWidget* parent)
    : GadgetsView(TimerGadgetId, PlacementTopLeft, QStringLiteral("Gadgets/Timer/TimerGadgetView.qml"), parent,
                  &prepareTimerEngine)
{
    if (QObject* buttons = findQmlItem(QStringLiteral("buttons")))
        connect(buttons, SIGNAL(startButtonClicked()), this, SIGNAL(startButtonClicked()));
    if (QObject* indicator = findQmlItem(QStringLiteral("indicator"))) {
        connect(indicator, SIGNAL(shown()), this, SLOT(onIndicatorShown()));
        connect(indicator, SIGNAL(hidden()), this, SLOT(onIndicatorHidden()));
    }
    // The owner's mark comes after construction: decide on the next turn.
    QTimer::singleShot(0, this, &TimerGadgetsView::applyStartingValue);
}

TimerGadgetsView::~TimerGadgetsView() = default;

// Queued by the constructor with this view as context, so it does not run if the view is destroyed
// first.
void TimerGadgetsView::applyStartingValue()
{
    if (!isOwner())
        return;
    // With a stored start of 300 and an earlier setValue(120), the box keeps 120 while $clockTime
    // still becomes 300.
    const int start = GadgetsManager::settings().timerStartValue;
    // A value from the room or a restore came first and wins.
    if (m_startValuePending) {
        m_startValuePending = false;
        invokeQmlMethod(QStringLiteral("box"), "setValue", Q_ARG(QVariant, start));
    }
    setQmlProperty(QStringLiteral("main"), QStringLiteral("$clockTime"), start);
}

void TimerGadgetsView::setValue(int seconds)
{
    invokeQmlMethod(QStringLiteral("box"), "setValue", Q_ARG(QVariant, seconds));
    // Tells applyStartingValue to leave the box alone. Call setOwner first: without the mark the
    // flag stays set and the stored start would overwrite this value.
    if (isOwner())
        m_startValuePending = false;
}

void TimerGadgetsView::setClockStatus(int status)
{
    callContent("setClockStatus", status);
    // A status that arrives early also counts as room state and holds back the stored start value.
    if (isOwner())
        m_startValuePending = false;
}

void TimerGadgetsView::startCountingDown()
{
    invokeQmlMethod(QStringLiteral("box"), "startCountingDown");
}

// Gives 0 when the box is missing, which the start handler accepts as a valid time.
int TimerGadgetsView::currentTime() const
{
    QObject* box = findQmlItem(QStringLiteral("box"));
    return box ? box->property("currentTime").toInt() : 0;
}

int TimerGadgetsView::clockStatus() const
{
    QObject* content = findQmlItem(QStringLiteral("main"));
    return content ? content->property("$clockStatus").toInt() : Default;
}

void TimerGadgetsView::setTickInterval(int ms)
{
    // Raises zero and negative intervals to 1 ms.
    setQmlProperty(QStringLiteral("box"), QStringLiteral("tickInterval"), qMax(1, ms));
}

void TimerGadgetsView::playAlert(bool play)
{
    // A replaced player takes over completely; the sound effect is then not created.
    if (alertPlayer()) {
        alertPlayer()(this, play);
        return;
    }
    // Created at the first alert and reused after that. As a child of the view it is freed with
    // it, and a stop before any play finds nothing to do.
    if (play && !m_alert) {
        m_alert = new QSoundEffect(this);
        m_alert->setSource(QUrl(QStringLiteral("qrc:/sound/Timer.wav")));
        m_alert->setVolume(0.8);
        m_alert->setLoopCount(1);
    }
    if (!m_alert)
        return;
    if (play)
        m_alert->play();
    else
        m_alert->stop();
}

void TimerGadgetsView::onIndicatorShown()
{
    playAlert(true);
}

void TimerGadgetsView::onIndicatorHidden()
{
    playAlert(false);
}

} // namespace VX
