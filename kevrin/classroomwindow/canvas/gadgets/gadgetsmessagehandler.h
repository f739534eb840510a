#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace VX {

struct BaseCmd;
class GadgetHttpHelper;
class GadgetsManager;
class GadgetsView;

// Runs one class-tool operation: a new request object for the open class, `request` run on
// it, `success` or `failure` on its answer; the object frees itself after the answer. With
// no class open nothing is sent. False when nothing was sent.
bool runGadgetOperation(const std::function<void(GadgetHttpHelper*)>& request, const std::function<void()>& success,
                        const std::function<void()>& failure = {});
// Sends a tool message to everybody; false when the room refuses it.
bool sendGadgetCommand(const BaseCmd& cmd);

// Turns the controller's clicks (and a member's buzz) into service requests and, once the
// service accepts them, room messages and local changes.
class GadgetsMessageHandler : public QObject {
    Q_OBJECT
public:
    explicit GadgetsMessageHandler(GadgetsManager* manager);
    ~GadgetsMessageHandler() override;

    // The random source of rolls and draws: a number in [0, bound).
    using RandomSource = std::function<quint32(quint32 bound)>;
    static void setRandomSource(RandomSource source);
    static quint32 random(quint32 bound);

    // The winner drawn from buzzes in arrival order: the earlier, the likelier; -1 for none.
    static qint64 drawWinner(const QList<quint32>& uids);

    // Adopts a restored buzz list when none is held.
    void setChosenList(const QList<quint32>& uids);
    // The controller's buzz list; null when none is held.
    const QList<quint32>* chosenList() const { return m_chosen.get(); }
    // Adds a buzz; false when it was there already or the list is full or absent.
    bool addChosen(quint32 uid);

public slots:
    void onGadgetClosed();
    void onDiceGadgetShown();
    void onDiceGadgetDiceClicked();
    void onRaceGadgetStartButtonClicked();
    void onRaceGadgetFinishButtonClicked();
    void onRaceGadgetChosenButtonClicked();
    void onTimerGadgetStartButtonClicked();

private:
    template <typename View>
    View* senderView() const;

    GadgetsManager* m_manager;
    std::unique_ptr<QList<quint32>> m_chosen;
};

} // namespace VX
