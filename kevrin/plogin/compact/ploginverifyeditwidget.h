#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class PLoginEdit;

// The text-message code field of the compact login: four digits, a clear button and the
// fetch button that counts down after a request.
class PLoginVerifyEditWidget : public QFrame {
    Q_OBJECT
public:
    explicit PLoginVerifyEditWidget(QWidget* parent = nullptr);

    PLoginEdit* lineEdit() const { return m_lineEdit; }
    QPushButton* fetchButton() const { return m_fetchBtn; }
    QPushButton* clearButton() const { return m_clearBtn; }

    // A running countdown keeps the button disabled whatever is asked.
    void setFetchEnabled(bool enabled);
    void startCountdown();
    void stopCountdown();

    int countdown() const { return m_countdown; }
    bool isCounting() const;
    // One countdown step; tests shorten it.
    void setCountdownIntervalMs(int ms);

    static constexpr int kCountdownSeconds = 60;

signals:
    void sigFetchMsgCode();
    void sigTextChanged(QString txt);
    void sigFocusIn();
    void sigFocusOut();

public slots:
    void slotTextChanged(QString txt);
    void slotTextEdited(QString txt);
    void slotClearBtnClicked();
    void slotLineEditFocusIn();
    void slotLineEditFocusOut();
    void slotFetchMsgCode();
    void slotTimeout();

private:
    void setupUi();
    QTimer* countdownTimer();
    void updateFetchButton(bool enabled);
    void showTextState();
    void setFocusState(const QString& state);

    QTimer* m_timer = nullptr;
    int m_countdown = kCountdownSeconds;
    int m_intervalMs = 1000;
    QHBoxLayout* m_rowLayout = nullptr;
    PLoginEdit* m_lineEdit = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QLabel* m_splitter = nullptr;
    QPushButton* m_fetchBtn = nullptr;
};
