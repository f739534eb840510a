/*
 * Links the dice's QML content to the class tools: rolls and faces go in through callContent,
 * clicks come out as diceClicked.
 */
#include "kevrin/classroomwindow/canvas/gadgets/dicegadgetsview.h"

namespace VX {

DiceGadgetsView::DiceGadgetsView(QWidget* parent)
    : GadgetsView(DiceGadgetId, PlacementCentred, QStringLiteral("Gadgets/Dice/DiceGadgetView.qml"), parent)
{
    // Linked by signal name, since a signal declared in QML has no C++ member.
    if (QObject* content = findQmlItem(QStringLiteral("main")))
        connect(content, SIGNAL(diceClicked()), this, SLOT(onDiceClicked()));
}

void DiceGadgetsView::playDice(int number)
{
    callContent("playDice", number);
}

void DiceGadgetsView::modifyDice(int number)
{
    callContent("modifyDice", number == 0 ? 1 : number);
}

void DiceGadgetsView::onDiceClicked()
{
    // A drag of the dice is no roll.
    if (wasClick())
        emit diceClicked();
}

} // namespace VX
