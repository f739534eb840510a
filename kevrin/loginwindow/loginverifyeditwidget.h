#pragma once

#include "kevrin/loginwindow/logineditwidget.h"

class QTimer;

namespace VX {

// The code field: a fetch-code button that stays disabled for a countdown after a request.
class LoginVerifyEditWidget : public LoginEditWidget {
    Q_OBJECT
public:
    explicit LoginVerifyEditWidget(QWidget* parent = nullptr);

    void startCountdown();
    void stopCountdown();
    // Follows enable unless a countdown runs.
    void setFetchEnabled(bool enable);
    QTimer* countdownTimer();

    QPushButton* fetchButton() const { return sideButton(); }
    int count() const { return m_count; }
    bool isCounting() const;
    // One step of the countdown; tests shorten it.
    void setCountdownIntervalMs(int ms);

    static constexpr int kCountdownSeconds = 60;

signals:
    void fetchMsgCode();

public slots:
    void onFetchMsgCode();
    void onTimeout();

private:
    void showCount();

    QTimer* m_timer = nullptr;
    int m_count = kCountdownSeconds;
    int m_intervalMs = 1000;
};

} // namespace VX
