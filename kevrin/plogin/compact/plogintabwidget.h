#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

// The header row of a compact login page: its name and a button to the other way of
// signing in.
class PLoginTabWidget : public QWidget {
    Q_OBJECT
public:
    enum TabType { VerifyTab = 0, AccountTab = 1, ResetPwdTab = 2 };

    explicit PLoginTabWidget(QWidget* parent = nullptr);

    void setTabType(int type);

    QLabel* pageLabel() const { return m_pageLabel; }
    QPushButton* nextButton() const { return m_nextBtn; }

signals:
    void sigChangeLoginTab();

private:
    void setupUi();

    QHBoxLayout* m_layout = nullptr;
    QLabel* m_pageLabel = nullptr;
    QPushButton* m_nextBtn = nullptr;
};
