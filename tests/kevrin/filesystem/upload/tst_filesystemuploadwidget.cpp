/*
 * Runs the upload window against a scripted HTTP server and checks what a user would see: the
 * layout, the empty-list message, the button in each row and the moment the window hides. A test
 * adds local files through the widget, the uploads go to the server, and the outcome is read back
 * from the table model or from the requests the server received. The model is reached through one
 * shared instance, so init() has to start from a fresh upload state before it builds a new widget.
 * Uploads run asynchronously, hence the polling waits instead of plain comparisons.
 */
#include "drivetestsupport.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/uitext.h"
#include "kevrin/filesystem/filesystemtablemsgwidget.h"
#include "kevrin/filesystem/upload/filesystemuploadtabledelegate.h"
#include "kevrin/filesystem/upload/filesystemuploadtablemodel.h"
#include "kevrin/filesystem/upload/filesystemuploadtableview.h"
#include "kevrin/filesystem/upload/filesystemuploadwidget.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Model = VX::FileSystemUploadTableModel;
using VX::FileSystemUploadWidget;
using VX::Test::HttpScript;
using VX::Test::j;

namespace {

// Requests to this path are counted to tell how many times an upload was begun: one after adding a
// file, two after a retry.
const QByteArray kRegister = "/netdisk/upload_file";

} // namespace

class TestFileSystemUploadWidget : public QObject {
    Q_OBJECT

private:
    VX::Test::DriveTestClient m_client;
    std::unique_ptr<FileSystemUploadWidget> m_widget;

    VX::Test::HttpServer& server() { return m_client.server(); }
    Model* model() const { return Model::instance(); }

    // The default content is not empty because an empty file becomes an invalid task and is never
    // uploaded.
    QString write(const QString& name, const QByteArray& content = "content") { return m_client.write(name, content); }

    // The state is asked for on column 0, although the button is drawn in ColumnAction.
    int action(int row) const { return model()->data(model()->index(row, 0), Qt::UserRole + 1).toInt(); }

    // Presses the button cell of a row.
    void pressButton(int row)
    {
        // visualRect() answers in viewport coordinates and item views take their mouse events
        // there, so the click goes to the viewport and not to the view.
        VX::FileSystemUploadTableView* view = m_widget->tableView();
        const QRect cell = view->visualRect(model()->index(row, Model::ColumnAction));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    bool waitFinished(const QString& netPath)
    {
        // The task is looked up again on each poll, so a task that is not there yet just keeps the
        // wait going. An upload that ends in an error may never set finished, so an invalid task
        // ends the wait too. The result is false after ten seconds.
        return QTest::qWaitFor([&] {
            const VX::UploadFileInfoItem* task = model()->findTaskByNetPath(netPath);
            return task && (task->finished || !task->isValid());
        }, 10000);
    }

private slots:
    void initTestCase() { QVERIFY(m_client.start()); }
    void cleanupTestCase() { m_client.stop(); }

    void init()
    {
        // The list must be empty before the widget exists: layoutAndEmptyMessage() expects the
        // message to be showing straight away.
        VX::Test::freshUploads(server());
        m_widget = std::make_unique<FileSystemUploadWidget>();
        m_widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
    }

    void cleanup()
    {
        // The widget goes first, so no window is still attached to the model while the client is
        // reset.
        m_widget.reset();
        m_client.reset();
    }

    void layoutAndEmptyMessage()
    {
        QCOMPARE(m_widget->objectName(), QStringLiteral("FSUploadWidget"));
        QCOMPARE(m_widget->size(), QSize(720, 490));
        VX::FileSystemUploadTableView* view = m_widget->tableView();
        QCOMPARE(view->model(), model());
        QVERIFY(view->horizontalHeader()->isHidden());
        QCOMPARE(view->verticalHeader()->defaultSectionSize(), 50);
        // Together the six columns take 708 of the window's 720 pixels.
        const QList<int> widths{30, 180, 160, 80, 194, 64};
        for (int column = 0; column < widths.size(); ++column)
            QCOMPARE(view->horizontalHeader()->sectionSize(column), widths.at(column));

        VX::FileSystemTableMsgWidget* empty = m_widget->emptyMessage();
        QVERIFY(!empty->isHidden());
        // Centred across the window: (720 - 200) / 2 = 260.
        QCOMPARE(empty->geometry(), QRect(260, 170, 200, 200));
        QCOMPARE(empty->messageLabel()->text(), VX::uiText("IDS_EMPTY_FOLDER"));
        // Taken into a list that stays unfinished: an empty file is no upload.
        m_widget->addUploadTask(QStringLiteral("/"), write("empty.pdf", QByteArray()));
        QVERIFY(empty->isHidden());
        QCOMPARE(model()->rowCount(), 1);
        model()->remove(0);
        QVERIFY(!empty->isHidden());
        // A missing file adds nothing, and the message stays.
        m_widget->addUploadTasks(QStringLiteral("/"), {m_client.folder() + QStringLiteral("/missing.pdf")});
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(!empty->isHidden());
    }

    void pressesPerActionState_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<int>("registrationsAfter");
        // The last two numbers are totals after the press. A completed row stays with its one
        // registration, a retry keeps the row and registers a second time, and a delete removes
        // the row without another request.
        QTest::newRow("complete: nothing") << 200 << j("{'code':0}") << int(Model::ActionComplete) << 1 << 1;
        QTest::newRow("network error: retried") << 500 << QByteArray() << int(Model::ActionRetry) << 1 << 2;
        QTest::newRow("refused: deleted") << 200 << j("{'code':35,'msg':'bad name'}") << int(Model::ActionDelete) << 0
                                          << 1;
    }

    void pressesPerActionState()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(int, state);
        QFETCH(int, rowsAfter);
        QFETCH(int, registrationsAfter);
        // The reply has to be in place first, since adding the task is all it takes to start the
        // upload.
        server().setReply(kRegister, HttpScript::text(status, answer));
        m_widget->addUploadTask(QStringLiteral("/"), write("press.pdf"));
        QVERIFY(waitFinished(QStringLiteral("/press.pdf")));
        // Polled, because waitFinished() looks at the task's own fields and not at the action the
        // model reports.
        QTRY_COMPARE(action(0), state);
        QCOMPARE(VX::FileSystemUploadTableDelegate::actionText(state),
                 VX::uiText(state == Model::ActionComplete ? "IDS_COMPLETE"
                                                     : state == Model::ActionDelete ? "IDS_DELETE" : "IDS_RETRY"));
        pressButton(0);
        QTRY_COMPARE(model()->rowCount(), rowsAfter);
        QTRY_COMPARE(VX::Test::requestsTo(server(), kRegister).size(), registrationsAfter);
        // The polling above passes at once when the count is already right, as in the "nothing"
        // case. The pause gives an unwanted extra request time to arrive, and the second
        // comparison then catches it.
        QTest::qWait(50);
        QCOMPARE(VX::Test::requestsTo(server(), kRegister).size(), registrationsAfter);
        // A press outside the button's column does nothing.
        if (rowsAfter > 0) {
            VX::FileSystemUploadTableView* view = m_widget->tableView();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                              view->visualRect(model()->index(0, Model::ColumnName)).center());
            QCOMPARE(model()->rowCount(), 1);
        }
        // A number that is none of the three states gives no text instead of falling back to one
        // of their labels.
        QCOMPARE(VX::FileSystemUploadTableDelegate::actionText(7), QString());
    }

    void closesWhenAllFinished()
    {
        // The spy is connected before any task is added, so the signal cannot be missed.
        QSignalSpy all(model(), &Model::allTaskFinished);
        m_widget->addUploadTasks(QStringLiteral("/"), {write("one.pdf"), write("two.pdf")});
        QCOMPARE(model()->rowCount(), 2);
        // Two files give one signal, as it stands for the whole list and not for a single task.
        QTRY_COMPARE_WITH_TIMEOUT(all.count(), 1, 10000);
        // Compared without waiting, so the window must already be hidden when the signal has been
        // seen.
        QVERIFY(m_widget->isHidden());
        // Closing only hides it: the tasks stay in the list.
        QCOMPARE(model()->rowCount(), 2);
    }

    void staysOpenWithAnInvalidTask()
    {
        m_widget->addUploadTask(QStringLiteral("/"), write("empty.pdf", QByteArray()));
        m_widget->addUploadTask(QStringLiteral("/"), write("good.pdf"));
        QVERIFY(waitFinished(QStringLiteral("/good.pdf")));
        // Time for a wrong close to happen; right after the upload finished, the window could
        // still be open by chance.
        QTest::qWait(100);
        QVERIFY(m_widget->isVisible());
        // Deleting the invalid one finishes the list.
        const int row = model()->findTaskByNetPath(QStringLiteral("/empty.pdf")) == model()->taskAt(0) ? 0 : 1;
        // The row was found by comparing task pointers, so the test does not depend on the order
        // in which the model keeps the two tasks.
        QCOMPARE(action(row), int(Model::ActionDelete));
        pressButton(row);
        // Only the finished good.pdf is left, so the removal itself has to complete the list and
        // hide the window.
        QTRY_VERIFY(m_widget->isHidden());
    }
};

VX_TEST_MAIN(TestFileSystemUploadWidget)
#include "tst_filesystemuploadwidget.moc"
