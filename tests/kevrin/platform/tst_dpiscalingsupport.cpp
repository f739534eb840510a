/*
 * Checks that the scale factor is the primary screen's logical DPI divided by 96, so 144 DPI gives
 * 1.5, and that the awareness setters leave it unchanged.
 */
#include "kevrin/platform/dpiscalingsupport.h"

#include "testenvironment.h"

#include <QScreen>

class TestDpiScalingSupport : public QObject {
    Q_OBJECT

private slots:
    void factorFollowsTheScreen()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const float factor = VX::DpiScalingSupport::dpiScaleFactor();
        QCOMPARE(factor, float(screen->logicalDotsPerInchX() / 96.0));
        // Optional: a run with a known screen setup can also demand a fixed factor.
        const QByteArray expected = qgetenv("VX_EXPECTED_DPI_FACTOR");
        if (!expected.isEmpty())
            QCOMPARE(factor, expected.toFloat());
        // The awareness setters change nothing.
        VX::DpiScalingSupport::setDpiAwarenessWin7();
        VX::DpiScalingSupport::setDpiAwarenessWin10();
        QCOMPARE(VX::DpiScalingSupport::dpiScaleFactor(), factor);
    }
};

VX_TEST_MAIN(TestDpiScalingSupport)
#include "tst_dpiscalingsupport.moc"
