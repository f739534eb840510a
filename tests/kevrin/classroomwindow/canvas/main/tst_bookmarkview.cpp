// The bookmark list: its size by rows, elided plain-text descriptions, and the positions its
// clicks report.
#include "grabsupport.h"
#include "testenvironment.h"

#include "kevrin/classroomwindow/canvas/main/bookmarkitem.h"
#include "kevrin/classroomwindow/canvas/main/bookmarkview.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>

using VX::BookmarkItem;
using VX::BookmarkView;
using VX::CoursewareBookmark;

namespace {

// The position is ten times the index, so marks(3) gives 0, 10 and 20 and a test can tell a
// reported position from a row number.
QVector<CoursewareBookmark> marks(int n)
{
    QVector<CoursewareBookmark> out;
    for (int i = 0; i < n; ++i)
        out.append({i * 10, QStringLiteral("mark %1").arg(i)});
    return out;
}

// What a tool tip shows: rich text as its document reads it, plain text as it is.
QString shownToolTip(const QString& tip)
{
    // An escaped tip comes back as the characters typed, while a raw "<b>x</b>" would come back as
    // "x" and fail the comparison with the description.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

} // namespace

class TstBookmarkView : public QObject {
    Q_OBJECT

private slots:
    void sizes_data()
    {
        // The height is 20 plus 26 for each row: 46 for one, 98 for three, 150 for five. Six rows
        // would need 176 and are cut off at 160.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        QTest::newRow("empty") << 0 << 20;
        QTest::newRow("one") << 1 << 46;
        QTest::newRow("three") << 3 << 98;
        QTest::newRow("five") << 5 << 150;
        QTest::newRow("six") << 6 << 160;
        QTest::newRow("nine") << 9 << 160;
    }

    void sizes()
    {
        QFETCH(int, rows);
        QFETCH(int, height);
        BookmarkView listed(marks(rows));
        QCOMPARE(listed.size(), QSize(190, height));
        QCOMPARE(listed.count(), rows);

        // Grown and shrunk one row at a time it ends at the same size.
        BookmarkView grown;
        QCOMPARE(grown.size(), QSize(190, 20));
        // One row too many goes in and the first is taken out again. With five rows the view
        // passes through the limit of 160 and has to come back to 150; with none it grows to one
        // row and returns to 20.
        for (const CoursewareBookmark& mark : marks(rows + 1))
            grown.insertItem(grown.count(), mark);
        grown.removeItem(0);
        QCOMPARE(grown.size(), QSize(190, height));
        QCOMPARE(grown.count(), rows);
    }

    void insertAndRemoveKeepOrder()
    {
        BookmarkView view(marks(3));
        // The new row goes in front of the one that was at index 1.
        view.insertItem(1, {99, QStringLiteral("new")});
        QVector<int> order;
        for (int i = 0; i < view.count(); ++i)
            order << view.item(i)->bookmark().pos;
        QCOMPARE(order, (QVector<int>{0, 99, 10, 20}));
        // Index 2 is now the mark at position 10, because the insertion moved it down by one.
        view.removeItem(2);
        order.clear();
        for (int i = 0; i < view.count(); ++i)
            order << view.item(i)->bookmark().pos;
        QCOMPARE(order, (QVector<int>{0, 99, 20}));
        // Out-of-range positions change nothing.
        view.removeItem(7);
        view.removeItem(-1);
        QCOMPARE(view.count(), 3);
        QCOMPARE(view.size(), QSize(190, 98));
    }

    void descriptions_data()
    {
        QTest::addColumn<QString>("desc");
        QTest::newRow("short") << QStringLiteral("Intro");
        QTest::newRow("long") << QStringLiteral("The second half of the lesson on fractions and decimals");
        // Read as markup this would show only "x", so the label and the tool tip reveal whether
        // the tags were kept as text.
        QTest::newRow("markup short") << QStringLiteral("<b>x</b>");
        QTest::newRow("markup long") << QStringLiteral("<img src=\"http://127.0.0.1/a.png\"><b>bold</b> and more words");
    }

    // A description wider than the label ends in an ellipsis with the whole text as tool tip;
    // markup shows as the characters typed, never as rich text.
    void descriptions()
    {
        QFETCH(QString, desc);
        BookmarkItem item({30, desc}, 26);
        QLabel* label = item.label();
        QCOMPARE(label->width(), 100);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(item.bookmark().desc, desc);
        const QFontMetrics metrics(label->font());
        // The branch is chosen by measuring, not by the name of the data row, because the width of
        // a text depends on the font of the machine.
        if (metrics.horizontalAdvance(desc) > 100) {
            // 0x2026 is the single ellipsis character, not three dots.
            QVERIFY(label->text().endsWith(QChar(0x2026)));
            QVERIFY(metrics.horizontalAdvance(label->text()) <= 100);
            QCOMPARE(shownToolTip(label->toolTip()), desc);
        } else {
            QCOMPARE(label->text(), desc);
            QVERIFY(label->toolTip().isEmpty());
        }

        // A new text follows the same rule and leaves the stored description alone.
        const QString longer = desc + QStringLiteral(" with a long tail of extra words");
        item.setText(longer);
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QCOMPARE(shownToolTip(label->toolTip()), longer);
        QCOMPARE(item.bookmark().desc, desc);
        item.setText(QStringLiteral("ok"));
        QCOMPARE(label->text(), QStringLiteral("ok"));
        // Going back to a text that fits must also clear the tool tip left by the long one.
        QVERIFY(label->toolTip().isEmpty());
    }

    void setItemText()
    {
        BookmarkView view(marks(2));
        view.setItemText(1, QStringLiteral("renamed"));
        QCOMPARE(view.item(1)->label()->text(), QStringLiteral("renamed"));
        // Only the label changes; the bookmark keeps the description it was made with.
        QCOMPARE(view.item(1)->bookmark().desc, QStringLiteral("mark 1"));
        // With two rows there is no index 5, so the call has no effect.
        view.setItemText(5, QStringLiteral("nothing"));
        QCOMPARE(view.item(0)->label()->text(), QStringLiteral("mark 0"));
    }

    void clicks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("edit");
        QTest::addColumn<int>("remove");
        QTest::addColumn<int>("click");
        QTest::newRow("edit button") << "edit" << 1 << 0 << 0;
        QTest::newRow("delete button") << "delete" << 0 << 1 << 0;
        QTest::newRow("row") << "row" << 0 << 0 << 1;
    }

    // Each click reports the row's position from the item and from the view, and only its
    // own signal.
    void clicks()
    {
        QFETCH(QString, target);
        QFETCH(int, edit);
        QFETCH(int, remove);
        QFETCH(int, click);
        // The second row is the one clicked. Its position 30 differs from its index 1, so a
        // reported index would be noticed.
        BookmarkView view({{10, QStringLiteral("first")}, {30, QStringLiteral("second")}});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        BookmarkItem* item = view.item(1);
        QSignalSpy itemEdit(item, &BookmarkItem::signal_editClicked);
        QSignalSpy viewEdit(&view, &BookmarkView::signal_editClicked);
        QSignalSpy viewDelete(&view, &BookmarkView::signal_deleteClicked);
        QSignalSpy viewClick(&view, &BookmarkView::signal_itemClicked);
        // The casts give all branches the common type QWidget*, which the conditional operator
        // needs.
        QWidget* widget = target == "edit" ? static_cast<QWidget*>(item->editButton())
                          : target == "delete" ? static_cast<QWidget*>(item->deleteButton())
                                               : static_cast<QWidget*>(item);
        // A null QPoint makes QTest click the centre of the widget, which suits the buttons. The
        // row gets a point near its left edge, so that the click lands on the row itself.
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, target == "row" ? QPoint(5, 13) : QPoint());
        QCOMPARE(itemEdit.count(), edit);
        QCOMPARE(viewEdit.count(), edit);
        QCOMPARE(viewDelete.count(), remove);
        QCOMPARE(viewClick.count(), click);
        // The signals carry the position as their first argument. Spies that heard nothing are
        // skipped, as at(0) needs an entry.
        for (const QSignalSpy* spy : {&viewEdit, &viewDelete, &viewClick}) {
            if (!spy->isEmpty())
                QCOMPARE(spy->at(0).at(0).toInt(), 30);
        }
    }

    // Each check reads a different colour group, so a background set for the active group alone
    // would not pass.
    void hoverColour()
    {
        BookmarkItem item({1, QStringLiteral("a")}, 26);
        QCOMPARE(item.palette().color(QPalette::Inactive, QPalette::Window), QColor(255, 255, 255));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&item, &enter);
        QCOMPARE(item.palette().color(QPalette::Active, QPalette::Window), QColor(245, 245, 245));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&item, &leave);
        QCOMPARE(item.palette().color(QPalette::Disabled, QPalette::Window), QColor(255, 255, 255));
    }

    // With the skin: rows, elided text and the buttons' pictures; to grabs/ for a look.
    void picture()
    {
        QVERIFY(VX::Test::applySkin());
        // Seven rows are more than the view can show at its full height of 160, so the picture has
        // a list that scrolls.
        QVector<CoursewareBookmark> list = marks(7);
        list[1].desc = QStringLiteral("A description far too long for the row");
        list[2].desc = QStringLiteral("<b>not bold</b>");
        BookmarkView view(list);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        VX::Test::saveGrab(&view, VX::Test::grabFolder(), QStringLiteral("bookmark_view.png"), 6, 1);
        // The style sheet belongs to the application, so it is emptied again to keep the skin out
        // of anything that runs afterwards.
        qApp->setStyleSheet(QString());
    }
};

VX_TEST_MAIN(TstBookmarkView)
#include "tst_bookmarkview.moc"
