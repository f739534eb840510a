/*
 * Checks the download, conversion, failed-load and page bar widgets from the outside: a test
 * builds one, drives it through its setters or synthetic input, and reads the child widgets back.
 * Children are found by type and mostly by object name, so those names are part of what the tests
 * fix. Expected texts come from the same string table the widgets are compared with, which
 * initTestCase loads before the tests and their data functions run. The page bar tests build a
 * fresh Bar each, so no page, count or opacity passes from one test to the next.
 */
#include "kevrin/common/convertingpanel.h"
#include "kevrin/classroomwindow/canvas/toolbar/downloadstatusview.h"
#include "kevrin/classroomwindow/canvas/toolbar/loadfailpanel.h"
#include "kevrin/classroomwindow/canvas/toolbar/pagetoolbarview.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/widgets/customlineedit.h"

#include <QMovie>
#include <QProgressBar>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using VX::PageToolbarView;

namespace {

// Looks the text up at the moment of the call, so it is of use only after initTestCase has loaded
// the table.
QString ids(const char* key) { return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

// Searches the whole tree below the panel; the result is null when no label has that name.
QLabel* label(const QWidget* panel, const char* name) { return panel->findChild<QLabel*>(QLatin1String(name)); }

// A bar of `pages` pages on `page`, inside a focusable parent.
struct Bar {
    QWidget parent;
    // Owned by the parent widget, which deletes it. It must be declared after parent, since
    // members are initialised in declaration order and this one needs the parent's address.
    PageToolbarView* bar = new PageToolbarView(&parent);

    Bar(int pages, int page)
    {
        parent.setFocusPolicy(Qt::StrongFocus);
        parent.resize(300, 60);
        parent.show();
        // The count goes first because setCurrentPage refuses a page beyond it; the other way
        // round, the page would be judged by whatever count a new bar starts with.
        bar->setPageCount(pages);
        bar->setCurrentPage(page);
    }
    QPushButton* button(const char* name) const { return bar->findChild<QPushButton*>(QLatin1String(name)); }
    VX::CustomLineEdit* edit() const { return bar->findChild<VX::CustomLineEdit*>(QStringLiteral("CurrentPageEdit")); }
    // The cast is unchecked and relies on the bar having a QGraphicsOpacityEffect, and no other
    // kind of effect, installed on itself.
    double opacity() const { return static_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect())->opacity(); }
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name without the ending, so such a pair must be renamed together.
class TestCoursewarePanels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    // --- Download panel ---

    void downloadProgress_data()
    {
        // QFETCH finds a column by its name and exact type, which is why the byte counts in the
        // rows are wrapped in qint64.
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("size");
        // 512 * 100 / 2048 is 25, and 2048 / 1024 gives the size 2KB.
        QTest::newRow("a quarter of 2 KiB") << qint64(512) << qint64(2048) << 25 << "2KB";
        // With a total of 0 there is nothing to divide by: the percentage is 0 and the size stays
        // empty.
        QTest::newRow("nothing known") << qint64(0) << qint64(0) << 0 << "";
        QTest::newRow("5 MiB") << qint64(1024 * 1024) << qint64(5 * 1024 * 1024) << 20 << "5MB";
        QTest::newRow("1.5 KiB") << qint64(1536) << qint64(1536) << 100 << "1.5KB";
        // Below 1024 the size is the plain number with the unit taken from the string table. 1 of
        // 1000 is 0.1 percent, shown as 0.
        QTest::newRow("bytes") << qint64(1) << qint64(1000) << 0 << QString("1000") + ids("IDS_BYTE");
        // 2 of 3 is 66.67 percent; rounding would give 67, so this row pins the truncation.
        QTest::newRow("truncated percent") << qint64(2) << qint64(3) << 66 << QString("3") + ids("IDS_BYTE");
        // 6 << 30 bytes are 6144 MB, written with three significant digits as 6.14e+03. The total
        // needs more than 32 bits, so a narrower type anywhere on the way would change the text;
        // Q_INT64_C keeps the shift itself in 64 bits.
        QTest::newRow("above 4 GiB") << qint64(3) << (Q_INT64_C(6) << 30) << 0 << "6.14e+03MB";
    }

    void downloadProgress()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QFETCH(QString, size);
        VX::DownloadStatusView panel;
        panel.setProgress(sent, total);
        QCOMPARE(panel.findChild<QProgressBar*>(QStringLiteral("ReplayDwonloadPanelProgressBar"))->value(), percent);
        // arg applies to the literal alone, before it is joined to the translated text. Only %1 is
        // replaced; the last percent sign stays as it is.
        QCOMPARE(label(&panel, "DownloadViewStatusLabel")->text(), ids("IDS_DOWNLOADING") + QStringLiteral(": %1%").arg(percent));
        // An empty size in the row means a wholly empty label, without the translated prefix.
        QCOMPARE(label(&panel, "DownloadViewFileSizeLabel")->text(),
                 size.isEmpty() ? QString() : ids("IDS_SIZE") + QStringLiteral(": ") + size);
    }

    void downloadSizeKept()
    {
        VX::DownloadStatusView panel;
        panel.setProgress(10, 2048);
        QLabel* size = label(&panel, "DownloadViewFileSizeLabel");
        // A text the panel would never produce shows whether a later setProgress writes to the
        // label at all; comparing with the old size could not tell a rewrite from no write.
        size->setText(QStringLiteral("marker"));
        // The same total or none leaves the size as it is.
        panel.setProgress(1024, 2048);
        panel.setProgress(0, 0);
        QCOMPARE(size->text(), QStringLiteral("marker"));
        // A new known total does rewrite the label, even with nothing received yet: 4096 / 1024 is
        // 4.
        panel.setProgress(0, 4096);
        QCOMPARE(size->text(), ids("IDS_SIZE") + QStringLiteral(": 4KB"));
    }

    void downloadStatus()
    {
        VX::DownloadStatusView panel;
        // The name contains tags on purpose. A label left to detect the format itself could render
        // them as bold text; plain text shows the name literally.
        panel.setFileName(QStringLiteral("<b>deck</b>.pdf"));
        QCOMPARE(label(&panel, "DownloadViewFileNameLabel")->textFormat(), Qt::PlainText);
        auto* retry = panel.findChild<QPushButton*>(QStringLiteral("DownloadViewRetryBtn"));
        // isHidden asks about the button's own state. isVisible would be false for every child
        // here, because the panel has not been shown yet.
        QVERIFY(retry->isHidden());
        QCOMPARE(retry->text(), ids("IDS_RETRY"));
        QCOMPARE(panel.findChild<QProgressBar*>()->size(), QSize(600, 8));
        QVERIFY(!panel.findChild<QProgressBar*>()->isTextVisible());

        panel.setProgress(50, 100);
        // Status 2 is the failed state, the only one of the three in which the retry button
        // appears.
        panel.setStatus(2);
        QCOMPARE(label(&panel, "DownloadViewStatusLabel")->text(), ids("IDS_DOWNLOAD_FAILED"));
        QVERIFY(!retry->isHidden());
        QSignalSpy retried(&panel, &VX::DownloadStatusView::signal_retryClicked);
        panel.show();
        QTest::mouseClick(retry, Qt::LeftButton);
        QCOMPARE(retried.count(), 1);

        // Going back to status 0 brings back 50% without a new setProgress, so the panel has to
        // remember the last progress while it shows the failure.
        panel.setStatus(0);
        QCOMPARE(label(&panel, "DownloadViewStatusLabel")->text(), ids("IDS_DOWNLOADING") + QStringLiteral(": 50%"));
        QVERIFY(retry->isHidden());
        panel.setStatus(1);
        QCOMPARE(label(&panel, "DownloadViewStatusLabel")->text(), ids("IDS_DOWNLOAD_SUCCEED"));
        QVERIFY(retry->isHidden());
    }

    // --- Conversion and load failure ---

    void failureTooltip()
    {
        QString expected;
        for (const char* line : {"IDS_FS_TOOL_TIP_LINE2", "IDS_FS_TOOL_TIP_LINE3", "IDS_FS_TOOL_TIP_LINE4",
                                 "IDS_FS_TOOL_TIP_LINE5", "IDS_FS_TOOL_TIP_LINE6"})
            expected += ids(line) + QStringLiteral("\n\n");
        expected += ids("IDS_FS_TOOL_TIP_LINE7") + QStringLiteral("\n") + ids("IDS_FS_TOOL_TIP_LINE8") + QStringLiteral("\n\n");
        // Were this text empty on both sides, the comparison below would still pass, so its
        // presence is checked separately.
        QVERIFY(!ids("IDS_FS_TOOL_TIP_LINE8").isEmpty());
        QCOMPARE(VX::conversionFailureTooltip(), expected);
    }

    void convertingStates()
    {
        VX::ConvertingPanel panel;
        // The picture label is taken by position, so it must stay the first label found in the
        // panel. value(0) gives null instead of reading past the end of an empty list.
        auto* mark = panel.findChildren<QLabel*>().value(0);
        QLabel* tip = label(&panel, "ConvertingPanelTip");
        QLabel* detail = label(&panel, "ConvertingPanelDetail");
        QCOMPARE(mark->size(), QSize(48, 48));
        QCOMPARE(detail->text(), VX::conversionFailureTooltip());

        // Used for a new panel and again after a failure, so both must end up the same. A failing
        // check inside leaves only the lambda: the test is marked failed but carries on with the
        // next statement.
        const auto converting = [&] {
            QCOMPARE(panel.state(), 0);
            QVERIFY(mark->movie());
            QVERIFY(mark->movie()->isValid());
            QCOMPARE(mark->movie()->scaledSize(), QSize(48, 48));
            QCOMPARE(mark->movie()->state(), QMovie::Running);
            QCOMPARE(tip->text(), ids("IDS_CONVERTING_TIP"));
            QVERIFY(detail->isHidden());
        };
        converting();

        panel.setState(2);
        QCOMPARE(panel.state(), 2);
        // A label holds either a movie or a pixmap, so showing the still picture has to drop the
        // animation.
        QVERIFY(!mark->movie());
        // ReturnByValue selects the overload that returns a QPixmap, null if none is set, in place
        // of the one returning a pointer.
        QVERIFY(!mark->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(mark->pixmap(Qt::ReturnByValue).size(), QSize(48, 48));
        QCOMPARE(tip->text(), ids("IDS_COVERT_FAILED_TIP"));
        QVERIFY(!detail->isHidden());

        // The way back needs the movie set and started again, since the failed state removed it.
        panel.setState(0);
        converting();
    }

    // The failed-load page: picture, text and button stacked in the middle of the panel at
    // any size; the button asks for a reload.
    void loadFailure_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(800, 600);
        QTest::newRow("small") << QSize(400, 500);
    }
    void loadFailure()
    {
        QFETCH(QSize, size);
        VX::LoadFailPanel panel;
        panel.resize(size);
        panel.show();
        // Positions are read below, so the window must be on screen with its layout applied first.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QWidget* icon = label(&panel, "LoadFailIcon");
        QLabel* tip = label(&panel, "LoadFailTip");
        auto* reload = panel.findChild<QPushButton*>(QStringLiteral("CommonBtn1"));
        QVERIFY(icon && tip && reload);
        QCOMPARE(tip->text(), ids("IDS_LOAD_FAILED"));
        QCOMPARE(reload->text(), ids("IDS_RELOAD"));
        // The casts give the list a single element type. One pixel of slack is needed because
        // QRect::center rounds down: a part 100 wide at x 350 spans 350 to 449 and reports 399,
        // while 800 / 2 is 400.
        for (QWidget* part : {icon, static_cast<QWidget*>(tip), static_cast<QWidget*>(reload)})
            QVERIFY2(qAbs(part->geometry().center().x() - size.width() / 2) <= 1, part->objectName().toLatin1());
        // bottom() is the last row inside a rectangle, so the strict comparison rules out even one
        // shared row. For the same reason the panel's last row is its height minus 1, 599 for a
        // height of 600.
        QVERIFY(icon->geometry().bottom() < tip->geometry().top());
        QVERIFY(tip->geometry().bottom() < reload->geometry().top());
        // As much room above the picture as below the button.
        QVERIFY(qAbs(icon->y() - (size.height() - 1 - reload->geometry().bottom())) <= 1);

        QSignalSpy reloads(&panel, &VX::LoadFailPanel::signal_reload);
        QTest::mouseClick(reload, Qt::LeftButton);
        QCOMPARE(reloads.count(), 1);
    }

    // --- Page bar ---

    // The page bar: previous, the page field, the total, next, left to right in the middle
    // of the bar without overlapping, each centred in its height; the field shows the page
    // and the label the count; the bar is faint until the pointer comes.
    void layout()
    {
        Bar bar(10, 1);
        QPushButton* prev = bar.button("PrevPageButton");
        QPushButton* next = bar.button("NextPageButton");
        auto* total = bar.bar->findChild<QLabel*>(QStringLiteral("TotalPageLabel"));
        QVERIFY(prev && next && total && bar.edit());
        QCOMPARE(total->text(), QStringLiteral("/10"));
        QCOMPARE(bar.edit()->text(), QStringLiteral("1"));
        // Listed in the expected order from left to right; the loop compares each part with the
        // one before it. The geometries can be held against the bar's own rect as long as the
        // parts are its direct children.
        const QList<QWidget*> parts{prev, bar.edit(), total, next};
        const QRect inside = bar.bar->rect();
        for (int i = 0; i < parts.size(); ++i) {
            const QRect at = parts.at(i)->geometry();
            QVERIFY2(inside.contains(at), parts.at(i)->objectName().toLatin1());
            QVERIFY(qAbs(at.center().y() - inside.center().y()) <= 1);
            if (i > 0)
                QVERIFY(parts.at(i - 1)->geometry().right() < at.left());
        }
        // As much room left of the first as right of the last.
        QVERIFY(qAbs(prev->x() - (inside.right() - next->geometry().right())) <= 1);
        QVERIFY(bar.opacity() < 0.5);
    }

    void pageCount()
    {
        Bar bar(10, 1);
        // Kept only to compare addresses: an unchanged count must leave the validator in place, a
        // new count must install another one.
        const QValidator* validator = bar.edit()->validator();
        QVERIFY(validator);
        QVERIFY(!bar.bar->setPageCount(10));
        QCOMPARE(bar.edit()->validator(), validator);
        QVERIFY(bar.bar->setPageCount(20));
        QVERIFY(bar.edit()->validator() != validator);
        QCOMPARE(bar.bar->findChild<QLabel*>(QStringLiteral("TotalPageLabel"))->text(), QStringLiteral("/20"));
        // Page 20 is accepted only if the new count has really replaced the 10 given at
        // construction.
        QVERIFY(bar.bar->setCurrentPage(20));
    }

    void currentPage_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("next page") << 4 << 5 << true;
        QTest::newRow("last page") << 4 << 10 << true;
        QTest::newRow("first page") << 4 << 1 << true;
        // A valid page is still refused when it is the current one: the result tells whether the
        // page changed, not whether it exists.
        QTest::newRow("the same page") << 4 << 4 << false;
        QTest::newRow("beyond the last") << 10 << 11 << false;
        QTest::newRow("page 0") << 4 << 0 << false;
        QTest::newRow("negative") << 4 << -2 << false;
    }
    void currentPage()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, accepted);
        Bar bar(10, from);
        QCOMPARE(bar.bar->setCurrentPage(to), accepted);
        // A refused page must leave everything as it was. From 10 to 11, for example, the field
        // still says 10, next stays disabled and previous enabled.
        const int page = accepted ? to : from;
        QCOMPARE(bar.bar->currentPage(), page);
        QCOMPARE(bar.edit()->text(), QString::number(page));
        QCOMPARE(bar.button("PrevPageButton")->isEnabled(), page != 1);
        QCOMPARE(bar.button("NextPageButton")->isEnabled(), page != 10);
    }

    void stepButtons()
    {
        Bar bar(10, 9);
        // Attached after the bar has been set up, so the first setCurrentPage is not counted.
        QSignalSpy changed(bar.bar, &PageToolbarView::currentPageChanged);
        QTest::mouseClick(bar.button("NextPageButton"), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 10);
        // Disabled on the last page; the slot refuses as well.
        QTest::mouseClick(bar.button("NextPageButton"), Qt::LeftButton);
        // Calling the slot directly gets past the disabled button and reaches the check inside the
        // slot.
        bar.bar->OnNextClicked();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(bar.bar->currentPage(), 10);
        bar.bar->OnPreClicked();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), 9);
    }

    void typedPage()
    {
        Bar bar(10, 2);
        QSignalSpy changed(bar.bar, &PageToolbarView::currentPageChanged);
        bar.edit()->setFocus();
        // With the text selected, the 7 replaces the 2. Otherwise the digits would join to 27 or
        // 72, both beyond the 10 pages.
        bar.edit()->selectAll();
        QTest::keyClicks(bar.edit(), QStringLiteral("7"));
        QTest::keyClick(bar.edit(), Qt::Key_Return);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 7);
        // The owner moves and then confirms the page.
        QCOMPARE(bar.bar->currentPage(), 2);

        // Numbers outside the pages never get through the edit.
        bar.edit()->selectAll();
        QTest::keyClicks(bar.edit(), QStringLiteral("11"));
        QTest::keyClick(bar.edit(), Qt::Key_Return);
        // setText bypasses the filtering of typed keys, so the 0 does stand in the field and only
        // the handling of Return can stop it.
        bar.edit()->setText(QStringLiteral("0"));
        QTest::keyClick(bar.edit(), Qt::Key_Return);
        QCOMPARE(changed.count(), 1);
    }

    void leavingDropsAnUnconfirmedEntryAndFades()
    {
        Bar bar(10, 2);
        // Sent by hand, so the test does not depend on where the real pointer is. sendEvent
        // delivers at once, while the fade runs on a timer and has to be polled.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(bar.bar, &enter);
        // Animated values land within rounding of their end.
        QTRY_VERIFY(qFuzzyCompare(bar.opacity(), 1.0));
        // Return is not pressed, so page 3 is never confirmed and leaving must put back the 2.
        bar.edit()->setText(QStringLiteral("3"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(bar.bar, &leave);
        QCOMPARE(bar.edit()->text(), QStringLiteral("2"));
        QTRY_VERIFY(qFuzzyCompare(bar.opacity(), 0.3));
    }
};

// The moc include has to follow here because the Q_OBJECT class is declared in a .cpp file.
VX_TEST_MAIN(TestCoursewarePanels)
#include "tst_coursewarepanels.moc"
