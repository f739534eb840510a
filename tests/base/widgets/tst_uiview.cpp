/*
 * Checks a frameless window that brings its own title bar, with a title, a minimize and a close
 * button, and room for one header and one content widget below. The tests build a view, fill or
 * click it, and then compare geometry, signals and painted pixels. The locale table has to be
 * loaded before the first view is built, as the button texts come from it.
 */
#include "base/locale.h"
#include "base/widgets/uiview.h"

#include "testenvironment.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using VX::UIView;

class TestUIView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    }

    void builtWithTitleBar()
    {
        UIView view;
        // Closing a view deletes it, so a test that keeps its view on the stack must not close it.
        QVERIFY(view.testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(view.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(view.titleBar()->objectName(), QStringLiteral("titleBar"));
        QCOMPARE(view.titleBar()->height(), 25);
        QCOMPARE(view.minimizeButton()->text(),
                 VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_MINIMIZE_ICON")));
        QCOMPARE(view.closeButton()->text(),
                 VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_CLOSE_ICON")));
        view.setTitle(QStringLiteral("Viewer"));
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("Viewer"));
        view.resize(300, 200);
        view.show();
        // The frame takes 5 pixels on each side, which leaves 300 - 2 * 5 = 290 for the bar.
        QCOMPARE(view.titleBar()->geometry(), QRect(5, 5, 290, 25));
    }

    void headerAndContentOnce()
    {
        UIView view;
        auto* content = new QLabel(QStringLiteral("content"));
        auto* header = new QLabel(QStringLiteral("header"));
        view.setContentWidget(content);
        view.setHeaderWidget(header);
        auto* secondContent = new QLabel;
        view.setContentWidget(secondContent);
        view.resize(300, 200);
        view.show();
        // Header right below the title bar, content after it, the second content refused.
        QCOMPARE(header->parentWidget(), &view);
        QCOMPARE(content->parentWidget(), &view);
        QVERIFY(!secondContent->parentWidget());
        QVERIFY(header->y() < content->y());
        QCOMPARE(header->y(), 5 + 25);
        // The refused widget was never given a parent, so it still belongs to the test.
        delete secondContent;
    }

    void buttonsAndDoubleClick()
    {
        // Allocated on the heap because the close button makes the view delete itself; the guarded
        // pointer shows when that has happened.
        QPointer<UIView> view = new UIView;
        view->resize(300, 200);
        view->show();
        QSignalSpy minimize(view.data(), &UIView::signal_minimize);
        QSignalSpy maximize(view.data(), &UIView::signal_maximizeOrRestore);
        QSignalSpy closed(view.data(), &UIView::signal_close);

        view->minimizeButton()->click();
        QCOMPARE(minimize.count(), 1);
        QTest::mouseDClick(view->titleBar(), Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(maximize.count(), 1);
        QCOMPARE(closed.count(), 0);

        view->closeButton()->click();
        QCOMPARE(closed.count(), 1);
        // Deletion on close is deferred to the event loop, so the view may outlive the click for a
        // moment.
        QTRY_VERIFY(view.isNull());
    }

    void paintsFrame()
    {
        UIView view;
        view.resize(100, 80);
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The first pixel lies in the outermost column, on the border; the second is well inside,
        // on the fill.
        QCOMPARE(QColor(image.pixel(0, 40)), QColor(QStringLiteral("#4f5058")));
        QCOMPARE(QColor(image.pixel(50, 70)), QColor(QStringLiteral("#3c3c3c")));
    }
};

VX_TEST_MAIN(TestUIView)
#include "tst_uiview.moc"
