/*
 * Checks a short message box that sizes itself to its text, centres over its parent and goes away
 * after a given time. The tests use it in two ways: through the static show functions, whose
 * toasts delete themselves, and by direct construction with a last argument of false, where the
 * owner keeps the toast and it only hides. Each test gets a fresh 600 by 400 parent, and toasts
 * made by the static functions are found again among its children.
 */
#include "base/widgets/toastwidget.h"

#include "testenvironment.h"

#include <QLabel>
#include <QPointer>
#include <QtTest>

using VX::ToastWidget;

class TestToastWidget : public QObject {
    Q_OBJECT
private:
    QWidget* m_parent = nullptr;

    // The search goes through the whole tree below m_parent, so a toast shown over an inner widget
    // is found as well.
    QList<ToastWidget*> toasts() const { return m_parent->findChildren<ToastWidget*>(); }

private slots:
    void init()
    {
        m_parent = new QWidget;
        m_parent->resize(600, 400);
        m_parent->show();
    }

    void cleanup()
    {
        // Toasts still waiting for their time are children of this widget and go with it.
        delete m_parent;
        m_parent = nullptr;
    }

    void builtCentredAndHidden()
    {
        ToastWidget toast(m_parent, QStringLiteral("Saved"), 3000, false);
        auto* label = toast.findChild<QLabel*>(QStringLiteral("ToastWidgetLabel"));
        QVERIFY(label);
        QCOMPARE(toast.objectName(), QStringLiteral("ToastWidget"));
        QCOMPARE(label->text(), QStringLiteral("Saved"));
        QCOMPARE(toast.size(), QSize(label->sizeHint().width() + 20, 37));
        // Integer division rounds the free space down: the height gives (400 - 37) / 2 = 181.
        QCOMPARE(toast.pos(), QPoint((600 - toast.width()) / 2, (400 - 37) / 2));
        QVERIFY(toast.isHidden());
    }

    void widerThanParentSitsAtLeftEdge()
    {
        QWidget narrow;
        narrow.resize(60, 20);
        ToastWidget toast(&narrow, QStringLiteral("A notice far wider than sixty pixels"), 3000, false);
        QVERIFY(toast.width() > 60);
        // Plain centring would give negative coordinates, for the height (20 - 37) / 2 = -8, so
        // both are held at 0 and the start of the text stays in view.
        QCOMPARE(toast.pos(), QPoint(0, 0));
    }

    void showAtGivenY()
    {
        ToastWidget::showToastAtY(m_parent, QStringLiteral("Copied"), 40, 3000);
        QCOMPARE(toasts().size(), 1);
        ToastWidget* toast = toasts().first();
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->pos(), QPoint((600 - toast->width()) / 2, 40));
    }

    // A second toast over the window takes the place of a passing one it would cover; one
    // elsewhere, or one its owner keeps, stays.
    void newToastReplacesCoveredOne_data()
    {
        QTest::addColumn<bool>("otherChild");
        QTest::addColumn<int>("firstY");
        QTest::addColumn<int>("secondY");
        QTest::addColumn<bool>("firstKept");
        QTest::addColumn<bool>("firstStays");
        QTest::newRow("both centred") << false << -1 << -1 << false << false;
        QTest::newRow("same y") << false << 40 << 40 << false << false;
        // A toast is 37 pixels high, so one at y 40 reaches down to 76 and covers y 60. In the row
        // "apart" the first ends at 46, far above 200.
        QTest::newRow("overlapping y") << false << 40 << 60 << false << false;
        QTest::newRow("inner widget of the window") << true << -1 << -1 << false << false;
        QTest::newRow("apart") << false << 10 << 200 << false << true;
        QTest::newRow("kept by its owner") << false << -1 << -1 << true << true;
    }

    void newToastReplacesCoveredOne()
    {
        QFETCH(bool, otherChild);
        QFETCH(int, firstY);
        QFETCH(int, secondY);
        QFETCH(bool, firstKept);
        QFETCH(bool, firstStays);
        // A negative y stands for the centred form, which takes no position.
        auto show = [](QWidget* parent, const QString& text, int y) {
            if (y < 0)
                ToastWidget::showToast(parent, text, 3000);
            else
                ToastWidget::showToastAtY(parent, text, y, 3000);
        };
        // A toast from the static functions can delete itself, so a guarded pointer is used; it
        // turns null instead of dangling.
        QPointer<ToastWidget> first;
        if (firstKept) {
            first = new ToastWidget(m_parent, QStringLiteral("Uploading"), 3000, false);
            first->show();
        } else {
            show(m_parent, QStringLiteral("Saved to the drive"), firstY);
            first = toasts().first();
        }
        QWidget* second = m_parent;
        if (otherChild) {
            second = new QWidget(m_parent);
            // The inner widget covers the whole parent, so a toast centred in it lands where the
            // first one is although their parents differ.
            second->setGeometry(0, 0, 600, 400);
            second->show();
        }
        show(second, QStringLiteral("Network error"), secondY);
        // A replaced toast has to be hidden at once but must still exist here, because the next
        // line reads its visibility.
        QVERIFY(first);
        QCOMPARE(first->isVisible(), firstStays);
        int shown = 0;
        for (ToastWidget* toast : toasts())
            shown += toast->isVisible() ? 1 : 0;
        QCOMPARE(shown, firstStays ? 2 : 1);
    }

    void deletesItselfAfterItsTime()
    {
        ToastWidget::showToast(m_parent, QStringLiteral("Bye"), 60);
        QCOMPARE(toasts().size(), 1);
        QPointer<ToastWidget> toast = toasts().first();
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->interval(), 60);
        // The deletion needs a running event loop, which this macro provides while it waits. The
        // limit of 3000 ms leaves ample room beyond the 60 ms.
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 3000);
        QCOMPARE(toasts().size(), 0);
    }

    void keptToastOnlyHides()
    {
        // This toast lives on the stack, so it must not delete itself when its time is up.
        ToastWidget toast(m_parent, QStringLiteral("Again"), 30, false);
        toast.show();
        QTRY_VERIFY_WITH_TIMEOUT(toast.isHidden(), 3000);
        // The timer keeps firing and hides it again each time.
        toast.show();
        QTRY_VERIFY_WITH_TIMEOUT(toast.isHidden(), 3000);
        QCOMPARE(toast.parentWidget(), m_parent);
    }

    void setTextRefitsWidthOnly()
    {
        ToastWidget toast(m_parent, QStringLiteral("Hi"), 3000, false);
        const QPoint before = toast.pos();
        toast.setText(QStringLiteral("A much longer message than before"));
        auto* label = toast.findChild<QLabel*>(QStringLiteral("ToastWidgetLabel"));
        QCOMPARE(toast.size(), QSize(label->sizeHint().width() + 20, 37));
        // The new width does not move the toast: its left edge stays, so it is no longer centred
        // after a longer text.
        QCOMPARE(toast.pos(), before);
        QCOMPARE(toast.text(), QStringLiteral("A much longer message than before"));
    }

    void refusedWithoutParent()
    {
        auto countToasts = [] {
            int n = 0;
            // A toast built without a parent would be a window of its own, so it would appear
            // among the top-level widgets rather than under m_parent.
            for (QWidget* w : QApplication::topLevelWidgets())
                n += qobject_cast<ToastWidget*>(w) ? 1 : 0;
            return n;
        };
        const int before = countToasts();
        ToastWidget::showToast(nullptr, QStringLiteral("nowhere"), 50);
        ToastWidget::showToastAtY(nullptr, QStringLiteral("nowhere"), 5, 50);
        QCOMPARE(countToasts(), before);
    }
};

VX_TEST_MAIN(TestToastWidget)
#include "tst_toastwidget.moc"
