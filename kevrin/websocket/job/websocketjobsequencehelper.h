#pragma once

#include <QObject>
#include <QTimer>

#include <map>

namespace VX {

class WebSocketJob;

// Delivers channel 3 in sequence order: jobs that arrive early are held until the gap
// before them is filled, or until the gap has stayed open for the gap time-out.
// GUI thread only.
class WebSocketJobSequenceHelper : public QObject {
    Q_OBJECT
public:
    static WebSocketJobSequenceHelper* instance();
    ~WebSocketJobSequenceHelper() override;

    // Returns the job's channel; a job held here is owned here.
    int doSequence(WebSocketJob* job);
    void releaseHeld();
    void resetStartSeq(int start);

    bool holds(const WebSocketJob* job) const;
    int expectId() const { return m_expectId; }
    int heldCount() const { return int(m_held.size()); }

    void setGapTimeoutMs(int ms);
    int gapTimeoutMs() const { return m_gapTimer.interval(); }
    static constexpr int kHeldLimit = 1024;

private:
    WebSocketJobSequenceHelper();
    void onGapTimeout();
    void discardHeldBelow(int seq);
    void updateGapTimer();

    int m_expectId = 1;
    std::map<int, WebSocketJob*> m_held;
    QTimer m_gapTimer;
};

} // namespace VX
