#pragma once

#include "kevrin/classroomwindow/gadget/answercard/answercard.h"
#include "kevrin/classroomwindow/gadget/answercard/answercardparts.h"

#include <QHash>
#include <QStringList>

class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;

namespace VX {

class CommonTitleBar;

// Where the teacher builds a quiz: up to five topics of two to six options, the right ones
// checked.
class AnswerSettingWidget : public AnswerCardBaseWidget {
    Q_OBJECT
public:
    explicit AnswerSettingWidget(QWidget* parent = nullptr);

    void onPrepareFailed();

    AnswerNavWidget* topicStrip() const { return m_strip; }
    AnswerAnimationStacked* pages() const { return m_pages; }
    QPushButton* addButton() const { return m_addBtn; }
    QPushButton* startButton() const { return m_startBtn; }
    AnswerOptionSettingWidget* page(int index) const;

public slots:
    void addOne();
    void removeOne();
    void onCommitStateChanged(bool checked);
    void prepare();

signals:
    void prepareAnswer(VX::AnswerCard::PrepareData data);

private:
    AnswerOptionSettingWidget* newTopicPage();
    void updateStartButton();

    AnswerNavWidget* m_strip = nullptr;
    AnswerAnimationStacked* m_pages = nullptr;
    QPushButton* m_addBtn = nullptr;
    QPushButton* m_startBtn = nullptr;
};

// Where a student answers the topics one after the other.
class AnswerChoiceWidget : public AnswerCardBaseWidget {
    Q_OBJECT
public:
    AnswerChoiceWidget(const AnswerCard::PrepareData& data, QWidget* parent = nullptr);

    QStringList answers() const;
    bool allCommitted() const;
    void restoreAnswers(const QStringList& answers);
    // The commit of the current topic is waiting for the service: no second press.
    void setCommitPending(bool pending);
    bool isCommitPending() const { return m_commitPending; }
    // The service took the current topic's answer: mark it and move on.
    void commitAccepted();
    // The service refused it or could not be reached: stay, commit again.
    void commitFailed();

    AnswerNavChoiceWidget* titleStrip() const { return m_strip; }
    AnswerAnimationStacked* pages() const { return m_pages; }
    QPushButton* commitButton() const { return m_commitBtn; }
    AnswerOptionChoiceWidget* page(int index) const;
    int topicCount() const { return m_topicCount; }

public slots:
    void onCommitBtnClicked();
    void onOptionWidgetCommittableChanged(bool checked);

signals:
    void answerCommit(QString answer);

private:
    void showTopic(int index);

    AnswerNavChoiceWidget* m_strip = nullptr;
    AnswerAnimationStacked* m_pages = nullptr;
    QPushButton* m_commitBtn = nullptr;
    int m_topicCount = 0;
    bool m_commitPending = false;
};

// A student's answers beside the right ones, or a waiting message before those are out.
class AnswerResultWidget : public AnswerCardBaseWidget {
    Q_OBJECT
public:
    AnswerResultWidget(const QStringList& mine, const QStringList& results, QWidget* parent = nullptr);

    void showResults(const QStringList& results);
    void setMessage(const QString& text);

    QLabel* messageLabel() const { return m_message; }
    QHash<int, QLabel*> marks() const { return m_marks; }
    QFrame* mineColumn() const { return m_mineColumn; }
    QFrame* rightColumn() const { return m_rightColumn; }
    // The answer texts of a column, top to bottom.
    static QStringList columnTexts(const QFrame* column);

private:
    QHBoxLayout* makeRow(int index, const QString& text, bool withMark);
    QFrame* makeMineColumn(const QStringList& mine, const QStringList& results);
    QFrame* makeRightColumn(const QStringList& results);
    void markAnswers(const QStringList& mine, const QStringList& results);

    QHash<int, QLabel*> m_marks;
    QFrame* m_mineColumn = nullptr;
    QFrame* m_rightColumn = nullptr;
    QHBoxLayout* m_columns = nullptr;
    QStringList m_mine;
    QLabel* m_message = nullptr;
};

// The common frame of the four windows: size, title bar and a vertical box in the card.
QVBoxLayout* setUpAnswerCardWindow(AnswerCardBaseWidget* window, int width, int height, bool closable);

} // namespace VX
