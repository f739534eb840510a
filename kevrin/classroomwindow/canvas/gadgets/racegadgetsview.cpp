/*
 * Shows the buzzer race in QML and forwards its button signals, keeping no race state in C++.
 * Calls go down to the "main" content or the root item, and the winner and page are read back from
 * QML properties. Clicks on the drag area become button clicks only if the view hardly moved.
 */
#include "kevrin/classroomwindow/canvas/gadgets/racegadgetsview.h"

#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"

#include <QQuickItem>

namespace VX {

RaceGadgetsView::RaceGadgetsView(QWidget* parent)
    : GadgetsView(RaceGadgetId, PlacementCentred, QStringLiteral("Gadgets/Race/RaceGadgetView.qml"), parent)
{
    // Read once here, so settings that change later do not reach an open view.
    const GadgetSettings& settings = GadgetsManager::settings();
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$raceTotalTime"), settings.raceAnswerTime);
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$racePrepareTime"), settings.racePrepareTime);
    if (QObject* drag = findQmlItem(QStringLiteral("drag")))
        connect(drag, SIGNAL(clicked()), this, SLOT(onRaceClicked()));
    if (QObject* content = findQmlItem(QStringLiteral("main"))) {
        // Signal to signal, so a slot connected to this view gets the view as sender(), not the
        // QML item.
        connect(content, SIGNAL(raceChosen()), this, SIGNAL(raceChosen()));
        connect(content, SIGNAL(raceStarted()), this, SIGNAL(raceStarted()));
        connect(content, SIGNAL(raceFinished()), this, SIGNAL(raceFinished()));
    }
}

void RaceGadgetsView::startRacing()
{
    callContent("startRacing");
}

void RaceGadgetsView::finishRacing()
{
    callContent("finishRacing");
}

void RaceGadgetsView::restartRacing()
{
    callContent("restartRacing");
}

// This function belongs to the root item, so callContent, which targets "main", is not used.
void RaceGadgetsView::increaseCurrentPeople()
{
    invokeQmlMethod(QStringLiteral("RootObject"), "increaseCurrentPeople");
}

// Uids go up to 4294967295, beyond an int's 2147483647; -1 for nobody fits as well.
void RaceGadgetsView::setWinnerId(qint64 uid)
{
    // A real holds every uid exactly; a QML int would not.
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$raceWinnerId"), double(uid));
}

void RaceGadgetsView::setWinnerName(const QString& name)
{
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$raceWinnerName"), name);
}

void RaceGadgetsView::setTotalPeople(int count)
{
    setQmlProperty(QStringLiteral("RootObject"), QStringLiteral("$raceTotalPeople"), count);
}

qint64 RaceGadgetsView::winnerId() const
{
    QObject* root = findQmlItem(QStringLiteral("RootObject"));
    // A missing root or property both give 0, the value for "none yet".
    return root ? qint64(root->property("$raceWinnerId").toDouble()) : 0;
}

QString RaceGadgetsView::currentPage() const
{
    QObject* content = findQmlItem(QStringLiteral("main"));
    return content ? content->property("page").toString() : QString();
}

// Passes the click on to the content unless the last recorded drag moved the view 10 pixels or
// more.
void RaceGadgetsView::onRaceClicked()
{
    if (!wasClick())
        return;
    callContent("triggerButtonClick");
}

} // namespace VX
