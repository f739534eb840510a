#pragma once

#include "kevrin/classroomwindow/canvas/gadgets/gadgetsview.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace VX {

struct BaseCmd;
struct GadgetsInitialState;
class GadgetsMessageHandler;
class QmlWidget;

// Tool settings every view reads; zero until the first restore.
struct GadgetSettings {
    int raceAnswerTime = 0;  // seconds
    int racePrepareTime = 0; // seconds
    int timerStartValue = 0; // seconds, the controller's
};

// Gadget roles of the local member.
enum GadgetRole { GadgetController = 1, GadgetParticipant = 2, GadgetObserver = 3 };

// The one owner of the class tool views: makes them, applies the room's tool messages and the
// restored state, and reports the race winner the teacher confirmed.
class GadgetsManager : public QObject {
    Q_OBJECT
public:
    static GadgetsManager* getInstance();
    static GadgetSettings& settings();

    void setCanvasView(QWidget* canvas);
    QWidget* canvasView() const { return m_canvas; }
    void setRole(int role);
    int role() const { return m_role; }

    // Opens (or brings forward) a tool; null before the first restore after a reset.
    GadgetsView* createGadget(GadgetsId id);
    GadgetsView* gadget(int id) const;
    void closeGadget(int id);

    // A received tool message, types 20 to 24.
    void handleGadgetCommand(const BaseCmd& cmd);
    void setInitialState(const GadgetsInitialState& state);
    // Closes everything and forgets the class.
    void reset();

    GadgetsMessageHandler* messageHandler() const { return m_handler; }
    bool isInitialized() const { return m_initialized; }

    // What a second lasts for the delayed race end of a restore; tests shorten it.
    void setSecondMs(int ms) { m_secondMs = qMax(1, ms); }
    int secondMs() const { return m_secondMs; }

signals:
    // The controller confirmed a race winner (an unsigned uid).
    void raceChosen(quint32 userId);

private:
    GadgetsManager();
    void restoreRace(const GadgetsInitialState& state);
    void showRaceResult(qint64 winner);

    bool m_initialized = false;
    bool m_initializing = false;
    QPointer<QWidget> m_canvas;
    int m_role = GadgetObserver;
    // Held as plain objects: a view's destroyed() arrives while it is only a QWidget any more,
    // and a guard of the derived type would cast it.
    QHash<int, QPointer<QObject>> m_views;
    GadgetsMessageHandler* m_handler = nullptr;
    int m_secondMs = 1000;

    friend class GadgetsMessageHandler;
};

// The gadget role of a room identity, as the class role table gives it.
int gadgetRoleForIdentity(unsigned int identity);

// The display name of a race winner: empty for nobody, else the member's name.
QString raceWinnerName(qint64 uid);

} // namespace VX
