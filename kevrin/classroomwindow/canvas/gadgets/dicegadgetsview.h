#pragma once

#include "kevrin/classroomwindow/canvas/gadgets/gadgetsview.h"

namespace VX {

// The dice: the owner clicks it to roll; every member sees the roll.
class DiceGadgetsView : public GadgetsView {
    Q_OBJECT
public:
    explicit DiceGadgetsView(QWidget* parent);

    // Rolls to `number`.
    void playDice(int number);
    // Shows a face without rolling; 0 shows face 1.
    void modifyDice(int number);

signals:
    void diceClicked();

public slots:
    void onDiceClicked();
};

} // namespace VX
