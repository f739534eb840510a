/*
 * Declares a bar that keeps no rotation state of its own: the settings live in the stage manager,
 * and the combos and switch only mirror them. The public methods refresh the display, while the
 * private slots carry the user's choices to the manager.
 */
#pragma once

#include <QList>
#include <QVariant>
#include <QWidget>

class PComboBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The teacher's rotating-stage bar: the switch, and what rotates, in which order and for how
// long. The rotation runs in the stage manager; the switch follows its state.
class PRotateStageToolbar : public QWidget {
    Q_OBJECT

public:
    explicit PRotateStageToolbar(QWidget* parent = nullptr);

    struct Ui {
        QHBoxLayout* horizontalLayout = nullptr;
        QLabel* labelRotateStage = nullptr;
        QPushButton* btnRotateStage = nullptr;
        QWidget* widget_op = nullptr;
        QHBoxLayout* horizontalLayout_2 = nullptr;
        PComboBox* comboBoxUser = nullptr;
        QLabel* labelUser = nullptr;
        PComboBox* comboBoxLoop = nullptr;
        QLabel* labelLoop = nullptr;
        PComboBox* comboBoxSecs = nullptr;
        QLabel* labelSecs = nullptr;
    };
    const Ui& ui() const { return m_ui; }

    void setComboxIndex(QComboBox* cmb, const QVariant& value);
    void addComboItem(QComboBox* cmb, const QString& text, const QVariant& value);
    void initComboBoxes();
    // To be called when the group mode changes, since the entries on offer depend on it.
    void updateUserComboBox();
    void updateSwitchState(bool on);

private slots:
    void onUserCurrentIndexChanged(int index);
    void onLoopCurrentIndexChanged(int index);
    void onSecsCurrentIndexChanged(int index);
    void onSwitchClicked();
    void onRotatingChanged(bool isRotating);

private:
    void setupUi();
    bool selectedValue(QComboBox* cmb, int* value) const;

    // Entries must be written and read with this same role, or selectedValue finds no number.
    int m_userDataRole = Qt::UserRole + 1;
    Ui m_ui;
    // The same three combos as in Ui, for loops; filled in the constructor after setupUi.
    QList<QComboBox*> m_comboBoxes;
};
