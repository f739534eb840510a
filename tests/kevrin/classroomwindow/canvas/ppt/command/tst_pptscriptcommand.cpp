// Step commands of a deck: what the planner chooses from the current position and the click
// counts, when a command is complete, and the one running command with its time-out.

#include "kevrin/classroomwindow/canvas/ppt/command/pptrunningcommand.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommand.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommandfactory.h"
#include "recordingscriptrunner.h"
#include "testenvironment.h"

#include <QHash>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A deck whose answers are plain fields, so a row can put it in whatever position it needs without
// a page.
struct Deck : VX::PPTDeckState {
    VX::PPTProgressInfo position;
    // A slide missing here has an unknown click count, which is not the same as a count of 0.
    QHash<int, int> counts;
    bool playing = false;

    VX::PPTProgressInfo currentPosition() const override { return position; }
    bool clickCount(int slide, int* count) const override
    {
        // For an unknown slide the result is false and the output is left as it was, so callers
        // have to look at the return value first.
        if (!counts.contains(slide))
            return false;
        *count = counts.value(slide);
        return true;
    }
    bool isPagePlaying() const override { return playing; }
};

// "3:5,1:2" -> {3: 5, 1: 2}
QHash<int, int> countsFrom(const QString& text)
{
    QHash<int, int> counts;
    // Skipping empty parts makes an empty text an empty table; otherwise its one empty part would
    // enter slide 0 with count 0.
    for (const QString& pair : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        counts.insert(pair.section(QLatin1Char(':'), 0, 0).toInt(), pair.section(QLatin1Char(':'), 1, 1).toInt());
    return counts;
}

} // namespace

class TstPPTScriptCommand : public QObject {
    Q_OBJECT

private slots:
    void planner_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("atSlide");
        QTest::addColumn<int>("atStep");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("entry"); // goto, jump or previous
        // The target, given slide first; rows for the previous step pass -1 because that target is
        // worked out from the position.
        QTest::addColumn<int>("slide");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("call"); // empty: no command
        const QString next = QStringLiteral("Presentation.Next()");
        const QString prev = QStringLiteral("Presentation.Prev()");
        // From (3,1) to (3,2) is one click within the slide, which needs no count.
        QTest::newRow("v0 one click on") << 0 << false << 3 << 1 << "" << "goto" << 3 << 2 << next;
        // Slide 3 has two clicks and both are done, so the start of slide 4 is one click away.
        QTest::newRow("v0 last click to next slide") << 0 << false << 3 << 2 << "3:2" << "goto" << 4 << 0 << next;
        // One click of slide 3 is still to come, so a single Next would stop at (3,2); hence the
        // jump, with step 0 written before slide 4.
        QTest::newRow("v0 next slide, count differs")
            << 0 << false << 3 << 1 << "3:2" << "goto" << 4 << 0 << "window.GotoStep(0, 4, 1)";
        // Without a count it is unknown whether (3,2) is the last click, so the planner falls back
        // to the jump.
        QTest::newRow("v0 next slide, no count yet")
            << 0 << false << 3 << 2 << "" << "goto" << 4 << 0 << "window.GotoStep(0, 4, 1)";
        // The mirror case: one step back from the start of slide 4 is the last click of slide 3,
        // its fifth.
        QTest::newRow("v0 back to last click of previous slide") << 0 << false << 4 << 0 << "3:5" << "goto" << 3 << 5 << prev;
        // Step 4 is one short of that last click, so Prev would not land on it.
        QTest::newRow("v0 two clicks back") << 0 << false << 4 << 0 << "3:5" << "goto" << 3 << 4
                                            << "window.GotoStep(4, 3, 1)";
        QTest::newRow("v0 one click back") << 0 << false << 3 << 2 << "" << "goto" << 3 << 1 << prev;
        QTest::newRow("v0 far") << 0 << false << 1 << 0 << "" << "goto" << 9 << 2 << "window.GotoStep(2, 9, 1)";
        // With versions 1 and 2 even a neighbouring step is reached by a jump; the single-step
        // calls appear in the version 0 rows.
        QTest::newRow("v1 one click on") << 1 << false << 3 << 1 << "" << "goto" << 3 << 2 << "window.GotoStep(2, 3, 1)";
        QTest::newRow("v2 one click back") << 2 << false << 3 << 2 << "" << "goto" << 3 << 1 << "window.GotoStep(1, 3, 1)";
        // Same move as in the first row, but a playing page turns the single step into a jump.
        QTest::newRow("v0 while playing") << 0 << true << 3 << 1 << "" << "goto" << 3 << 2 << "window.GotoStep(2, 3, 1)";
        // Asking for a jump outright skips the comparison with the current position, though the
        // target is just one click away.
        QTest::newRow("jump is never planned") << 0 << false << 3 << 1 << "" << "jump" << 3 << 2
                                               << "window.GotoStep(2, 3, 1)";
        // At step 0 the previous place is the last click of the slide before: slide 1 has three,
        // so the target is (1,3).
        QTest::newRow("previous at (2,0) plans (1,3)")
            << 1 << false << 2 << 0 << "1:3" << "previous" << -1 << -1 << "window.GotoStep(3, 1, 1)";
        QTest::newRow("previous at (2,0), v0") << 0 << false << 2 << 0 << "1:3" << "previous" << -1 << -1 << prev;
        // Above step 0 the slide stays and the step drops by one, so no count is needed.
        QTest::newRow("previous at (2,1) plans (2,0)")
            << 1 << false << 2 << 1 << "" << "previous" << -1 << -1 << "window.GotoStep(0, 2, 1)";
        // Slide 1's count is missing, the table knowing just slide 3, so the target can't be
        // worked out and no command is made.
        QTest::newRow("previous without the count") << 1 << false << 2 << 0 << "3:1" << "previous" << -1 << -1 << "";
        QTest::newRow("previous at slide 1 uses slide 1's count")
            << 1 << false << 1 << 0 << "1:4" << "previous" << -1 << -1 << "window.GotoStep(4, 0, 1)";
        QTest::newRow("previous before any position")
            << 0 << false << -1 << -1 << "" << "previous" << -1 << -1 << "window.GotoStep(-1, -1, 1)";
    }

    void planner()
    {
        QFETCH(int, version);
        QFETCH(bool, playing);
        QFETCH(int, atSlide);
        QFETCH(int, atStep);
        QFETCH(QString, counts);
        QFETCH(QString, entry);
        QFETCH(int, slide);
        QFETCH(int, step);
        QFETCH(QString, call);
        Deck deck;
        deck.position.slide = atSlide;
        deck.position.step = atStep;
        deck.counts = countsFrom(counts);
        deck.playing = playing;
        VX::PPTScriptCommandFactory factory(&deck);
        factory.setVersion(version);
        // The command becomes a child of this object and is deleted with it, also when a failed
        // check returns early.
        QObject owner;
        VX::PPTScriptCommand* command = nullptr;
        if (entry == QLatin1String("goto"))
            command = factory.createGotoCommand(slide, step, &owner);
        else
            command = factory.createCommand(entry == QLatin1String("jump") ? VX::PPTScriptCommandFactory::Jump
                                                                           : VX::PPTScriptCommandFactory::Previous,
                                            slide, step, &owner);
        if (call.isEmpty()) {
            QVERIFY(!command);
            return;
        }
        QVERIFY(command);
        QCOMPARE(command->parent(), &owner);
        RecordingScriptRunner runner;
        command->run(&runner);
        // The plan is judged by the one call it makes on the page, so the table does not depend on
        // the command classes behind it.
        QCOMPARE(runner.calls, QStringList{call});
    }

    void completion_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("slide");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("report");
        QTest::addColumn<bool>("finishes");
        // A single step does not know where it will end, so even (9,9) completes it as long as the
        // report flag is set.
        QTest::newRow("next: any reporting position") << "next" << 9 << 9 << true << true;
        // The same kind of command keeps waiting when the flag is missing.
        QTest::newRow("next: report without publishing") << "next" << 3 << 2 << false << false;
        QTest::newRow("prev: any reporting position") << "prev" << 1 << 0 << true << true;
        // A jump knows its target, (5,2) in the case below, and completes on exactly that place
        // with or without the flag.
        QTest::newRow("jump: exact target") << "jump" << 5 << 2 << false << true;
        QTest::newRow("jump: exact target reported") << "jump" << 5 << 2 << true << true;
        // One matching number is not enough; slide and step both have to agree.
        QTest::newRow("jump: other step") << "jump" << 5 << 1 << true << false;
        QTest::newRow("jump: other slide") << "jump" << 4 << 2 << true << false;
    }

    void completion()
    {
        QFETCH(QString, kind);
        QFETCH(int, slide);
        QFETCH(int, step);
        QFETCH(bool, report);
        QFETCH(bool, finishes);
        std::unique_ptr<VX::PPTScriptCommand> command;
        if (kind == QLatin1String("next"))
            command.reset(new VX::PPTNextCommand);
        else if (kind == QLatin1String("prev"))
            command.reset(new VX::PPTPrevCommand);
        else
            command.reset(new VX::PPTJumpToCommand(5, 2));
        // The signal is expected during onProgress itself, so the spy must exist before that call
        // and no waiting follows it.
        QSignalSpy finished(command.get(), &VX::PPTScriptCommand::finished);
        command->onProgress(slide, step, report);
        QCOMPARE(finished.count(), finishes ? 1 : 0);
    }

    // Only the newest command hears reports; the replaced one is gone and never finishes.
    void replacedCommandNeverFinishes()
    {
        RecordingScriptRunner runner;
        VX::PPTRunningCommand running;
        QSignalSpy finished(&running, &VX::PPTRunningCommand::finished);
        auto* first = new VX::PPTJumpToCommand(4, 0);
        QSignalSpy firstFinished(first, &VX::PPTScriptCommand::finished);
        // Becomes null when the command is destroyed, which makes its deletion visible without
        // touching freed memory.
        QPointer<VX::PPTScriptCommand> firstAlive(first);
        running.start(first, &runner);
        auto* second = new VX::PPTJumpToCommand(6, 1);
        // The flag travels with the command and comes back as the argument of the finished signal.
        second->setPublishAfter(false);
        running.start(second, &runner);
        // The second command is sent at once, without waiting for the first to complete.
        QCOMPARE(runner.calls, (QStringList{"window.GotoStep(0, 4, 1)", "window.GotoStep(1, 6, 1)"}));
        QCOMPARE(running.command(), second);

        // This is the target of the replaced command. It must complete neither that one nor the
        // running one, which waits for (6,1).
        running.onProgress(4, 0, true);
        QCOMPARE(firstFinished.count(), 0);
        QCOMPARE(finished.count(), 0);
        // Deletion may wait for the event loop, so the check is repeated for a while.
        QTRY_VERIFY(firstAlive.isNull());

        running.onProgress(6, 1, true);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false); // its publish flag
        QVERIFY(!running.isRunning());
        // A repeated report of the same place finds no running command and must not signal a
        // second time.
        running.onProgress(6, 1, true);
        QCOMPARE(finished.count(), 1);
    }

    // A jump the page never reaches is dropped after the time-out; the next one works.
    void timeOut()
    {
        RecordingScriptRunner runner;
        VX::PPTRunningCommand running;
        // The default is checked before it is shortened to keep the test quick.
        QCOMPARE(running.timeoutMs(), 3000);
        running.setTimeoutMs(50);
        QSignalSpy finished(&running, &VX::PPTRunningCommand::finished);
        QSignalSpy expired(&running, &VX::PPTRunningCommand::expired);
        running.start(new VX::PPTJumpToCommand(99, 0), &runner);
        // A report from elsewhere is no completion, so the jump to slide 99 goes on waiting for
        // its time-out.
        running.onProgress(3, 0, true);
        QVERIFY(running.isRunning());
        // The limit is scaled and far above the 50 ms, so a slow machine does not fail the case.
        QVERIFY(expired.wait(VX::Test::scaledTimeout(2000)));
        QVERIFY(!running.isRunning());
        // Expiring is signalled separately; a dropped command does not count as finished.
        QCOMPARE(finished.count(), 0);

        running.start(new VX::PPTNextCommand, &runner);
        running.onProgress(4, 0, true);
        QCOMPARE(finished.count(), 1);
        // The publish flag is true unless a command is told otherwise.
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // A finished command's timer is stopped: nothing expires later.
        QTest::qWait(120);
        // The one expiry is that of the jump. The wait above is more than twice the 50 ms
        // time-out, so a timer left running would have fired by now.
        QCOMPARE(expired.count(), 1);
    }
};

VX_TEST_CORE_MAIN(TstPPTScriptCommand)
#include "tst_pptscriptcommand.moc"
