/*
 * Exercises a panel widget that shows a numbered page state as a picture or animation, a text and
 * a button. A table test sends each state number through one routine and compares visibility,
 * text, picture size and animation, while two more tests follow the life of the loading animation
 * and the click signal of the button. The expected texts are literals from the Chinese locale, so
 * the locale file is loaded once before the first test. Every test builds its own panel, so no
 * widget state passes from one to the next.
 */
#include "testenvironment.h"

#include "base/locale.h"
#include "base/widgets/movielabel.h"
#include "kevrin/common/tippanel.h"

#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace VX;

class TstTipPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    void states_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");  // empty: hidden
        QTest::addColumn<bool>("tryShown");
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<bool>("animated");
        QTest::newRow("1 loading") << 1 << QStringLiteral("正在获取课程列表") << false << QSize(48, 48) << true;
        QTest::newRow("2 no course") << 2 << QString() << true << QSize(160, 120) << false;
        QTest::newRow("3 no past course") << 3 << QStringLiteral("你还没有上过的课程") << false << QSize(160, 120) << false;
        // 200 x 151 drawn, shown at half with the odd side rounded.
        QTest::newRow("4 nothing found") << 4 << QStringLiteral("没找到搜索内容") << false << QSize(100, 76) << false;
        QTest::newRow("5 network") << 5 << QStringLiteral("网络连接异常，请检查你的网络~") << false << QSize(160, 120)
                                   << false;
        QTest::newRow("6 searching") << 6 << QString() << false << QSize(160, 120) << false;
        // Numbers on both sides of the known 1 to 6 must leave the panel bare: no text, no button
        // and a picture label of size zero. That empty size also makes states() skip the pixmap
        // check.
        QTest::newRow("0 unknown") << 0 << QString() << false << QSize(0, 0) << false;
        QTest::newRow("7 unknown") << 7 << QString() << false << QSize(0, 0) << false;
    }

    void states()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, tryShown);
        QFETCH(QSize, pictureSize);
        QFETCH(bool, animated);
        QWidget page;
        page.resize(600, 400);
        // The page owns the panel and sits on the stack, so the panel goes with it even when a
        // failed QCOMPARE returns early.
        auto* panel = new TipPanel(&page);
        QCOMPARE(panel->state(), 0);
        // Start from another state, so that every part has to change.
        panel->setState(state == 2 ? 3 : 2);
        // isVisible() is true only when all ancestors are shown. The panel was added before this
        // call, so it is shown together with the page.
        page.show();
        panel->setState(state);
        QCOMPARE(panel->state(), state);
        QCOMPARE(panel->objectName(), QStringLiteral("TipPanel"));
        QCOMPARE(panel->textLabel()->isVisible(), !text.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(panel->textLabel()->text(), text);
        QCOMPARE(panel->tryButton()->isVisible(), tryShown);
        QCOMPARE(panel->pictureLabel()->size(), pictureSize);
        // The minimum is pinned to the picture as well, so a layout cannot squeeze the label below
        // it.
        QCOMPARE(panel->pictureLabel()->minimumSize(), pictureSize);
        QCOMPARE(bool(panel->movie()), animated);
        if (animated) {
            QCOMPARE(panel->movie()->scaledSize(), pictureSize);
            QCOMPARE(panel->pictureLabel()->movie(), panel->movie());
            // Set while shown, it runs at once.
            QCOMPARE(panel->movie()->state(), QMovie::Running);
        } else if (!pictureSize.isEmpty()) {
            QVERIFY(panel->pictureLabel()->hasScaledContents());
            // The pixmap is drawn at about twice the label size. Adding one before halving rounds
            // an odd side up: 151 gives 152 / 2 = 76, while 200 gives 201 / 2 = 100.
            const QSize drawn = panel->pictureLabel()->pixmap(Qt::ReturnByValue).size();
            QCOMPARE(QSize((drawn.width() + 1) / 2, (drawn.height() + 1) / 2), pictureSize);
        }
    }

    void loadingAnimationComesAndGoes()
    {
        TipPanel panel;
        panel.setState(TipPanel::Loading);
        // A QPointer turns null when its object is destroyed, so the later check proves that the
        // movie was deleted and not just taken off the label.
        QPointer<QMovie> first = panel.movie();
        QVERIFY(first);
        QCOMPARE(first->parent(), &panel);
        // The label starts it when shown and stops it when hidden.
        QCOMPARE(first->state(), QMovie::NotRunning);
        panel.show();
        QCOMPARE(first->state(), QMovie::Running);
        panel.hide();
        QCOMPARE(first->state(), QMovie::NotRunning);

        panel.setState(TipPanel::NetError);
        // No event loop runs after the state change, so the movie has to be gone by the time
        // setState() returns; a deleteLater() would come too late here.
        QVERIFY(!first);
        QVERIFY(!panel.pictureLabel()->movie());
        panel.setState(TipPanel::Loading);
        QVERIFY(panel.movie());
        // Entering the same state twice must not leave a second movie among the children of the
        // panel.
        panel.setState(TipPanel::Loading);
        QCOMPARE(panel.findChildren<QMovie*>().size(), 1);
    }

    void tryButton()
    {
        TipPanel panel;
        panel.setState(TipPanel::NoCourse);
        panel.show();
        QPushButton* button = panel.tryButton();
        QCOMPARE(button->objectName(), QStringLiteral("TipPanel_try"));
        QCOMPARE(button->text(), QStringLiteral("点击进入快速课程"));
        QVERIFY(button->isFlat());
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(button->testAttribute(Qt::WA_LayoutUsesWidgetRect));
        QVERIFY(panel.textLabel()->testAttribute(Qt::WA_LayoutUsesWidgetRect));
        QCOMPARE(panel.textLabel()->objectName(), QStringLiteral("TipPanelText"));

        QSignalSpy clicked(&panel, &TipPanel::signal_tryClicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // The click on the disabled button leaves the count at 1. After enabling it again the next
        // click gives 2, so the switch has to work both ways.
        panel.setTryEnabled(false);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        panel.setTryEnabled(true);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 2);
    }
};

VX_TEST_MAIN(TstTipPanel)
#include "tst_tippanel.moc"
