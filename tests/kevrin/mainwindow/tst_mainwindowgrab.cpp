#include "testenvironment.h"

#include "mainwindowfixture.h"

#include "base/widgets/custominputdlg.h"
#include "base/widgets/customlineedit.h"
#include "kevrin/mainwindow/changemodewidget.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/mainwindow/about/aboutdlg.h"
#include "kevrin/mainwindow/about/creditsmusic.h"
#include "kevrin/mainwindow/about/ourbrenlo.h"
#include "kevrin/mainwindow/contentwidget.h"
#include "kevrin/mainwindow/navmenuwidget.h"
#include "kevrin/mainwindow/navnamedbutton.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/navwidget.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxupper.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QtTest>

#include <memory>

using VX::MainWindow;
using VX::Test::HttpScript;
namespace NavType = VX::NavType;

namespace {

// Silent credits: the pictures need no sound.
class QuietMusic : public VX::CreditsMusic {
public:
    void setFile(const QString&) override {}
    void setRepeat(int) override {}
    void play() override {}
    bool isPlaying() const override { return false; }
    void stop() override {}
};

VX::CourseInfo course(const QString& id, const QString& name, int flag)
{
    VX::CourseInfo c;
    c.course_id = id;
    c.course_name = name;
    c.invitationCode = QStringLiteral("3141592");
    c.course_time = 1700000000;
    c.flag = flag;
    c.host_phone = QStringLiteral("13800138000");
    c.teacher_info.nick_name = QStringLiteral("李老师");
    c.mate_info.net_path = flag == 0 ? QString() : QStringLiteral("/课件/第三章 函数.pdf");
    return c;
}

} // namespace

// Pictures of the main window after a sign-in against the loopback API server, its pages,
// menu, course cards and dialogs, under the skin and on a real X server; written to "grabs/"
// beside this program for a look by eye.
class TstMainWindowGrab : public QObject {
    Q_OBJECT

private:
    VX::Test::MainWindowFixture m_fixture;
    QString m_folder;
    QPointer<MainWindow> m_window;

    // Saves the picture and checks it shows something, not one flat colour.
    void save(const QImage& image, const QString& name, const QSize& size)
    {
        QVERIFY2(!image.isNull(), qPrintable(name));
        QCOMPARE(image.size() / image.devicePixelRatio(), size);
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        }
        QVERIFY2(colours.size() > 8, qPrintable(name));
        const QString path = m_folder + QLatin1Char('/') + name;
        QVERIFY(image.save(path, "PNG"));
        QVERIFY(QFileInfo(path).size() > 0);
    }

    void save(QWidget* widget, const QString& name)
    {
        QCoreApplication::processEvents();
        save(widget->grab().toImage(), name, widget->size());
    }

    // What the screen shows over a window's area: popups and dialogs over it included.
    void saveScreen(QWidget* window, const QString& name)
    {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        const QRect area = window->frameGeometry();
        save(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(),
             name, area.size());
    }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(m_fixture.start());
        QFile css(QStringLiteral(":/skin.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
        m_folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
        QVERIFY(QDir().mkpath(m_folder));
        VX::CreditsMusic::setFactory([] { return std::make_unique<QuietMusic>(); });
        VX::OurBrenlo::setFadeMs(1);
        VX::TimeCalibrator::instance()->setUtc8Available(true);

        QVERIFY(VX::Test::signInUser(4000000001u, QStringLiteral("13800138000"), QStringLiteral("安娜")));
        m_window = m_fixture.open();
        m_window->move(40, 40);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_window->navWidget()->onCourseCornerNeedReset(3);
    }

    void cleanupTestCase()
    {
        delete m_window.data();
        VX::CreditsMusic::setFactory(nullptr);
        m_fixture.stop();
    }

    void pages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::newRow("schedule") << int(NavType::Schedule) << "mainwindow_schedule.png";
        QTest::newRow("history") << int(NavType::History) << "mainwindow_history.png";
        QTest::newRow("cloud drive") << int(NavType::ICloud) << "mainwindow_icloud.png";
        QTest::newRow("device test") << int(NavType::Dev) << "mainwindow_dev.png";
    }

    void pages()
    {
        QFETCH(int, type);
        QFETCH(QString, file);
        QTest::mouseClick(m_window->navWidget()->button(type), Qt::LeftButton);
        QCOMPARE(m_window->contentWidget()->currentPage(), m_window->contentWidget()->page(type));
        save(m_window, file);
    }

    void menu()
    {
        QTest::mouseClick(m_window->navWidget()->button(NavType::Menu), Qt::LeftButton);
        VX::NavMenuWidget* menu = m_window->navWidget()->menuWidget();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        save(menu, QStringLiteral("mainwindow_menu.png"));
        menu->compatibleModeButton()->click();
        QVERIFY(QTest::qWaitForWindowExposed(menu->compatibleModeMenu()));
        saveScreen(m_window, QStringLiteral("mainwindow_menu_open.png"));
        menu->close();
    }

    void cards()
    {
        QWidget board;
        board.setStyleSheet(QStringLiteral("QWidget#GrabBoard { background: #F7F9FA; }"));
        board.setObjectName(QStringLiteral("GrabBoard"));
        auto* row = new QHBoxLayout(&board);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(24);
        QList<VX::CourseInfoBoxWidget*> cards;
        const QList<VX::CourseInfo> courses{course(QStringLiteral("a"), QStringLiteral("高一数学 函数与方程"), 0),
                                            course(QStringLiteral("b"), QStringLiteral("高二物理 电磁感应专题复习课"), 2),
                                            course(QStringLiteral("c"), QStringLiteral("英语阅读"), 0)};
        for (const VX::CourseInfo& c : courses) {
            auto* card = VX::createCourseInfoBox(QSharedPointer<VX::CourseInfoObject>::create(c), 0, &board);
            row->addWidget(card);
            cards << card;
        }
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // The third card as the pointer rests on it.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(cards.at(2), &enter);
        QCoreApplication::sendEvent(cards.at(2)->upper(), &enter);
        QTest::qWait(200);
        save(cards.at(0), QStringLiteral("card_normal.png"));
        save(cards.at(1), QStringLiteral("card_urgent.png"));
        save(cards.at(2), QStringLiteral("card_hovered.png"));
        save(&board, QStringLiteral("cards.png"));
    }

    void nickNamePrompt()
    {
        m_window->showNickNameSetting(course(QStringLiteral("a"), QStringLiteral("x"), 0));
        VX::CustomInputDlg* prompt = m_window->findChild<VX::CustomInputDlg*>();
        QVERIFY(prompt);
        QVERIFY(QTest::qWaitForWindowExposed(prompt));
        QTest::keyClicks(prompt->edit(), QStringLiteral("Anna"));
        save(prompt, QStringLiteral("nicknameprompt.png"));
        saveScreen(m_window, QStringLiteral("mainwindow_nicknameprompt.png"));
        prompt->close();
    }

    void aboutAndCredits()
    {
        emit m_window->navWidget()->menuAboutBtnClicked();
        QTRY_VERIFY(m_window->aboutDlg() && m_window->aboutDlg()->isVisible());
        VX::AboutDlg* about = m_window->aboutDlg();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        save(about, QStringLiteral("about.png"));
        saveScreen(m_window, QStringLiteral("mainwindow_about.png"));
        for (int i = 0; i < 3; ++i) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(about, &release);
        }
        VX::OurBrenlo* credits = m_window->findChild<VX::OurBrenlo*>();
        QVERIFY(credits);
        QVERIFY(QTest::qWaitForWindowExposed(credits));
        QTRY_VERIFY(credits->pendingNames().isEmpty());
        QTest::qWait(100);
        save(credits, QStringLiteral("credits.png"));
        credits->close();
    }
};

VX_TEST_MAIN(TstMainWindowGrab)
#include "tst_mainwindowgrab.moc"
