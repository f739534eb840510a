#pragma once

#include "kevrin/classroomwindow/canvas/gadgets/gadgetsview.h"

namespace VX {

// The buzzer race: displays the race and reports the clicks; the manager decides.
class RaceGadgetsView : public GadgetsView {
    Q_OBJECT
public:
    explicit RaceGadgetsView(QWidget* parent);

    void startRacing();
    void finishRacing();
    void restartRacing();
    void increaseCurrentPeople();
    // -1 nobody, 0 none yet, else an unsigned uid.
    void setWinnerId(qint64 uid);
    void setWinnerName(const QString& name);
    void setTotalPeople(int count);
    qint64 winnerId() const;

    // The page the content shows: "start", "prepare", "process" or "finish".
    QString currentPage() const;

signals:
    void raceChosen();
    void raceStarted();
    void raceFinished();

public slots:
    void onRaceClicked();
};

} // namespace VX
