#pragma once

#include "base/widgets/shadowdlg.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QPushButton>
#include <QStackedWidget>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;

namespace VX {

class FlowLayout;
class RoundCornerMark;

// The dialog every answer card window is: a shadowed card that comes back on top when the
// class window enters or leaves full screen.
class AnswerCardBaseWidget : public ShadowDlg {
    Q_OBJECT
public:
    explicit AnswerCardBaseWidget(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// A page stack whose pages slide sideways when the current page changes.
class AnswerAnimationStacked : public QStackedWidget {
    Q_OBJECT
public:
    enum SlideState { Idle = 0, SlidingBack = 1, SlidingForward = 2 };

    explicit AnswerAnimationStacked(QWidget* parent = nullptr);

    void slideTo(int index);
    void slideToWidget(QWidget* page);
    void removePage(QWidget* page);

    int slideState() const { return m_slideState; }
    QParallelAnimationGroup* animationGroup() const { return m_group; }
    QWidget* incomingPage() const;
    QWidget* outgoingPage() const;

private:
    int m_slideState = Idle;
    QParallelAnimationGroup* m_group = nullptr;
    QPropertyAnimation* m_incoming = nullptr;
    QPropertyAnimation* m_outgoing = nullptr;
};

// The strip above the pages: a title line, or one button per topic with a delete button for
// the last one and red marks on topics that lack a right answer.
class AnswerNavWidget : public QFrame {
    Q_OBJECT
public:
    explicit AnswerNavWidget(QWidget* parent = nullptr);

    void addNavBtn(int index);
    void setEditable(bool editable);
    void setChoiceTitle(bool multiple, int number, int count);
    void setCheckedNavBtn(int index);
    void setCornerMark(int index, bool hasAnswer);
    void setDeletable(bool deletable);

    bool isEditable() const { return m_editable; }
    bool isDeletable() const { return m_deletable; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QPushButton* deleteButton() const { return m_deleteBtn; }
    QList<QPushButton*> navButtons() const { return m_buttons; }
    QMap<int, RoundCornerMark*> marks() const { return m_marks; }
    int checkedIndex() const;

public slots:
    void removeOneNavBtn();
    void onNavBtnClicked();

signals:
    void navTo(int number);
    void oneBtnRemoved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool offersDelete() const;
    void showDeleteBtn();
    void placeMarks();

    QHBoxLayout* m_layout = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_deleteBtn = nullptr;
    QList<QPushButton*> m_buttons;
    QButtonGroup* m_group = nullptr;
    bool m_editable = false;
    QMap<int, RoundCornerMark*> m_marks;
    bool m_deletable = true;
};

// The same strip, as the choice window uses it.
class AnswerNavChoiceWidget : public AnswerNavWidget {
    Q_OBJECT
public:
    using AnswerNavWidget::AnswerNavWidget;
};

// The round letter button of one option; type 0 is the button that adds one.
class AnswerOptionBtn : public QPushButton {
    Q_OBJECT
public:
    explicit AnswerOptionBtn(int type, QWidget* parent = nullptr);
    int type() const { return m_type; }
    QString letter() const;
    static QString letterOf(int type);

private:
    int m_type = 0;
};

// One topic's row of option buttons.
class AnswerOptionWidget : public QFrame {
    Q_OBJECT
public:
    explicit AnswerOptionWidget(QWidget* parent = nullptr);

    virtual void addOption();
    void addOptionOfType(int type);
    void addDefaultOptions();
    bool hasChecked() const;
    QString allLetters() const;
    QString checkedLetters() const;
    int optionCount() const { return m_buttons.size(); }
    QList<AnswerOptionBtn*> optionButtons() const { return m_buttons; }
    QButtonGroup* buttonGroup() const { return m_group; }

public slots:
    void onOptionClicked(QAbstractButton* button);

signals:
    void commitableChanged(bool checked);

protected:
    QList<AnswerOptionBtn*> m_buttons;
    FlowLayout* m_layout = nullptr;
    QButtonGroup* m_group = nullptr;
};

// A topic as a student answers it: exclusive buttons for a single-choice topic.
class AnswerOptionChoiceWidget : public AnswerOptionWidget {
    Q_OBJECT
public:
    AnswerOptionChoiceWidget(const QString& options, bool multiple, QWidget* parent = nullptr);
    bool isMultiChoice() const { return m_multiple; }
    bool isCommitted() const { return m_committed; }
    void markCommitted() { m_committed = true; }
    void restoreAnswer(const QString& answer);

private:
    bool m_multiple = false;
    bool m_committed = false;
};

// A topic as the teacher sets it: add letters up to F, remove the last while three or more
// exist, check the right ones.
class AnswerOptionSettingWidget : public AnswerOptionWidget {
    Q_OBJECT
public:
    explicit AnswerOptionSettingWidget(QWidget* parent = nullptr);
    void addOption() override;
    AnswerOptionBtn* addButton() const { return m_addBtn; }
    QPushButton* removeButton() const { return m_removeBtn; }

public slots:
    void onAddOneClicked();
    void onCloseBtnClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void showRemoveBtn();

    AnswerOptionBtn* m_addBtn = nullptr;
    QPushButton* m_removeBtn = nullptr;
};

} // namespace VX
