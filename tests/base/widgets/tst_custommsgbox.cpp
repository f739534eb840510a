/*
 * Drives the message box, the input dialog and the long-text dialog with clicks and key presses,
 * then reads back their geometry, texts, callbacks and signals. A fresh shown parent window is
 * made before each test and deleted after it, so a dialog left open goes with its parent. Most
 * message-box tests open the box through one helper whose two counters tell which callback ran.
 * Callbacks are checked right after the click, while deletion is awaited with QTRY_ macros,
 * because a box that deletes itself on close goes only once the event loop runs.
 */
#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/custominputdlg.h"
#include "base/widgets/customlineedit.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/customtextdlg.h"

#include "testenvironment.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

using namespace VX;

namespace {

// Opens a box and finds it again by type among the parent's descendants. findChild yields a single
// match, so this suits tests with one box under the parent; it gives null if no box was made. The
// callbacks keep the raw counter pointers, so both counters must live as long as a callback can
// still run.
CustomMsgBox* openBox(QWidget* parent, int* accepted, int* rejected, int buttons,
                      const QString& okText = QString(), const QString& cancelText = QString(),
                      bool withReject = true)
{
    std::function<void()> onReject;
    // Without this assignment the std::function stays empty, which is how a caller passes no
    // reject callback at all.
    if (withReject)
        onReject = [rejected] { ++*rejected; };
    CustomMsgBox::showAsync(parent, QStringLiteral("Title"), QStringLiteral("Body text"),
                            [accepted] { ++*accepted; }, onReject, buttons, okText, cancelText);
    return parent->findChild<CustomMsgBox*>();
}

} // namespace

class TestCustomMsgBox : public QObject {
    Q_OBJECT
private:
    QWidget* m_parent = nullptr;

private slots:
    void initTestCase()
    {
        // The string table is loaded once for the whole run. Comparing one entry at once makes a
        // table that failed to load show up here, and a failure in initTestCase() keeps the other
        // tests from running. The default button texts checked in buttonTexts() rely on this
        // table.
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QCOMPARE(Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_CONFIRM")),
                 QString::fromUtf8("\xe7\xa1\xae\xe5\xae\x9a"));
    }

    void init()
    {
        m_parent = new QWidget;
        m_parent->setGeometry(50, 50, 800, 500);
        m_parent->show();
    }

    void cleanup()
    {
        // Deleting the parent also destroys any box still open under it. parentGoesFirst() has
        // already deleted the parent and left null here, and deleting null does nothing.
        delete m_parent;
        m_parent = nullptr;
    }

    void buttonChoice_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("okShown");
        QTest::addColumn<bool>("cancelShown");
        // The value works as a set of bits: 1 shows OK, 2 shows Cancel, 3 is 1 + 2 and shows both,
        // and 0 shows neither.
        QTest::newRow("ok only") << 1 << true << false;
        QTest::newRow("cancel only") << 2 << false << true;
        QTest::newRow("both") << 3 << true << true;
        QTest::newRow("neither") << 0 << false << false;
    }

    void buttonChoice()
    {
        QFETCH(int, buttons);
        QFETCH(bool, okShown);
        QFETCH(bool, cancelShown);
        int accepted = 0, rejected = 0;
        CustomMsgBox* box = openBox(m_parent, &accepted, &rejected, buttons);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(box->objectName(), QStringLiteral("CustomMsgBox"));
        QCOMPARE(box->size(), QSize(430, 210));
        QCOMPARE(box->contentLabel()->text(), QStringLiteral("Body text"));
        QCOMPARE(box->titleBar()->titleLabel()->text(), QStringLiteral("Title"));
        QCOMPARE(box->okButton()->isVisible(), okShown);
        QCOMPARE(box->cancelButton()->isVisible(), cancelShown);
        QCOMPARE(box->okButton()->objectName(), QStringLiteral("CommonBtn1"));
        QCOMPARE(box->cancelButton()->objectName(), QStringLiteral("CommonBtn2"));
        QCOMPARE(box->okButton()->size(), QSize(98, 28));

        QPushButton* ok = box->okButton();
        QPushButton* cancel = box->cancelButton();
        // x() is relative to a widget's parent, so the centre is taken from the width of the row
        // that holds the buttons and not from the box. The checks below assume that both buttons
        // sit in that same row.
        const int rowCentre = ok->parentWidget()->width() / 2;
        if (okShown && cancelShown) {
            QCOMPARE(cancel->x() - (ok->x() + ok->width()), 30);
            // The pair is centred as a whole, from the left edge of OK to the right edge of
            // Cancel. Halving integers can lose a pixel, hence the tolerance of 1.
            QVERIFY(qAbs((ok->x() + cancel->x() + cancel->width()) / 2 - rowCentre) <= 1);
        } else if (okShown) {
            QVERIFY(qAbs(ok->x() + ok->width() / 2 - rowCentre) <= 1);
        } else if (cancelShown) {
            QVERIFY(qAbs(cancel->x() + cancel->width() / 2 - rowCentre) <= 1);
        }
        // Showing a box must run neither callback. This is checked before close(), so it says
        // nothing about what closing does.
        QCOMPARE(accepted + rejected, 0);
        box->close();
    }

    void wholeTextShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("grows");
        QTest::newRow("one line") << QStringLiteral("课程已结束") << false;
        QTest::newRow("why the replay was lost")
            << QStringLiteral("课程已结束\n本节课的回放未能保存：磁盘空间不足（No space left on device）") << true;
    }

    // A text longer than the label's lines is shown whole: the label and the box grow taller,
    // as wide as before, the buttons below the text; a short one leaves the box as it was.
    void wholeTextShown()
    {
        QFETCH(QString, text);
        QFETCH(bool, grows);
        // Built directly and not through showAsync(), so the test has to set the delete-on-close
        // attribute itself; otherwise the close() at the end would only hide the box until the
        // parent goes.
        auto* box = new CustomMsgBox(m_parent, QStringLiteral("Title"), CustomMsgBox::OkButton);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setContentText(QStringLiteral("课程已结束"));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // The centre is taken while the box still has its short text, since the later text must
        // make it grow evenly around this point.
        const QPoint centre = box->geometry().center();
        box->setContentText(text);
        QLabel* label = box->contentLabel();
        QCOMPARE(label->text(), text);
        QCOMPARE(box->width(), 430);
        // For the short text this asks for a height of at most 210, for the long one for more than
        // 210.
        QCOMPARE(box->height() > 210, grows);
        // Retried, because the button may reach its new place only after pending events are
        // handled.
        QTRY_VERIFY(box->okButton()->geometry().top() >= label->geometry().bottom());
        // Every line of the text within the label, the label within the box.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                 qPrintable(QStringLiteral("%1 needed, %2 there").arg(label->heightForWidth(label->width())).arg(label->height())));
        // The label's position is mapped into box coordinates first, as its own geometry is
        // relative to its direct parent.
        QVERIFY(box->rect().contains(QRect(label->mapTo(box, QPoint()), label->size())));
        // An odd growth cannot be split evenly. A box at y 100 with height 210 has its centre at
        // 204; grown by 21 to height 231 and moved up by 10, it has its centre at 205, which is
        // still within 1.
        QVERIFY(qAbs(box->geometry().center().y() - centre.y()) <= 1);
        box->close();
    }

    void okAcceptsAndDeletes()
    {
        int accepted = 0, rejected = 0;
        // The QPointer turns null when the box is destroyed, which makes the deletion visible
        // without touching a dead object.
        QPointer<CustomMsgBox> box = openBox(m_parent, &accepted, &rejected, 3);
        QFrame* mask = box->maskFrame();
        QVERIFY(mask->isVisible());
        box->okButton()->click();
        QCOMPARE(accepted, 1);
        QCOMPARE(rejected, 0);
        // Read straight after the click, before the QTRY_ loop below handles events, because the
        // mask is held by a plain pointer that would not notice its deletion.
        QVERIFY(mask->isHidden());
        QTRY_VERIFY(box.isNull());
    }

    void cancelRejectsAndDeletes()
    {
        int accepted = 0, rejected = 0;
        QPointer<CustomMsgBox> box = openBox(m_parent, &accepted, &rejected, 3);
        box->cancelButton()->click();
        QCOMPARE(accepted, 0);
        QCOMPARE(rejected, 1);
        QTRY_VERIFY(box.isNull());
    }

    void cancelWithoutRejectCallback()
    {
        int accepted = 0, rejected = 0;
        // No reject callback is given here. Cancel must still close and delete the box and must
        // not call the empty std::function, which would throw std::bad_function_call.
        QPointer<CustomMsgBox> box = openBox(m_parent, &accepted, &rejected, 3, QString(), QString(), false);
        box->cancelButton()->click();
        QCOMPARE(accepted, 0);
        QCOMPARE(rejected, 0);
        QTRY_VERIFY(box.isNull());
    }

    void enterAcceptsEscapeDoesNot()
    {
        int accepted = 0, rejected = 0;
        QPointer<CustomMsgBox> box = openBox(m_parent, &accepted, &rejected, 3);
        // Escape neither hides the box nor counts as Cancel, so the same box can take Return next
        // and accept.
        QTest::keyClick(box.data(), Qt::Key_Escape);
        QVERIFY(box->isVisible());
        QCOMPARE(rejected, 0);
        QTest::keyClick(box.data(), Qt::Key_Return);
        QCOMPARE(accepted, 1);
        QCOMPARE(rejected, 0);
        QTRY_VERIFY(box.isNull());
    }

    void buttonTexts_data()
    {
        QTest::addColumn<QString>("okText");
        QTest::addColumn<QString>("cancelText");
        QTest::addColumn<QString>("okShown");
        QTest::addColumn<QString>("cancelShown");
        const QString confirm = QString::fromUtf8("\xe7\xa1\xae\xe5\xae\x9a");
        const QString cancel = QString::fromUtf8("\xe5\x8f\x96\xe6\xb6\x88");
        // A null text falls back to the string table, separately for each button: the second row
        // replaces only the OK text and still expects the default on Cancel.
        QTest::newRow("defaults") << QString() << QString() << confirm << cancel;
        QTest::newRow("own ok") << QStringLiteral("Go") << QString() << QStringLiteral("Go") << cancel;
        QTest::newRow("own both") << QStringLiteral("Go") << QStringLiteral("Stay")
                                  << QStringLiteral("Go") << QStringLiteral("Stay");
    }

    void buttonTexts()
    {
        QFETCH(QString, okText);
        QFETCH(QString, cancelText);
        QFETCH(QString, okShown);
        QFETCH(QString, cancelShown);
        int accepted = 0, rejected = 0;
        CustomMsgBox* box = openBox(m_parent, &accepted, &rejected, 3, okText, cancelText);
        QCOMPARE(box->okButton()->text(), okShown);
        QCOMPARE(box->cancelButton()->text(), cancelShown);
        box->close();
    }

    void severalBoxesAtOnce()
    {
        int accepted = 0, rejected = 0;
        // Each box gets a callback only for the one button it shows, so the counters also prove
        // that the two boxes do not share callbacks.
        CustomMsgBox::showAsync(m_parent, QStringLiteral("a"), QStringLiteral("1"),
                                [&accepted] { ++accepted; }, {}, 1);
        CustomMsgBox::showAsync(m_parent, QStringLiteral("b"), QStringLiteral("2"), {},
                                [&rejected] { ++rejected; }, 2);
        QList<CustomMsgBox*> boxes = m_parent->findChildren<CustomMsgBox*>();
        QCOMPARE(boxes.size(), 2);
        for (CustomMsgBox* box : boxes) {
            // The visible button tells the boxes apart, so the test does not depend on the order
            // in which findChildren() lists them.
            if (box->okButton()->isVisible())
                box->okButton()->click();
            else
                box->cancelButton()->click();
        }
        QCOMPARE(accepted, 1);
        QCOMPARE(rejected, 1);
        QTRY_COMPARE(m_parent->findChildren<CustomMsgBox*>().size(), 0);
    }

    void parentGoesFirst()
    {
        int accepted = 0, rejected = 0;
        QPointer<CustomMsgBox> box = openBox(m_parent, &accepted, &rejected, 3);
        QPointer<QFrame> mask = box->maskFrame();
        // A direct delete destroys the children at once, so the checks below need no retry.
        // Neither callback may run on this path.
        delete m_parent;
        // cleanup() deletes m_parent again, so it must be null by then.
        m_parent = nullptr;
        QVERIFY(box.isNull());
        QVERIFY(mask.isNull());
        QCOMPARE(accepted + rejected, 0);
    }

    void inputOkFollowsTyping()
    {
        // The dialog lives on the stack although it has a parent. It is destroyed first, at the
        // end of the test, and leaves the parent's child list, so the parent does not delete it a
        // second time.
        CustomInputDlg dlg(m_parent);
        dlg.show();
        QCOMPARE(dlg.size(), QSize(420, 200));
        QCOMPARE(dlg.edit()->objectName(), QStringLiteral("CommonEdit"));
        QCOMPARE(dlg.edit()->maxLength(), 100);
        QVERIFY(!dlg.okButton()->isEnabled());
        QVERIFY(dlg.contentLabel()->isHidden());
        QVERIFY(dlg.tipLabel()->isHidden());

        QTest::keyClick(dlg.edit(), Qt::Key_A);
        QVERIFY(dlg.okButton()->isEnabled());
        QTest::keyClick(dlg.edit(), Qt::Key_Backspace);
        QCOMPARE(dlg.edit()->text(), QString());
        QVERIFY(!dlg.okButton()->isEnabled());

        // Text set by the program leaves OK alone.
        dlg.edit()->setText(QStringLiteral("preset"));
        QVERIFY(!dlg.okButton()->isEnabled());
    }

    void inputOkReportsExactText()
    {
        CustomInputDlg dlg(m_parent);
        QSignalSpy ok(&dlg, &CustomInputDlg::ok);
        QSignalSpy cancel(&dlg, &CustomInputDlg::cancel);
        dlg.show();
        // The blanks at both ends must arrive in the signal, so the dialog may not trim what was
        // typed.
        QTest::keyClicks(dlg.edit(), QStringLiteral(" new folder "));
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        dlg.okButton()->click();
        QCOMPARE(ok.count(), 1);
        QCOMPARE(ok.at(0).at(0).toString(), QStringLiteral(" new folder "));
        QCOMPARE(cancel.count(), 0);
        QVERIFY(!dlg.isVisible());
    }

    void inputEnterTriggersOk()
    {
        CustomInputDlg dlg(m_parent);
        QSignalSpy ok(&dlg, &CustomInputDlg::ok);
        dlg.show();
        // The key goes to the dialog and not to the edit, and it counts only while OK is enabled:
        // nothing is reported now, but one report follows after a character is typed.
        QTest::keyClick(&dlg, Qt::Key_Return);
        QCOMPARE(ok.count(), 0); // OK is still disabled
        QTest::keyClicks(dlg.edit(), QStringLiteral("x"));
        QTest::keyClick(&dlg, Qt::Key_Return);
        QCOMPARE(ok.count(), 1);
    }

    void inputCancelAndTitleClose()
    {
        CustomInputDlg dlg(m_parent);
        QStringList order;
        connect(&dlg, &CustomInputDlg::cancel, this, [&order] { order << QStringLiteral("cancel"); });
        connect(&dlg, &CustomInputDlg::closed, this, [&order] { order << QStringLiteral("closed"); });
        dlg.show();
        // The Cancel button emits only cancel. The close button in the title bar, tried below on
        // the same dialog, emits cancel first and then closed, and the list records that order.
        dlg.cancelButton()->click();
        QCOMPARE(order, QStringList{QStringLiteral("cancel")});
        QVERIFY(!dlg.isVisible());

        order.clear();
        dlg.show();
        auto* close = dlg.findChild<QPushButton*>(QStringLiteral("CommonWndCloseBtn"));
        QVERIFY(close);
        close->click();
        QCOMPARE(order, (QStringList{QStringLiteral("cancel"), QStringLiteral("closed")}));
        QVERIFY(!dlg.isVisible());
    }

    void inputLabelsShowWithText()
    {
        CustomInputDlg dlg(m_parent);
        dlg.setTitle(QStringLiteral("Name"));
        dlg.setContent(QStringLiteral("Folder"));
        dlg.setTip(QStringLiteral("At most 20"));
        // The dialog has not been shown yet, so isVisible() would be false for any label.
        // isHidden() tells whether the label itself is hidden, which is the case only while its
        // text is empty.
        QVERIFY(!dlg.contentLabel()->isHidden());
        QVERIFY(!dlg.tipLabel()->isHidden());
        dlg.setTip(QString());
        QVERIFY(dlg.tipLabel()->isHidden());
        dlg.setMaxLength(3);
        dlg.show();
        // With a limit of 3, typing six characters keeps the first three and drops the rest.
        QTest::keyClicks(dlg.edit(), QStringLiteral("abcdef"));
        QCOMPARE(dlg.edit()->text(), QStringLiteral("abc"));
    }

    void textBoxReplacesMarkersAndNeedsTick()
    {
        CustomTextDlg dlg(m_parent, QStringLiteral("Terms"), 3);
        // Each ### becomes one line break, including the one at the end, so the result ends in a
        // newline.
        dlg.setContentText(QStringLiteral("one###two###"));
        QCOMPARE(dlg.contentLabel()->text(), QStringLiteral("one\ntwo\n"));
        QCOMPARE(dlg.size(), QSize(730, 540));
        // Neither acceptance key is in the table.
        QCOMPARE(dlg.acceptLabel()->text(), QString());
        dlg.show();
        QVERIFY(!dlg.okButton()->isEnabled());
        // OK starts disabled and is enabled by ticking the acceptance button, here through a real
        // mouse click on the shown dialog.
        QTest::mouseClick(dlg.acceptButton(), Qt::LeftButton);
        QVERIFY(dlg.acceptButton()->isChecked());
        QVERIFY(dlg.okButton()->isEnabled());
    }
};

VX_TEST_MAIN(TestCustomMsgBox)
#include "tst_custommsgbox.moc"
