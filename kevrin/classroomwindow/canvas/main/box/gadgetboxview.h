/*
 * Declares the toolbox panel, whose signals carry no data: each one just tells which button was
 * clicked.
 */
#pragma once

#include "kevrin/classroomwindow/canvas/main/box/boxview.h"

#include <QColor>

namespace VX {

// The class toolbox. Closes on a choice.
class GadgetBoxView : public BoxView {
    Q_OBJECT
public:
    GadgetBoxView(QWidget* anchor, QWidget* parent);

    void setPraiseCardButtonVisible(bool visible);
    void setPraiseListButtonVisible(bool visible);

signals:
    // The constructor connects these by their text, so a renamed signal must also be changed there
    // and in the QML root.
    void diceButtonClicked();
    void raceButtonClicked();
    void clockButtonClicked();
    void answerCardButtonClicked();
    void answerSheetButtonClicked();
    void screenShareButtonClicked();
    void loadButtonClicked();
    void saveButtonClicked();
    void praiseListButtonClicked();
    void rewardCardButtonClicked();
};

} // namespace VX
