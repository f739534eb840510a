/*
 * Puts the answer card parts together into three dialogs: one sets topics and their right letters,
 * one takes answers topic by topic, and one shows them beside the right ones. The first two send
 * their data out by signal, lock controls while they wait, and are told the outcome through
 * onPrepareFailed(), commitAccepted() or commitFailed(). Letters travel as strings in topic order,
 * such as ABCD for the options and BD for the right ones, and entry i of each list belongs to
 * topic i. The stack's current index decides which topic a commit is for, so it must not move
 * while one is pending.
 */
#include "kevrin/classroomwindow/gadget/answercard/answercardwindows.h"

#include "base/uitext.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/toastwidget.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kMaxTopics = 5;
constexpr int kToastMs = 3000;

QPushButton* commonButton(const char* textId, QWidget* parent)
{
    auto* button = new QPushButton(uiText(textId), parent);
    button->setObjectName(QStringLiteral("CommonBtn1"));
    button->setFixedSize(98, 36);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The gap goes only between widgets, and the stretches at both ends centre them. The row has no
// parent yet; the addLayout() call that receives it takes it over.
QHBoxLayout* centredRow(const QList<QWidget*>& widgets, int gap)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    for (int i = 0; i < widgets.size(); ++i) {
        if (i > 0)
            row->addSpacing(gap);
        row->addWidget(widgets[i]);
    }
    row->addStretch();
    return row;
}

} // namespace

// The shadow is drawn inside the window, so its width is added on both sides to keep the card
// itself at width by height. The returned layout already holds the title bar, and callers add
// their rows below it. The window deletes itself on close, so pointers to it end there.
QVBoxLayout* setUpAnswerCardWindow(AnswerCardBaseWidget* window, int width, int height, bool closable)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setFixedSize(width + 2 * window->shadowWidth(), height + 2 * window->shadowWidth());
    if (closable)
        window->addTitleButtons(MovableFramelessDlg::CloseButton);
    auto* layout = new QVBoxLayout(window->contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new CommonTitleBar(window->contentFrame());
    title->setTitle(uiText("IDS_ANSWER_CARD"));
    layout->addWidget(title);
    return layout;
}

// ---------------------------------------------------------------------------
// Setting window

AnswerSettingWidget::AnswerSettingWidget(QWidget* parent) : AnswerCardBaseWidget(parent)
{
    setObjectName(QStringLiteral("AnswerSettingWidget"));
    QVBoxLayout* layout = setUpAnswerCardWindow(this, 410, 328, true);
    m_strip = new AnswerNavWidget(contentFrame());
    m_pages = new AnswerAnimationStacked(contentFrame());
    m_addBtn = commonButton("IDS_ADD_ONE_TOPIC", contentFrame());
    m_startBtn = commonButton("IDS_START_ANSWER", contentFrame());
    // The first page starts with no letter checked, so there is nothing to start yet.
    m_startBtn->setEnabled(false);
    layout->addWidget(m_strip);
    layout->addWidget(m_pages);
    layout->addLayout(centredRow({m_addBtn, m_startBtn}, 25));
    layout->addSpacing(34);

    connect(m_addBtn, &QPushButton::clicked, this, &AnswerSettingWidget::addOne);
    connect(m_strip, &AnswerNavWidget::oneBtnRemoved, this, &AnswerSettingWidget::removeOne);
    connect(m_strip, &AnswerNavWidget::navTo, m_pages, &AnswerAnimationStacked::slideTo);
    connect(m_startBtn, &QPushButton::clicked, this, &AnswerSettingWidget::prepare);
    // The first topic gets a page but no strip button; the strip keeps its title line until
    // addOne() brings a second topic.
    m_pages->addWidget(newTopicPage());
    m_pages->setCurrentIndex(0);
}

// Gives null for an index out of range, since the stack has no widget there.
AnswerOptionSettingWidget* AnswerSettingWidget::page(int index) const
{
    return qobject_cast<AnswerOptionSettingWidget*>(m_pages->widget(index));
}

AnswerOptionSettingWidget* AnswerSettingWidget::newTopicPage()
{
    auto* page = new AnswerOptionSettingWidget(m_pages);
    page->addDefaultOptions();
    // The page is not in the stack yet, so the count is the index it will get. The captured value
    // stays right because pages are added at the end and only the last one is removed.
    const int index = m_pages->count();
    connect(page, &AnswerOptionWidget::commitableChanged, this, &AnswerSettingWidget::onCommitStateChanged);
    connect(page, &AnswerOptionWidget::commitableChanged, m_strip,
            [this, page, index] { m_strip->setCornerMark(index, page->hasChecked()); });
    return page;
}

// The order matters: the page must be in the stack before it can slide in, and the strip button
// must exist before setCornerMark() accepts a mark for it.
void AnswerSettingWidget::addOne()
{
    AnswerOptionSettingWidget* page = newTopicPage();
    m_pages->addWidget(page);
    m_pages->slideToWidget(page);
    m_strip->addNavBtn(m_pages->count() - 1);
    // True from the fifth topic on, which is the limit.
    if (m_pages->count() > kMaxTopics - 1)
        m_addBtn->setEnabled(false);
    m_startBtn->setEnabled(false);
    // Until now topic 0 had no button and so could carry no mark; it is caught up here when the
    // second topic arrives.
    if (m_pages->count() <= 2)
        m_strip->setCornerMark(0, this->page(0)->hasChecked());
    // slideToWidget() has already made the new page current, so this marks the new topic as
    // unanswered.
    m_strip->setCornerMark(m_pages->currentIndex(), false);
}

// Runs after the strip has dropped its own last button, so the last page is the one that matches.
// At least one page is kept. removePage() ends a slide that involves the page before it is
// deleted.
void AnswerSettingWidget::removeOne()
{
    QWidget* last = m_pages->widget(m_pages->count() - 1);
    if (!last || m_pages->count() < 2)
        return;
    m_pages->removePage(last);
    delete last;
    // One topic fewer means there is room again, whatever the count was.
    m_addBtn->setEnabled(true);
    // The removed topic may have been the only one without a checked letter, so the rest can be
    // ready now.
    updateStartButton();
}

// Counts again only when the click can change the outcome. A letter checked while the button is
// enabled, or unchecked while it is disabled, leaves it as it is.
void AnswerSettingWidget::onCommitStateChanged(bool checked)
{
    if ((checked && !m_startBtn->isEnabled()) || (!checked && m_startBtn->isEnabled()))
        updateStartButton();
}

void AnswerSettingWidget::updateStartButton()
{
    bool ready = m_pages->count() > 0;
    for (int i = 0; i < m_pages->count(); ++i)
        ready = ready && page(i)->hasChecked();
    m_startBtn->setEnabled(ready);
}

// The two lists run in step: a topic with A to D, of which B and D are checked, adds ABCD to
// options and BD to results.
void AnswerSettingWidget::prepare()
{
    AnswerCard::PrepareData data;
    for (int i = 0; i < m_pages->count(); ++i) {
        data.options.append(page(i)->allLetters());
        data.results.append(page(i)->checkedLetters());
    }
    // Locked before the signal goes out, so that a listener answering at once with
    // onPrepareFailed() does not have its unlocking undone.
    m_startBtn->setEnabled(false);
    m_addBtn->setEnabled(false);
    setTitleButtonsVisible(false);
    emit prepareAnswer(data);
}

void AnswerSettingWidget::onPrepareFailed()
{
    ToastWidget::showToast(this, uiText("IDS_NET_ERROR"), kToastMs);
    m_startBtn->setEnabled(true);
    // With five topics the add button stays disabled, as it was before prepare().
    m_addBtn->setEnabled(m_pages->count() < kMaxTopics);
    setTitleButtonsVisible(true);
}

// ---------------------------------------------------------------------------
// Choice window

AnswerChoiceWidget::AnswerChoiceWidget(const AnswerCard::PrepareData& data, QWidget* parent)
    : AnswerCardBaseWidget(parent)
{
    setObjectName(QStringLiteral("AnswerChoiceWidget"));
    QVBoxLayout* layout = setUpAnswerCardWindow(this, 410, 328, false);
    m_strip = new AnswerNavChoiceWidget(contentFrame());
    m_pages = new AnswerAnimationStacked(contentFrame());
    m_commitBtn = commonButton("IDS_COMMIT", contentFrame());
    m_commitBtn->setEnabled(false);
    layout->addWidget(m_strip);
    layout->addWidget(m_pages);
    layout->addLayout(centredRow({m_commitBtn}, 0));
    layout->addSpacing(34);
    connect(m_commitBtn, &QPushButton::clicked, this, &AnswerChoiceWidget::onCommitBtnClicked);

    m_topicCount = data.results.size();
    for (int i = 0; i < data.options.size(); ++i) {
        // The number of right letters decides the kind: BD makes a multiple-choice page, B a
        // single-choice one. A topic without a result entry counts as single.
        const bool multiple = i < data.results.size() && data.results[i].size() > 1;
        auto* page = new AnswerOptionChoiceWidget(data.options[i], multiple, m_pages);
        connect(page, &AnswerOptionWidget::commitableChanged, this, &AnswerChoiceWidget::onOptionWidgetCommittableChanged);
        m_pages->addWidget(page);
    }
    m_pages->slideTo(0);
    m_pages->setCurrentIndex(0);
    // page(0) is null when there are no options, so it is tested first.
    m_strip->setChoiceTitle(page(0) && page(0)->isMultiChoice(), 1, m_topicCount);
}

AnswerOptionChoiceWidget* AnswerChoiceWidget::page(int index) const
{
    return qobject_cast<AnswerOptionChoiceWidget*>(m_pages->widget(index));
}

// The flag tells only about the clicked button; in a multiple-choice topic others may still be
// checked, so the whole page is asked. Signals from pages that are not current are ignored.
void AnswerChoiceWidget::onOptionWidgetCommittableChanged(bool)
{
    auto* page = qobject_cast<AnswerOptionWidget*>(sender());
    if (page && page == m_pages->currentWidget())
        m_commitBtn->setEnabled(!m_commitPending && page->hasChecked());
}

void AnswerChoiceWidget::onCommitBtnClicked()
{
    AnswerOptionChoiceWidget* current = page(m_pages->currentIndex());
    if (!current || m_commitPending || current->isCommitted() || !current->hasChecked())
        return;
    // Set before the signal, because commitAccepted() and commitFailed() do nothing unless a
    // commit is pending, and the listener may call them at once.
    setCommitPending(true);
    emit answerCommit(current->checkedLetters());
}

void AnswerChoiceWidget::setCommitPending(bool pending)
{
    m_commitPending = pending;
    if (AnswerOptionChoiceWidget* current = page(m_pages->currentIndex())) {
        // The letters sent are the letters kept: no change while the service decides.
        current->setEnabled(!pending);
        m_commitBtn->setEnabled(!pending && !current->isCommitted() && current->hasChecked());
    }
}

// Marks the current page, which is still the one sent, and moves on by one topic. After the last
// topic the window stays where it is.
void AnswerChoiceWidget::commitAccepted()
{
    const int index = m_pages->currentIndex();
    AnswerOptionChoiceWidget* current = page(index);
    if (!current || !m_commitPending)
        return;
    current->markCommitted();
    m_commitPending = false;
    current->setEnabled(true);
    m_commitBtn->setEnabled(false);
    if (index + 1 < m_pages->count())
        showTopic(index + 1);
}

// The checked letters are untouched, so once the page is unlocked the same answer can be sent
// again.
void AnswerChoiceWidget::commitFailed()
{
    if (!m_commitPending)
        return;
    ToastWidget::showToast(this, uiText("IDS_NET_ERROR"), kToastMs);
    setCommitPending(false);
}

// The button is worked out from the new page, as its state still belongs to the topic before.
void AnswerChoiceWidget::showTopic(int index)
{
    m_pages->slideTo(index);
    AnswerOptionChoiceWidget* next = page(index);
    m_strip->setChoiceTitle(next && next->isMultiChoice(), index + 1, m_topicCount);
    m_commitBtn->setEnabled(next && !next->isCommitted() && next->hasChecked());
}

// Topics not committed are left out, not kept as empty entries, so the list can be shorter than
// the topic count.
QStringList AnswerChoiceWidget::answers() const
{
    QStringList out;
    for (int i = 0; i < m_pages->count(); ++i) {
        if (page(i)->isCommitted())
            out.append(page(i)->checkedLetters());
    }
    return out;
}

// Also true when there are no pages at all.
bool AnswerChoiceWidget::allCommitted() const
{
    for (int i = 0; i < m_pages->count(); ++i) {
        if (!page(i)->isCommitted())
            return false;
    }
    return true;
}

// Fills topics from the first on, ignores surplus answers and opens the first topic without one:
// two answers for five topics lead to index 2, shown as number 3. If each topic has an answer, the
// page does not change.
void AnswerChoiceWidget::restoreAnswers(const QStringList& answers)
{
    for (int i = 0; i < answers.size() && i < m_pages->count(); ++i)
        page(i)->restoreAnswer(answers[i]);
    if (answers.size() < m_pages->count())
        showTopic(answers.size());
    m_commitBtn->setEnabled(false);
}

// ---------------------------------------------------------------------------
// Result window

AnswerResultWidget::AnswerResultWidget(const QStringList& mine, const QStringList& results, QWidget* parent)
    : AnswerCardBaseWidget(parent), m_mine(mine)
{
    setObjectName(QStringLiteral("AnswerResultWidget"));
    QVBoxLayout* layout = setUpAnswerCardWindow(this, 410, 315, false);
    m_message = new QLabel(uiText("IDS_ANSWER_END"), contentFrame());
    m_message->setObjectName(QStringLiteral("AnswerNavWidget_Label"));
    m_message->setAlignment(Qt::AlignCenter);
    m_columns = new QHBoxLayout;
    m_columns->setContentsMargins(0, 0, 0, 0);
    m_columns->setSpacing(0);
    layout->addSpacing(16);
    layout->addWidget(m_message);
    layout->addSpacing(16);
    layout->addLayout(m_columns);
    layout->addStretch();
    m_rightColumn = makeRightColumn(results);
    m_mineColumn = makeMineColumn(mine, results);
    m_columns->addWidget(m_mineColumn);
    m_columns->addWidget(m_rightColumn);
    // Has to follow makeMineColumn(), which fills m_marks with the labels used here.
    markAnswers(mine, results);
}

// The labels have no parent here; they get one when the caller adds the row to a column's layout.
// With withMark an empty label is kept under the row's index for markAnswers() to fill.
QHBoxLayout* AnswerResultWidget::makeRow(int index, const QString& text, bool withMark)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addStretch();
    auto* number = new QLabel(QString::number(index + 1));
    number->setObjectName(QStringLiteral("AnswerResultWidget_msg"));
    row->addWidget(number);
    auto* answer = new QLabel(text);
    // Answers come from the service: shown as typed, never as markup.
    answer->setTextFormat(Qt::PlainText);
    answer->setObjectName(QStringLiteral("AnswerResultWidget_answer"));
    answer->setMinimumSize(44, 28);
    answer->setMaximumHeight(28);
    answer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = QApplication::font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    answer->setFont(font);
    row->addWidget(answer);
    if (withMark) {
        auto* mark = new QLabel;
        mark->setFixedSize(17, 17);
        row->addWidget(mark);
        m_marks.insert(index, mark);
    }
    row->addStretch();
    return row;
}

QFrame* AnswerResultWidget::makeMineColumn(const QStringList& mine, const QStringList& results)
{
    auto* column = new QFrame(contentFrame());
    column->setFixedSize(200, 200);
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    auto* heading = new QLabel(uiText("IDS_MY_ANSWERS"), column);
    heading->setObjectName(QStringLiteral("AnswerResultWidget_msg"));
    heading->setAlignment(Qt::AlignCenter);
    box->addWidget(heading);
    // Drops only the pointers; the old labels belong to the earlier column and go with it.
    m_marks.clear();
    // Without results there is one row per given answer. With them there is one per result, and a
    // missing answer shows as a dash: two answers and three results give a dash in row 3.
    if (results.isEmpty()) {
        for (int i = 0; i < mine.size(); ++i)
            box->addLayout(makeRow(i, mine[i], true));
    } else {
        for (int i = 0; i < results.size(); ++i)
            box->addLayout(makeRow(i, i < mine.size() ? mine[i] : QStringLiteral("-"), true));
    }
    box->addStretch();
    return column;
}

QFrame* AnswerResultWidget::makeRightColumn(const QStringList& results)
{
    auto* column = new QFrame(contentFrame());
    column->setFixedSize(200, 200);
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    auto* heading = new QLabel(uiText("IDS_RIGHT_RESULTS"), column);
    heading->setObjectName(QStringLiteral("AnswerResultWidget_msg"));
    heading->setAlignment(Qt::AlignCenter);
    box->addWidget(heading);
    // Before the results are known, five numbered rows with empty text hold the place; value()
    // gives an empty string past the end.
    const int rows = results.isEmpty() ? 5 : results.size();
    for (int i = 0; i < rows; ++i)
        box->addLayout(makeRow(i, results.value(i), false));
    box->addStretch();
    return column;
}

// Answers must match exactly, letter for letter. For answers A, BD and results A, BC, C, row 1
// gets a tick, row 2 a cross, and row 3, which has no answer, gets no mark. An empty result leaves
// its row unmarked too.
void AnswerResultWidget::markAnswers(const QStringList& mine, const QStringList& results)
{
    if (mine.isEmpty() || results.isEmpty())
        return;
    for (int i = 0; i < mine.size() && i < results.size(); ++i) {
        QLabel* mark = m_marks.value(i);
        if (!mark || results[i].isEmpty())
            continue;
        mark->setObjectName(mine[i] == results[i] ? QStringLiteral("AnswerResultWidget_right")
                                                  : QStringLiteral("AnswerResultWidget_wrong"));
        mark->setText(mine[i] == results[i] ? QStringLiteral("\u2714") : QStringLiteral("\u2718"));
    }
}

void AnswerResultWidget::showResults(const QStringList& results)
{
    QFrame* mine = makeMineColumn(m_mine, results);
    QFrame* right = makeRightColumn(results);
    // replaceWidget() hands back the old layout item, which has to be deleted here, but leaves the
    // old widget alive; that is why the columns are deleted separately below.
    delete m_columns->replaceWidget(m_mineColumn, mine);
    delete m_columns->replaceWidget(m_rightColumn, right);
    delete m_mineColumn;
    delete m_rightColumn;
    m_mineColumn = mine;
    m_rightColumn = right;
    markAnswers(m_mine, results);
    setMessage(uiText("IDS_ANSWER_END"));
}

void AnswerResultWidget::setMessage(const QString& text)
{
    m_message->setText(text);
}

QStringList AnswerResultWidget::columnTexts(const QFrame* column)
{
    QStringList out;
    if (!column)
        return out;
    // The object name picks out the answer labels, so headings, row numbers and marks are left
    // out.
    for (const QLabel* label : column->findChildren<QLabel*>(QStringLiteral("AnswerResultWidget_answer")))
        out.append(label->text());
    return out;
}

} // namespace VX
