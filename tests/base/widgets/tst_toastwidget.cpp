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
        QCOMPARE(toast.pos(), QPoint((600 - toast.width()) / 2, (400 - 37) / 2));
        QVERIFY(toast.isHidden());
    }

    void widerThanParentSitsAtLeftEdge()
    {
        QWidget narrow;
        narrow.resize(60, 20);
        ToastWidget toast(&narrow, QStringLiteral("A notice far wider than sixty pixels"), 3000, false);
        QVERIFY(toast.width() > 60);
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

    void deletesItselfAfterItsTime()
    {
        ToastWidget::showToast(m_parent, QStringLiteral("Bye"), 60);
        QCOMPARE(toasts().size(), 1);
        QPointer<ToastWidget> toast = toasts().first();
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->interval(), 60);
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 3000);
        QCOMPARE(toasts().size(), 0);
    }

    void keptToastOnlyHides()
    {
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
        QCOMPARE(toast.pos(), before);
        QCOMPARE(toast.text(), QStringLiteral("A much longer message than before"));
    }

    void refusedWithoutParent()
    {
        auto countToasts = [] {
            int n = 0;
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
