/*
 * Signs a teacher in through the login window against a local service process, then walks the
 * resulting main window and saves PNG pictures on the way. The MainWindowHost factory keeps the
 * window created by the sign-in in m_window, and the slots after initTestCase() share that window,
 * the service and its data. Qt Test runs the slots in declaration order, so a later one meets what
 * an earlier one left behind: the name prompt has to be answered before the pages are pictured.
 * Pictures end up in the QImage overload of save(), which rejects a null, wrongly sized or nearly
 * blank image before writing it.
 */
#include "testenvironment.h"

#include "clientfixture.h"
#include "fakeupdatecheck.h"
#include "grabsupport.h"
#include "localservicefixture.h"
#include "logintestsupport.h"
#include "mainwindowtestsupport.h"

#include "base/widgets/custominputdlg.h"
#include "base/widgets/customlineedit.h"
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QPushButton>
#include "kevrin/mainwindow/changemodewidget.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/common/timecalibrator.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/loginwindow/loginbodywidget.h"
#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginwindow/logineditwidget.h"
#include "kevrin/loginwindow/logintabbutton.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/mainwindow/mainwindow.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxbottom.h"
#include "kevrin/mainwindow/usersetting/usersettingwidget.h"
#include "kevrin/websocket/globalwebsocketmanager.h"
#include "kevrin/mainwindow/about/aboutdlg.h"
#include "kevrin/mainwindow/about/creditsmusic.h"
#include "kevrin/mainwindow/about/ourbrenlo.h"
#include "kevrin/mainwindow/contentwidget.h"
#include "kevrin/mainwindow/navmenuwidget.h"
#include "kevrin/mainwindow/navnamedbutton.h"
#include "kevrin/mainwindow/navtype.h"
#include "kevrin/mainwindow/navwidget.h"
#include "base/widgets/roundcornermark.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxupper.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"
#include "kevrin/filesystem/filesystemtablemodel.h"
#include "kevrin/filesystem/filesystemtableview.h"
#include "kevrin/filesystem/filesystemtooltip.h"
#include "kevrin/filesystem/filesystemtracewidget.h"
#include "kevrin/filesystem/filesystemtransstatemsgbox.h"
#include "kevrin/filesystem/filesystemwidget.h"
#include "kevrin/filesystem/upload/filesystemuploadwidget.h"
#include "kevrin/mainwindow/schedule/coursematewidget.h"
#include "kevrin/settings/userconfig.h"
#include "base/widgets/custommsgbox.h"
#include "base/locale.h"
#include "kevrin/common/commonloadingview.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMap>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <QScreen>
#include <QSet>
#include <QtTest>

#include <memory>

using VX::MainWindow;
using VX::Test::LocalServiceProcess;
namespace NavType = VX::NavType;

namespace {

// Silent credits: the pictures need no sound.
class QuietMusic : public VX::CreditsMusic {
public:
    void setFile(const QString&) override {}
    void setRepeat(int) override {}
    void play() override {}
    // Stays false even after play(), since nothing here ever starts a sound.
    bool isPlaying() const override { return false; }
    void stop() override {}
};

// The key under which demoAccount() finds the teacher's uid and password, and the account that
// cards() lists courses for.
const QString kTeacherPhone = QStringLiteral("13800000001");

} // namespace

// Pictures of the main window after the demo teacher signed in against the local service
// process: its pages, menu, the teacher's course cards and the dialogs, under the skin and on a
// real X server; written to "grabs/" beside this program for a look by eye.
class TstMainWindowGrab : public QObject {
    Q_OBJECT

private:
    // Declared ahead of m_service, so it is destroyed after it: the folder is removed only once
    // the object running the process on it is gone.
    QTemporaryDir m_serviceData;
    LocalServiceProcess m_service;
    VX::Test::StoredLoginFixture m_stored;
    // Empty until initTestCase() sets it; save() builds its paths from it.
    QString m_folder;
    // Filled by the host factory during the sign-in, not by the test. As a QPointer it turns null
    // by itself if the window is deleted elsewhere.
    QPointer<MainWindow> m_window;

    // Saves the picture and checks it shows something, not one flat colour.
    void save(const QImage& image, const QString& name, const QSize& size)
    {
        // A failing check returns from this function only. The calling slot goes on with its next
        // steps, though the test is already marked as failed.
        QVERIFY2(!image.isNull(), qPrintable(name));
        // The image counts device pixels and the size logical ones: a 300x200 widget at ratio 2
        // gives a 600x400 image, which divides back to 300x200.
        QCOMPARE(image.size() / image.devicePixelRatio(), size);
        QSet<QRgb> colours;
        // Looks at every third pixel both ways to stay quick on large pictures: an image of
        // 300x200 needs 100 x 67 = 6700 samples.
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        }
        // At least nine different colours must turn up among the samples, so a bare background
        // with a plain border does not pass.
        QVERIFY2(colours.size() > 8, qPrintable(name));
        const QString path = m_folder + QLatin1Char('/') + name;
        QVERIFY(image.save(path, "PNG"));
        // Looks at the file itself, so an empty one does not count as a saved picture.
        QVERIFY(QFileInfo(path).size() > 0);
    }

    // Renders the widget and its children into an image without reading the screen, so a separate
    // window lying over it is not in the picture; saveScreen() is for that. Pending events run
    // first so that outstanding layout work is done.
    void save(QWidget* widget, const QString& name)
    {
        QCoreApplication::processEvents();
        save(widget->grab().toImage(), name, widget->size());
    }

    // What the screen shows over a window's area: popups and dialogs over it included.
    void saveScreen(QWidget* window, const QString& name)
    {
        QCoreApplication::processEvents();
        // processEvents() handles this program's own queue, while the windowing system needs a
        // moment more to put a new popup on the screen.
        QTest::qWait(50);
        // Global coordinates with the window frame included. They are used as an area of the whole
        // desktop, which is what window id 0 stands for in grabWindow(), so whatever lies over the
        // window is caught too.
        const QRect area = window->frameGeometry();
        save(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(),
             name, area.size());
    }

    // The demo teacher's courses that are not over and name no main courseware.
    static int teacherCoursesWithoutMate()
    {
        // JSON numbers are doubles; a uid is a whole number far below 2^53 and therefore compares
        // exactly.
        const double teacher = LocalServiceProcess::demoAccount(kTeacherPhone).value(QLatin1String("uid")).toDouble();
        int count = 0;
        const QJsonArray courses = LocalServiceProcess::demoData().value(QLatin1String("courses")).toArray();
        for (const QJsonValue& value : courses) {
            const QJsonObject course = value.toObject();
            // Offsets count from now: a start at -60 lasting 45 gives -15, which is over, while
            // -10 with 45 gives 35 and still counts. A sum of exactly 0 is over, and a course
            // without an offset is not.
            const bool over = course.contains(QLatin1String("start_offset_minutes"))
                && course.value(QLatin1String("start_offset_minutes")).toInt()
                        + course.value(QLatin1String("duration_minutes")).toInt() <= 0;
            // A missing mate_net_path reads as an empty string, so it counts the same as an empty
            // one.
            if (course.value(QLatin1String("teacher")).toDouble() == teacher && !over
                && course.value(QLatin1String("mate_net_path")).toString().isEmpty())
                ++count;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        // Windows come and go during the test; without this, closing the last visible one would
        // make the application quit its event loop.
        QApplication::setQuitOnLastWindowClosed(false);
        // The teacher's kept name breaks the client's nick-name rule (a space), as an old
        // account's may: the window must ask for a new one.
        QVERIFY(m_serviceData.isValid());
        // Names are keyed by uid, and 10001 is the teacher's, as the push sign-in awaited below
        // shows. The file has to be there before the service is started on this folder.
        QFile names(m_serviceData.filePath(QStringLiteral("nicknames.json")));
        QVERIFY(names.open(QIODevice::WriteOnly));
        names.write(R"({"nick_names": {"10001": "Ms Wang"}})");
        // Closing flushes the text to disk, where the service process can read it.
        names.close();
        QVERIFY(m_service.start({QStringLiteral("--data-folder"), m_serviceData.path()}));
        // Takes the addresses from the running service, so it has to come after start().
        VX::Test::startClientAgainst(m_service.httpAuthority(), m_service.pushAuthority());
        m_stored.begin(QStringLiteral("grab"));
        QVERIFY(VX::Test::applySkin());
        m_folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
        // mkpath() also succeeds when the folder exists already, so a repeated run writes over the
        // pictures of the last one.
        QVERIFY(QDir().mkpath(m_folder));
        // This and the following factories and settings go in before the sign-in, because the
        // window is built during it and would otherwise start with the usual ones.
        VX::CreditsMusic::setFactory([] { return std::make_unique<QuietMusic>(); });
        // A fade of one millisecond lets aboutAndCredits() see the names through within its short
        // waits.
        VX::OurBrenlo::setFadeMs(1);
        VX::TimeCalibrator::instance()->setUtc8Available(true);
        VX::MainWindow::setClassroomLauncherFactory(
            [](QObject* parent) { return new VX::Test::LauncherStandIn(parent); });
        // The assignment both remembers the window and yields it to the host. The explicit return
        // type turns the QPointer into a plain QWidget pointer.
        VX::MainWindowHost::setFactory([this]() -> QWidget* { return m_window = new MainWindow; });

        // The demo teacher signs in through the login window.
        VX::Test::signInThroughLoginWindow(
            kTeacherPhone, LocalServiceProcess::demoAccount(kTeacherPhone).value(QLatin1String("password")).toString());
        // The sign-in runs over the network; m_window turns non-null when the login has asked the
        // host factory for the window.
        QTRY_VERIFY_WITH_TIMEOUT(m_window, 10000);
        m_window->move(40, 40);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The push channel signed in on the service, the photo came from it.
        QVERIFY(m_service.waitForLog("push sign-in of uid 10001"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->navWidget()->avatarLocalPath().isEmpty(), 10000);
        // The key of the picture on show begins with the local file's path, which tells the
        // downloaded photo from a default picture.
        QTRY_VERIFY(m_window->navWidget()->avatar()->currentKey().startsWith(m_window->navWidget()->avatarLocalPath()));
        // The badge counts the teacher's upcoming courses that have no main courseware yet.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->navWidget()->courseMark() && m_window->navWidget()->courseMark()->isVisible(),
                                 10000);
        // The expected number is worked out from the demo data, so it follows when courses are
        // added there. At least one such course is needed, because the badge had to be visible
        // first.
        QCOMPARE(m_window->navWidget()->courseMark()->text(), QString::number(teacherCoursesWithoutMate()));
    }

    void cleanupTestCase()
    {
        // The window goes first, while the service it talks to is still running. If it is gone
        // already, data() is null and the delete does nothing.
        delete m_window.data();
        // The installed lambda captured this test object, so it must not stay behind once the
        // object is destroyed.
        VX::MainWindowHost::setFactory(nullptr);
        VX::MainWindow::setClassroomLauncherFactory(nullptr);
        VX::CreditsMusic::setFactory(nullptr);
        VX::GlobalWebSocketManager::destroyInstance();
        m_stored.end();
        VX::Test::stopClient();
        // Last, so that the window, the push channel and the client are taken down before the
        // process they were connected to.
        m_service.stop();
    }

    // The kept name does not pass the nick-name rule: the window asks for one at once, and the
    // service takes the new one.
    void nickNamePromptAtSignIn()
    {
        VX::CustomInputDlg* prompt = nullptr;
        // The lookup is repeated on each try, since the prompt may not exist yet at the first one;
        // the null check comes before isVisible() for the same reason.
        QTRY_VERIFY((prompt = m_window->findChild<VX::CustomInputDlg*>()) && prompt->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(prompt));
        // Chinese characters have no key code of their own, so each travels as the text of a key
        // press with Key_unknown, which a line edit inserts. The three characters make three
        // events, delivered at once by sendEvent().
        for (const QChar c : QStringLiteral("王老师")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(prompt->edit(), &press);
        }
        save(prompt, QStringLiteral("nicknameprompt.png"));
        saveScreen(m_window, QStringLiteral("mainwindow_nicknameprompt.png"));
        prompt->okButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_window->navWidget()->nameLabel()->text(), QStringLiteral("王老师"), 10000);
        // The label shows the client's side only; the log line shows that the change reached the
        // service.
        QVERIFY(m_service.waitForLog("uid 10001 changed the nick name"));
        QTest::qWait(50);
    }

    void pages_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        // The navigation type is cast because a streamed value must have exactly its column's
        // type; Qt Test turns the plain literal into a QString by itself.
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
        // Compares the page objects themselves, so a button that opened some other page fails
        // before a misleading picture is written.
        QCOMPARE(m_window->contentWidget()->currentPage(), m_window->contentWidget()->page(type));
        save(m_window, file);
    }

    void menu()
    {
        QTest::mouseClick(m_window->navWidget()->button(NavType::Menu), Qt::LeftButton);
        VX::NavMenuWidget* menu = m_window->navWidget()->menuWidget();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // The menu is a window of its own and is pictured alone here. The screen picture further
        // down shows it together with its popup, over the main window.
        save(menu, QStringLiteral("mainwindow_menu.png"));
        menu->compatibleModeButton()->click();
        QVERIFY(QTest::qWaitForWindowExposed(menu->compatibleModeMenu()));
        saveScreen(m_window, QStringLiteral("mainwindow_menu_open.png"));
        // Closed so that the next slot's clicks and pictures do not meet an open menu.
        menu->close();
    }

    // Three of the teacher's courses as the service lists them (live, later today, and one
    // without a main courseware), one card each; the host picks a main courseware for the
    // live one and the service takes it.
    void cards()
    {
        VX::CourseHttpHelper helper;
        QSharedPointer<VX::CourseListResponse> list;
        // Connected before the request is sent, so the reply cannot slip by. Until it comes list
        // stays null, and that is what the wait below tests.
        connect(&helper, &VX::CourseHttpHelper::courseListReply, this,
                [&list](QSharedPointer<VX::CourseListResponse> r) { list = r; });
        VX::CourseListRequest request;
        request.kind = 1;
        request.account = kTeacherPhone;
        helper.queryCourseList(request);
        QTRY_VERIFY_WITH_TIMEOUT(list, 10000);
        QCOMPARE(list->code, 0);
        const QStringList shown{QStringLiteral("demo-live-maths"), QStringLiteral("demo-later-physics"),
                                QStringLiteral("demo-day2-art")};

        QWidget board;
        board.setObjectName(QStringLiteral("GrabBoard"));
        // The selector names the board alone; a bare QWidget rule would pass down to the cards and
        // recolour them as well.
        board.setStyleSheet(QStringLiteral("QWidget#GrabBoard { background: #F7F9FA; }"));
        auto* row = new QHBoxLayout(&board);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(24);
        QMap<QString, VX::CourseInfoBoxWidget*> cards;
        // Cards stand on the board in the order of the service's list, not in the order of the ids
        // above, so they are kept by id for the lookups below.
        for (const VX::CourseInfo& course : list->course_list) {
            if (!shown.contains(course.course_id))
                continue;
            auto* card = VX::createCourseInfoBox(QSharedPointer<VX::CourseInfoObject>::create(course), 0, &board);
            row->addWidget(card);
            cards.insert(course.course_id, card);
        }
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        // Three keys mean that each wanted id was listed. A course listed twice would still count
        // once, as insert() replaces the earlier entry.
        QCOMPARE(cards.size(), shown.size());
        VX::CourseInfoBoxWidget* live = cards.value(QStringLiteral("demo-live-maths"));
        VX::CourseInfoBoxWidget* later = cards.value(QStringLiteral("demo-later-physics"));
        // value() gives null for an id that is not in the map.
        QVERIFY(live && later);
        // The live class is urgent; the teacher hosts every course.
        QVERIFY(live->upper()->property("urgent").toBool());
        QVERIFY(!later->upper()->property("urgent").toBool());
        QVERIFY(later->bottom()->coursewareButton()->isEnabled());
        // Calls the card's slot directly, without the picker. The button then shows the last part
        // of the path, and it is awaited because the service has to answer first.
        live->slotMateSelected(QStringLiteral("demo-live-maths"), QStringLiteral("/课件/第三章 函数.pdf"), false);
        QTRY_COMPARE_WITH_TIMEOUT(live->bottom()->coursewareButton()->text(), QStringLiteral("第三章 函数.pdf"), 10000);

        // The later course takes its main courseware from the picker: its folder opened, the
        // converted deck clicked; the service takes the choice.
        later->bottom()->coursewareButton()->click();
        VX::CourseMateWidget* picker = VX::CourseMateWidget::instance();
        QVERIFY(picker);
        QTRY_VERIFY(picker->isVisible());
        // The picker is one shared instance, so its owner id tells which course it is choosing
        // for.
        QCOMPARE(picker->ownerId(), QStringLiteral("demo-later-physics"));
        VX::FileSystemTableView* table = picker->tableView();
        // Searches the rows afresh on each call, because positions change when the table loads
        // another folder; -1 means no such row.
        const auto rowOf = [table](const QString& name) {
            for (int row = 0; row < table->rowCount(); ++row) {
                if (table->itemAt(row)->name == name)
                    return row;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("课件")) >= 0, 10000);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        // An item view takes its mouse events on the viewport, and visualRect() gives viewport
        // coordinates. The row was awaited first, as index() with row -1 would give an empty
        // rectangle. One click opens a folder here, whereas cloudDrive() sends a double click.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualRect(table->model()->index(rowOf(QStringLiteral("课件")), 1)).center());
        // The path says where the table stands, the row says that the folder's listing has
        // arrived; the next click needs both.
        QTRY_VERIFY_WITH_TIMEOUT(table->currentPath() == QStringLiteral("/课件/")
                                     && rowOf(QStringLiteral("第一课 分数.pptx")) >= 0,
                                 10000);
        QTRY_VERIFY(table->loadingView()->isHidden());
        save(picker, QStringLiteral("coursemate_picker.png"));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualRect(table->model()->index(rowOf(QStringLiteral("第一课 分数.pptx")), 1)).center());
        // Checked without a retry: the picker hides within the click, while the button's text
        // below waits for the service.
        QVERIFY(picker->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(later->bottom()->coursewareButton()->text(), QStringLiteral("第一课 分数.pptx"), 10000);

        // The later course as the pointer rests on it.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(later, &enter);
        // Qt does not pass Enter on between a child and its parent, so the card and its upper part
        // each get their own. Leave goes out the other way round, inner widget first.
        QCoreApplication::sendEvent(later->upper(), &enter);
        QTest::qWait(200);
        save(later, QStringLiteral("card_hovered.png"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(later->upper(), &leave);
        QCoreApplication::sendEvent(later, &leave);
        QTest::qWait(200);
        save(later, QStringLiteral("card_normal.png"));
        save(live, QStringLiteral("card_urgent.png"));
        save(&board, QStringLiteral("cards.png"));
    }

    // The cloud-drive page over the demo teacher's drive: a folder opened by its row and left by
    // the breadcrumb, a folder made and deleted, uploads by the dialog's files and by a drop with
    // the upload list showing, a file dragged into a folder, and the failure box of a pushed
    // failed conversion.
    void cloudDrive()
    {
        QTest::mouseClick(m_window->navWidget()->button(NavType::ICloud), Qt::LeftButton);
        auto* page = qobject_cast<VX::FileSystemWidget*>(m_window->contentWidget()->page(NavType::ICloud));
        QVERIFY(page);
        VX::FileSystemTableView* table = page->tableView();
        const auto rowOf = [table](const QString& name) {
            for (int row = 0; row < table->rowCount(); ++row) {
                if (table->itemAt(row)->name == name)
                    return row;
            }
            return -1;
        };
        // Rectangle of the name cell in viewport coordinates. A missing name gives an invalid
        // index and an empty rectangle, so callers wait for the row before asking.
        const auto cellOf = [table, rowOf](const QString& name) {
            return table->visualRect(table->model()->index(rowOf(name), VX::FileSystemTableView::NameColumn));
        };
        // A real double click: a click, then the second press as a double click.
        const auto doubleClick = [table](const QPoint& at) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        };
        const auto crumbs = [page] {
            QStringList texts;
            for (const QPushButton* button : page->traceWidget()->traceButtons())
                texts << button->text();
            return texts;
        };
        // Emits the first breadcrumb's signal instead of clicking it. A wait that fails here
        // returns from the lambda only, so the slot carries on, marked as failed.
        const auto openRoot = [&] {
            emit page->traceWidget()->traceButtons().first()->clicked();
            QTRY_VERIFY_WITH_TIMEOUT(table->currentPath() == QStringLiteral("/") && rowOf(QStringLiteral("课件")) >= 0,
                                     10000);
        };
        openRoot();
        QVERIFY(rowOf(QStringLiteral("共享资源")) >= 0);
        QVERIFY(rowOf(QStringLiteral("说明.txt")) >= 0);
        QTRY_VERIFY(table->loadingView()->isHidden());
        save(m_window, QStringLiteral("icloud_root.png"));

        // Into the lessons by a double click; the failed deck explains itself.
        doubleClick(cellOf(QStringLiteral("课件")).center());
        QTRY_VERIFY_WITH_TIMEOUT(table->currentPath() == QStringLiteral("/课件/")
                                     && rowOf(QStringLiteral("损坏的课件.pptx")) >= 0,
                                 10000);
        // The path /课件/ makes two crumbs: the root under its translated name, then the folder.
        QCOMPARE(crumbs(), (QStringList{VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_ALL_FILES")),
                                        QStringLiteral("课件")}));
        QTRY_VERIFY(table->loadingView()->isHidden());
        // Asks for the tip directly, with no pointer resting on the status icon; it is up when the
        // call returns, hence no retry.
        table->slotShowToolTip(table->model()->index(rowOf(QStringLiteral("损坏的课件.pptx")),
                                                     VX::FileSystemTableView::StatusIconColumn));
        QVERIFY(table->toolTipWindow()->isVisible());
        save(table->toolTipWindow(), QStringLiteral("icloud_tooltip.png"));
        saveScreen(m_window, QStringLiteral("mainwindow_icloud_tooltip.png"));
        table->toolTipWindow()->hide();
        save(m_window, QStringLiteral("icloud_folder.png"));
        openRoot();

        // A new folder.
        page->slotCreateNew(QStringLiteral("新建课件"));
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("新建课件")) >= 0, 10000);

        // Uploads: files picked in the dialog, then a drop.
        QTemporaryDir files;
        QVERIFY(files.isValid());
        // Gives the path of a new file of 300000 bytes, or an empty string when it could not be
        // opened or written. The file object closes on return, so the upload reads the full
        // content.
        const auto write = [&files](const QString& name) {
            const QString path = files.filePath(name);
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(QByteArray(300000, 'u')) > 0 ? path : QString();
        };
        VX::FileSystemUploadWidget* uploads = page->uploadWidget();
        page->onFilesSelected({write(QStringLiteral("练习.pdf"))}, files.path());
        QVERIFY(uploads->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(uploads));
        save(uploads, QStringLiteral("icloud_uploadlist.png"));
        // The list hides by itself when the upload is done, which serves as the end mark here; its
        // picture therefore has to be taken before this wait.
        QTRY_VERIFY_WITH_TIMEOUT(uploads->isHidden(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("练习.pdf")) >= 0, 10000);

        // The events keep only a pointer to this data, so it has to outlive both the enter and the
        // drop.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(write(QStringLiteral("拖入的讲义.pdf")))});
        // The drop goes where the drag entered.
        QDragEnterEvent enter(QPoint(100, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page, &enter);
        // In a real drag a widget that does not accept the enter gets no drop. Sending the events
        // by hand skips that rule, so it is checked here.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page, &drop);
        QVERIFY(uploads->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(uploads->isHidden(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("拖入的讲义.pdf")) >= 0, 10000);
        QTRY_VERIFY(table->loadingView()->isHidden());

        // The uploaded file dragged onto the new folder.
        const QPoint from = cellOf(QStringLiteral("练习.pdf")).center();
        const QPoint to = cellOf(QStringLiteral("新建课件")).center();
        QTest::mousePress(table->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // Two moves, one halfway and one on the target: a view starts a drag only after the
        // pointer has travelled some distance with the button down.
        for (const QPoint& at : {from + (to - from) / 2, to}) {
            // A move changes no button but lists the left one as held, which is how the view tells
            // a drag from plain hovering.
            QMouseEvent move(QEvent::MouseMove, at, table->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(table->viewport(), &move);
        }
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, to);
        // The folder's row is required as well: a table emptied for reloading would also lack the
        // file and pass too early.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("练习.pdf")) < 0 && rowOf(QStringLiteral("新建课件")) >= 0, 10000);
        doubleClick(cellOf(QStringLiteral("新建课件")).center());
        QTRY_VERIFY_WITH_TIMEOUT(table->currentPath() == QStringLiteral("/新建课件/")
                                     && rowOf(QStringLiteral("练习.pdf")) >= 0,
                                 10000);
        openRoot();

        // The new folder deleted after the confirmation.
        page->slotDeleteRow(rowOf(QStringLiteral("新建课件")));
        // The slot returns with the box open, so it can be found and answered straight away.
        VX::CustomMsgBox* confirm = m_window->findChild<VX::CustomMsgBox*>();
        QVERIFY(confirm);
        confirm->okButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("新建课件")) < 0 && rowOf(QStringLiteral("课件")) >= 0, 10000);

        // A conversion failure pushed by the service opens the box over the window.
        const VX::Test::SignedIn teacher{VX::UserConfig::GetInstance()->GetUid(), VX::UserConfig::GetInstance()->GetToken()};
        // Posted in the teacher's name, with the uid and token the client kept from its sign-in.
        const QJsonObject pushed = m_service.post(QStringLiteral("/localservice/push_scenario"),
                                                  {{QStringLiteral("name"), QStringLiteral("drive_conversion_failed")}},
                                                  &teacher);
        // One delivery is the client's own push channel; with none, the wait for the box could
        // only run out.
        QCOMPARE(pushed.value(QLatin1String("delivered")).toInt(), 1);
        VX::FileSystemTransStateMsgBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = m_window->findChild<VX::FileSystemTransStateMsgBox*>()) && box->isVisible(),
                                 10000);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QVERIFY(box->headlineLabel()->text().contains(QStringLiteral("损坏的课件.pptx")));
        save(box, QStringLiteral("icloud_transfailed.png"));
        saveScreen(m_window, QStringLiteral("mainwindow_transfailed.png"));
        box->close();
    }

    void aboutAndCredits()
    {
        emit m_window->navWidget()->menuAboutBtnClicked();
        QTRY_VERIFY(m_window->aboutDlg() && m_window->aboutDlg()->isVisible());
        VX::AboutDlg* about = m_window->aboutDlg();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        save(about, QStringLiteral("about.png"));
        saveScreen(m_window, QStringLiteral("mainwindow_about.png"));
        // Three releases of Space on the dialog bring up the credits. Releases are what it reacts
        // to, so no presses are sent.
        for (int i = 0; i < 3; ++i) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(about, &release);
        }
        VX::OurBrenlo* credits = m_window->findChild<VX::OurBrenlo*>();
        QVERIFY(credits);
        QVERIFY(QTest::qWaitForWindowExposed(credits));
        // Waits until no name is left to show, so the picture holds the finished list.
        QTRY_VERIFY(credits->pendingNames().isEmpty());
        QTest::qWait(100);
        save(credits, QStringLiteral("credits.png"));
        credits->close();
    }
};

// The class is declared in a .cpp, so its meta-object code comes from the .moc included below;
// without that include the program would not link.
VX_TEST_MAIN(TstMainWindowGrab)
#include "tst_mainwindowgrab.moc"
