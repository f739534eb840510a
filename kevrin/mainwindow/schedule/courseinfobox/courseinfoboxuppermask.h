#pragma once

#include <QFrame>

class QPushButton;

namespace VX {

// The dark overlay over a card's upper part with the enter-class button; the button reads
// "already in class" and is disabled while a class window is open.
class CourseInfoBoxUpperMask : public QFrame {
    Q_OBJECT
public:
    explicit CourseInfoBoxUpperMask(QWidget* parent = nullptr);

    virtual void initEntrance();
    QPushButton* entranceButton() const { return m_entranceBtn; }

signals:
    void startBtnClicked(bool bchecked);

protected:
    void showEvent(QShowEvent* event) override;

    QPushButton* m_entranceBtn = nullptr;
};

// The history card's overlay: one round replay button, the same whether a class is open.
class CourseInfoHistorBoxUpperMask : public CourseInfoBoxUpperMask {
    Q_OBJECT
public:
    explicit CourseInfoHistorBoxUpperMask(QWidget* parent = nullptr);

    void initEntrance() override;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace VX
