/*
 * Drives the three answer card windows through their buttons and slots and checks what they show
 * and emit. The setting window's quiz leaves through prepareAnswer as parallel lists of options
 * and results; the choice window takes the same PrepareData and sends one topic's letters at a
 * time, then waits for commitAccepted or commitFailed; the result window sets own answers beside
 * the right ones with a mark per row. The windows live on the stack, so each test clears
 * WA_DeleteOnClose, or closing one would delete a stack object. The locale has to be loaded before
 * the tests, because titles and toasts are compared with its texts.
 */
#include "testenvironment.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/gadget/answercard/answercardwindows.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace VX;

namespace {

// The text is looked up at call time, so expectations follow the loaded locale file and not a copy
// of its wording.
QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Searches at any depth below the window and compares the whole text. Visibility is not looked at,
// so a hidden toast that still exists counts too.
bool hasToast(const QWidget* window, const QString& text)
{
    for (const ToastWidget* toast : window->findChildren<ToastWidget*>()) {
        if (toast->text() == text)
            return true;
    }
    return false;
}

// Checks the given letters of the setting window's page.
void check(AnswerSettingWidget& w, int page, const QString& letters)
{
    for (AnswerOptionBtn* b : w.page(page)->optionButtons()) {
        // Clicks only where the wanted and the actual state differ, so on a page with multiple
        // choice the letters become the exact selection and an empty string clears it. A letter
        // without a button on the page is passed over silently.
        if (letters.contains(b->letter()) != b->isChecked())
            b->click();
    }
}

QStringList markNames(const AnswerResultWidget& w)
{
    QStringList out;
    // The object name carries the verdict, and a row without one gives an empty string. Each entry
    // is dereferenced, so the list must hold no null.
    for (int i = 0; i < w.marks().size(); ++i)
        out << w.marks().value(i)->objectName();
    return out;
}

// Entry i of both lists describes topic i: options "ABCD" are the letters offered, results "B" the
// right one.
AnswerCard::PrepareData quiz(const QVector<QString>& options, const QVector<QString>& results)
{
    return AnswerCard::PrepareData{options, results};
}

} // namespace

class TestAnswerCardWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    // Steps: "+n" add a topic, "-" remove the last, "cNX" check letters X on page N only.
    void startButton_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("startEnabled");
        QTest::addColumn<bool>("addEnabled");
        QTest::newRow("fresh") << QStringList{} << false << true;
        QTest::newRow("one topic answered") << QStringList{"c0B"} << true << true;
        QTest::newRow("a new topic has no answer") << QStringList{"c0B", "+"} << false << true;
        QTest::newRow("both answered") << QStringList{"c0B", "+", "c1AF"} << true << true;
        // "c0" has no letters after the page digit, so topic one loses its B. Topic two still has
        // A, but one topic without an answer is enough to keep the start button off.
        QTest::newRow("last check taken back") << QStringList{"c0B", "+", "c1A", "c0"} << false << true;
        QTest::newRow("unanswered topic removed") << QStringList{"c0B", "+", "-"} << true << true;
        // The window opens with one topic, so four additions make five, and there the add button
        // shuts.
        QTest::newRow("five topics") << QStringList{"+", "+", "+", "+"} << false << false;
        QTest::newRow("fifth removed") << QStringList{"+", "+", "+", "+", "-"} << false << true;
    }

    void startButton()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, startEnabled);
        QFETCH(bool, addEnabled);
        AnswerSettingWidget w;
        // The default is checked before it is switched off for this stack object.
        QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(w.pages()->count(), 1);
        QVERIFY(w.topicStrip()->navButtons().isEmpty());
        for (const QString& step : steps) {
            // A step such as "c1AF" splits into page 1 and letters "AF". The page is a single
            // digit, counted from 0.
            if (step == "+")
                w.addButton()->click();
            else if (step == "-")
                w.topicStrip()->removeOneNavBtn();
            else
                check(w, step.mid(1, 1).toInt(), step.mid(2));
        }
        QCOMPARE(w.startButton()->isEnabled(), startEnabled);
        QCOMPARE(w.addButton()->isEnabled(), addEnabled);
        // A fresh window has one page and no navigation buttons, so the one-button-per-page rule
        // is compared only from two pages on.
        if (w.pages()->count() > 1)
            QCOMPARE(w.topicStrip()->navButtons().size(), w.pages()->count());
    }

    void prepareOutput_data()
    {
        QTest::addColumn<int>("topics");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("results");
        QTest::newRow("one topic") << 1 << QStringList{"ABCD"} << QStringList{"B"};
        QTest::newRow("second of six options") << 2 << QStringList{"ABCD", "ABCDEF"} << QStringList{"B", "AF"};
    }

    void prepareOutput()
    {
        QFETCH(int, topics);
        QFETCH(QStringList, options);
        QFETCH(QStringList, results);
        AnswerSettingWidget w;
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        for (int i = 1; i < topics; ++i)
            w.addButton()->click();
        for (int i = 0; i < topics; ++i) {
            // Adds options until the page offers as many as the row expects, six for "ABCDEF". The
            // loop ends only if the page can grow that far, so a row must not ask for more than
            // the window allows.
            while (w.page(i)->optionCount() < options[i].size())
                w.page(i)->addButton()->click();
            check(w, i, results[i]);
        }
        QSignalSpy prepared(&w, &AnswerSettingWidget::prepareAnswer);
        w.startButton()->click();
        QCOMPARE(prepared.count(), 1);
        // The spy keeps arguments as QVariant, so PrepareData has to be known to Qt's meta-type
        // system for value() to return the emitted quiz.
        const auto data = prepared.first().first().value<AnswerCard::PrepareData>();
        QCOMPARE(QStringList(data.options.begin(), data.options.end()), options);
        QCOMPARE(QStringList(data.results.begin(), data.results.end()), results);
        // Starting shuts both buttons while the outcome is open; onPrepareFailed below has to open
        // them again.
        QVERIFY(!w.startButton()->isEnabled());
        QVERIFY(!w.addButton()->isEnabled());

        // A failed prepare makes the window usable again, the quiz as entered.
        w.onPrepareFailed();
        QVERIFY(hasToast(&w, ids("IDS_NET_ERROR")));
        QVERIFY(w.startButton()->isEnabled());
        QVERIFY(w.addButton()->isEnabled());
        QCOMPARE(w.page(0)->checkedLetters(), results[0]);
    }

    void singleAndMultipleChoice_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("committed");
        QTest::addColumn<QString>("title");
        // Both rows get the same clicks, B and then D. With one right letter the topic is single
        // choice and D replaces B, giving "D"; with "AB" it is multiple choice and both stay,
        // giving "BD". The title names the kind by the same rule.
        QTest::newRow("single") << "B" << "D" << "单选";
        QTest::newRow("multiple") << "AB" << "BD" << "多选";
    }

    void singleAndMultipleChoice()
    {
        QFETCH(QString, result);
        QFETCH(QString, committed);
        QFETCH(QString, title);
        AnswerChoiceWidget w(quiz({"ABCD", "AB"}, {result, "A"}));
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY(w.titleStrip()->titleLabel()->text().contains(QStringLiteral("第一题(") + title));
        QVERIFY(!w.commitButton()->isEnabled());
        w.page(0)->optionButtons()[1]->click();
        w.page(0)->optionButtons()[3]->click();
        QVERIFY(w.commitButton()->isEnabled());
        QSignalSpy commits(&w, &AnswerChoiceWidget::answerCommit);
        w.commitButton()->click();
        QCOMPARE(commits.count(), 1);
        QCOMPARE(commits.first().first().toString(), committed);
    }

    // The service decides: pending blocks a second press, refusal stays, acceptance moves on.
    void commitWaitsForTheService()
    {
        AnswerChoiceWidget w(quiz({"ABCD", "ABC"}, {"B", "AC"}));
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        QSignalSpy commits(&w, &AnswerChoiceWidget::answerCommit);
        w.page(0)->optionButtons()[1]->click();
        w.commitButton()->click();
        QCOMPARE(commits.count(), 1);
        QVERIFY(w.isCommitPending());
        QVERIFY(!w.commitButton()->isEnabled());
        QVERIFY(!w.page(0)->isEnabled());
        // Neither a second press nor a new choice sends again while pending.
        w.onCommitBtnClicked();
        // The page is disabled, so this click does nothing and B stays the choice. The commit
        // button is disabled as well, which is why the slot was called directly above: only that
        // reaches the slot's own check for a pending commit.
        w.page(0)->optionButtons()[2]->click();
        QCOMPARE(commits.count(), 1);
        QVERIFY(!w.commitButton()->isEnabled());
        // answers() lists accepted letters only, so a commit still under way does not appear.
        QVERIFY(w.answers().isEmpty());

        // Refused or failed: the message, the same topic, commit again.
        w.commitFailed();
        QVERIFY(hasToast(&w, ids("IDS_NET_ERROR")));
        QCOMPARE(w.pages()->currentIndex(), 0);
        QVERIFY(!w.page(0)->isCommitted());
        QVERIFY(w.commitButton()->isEnabled());
        QVERIFY(w.answers().isEmpty());
        // The choice survived the refusal, so B goes out again without a new click.
        w.commitButton()->click();
        QCOMPARE(commits.count(), 2);
        QCOMPARE(commits.last().first().toString(), QStringLiteral("B"));

        // Accepted: marked, on to topic two.
        w.commitAccepted();
        QVERIFY(!w.isCommitPending());
        QCOMPARE(w.pages()->currentIndex(), 1);
        QVERIFY(w.titleStrip()->titleLabel()->text().contains(QStringLiteral("第二题(多选)")));
        // Topic two has nothing chosen yet, so moving on shuts the button again.
        QVERIFY(!w.commitButton()->isEnabled());
        QCOMPARE(w.answers(), QStringList{"B"});
        QVERIFY(!w.allCommitted());
        // An acceptance nobody waits for changes nothing.
        w.commitAccepted();
        QCOMPARE(w.answers(), QStringList{"B"});

        w.page(1)->optionButtons()[0]->click();
        w.page(1)->optionButtons()[2]->click();
        w.commitButton()->click();
        w.commitAccepted();
        QCOMPARE(w.answers(), (QStringList{"B", "AC"}));
        QVERIFY(w.allCommitted());
        // There is no third topic to move to, so the last page stays current.
        QCOMPARE(w.pages()->currentIndex(), 1);
        // The last topic stays shut.
        w.commitButton()->click();
        // The three are topic one refused, topic one sent again and topic two.
        QCOMPARE(commits.count(), 3);
    }

    void restoreAnswers()
    {
        AnswerChoiceWidget w(quiz({"ABCD", "ABC", "AB"}, {"A", "B", "AB"}));
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        // One earlier answer for three topics: topic one comes back closed with A checked, and the
        // window resumes at index 1, the first topic still open.
        w.restoreAnswers({"A"});
        QVERIFY(w.page(0)->isCommitted());
        QCOMPARE(w.page(0)->checkedLetters(), QStringLiteral("A"));
        QCOMPARE(w.pages()->currentIndex(), 1);
        QVERIFY(w.titleStrip()->titleLabel()->text().contains(QStringLiteral("第二题")));
        QVERIFY(!w.commitButton()->isEnabled());
        QCOMPARE(w.answers(), QStringList{"A"});
        w.page(1)->optionButtons()[1]->click();
        QVERIFY(w.commitButton()->isEnabled());
    }

    void resultRowsAndMarks_data()
    {
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QStringList>("mineColumn");
        QTest::addColumn<QStringList>("rightColumn");
        QTest::addColumn<QStringList>("marks");
        // C against B is wrong. The third topic has no own answer, so its cell shows "-" and its
        // mark stays empty although the right answer D is known.
        QTest::newRow("two of three answered")
            << QStringList{"A", "C"} << QStringList{"A", "B", "D"} << QStringList{"A", "C", "-"}
            << QStringList{"A", "B", "D"}
            << QStringList{"AnswerResultWidget_right", "AnswerResultWidget_wrong", ""};
        // An empty result list is expected to give five blank cells in the right column, not one
        // per own answer, while the marks still follow the two answers.
        QTest::newRow("results not out yet")
            << QStringList{"A", "C"} << QStringList{} << QStringList{"A", "C"}
            << QStringList{"", "", "", "", ""} << QStringList{"", ""};
        // Blank strings are not the same as an empty list: three of them give three blank cells,
        // one per topic.
        QTest::newRow("waiting rows") << QStringList{"A", "C", "B"} << QStringList{"", "", ""}
                                      << QStringList{"A", "C", "B"} << QStringList{"", "", ""}
                                      << QStringList{"", "", ""};
        QTest::newRow("multiple letters") << QStringList{"AB"} << QStringList{"AB"} << QStringList{"AB"}
                                          << QStringList{"AB"} << QStringList{"AnswerResultWidget_right"};
    }

    void resultRowsAndMarks()
    {
        QFETCH(QStringList, mine);
        QFETCH(QStringList, results);
        QFETCH(QStringList, mineColumn);
        QFETCH(QStringList, rightColumn);
        QFETCH(QStringList, marks);
        AnswerResultWidget w(mine, results);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        QCOMPARE(AnswerResultWidget::columnTexts(w.mineColumn()), mineColumn);
        QCOMPARE(AnswerResultWidget::columnTexts(w.rightColumn()), rightColumn);
        QCOMPARE(markNames(w), marks);
        // The end message is there even when results are blank. A caller that still waits has to
        // set its own text, as waitingResultFilledIn does.
        QCOMPARE(w.messageLabel()->text(), ids("IDS_ANSWER_END"));
    }

    // Answers come from the service: a tag in one is shown as typed, in both columns.
    void answersShownAsTyped()
    {
        AnswerResultWidget w({QStringLiteral("<b>A</b>"), QStringLiteral("C")},
                             {QStringLiteral("<i>B</i>"), QStringLiteral("C")});
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        int tagged = 0;
        for (QFrame* column : {w.mineColumn(), w.rightColumn()}) {
            for (QLabel* label : column->findChildren<QLabel*>(QStringLiteral("AnswerResultWidget_answer"))) {
                if (!label->text().startsWith(QLatin1Char('<')))
                    continue;
                ++tagged;
                // Rendered as markup the label would only need the room of one letter.
                QVERIFY2(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(label->text()),
                         qPrintable(label->text()));
            }
        }
        // One tagged answer per column. Without this count the test would pass if the object name
        // changed and the loop found no labels.
        QCOMPARE(tagged, 2);
    }

    void waitingResultFilledIn()
    {
        AnswerResultWidget w({"A", "C"}, {"", ""});
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.setMessage(ids("IDS_WAIT_FOR_RESULTS"));
        // QPointer turns null when its frame is destroyed. No event loop runs between showResults
        // and the checks, so the old columns must be deleted at once and not through deleteLater.
        // Column pointers fetched before showResults are therefore dead after it.
        QPointer<QFrame> oldMine = w.mineColumn();
        QPointer<QFrame> oldRight = w.rightColumn();
        w.showResults({"A", "B"});
        QVERIFY(!oldMine);
        QVERIFY(!oldRight);
        QCOMPARE(AnswerResultWidget::columnTexts(w.rightColumn()), (QStringList{"A", "B"}));
        QCOMPARE(markNames(w), (QStringList{"AnswerResultWidget_right", "AnswerResultWidget_wrong"}));
        // showResults has to replace the waiting text as well as the columns.
        QCOMPARE(w.messageLabel()->text(), ids("IDS_ANSWER_END"));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
VX_TEST_MAIN(TestAnswerCardWindows)
#include "tst_answercardwindows.moc"
