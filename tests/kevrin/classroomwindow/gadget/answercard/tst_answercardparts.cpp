/*
 * Tests the building blocks of the answer card windows one by one: the page stack with its sliding
 * animation, the strip of topic buttons, the rows of option letters and the single option button.
 * Each test creates its own widget, acts through clicks, made-up events or direct calls, and reads
 * the state back through accessors. Where position or visibility is checked the widget is shown
 * first, and where animation or layout finishes later the test polls with a time limit.
 */
#include "testenvironment.h"

#include "base/locale.h"
#include "base/widgets/roundcornermark.h"
#include "kevrin/classroomwindow/gadget/answercard/answercardparts.h"

#include <QButtonGroup>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QSignalSpy>
#include <QtTest>

using namespace VX;

namespace {

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

QStringList texts(const QList<QPushButton*>& buttons)
{
    QStringList out;
    for (const QPushButton* b : buttons)
        out << b->text();
    return out;
}

QStringList names(const QList<AnswerOptionBtn*>& buttons)
{
    QStringList out;
    for (const AnswerOptionBtn* b : buttons)
        out << b->objectName();
    return out;
}

// A strip with `count` topic buttons, laid out and shown.
void fill(AnswerNavWidget& strip, int count)
{
    // Indexes are added in order from 0, so each call adds one button; starting at a higher index
    // would create the earlier ones as well, as secondTopicMakesTwoButtons() shows.
    for (int i = 0; i < count; ++i)
        strip.addNavBtn(i);
    strip.resize(410, 62);
    strip.show();
    // A failing QVERIFY in a helper returns from the helper only. The failure is recorded, but the
    // calling test goes on.
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
}

} // namespace

class TestAnswerCardParts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    void slideToSamePageDoesNothing()
    {
        AnswerAnimationStacked stack;
        for (int i = 0; i < 3; ++i)
            stack.addWidget(new QWidget);
        stack.resize(300, 200);
        stack.show();
        // Page 0 is already current, so no animation may start. A started one would leave the
        // state other than Idle until it finished.
        stack.slideTo(0);
        QCOMPARE(stack.currentIndex(), 0);
        QCOMPARE(stack.slideState(), int(AnswerAnimationStacked::Idle));
        QCOMPARE(stack.animationGroup()->state(), QAbstractAnimation::Stopped);
        // A page outside the stack is ignored.
        QWidget stranger;
        stack.slideToWidget(&stranger);
        QCOMPARE(stack.currentIndex(), 0);
        QCOMPARE(stack.animationGroup()->state(), QAbstractAnimation::Stopped);
    }

    void jumpSlidesTheNeighbourOut_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("outgoing");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("incomingStartX");
        // A jump looks like a single step: the page sliding out is the target's neighbour, not the
        // page that was showing. From 0 to 3 that is page 2, and from 3 to 0 it is page 1. The
        // incoming page starts one stack width, 300, to the right when going forward and to the
        // left when going back.
        QTest::newRow("0 to 3") << 0 << 3 << 2 << int(AnswerAnimationStacked::SlidingForward) << 300;
        QTest::newRow("0 to 1") << 0 << 1 << 0 << int(AnswerAnimationStacked::SlidingForward) << 300;
        QTest::newRow("3 to 0") << 3 << 0 << 1 << int(AnswerAnimationStacked::SlidingBack) << -300;
    }

    void jumpSlidesTheNeighbourOut()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, outgoing);
        QFETCH(int, state);
        QFETCH(int, incomingStartX);
        AnswerAnimationStacked stack;
        QList<QWidget*> pages;
        for (int i = 0; i < 4; ++i) {
            pages << new QWidget;
            stack.addWidget(pages.last());
        }
        stack.resize(300, 200);
        stack.setCurrentIndex(from);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        stack.slideTo(to);
        // The index names the target as soon as the slide begins, not when it ends.
        QCOMPARE(stack.currentIndex(), to);
        QCOMPARE(stack.slideState(), state);
        QCOMPARE(stack.incomingPage(), pages[to]);
        QCOMPARE(stack.outgoingPage(), pages[outgoing]);
        QVERIFY(pages[outgoing]->isVisible());
        QCOMPARE(stack.animationGroup()->state(), QAbstractAnimation::Running);
        // The animation may have moved the page already, so its exact start cannot be checked.
        // Anywhere between the start at 300 or -300 and the end at 0 is at most 300 away from the
        // start.
        QVERIFY(qAbs(pages[to]->x() - incomingStartX) <= 300);
        QTRY_COMPARE_WITH_TIMEOUT(stack.slideState(), int(AnswerAnimationStacked::Idle), 2000);
        // After the slide the target fills the stack at the origin and the neighbour, which was
        // shown just for the movement, is hidden again.
        QCOMPARE(pages[to]->pos(), QPoint(0, 0));
        QVERIFY(pages[to]->isVisible());
        QVERIFY(!pages[outgoing]->isVisible());
    }

    void secondSlideStopsTheFirst()
    {
        AnswerAnimationStacked stack;
        QList<QWidget*> pages;
        for (int i = 0; i < 3; ++i) {
            pages << new QWidget;
            stack.addWidget(pages.last());
        }
        stack.resize(300, 200);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        stack.slideTo(1);
        QCOMPARE(stack.animationGroup()->state(), QAbstractAnimation::Running);
        // No events run between the two calls, so the first slide is still under way when the
        // second begins.
        stack.slideTo(2);
        // The first slide's outgoing page (0) is hidden at once; the second runs 1 -> 2.
        QVERIFY(!pages[0]->isVisible());
        QCOMPARE(stack.outgoingPage(), pages[1]);
        QCOMPARE(stack.incomingPage(), pages[2]);
        QCOMPARE(stack.animationGroup()->state(), QAbstractAnimation::Running);
        QTRY_COMPARE_WITH_TIMEOUT(stack.slideState(), int(AnswerAnimationStacked::Idle), 2000);
        QCOMPARE(pages[2]->pos(), QPoint(0, 0));
        QVERIFY(!pages[1]->isVisible());
        // The interrupted slide may have left page 0 shifted. It has to be put back at the origin,
        // or it would come up in the wrong place when shown again.
        QCOMPARE(pages[0]->pos(), QPoint(0, 0));
    }

    void secondTopicMakesTwoButtons()
    {
        AnswerNavWidget strip;
        QVERIFY(strip.titleLabel()->isVisibleTo(&strip));
        QCOMPARE(strip.titleLabel()->text(), ids("IDS_CHOICE_ANSWER"));
        // Index 1 on an empty strip stands for the second topic, so the button for the first has
        // to be made along with it. Until then the strip shows its title; with buttons present the
        // title hides and the newest button is checked.
        strip.addNavBtn(1);
        QCOMPARE(texts(strip.navButtons()), (QStringList{"第1题", "第2题"}));
        QVERIFY(!strip.navButtons()[0]->isChecked());
        QVERIFY(strip.navButtons()[1]->isChecked());
        QCOMPARE(strip.checkedIndex(), 1);
        QVERIFY(!strip.titleLabel()->isVisibleTo(&strip));
        QVERIFY(strip.isEditable());
        // Connected after the buttons are made, so only the click is counted.
        QSignalSpy nav(&strip, &AnswerNavWidget::navTo);
        strip.navButtons()[0]->click();
        QCOMPARE(nav.count(), 1);
        QCOMPARE(nav.first().first().toInt(), 0);
        QCOMPARE(strip.checkedIndex(), 0);
    }

    void deleteButtonRules_data()
    {
        QTest::addColumn<int>("topics");
        QTest::addColumn<bool>("deletable");
        QTest::addColumn<bool>("offered");
        // A single topic cannot be removed, since a card needs at least one, and a strip that is
        // not deletable offers no removal however many topics it has.
        QTest::newRow("one topic") << 1 << true << false;
        QTest::newRow("two topics") << 2 << true << true;
        QTest::newRow("five topics") << 5 << true << true;
        QTest::newRow("not deletable") << 3 << false << false;
    }

    void deleteButtonRules()
    {
        QFETCH(int, topics);
        QFETCH(bool, deletable);
        QFETCH(bool, offered);
        AnswerNavWidget strip;
        strip.setDeletable(deletable);
        fill(strip, topics);
        // Entering the last topic button, and moving over it.
        QEvent enter(QEvent::Enter);
        // The event is sent straight to the button, so the result does not depend on where the
        // real pointer is.
        QApplication::sendEvent(strip.navButtons().last(), &enter);
        QCOMPARE(strip.deleteButton()->isVisible(), offered);
        QTest::mouseMove(&strip, strip.navButtons().last()->geometry().center());
        QCOMPARE(strip.deleteButton()->isVisible(), offered);
        if (!offered)
            return;
        // The button sits 2 to the right of the topic button's top right corner and 18 above it.
        // With that corner at (69, 20) it would stand at (71, 2).
        QCOMPARE(strip.deleteButton()->pos(), strip.navButtons().last()->geometry().topRight() + QPoint(2, -18));
        // Far from the button the offer goes away.
        QMouseEvent away(QEvent::MouseMove, QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&strip, &away);
        QVERIFY(!strip.deleteButton()->isVisible());

        // Removing the checked last topic checks the new last one.
        QSignalSpy removed(&strip, &AnswerNavWidget::oneBtnRemoved);
        // The mark is set so that the removal has one to drop. A mark left behind would belong to
        // a topic that no longer exists.
        strip.setCornerMark(topics - 1, false);
        strip.removeOneNavBtn();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(strip.navButtons().size(), topics - 1);
        QVERIFY(strip.navButtons().last()->isChecked());
        QVERIFY(!strip.marks().contains(topics - 1));
        QVERIFY(!strip.deleteButton()->isVisible());
    }

    void cornerMarks()
    {
        AnswerNavWidget strip;
        fill(strip, 3);
        strip.setCheckedNavBtn(1);
        // Topic 5 has no button: no mark.
        strip.setCornerMark(5, false);
        strip.setCornerMark(0, false);
        strip.setCornerMark(1, false);
        strip.setCornerMark(2, false);
        // Asking for the same mark twice must leave one entry, which the list of keys below
        // confirms.
        strip.setCornerMark(2, false);
        QCOMPARE(strip.marks().keys(), (QList<int>{0, 1, 2}));
        // In setCornerMark() false puts a mark on the topic and true takes it away, as the last
        // lines of this test show.
        QCOMPARE(strip.marks().value(0)->size(), QSize(8, 8));
        // repaint() paints at once instead of queueing an update, so the marks can be checked on
        // the next line.
        strip.repaint();
        // Topic 1 is current: its mark hides; the others sit at their button's corner.
        QVERIFY(strip.marks().value(0)->isVisible());
        // The mark starts 5 left of and 5 below... above the button's top right corner, so a
        // corner at (69, 20) puts it at (64, 15), and being 8 wide and high it overlaps the
        // corner.
        QCOMPARE(strip.marks().value(0)->pos(), strip.navButtons()[0]->geometry().topRight() - QPoint(5, 5));
        QVERIFY(!strip.marks().value(1)->isVisible());
        QVERIFY(strip.marks().value(2)->isVisible());
        // With the delete button offered, the last topic's mark gives way.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(strip.navButtons().last(), &enter);
        strip.repaint();
        QVERIFY(!strip.marks().value(2)->isVisible());
        strip.setCornerMark(0, true);
        QVERIFY(!strip.marks().contains(0));
    }

    void choiceTitle_data()
    {
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // The last part of the title, with the number of topics put in for %1.
        const QString tail = QStringLiteral("请选择答案     共%1题");
        QTest::newRow("second of three, single")
            << false << 2 << 3 << QStringLiteral("<font color=\"#4BB8FF\">第二题(单选)</font>") + tail.arg("三");
        QTest::newRow("first of five, multiple")
            << true << 1 << 5 << QStringLiteral("<font color=\"#4BB8FF\">第一题(多选)</font>") + tail.arg("五");
        // Numbers outside one to five have no numeral. A count of six leaves the place empty, and
        // a topic number of 0 drops the whole "第…题" part.
        QTest::newRow("count of six") << false << 1 << 6
                                      << QStringLiteral("<font color=\"#4BB8FF\">第一题(单选)</font>") + tail.arg("");
        QTest::newRow("no number") << true << 0 << 2 << QStringLiteral("<font color=\"#4BB8FF\">(多选)</font>") + tail.arg("二");
    }

    void choiceTitle()
    {
        QFETCH(bool, multiple);
        QFETCH(int, number);
        QFETCH(int, count);
        QFETCH(QString, text);
        AnswerNavWidget strip;
        // The strip gets buttons first, so the checks below prove that setting a choice title
        // removes them and makes the strip read-only.
        strip.addNavBtn(1);
        strip.setChoiceTitle(multiple, number, count);
        QCOMPARE(strip.titleLabel()->text(), text);
        QCOMPARE(strip.titleLabel()->textFormat(), Qt::RichText);
        QVERIFY(strip.titleLabel()->isVisibleTo(&strip));
        QVERIFY(strip.navButtons().isEmpty());
        QVERIFY(!strip.isEditable());
    }

    void choiceRowLetters_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("letters");
        // Only the last letter decides how many buttons there are: "ABD" ends in the fourth letter
        // and gives ABCD, "AF" gives all six. A last character outside A to F, such as Z or a
        // lower case c, gives an empty row.
        QTest::newRow("ABCD") << "ABCD" << "ABCD";
        QTest::newRow("last letter counts") << "ABD" << "ABCD";
        QTest::newRow("AF") << "AF" << "ABCDEF";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("not a letter") << "Z" << "";
        QTest::newRow("lower case") << "abc" << "";
    }

    void choiceRowLetters()
    {
        QFETCH(QString, options);
        QFETCH(QString, letters);
        AnswerOptionChoiceWidget row(options, false);
        QCOMPARE(row.allLetters(), letters);
        // The object name carries the letter, so it has to follow letter() for each button.
        for (AnswerOptionBtn* b : row.optionButtons())
            QCOMPARE(b->objectName(), QStringLiteral("AnswerOptionBtn_") + b->letter());
    }

    void singleAndMultipleChoice_data()
    {
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<QString>("checked");
        QTest::newRow("single choice keeps the last") << false << "D";
        QTest::newRow("multiple choice keeps both") << true << "BD";
    }

    void singleAndMultipleChoice()
    {
        QFETCH(bool, multiple);
        QFETCH(QString, checked);
        AnswerOptionChoiceWidget row(QStringLiteral("ABCD"), multiple);
        QSignalSpy commitable(&row, &AnswerOptionWidget::commitableChanged);
        QVERIFY(!row.hasChecked());
        // Buttons 1 and 3 are B and D. In a single choice row the second click also unchecks B,
        // yet each click may report just one change, hence the count of 2 in both rows.
        row.optionButtons()[1]->click();
        row.optionButtons()[3]->click();
        QCOMPARE(row.checkedLetters(), checked);
        QCOMPARE(commitable.count(), 2);
        QCOMPARE(commitable.last().first().toBool(), true);
        QVERIFY(!row.isCommitted());
        // Picking letters does not commit a row; restoring an answer does, even an empty one,
        // which stands for a topic passed without a letter.
        row.restoreAnswer(QString());
        QVERIFY(row.isCommitted());
    }

    void restoreAnswerChecksLetters()
    {
        AnswerOptionChoiceWidget row(QStringLiteral("ABCDE"), true);
        // The letters come back in button order, so "EA" reads "AE". Code comparing answers can
        // rely on that order.
        row.restoreAnswer(QStringLiteral("EA"));
        QCOMPARE(row.checkedLetters(), QStringLiteral("AE"));
        QVERIFY(row.isCommitted());
    }

    void settingRowAddsUpToSixAndKeepsTwo()
    {
        AnswerOptionSettingWidget row;
        row.resize(410, 180);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // A new row is empty until addDefaultOptions() gives it A to D.
        QCOMPARE(row.optionCount(), 0);
        row.addDefaultOptions();
        QCOMPARE(row.allLetters(), QStringLiteral("ABCD"));
        QVERIFY(row.addButton()->isVisible());
        row.addButton()->click();
        row.addButton()->click();
        QCOMPARE(row.allLetters(), QStringLiteral("ABCDEF"));
        QVERIFY(!row.addButton()->isVisible());
        // Six is the limit for the method too, not just for the hidden add button: a seventh call
        // changes nothing.
        row.addOption();
        QCOMPARE(row.optionCount(), 6);
        QCOMPARE(names(row.optionButtons()).last(), QStringLiteral("AnswerOptionBtn_F"));
        QCOMPARE(row.addButton()->objectName(), QStringLiteral("AnswerOptionBtn_AddOne"));

        // Removing F brings the add button back, after E.
        QSignalSpy commitable(&row, &AnswerOptionWidget::commitableChanged);
        // Called directly, so the pointer need not be over the last letter to remove it.
        row.onCloseBtnClicked();
        QCOMPARE(row.allLetters(), QStringLiteral("ABCDE"));
        // The layout may settle only when events run, so visibility and position are polled
        // instead of read once.
        QTRY_VERIFY(row.addButton()->isVisible());
        // The add button follows the last letter either further right or, when the row is full, on
        // a line below it; both count as after.
        QTRY_VERIFY(row.addButton()->x() > row.optionButtons().last()->x()
                    || row.addButton()->y() > row.optionButtons().last()->y());
        // Removing a letter reports once whether something is still checked, and here nothing ever
        // was.
        QCOMPARE(commitable.count(), 1);
        QCOMPARE(commitable.first().first().toBool(), false);

        // The remove button is offered on the last letter while three or more exist.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(row.optionButtons().last(), &enter);
        QVERIFY(row.removeButton()->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
        QVERIFY(!row.removeButton()->isVisible());
        // Three removals take the row from ABCDE to AB, the fewest letters it keeps. From then on
        // neither entering the last letter nor moving over it may offer the remove button.
        row.onCloseBtnClicked();
        row.onCloseBtnClicked();
        row.onCloseBtnClicked();
        QCOMPARE(row.allLetters(), QStringLiteral("AB"));
        QApplication::sendEvent(row.optionButtons().last(), &enter);
        QVERIFY(!row.removeButton()->isVisible());
        QTest::mouseMove(&row, row.optionButtons().last()->geometry().center());
        QVERIFY(!row.removeButton()->isVisible());
    }

    void optionButtons_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<bool>("checkable");
        // Type 0 is the add button and types 1 to 6 are the letters A to F. Anything beyond, such
        // as 7, gets the bare name prefix, no letter and cannot be checked, so it can never count
        // as an answer.
        QTest::newRow("add") << 0 << "AnswerOptionBtn_AddOne" << "" << false;
        QTest::newRow("A") << 1 << "AnswerOptionBtn_A" << "A" << true;
        QTest::newRow("F") << 6 << "AnswerOptionBtn_F" << "F" << true;
        QTest::newRow("beyond") << 7 << "AnswerOptionBtn_" << "" << false;
    }

    void optionButtons()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QFETCH(bool, checkable);
        AnswerOptionBtn button(type);
        QCOMPARE(button.objectName(), name);
        QCOMPARE(button.letter(), letter);
        QCOMPARE(button.isCheckable(), checkable);
        QCOMPARE(button.size(), QSize(46, 46));
    }
};

VX_TEST_MAIN(TestAnswerCardParts)
#include "tst_answercardparts.moc"
