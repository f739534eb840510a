/*
 * Drives the about dialog and the credits panel it opens: labels, version, the space key sequence,
 * the icon that dodges clicks, the names fading in and the music. The panel is a window of its
 * own, so tests look for it among the application's top-level windows, and cleanup deletes those
 * left over. init installs a factory for FakeMusic, whose calls land in a MusicLog the test also
 * holds, and shortens the fade; cleanup removes the factory. The version file beside the test
 * program is shared as well, so it is deleted at the start and after each test.
 */
#include "testenvironment.h"

#include "base/locale.h"
#include "base/widgets/clickablelabel.h"
#include "base/widgets/flowlayout.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/mainwindow/about/aboutdlg.h"
#include "kevrin/mainwindow/about/creditsmusic.h"
#include "kevrin/mainwindow/about/ourbrenlo.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QtTest>

#include <memory>

using VX::AboutDlg;
using VX::OurBrenlo;

namespace {

const QString kLocale = QStringLiteral(":/Locales/zh-CN.txt");

// Expected texts are looked up in the same locale file that initTestCase loads, so rewording a
// text there breaks no test.
QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// What the credits panel asked of its music.
struct MusicLog {
    QString file;
    int repeat = 0;
    int plays = 0;
    int stops = 0;
    // Set by play and cleared by stop; a test clears it by hand to act as music that ended by
    // itself.
    bool playing = false;
};

// Writes each call into the shared log, which can still be read once the fake itself has been
// destroyed.
class FakeMusic : public VX::CreditsMusic {
public:
    explicit FakeMusic(std::shared_ptr<MusicLog> log) : m_log(std::move(log)) {}
    void setFile(const QString& path) override { m_log->file = path; }
    void setRepeat(int count) override { m_log->repeat = count; }
    void play() override
    {
        ++m_log->plays;
        m_log->playing = true;
    }
    bool isPlaying() const override { return m_log->playing; }
    void stop() override
    {
        ++m_log->stops;
        m_log->playing = false;
    }

private:
    std::shared_ptr<MusicLog> m_log;
};

// Lists the toasts that exist as descendants of the widget, visible or not, so an earlier toast
// may still be among them.
QStringList toasts(const QWidget* widget)
{
    QStringList texts;
    for (const VX::ToastWidget* toast : widget->findChildren<VX::ToastWidget*>())
        texts << toast->text();
    return texts;
}

// Hidden panels are found too, since topLevelWidgets does not ask whether a window is shown.
QList<OurBrenlo*> creditPanels()
{
    QList<OurBrenlo*> panels;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<OurBrenlo*>(window))
            panels << panel;
    }
    return panels;
}

// Names in the order of the layout, in which each item has to hold a QLabel.
QStringList shownNames(const OurBrenlo* panel)
{
    QStringList names;
    VX::FlowLayout* layout = panel->nameLayout();
    for (int i = 0; i < layout->count(); ++i)
        names << qobject_cast<QLabel*>(layout->itemAt(i)->widget())->text();
    return names;
}

} // namespace

class TstAboutDlg : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<MusicLog> m_music;

    // Sends only the release, straight to the dialog, so neither focus nor a key press is needed
    // and the count can be read on the next line. autoRepeat makes it look like a key being held
    // down.
    void releaseSpace(QWidget* dialog, bool autoRepeat = false)
    {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
        QCoreApplication::sendEvent(dialog, &release);
    }

    // Shortened times keep the tests quick. The pauses in spaceSequence_data are chosen around
    // these 300 ms and have to change with them.
    std::unique_ptr<AboutDlg> shownDialog()
    {
        auto dialog = std::make_unique<AboutDlg>();
        dialog->setSpaceResetMs(300);
        dialog->setIconAnimationMs(20);
        dialog->show();
        return dialog;
    }

    static QString versionFile() { return QCoreApplication::applicationDirPath() + QStringLiteral("/version"); }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        VX::Locale::GetInstance()->LoadFromFile(kLocale);
        // A file left by a run that was broken off would change the version shown.
        QFile::remove(versionFile());
    }

    void init()
    {
        m_music = std::make_shared<MusicLog>();
        // The factory holds this copy, so the fakes it makes write into the log of the current
        // test.
        auto log = m_music;
        VX::CreditsMusic::setFactory([log] { return std::make_unique<FakeMusic>(log); });
        OurBrenlo::setFadeMs(5);
    }

    void cleanup()
    {
        // creditPanels returns a list of its own, so deleting the windows does not disturb the
        // loop.
        for (OurBrenlo* panel : creditPanels())
            delete panel;
        VX::CreditsMusic::setFactory(nullptr);
        QFile::remove(versionFile());
    }

    // Top to bottom: the icon, the program's name, the version and the copyright, all inside
    // the dialog.
    void layout()
    {
        AboutDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QLabel* title = dialog.findChild<QLabel*>(QStringLiteral("AboutDlgTitle"));
        const auto versions = dialog.findChildren<QLabel*>(QStringLiteral("AboutDlgVersion"));
        const QLabel* authorize = dialog.findChild<QLabel*>(QStringLiteral("AboutDlgAuthorize"));
        // Two labels share one object name: the first is the caption, the second the number, which
        // is why the tests use at(1) for the version.
        QVERIFY(title && versions.size() == 2 && authorize);
        QCOMPARE(title->text(), text("IDS_APP_NAME"));
        QCOMPARE(versions.at(0)->text(), text("IDS_VERSION_NUM"));
        QCOMPARE(versions.at(1)->text(), dialog.versionText());
        QCOMPARE(authorize->text(), text("IDS_COPYRIGHT"));
        // Translates into the dialog's coordinates, because pos() would be relative to whichever
        // parent the part has.
        const auto placeOf = [&dialog](const QWidget* part) {
            return QRect(part->mapTo(&dialog, QPoint(0, 0)), part->size());
        };
        const QList<const QWidget*> column{dialog.icon(), title, versions.at(1), authorize};
        for (int i = 0; i < column.size(); ++i) {
            QVERIFY(column.at(i)->isVisible());
            QVERIFY(dialog.rect().contains(placeOf(column.at(i))));
            if (i > 0)
                QVERIFY(placeOf(column.at(i - 1)).top() < placeOf(column.at(i)).top());
        }
    }

    void versionFromTheInstallation_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("shown");
        QTest::newRow("no file") << QByteArray() << "V1.5.0.11";
        QTest::newRow("installed") << QByteArray("1.6.2.40") << "V1.6.2.40";
        QTest::newRow("line break") << QByteArray("1.6.2.40\r\n") << "V1.6.2.40";
        QTest::newRow("not a version") << QByteArray("<b>1</b>") << "V1.5.0.11";
    }

    void versionFromTheInstallation()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        if (!content.isEmpty()) {
            // Closed at the end of this block, so the content is on disk before the dialog below
            // reads it.
            QFile file(versionFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        AboutDlg dialog;
        QCOMPARE(dialog.versionText(), shown);
        QCOMPARE(dialog.findChildren<QLabel*>(QStringLiteral("AboutDlgVersion")).at(1)->text(), shown);
    }

    void threeSpacesOpenTheCredits()
    {
        auto dialog = shownDialog();
        releaseSpace(dialog.get());
        releaseSpace(dialog.get());
        QCOMPARE(dialog->spaceReleaseCount(), 2);
        QVERIFY(creditPanels().isEmpty());
        releaseSpace(dialog.get());
        QCOMPARE(creditPanels().size(), 1);
        QVERIFY(creditPanels().first()->isVisible());
        // The panel takes the dialog's place: the third release shows the one and hides the other.
        QVERIFY(!dialog->isVisible());
    }

    // The reset time is 300 ms and starts again with each release: two pauses of 200 add up to 400
    // and still open the credits. After 50 and 450 the last release is the first of a new count,
    // so nothing opens; after 450, 50 and 50 the first is forgotten and the other three open them.
    void spaceSequence_data()
    {
        QTest::addColumn<QList<int>>("pausesMs"); // before each release after the first
        QTest::addColumn<bool>("opens");
        QTest::newRow("quick") << QList<int>{50, 50} << true;
        QTest::newRow("each pause under the reset") << QList<int>{200, 200} << true;
        QTest::newRow("a pause over the reset") << QList<int>{50, 450} << false;
        QTest::newRow("over, then three quick") << QList<int>{450, 50, 50} << true;
    }

    void spaceSequence()
    {
        QFETCH(QList<int>, pausesMs);
        QFETCH(bool, opens);
        auto dialog = shownDialog();
        releaseSpace(dialog.get());
        for (int pause : pausesMs) {
            QTest::qWait(pause);
            releaseSpace(dialog.get());
        }
        QCOMPARE(creditPanels().size(), opens ? 1 : 0);
    }

    void otherKeysHidingAndRepeatsDoNotCount()
    {
        auto dialog = shownDialog();
        releaseSpace(dialog.get());
        QTest::keyRelease(dialog.get(), Qt::Key_A);
        // Repeats from a held key must not count, or simply holding the space bar would open the
        // credits.
        releaseSpace(dialog.get(), true);
        QCOMPARE(dialog->spaceReleaseCount(), 1);
        releaseSpace(dialog.get());
        // Closing and opening again starts the count afresh.
        dialog->hide();
        QCOMPARE(dialog->spaceReleaseCount(), 0);
        dialog->show();
        releaseSpace(dialog.get());
        QCOMPARE(dialog->spaceReleaseCount(), 1);
        QVERIFY(creditPanels().isEmpty());
    }

    void iconDodgesThreeClicks()
    {
        auto dialog = shownDialog();
        VX::ClickableLabel* icon = dialog->icon();
        // The number of clicks left is static, so it outlives a single dialog; showing a dialog
        // sets it back to three.
        QCOMPARE(AboutDlg::iconNudgesLeft(), 3);

        // First: a shake through (79, 72) and (119, 72) and back, no toast.
        dialog->onIconClicked();
        // The animation is a child of the dialog and is gone when it ends, so a search that finds
        // none means that the icon has come to rest.
        auto* shake = dialog->findChild<QPropertyAnimation*>();
        QVERIFY(shake);
        // The icon rests at (99, 72) and swings 20 pixels to each side: 99 - 20 = 79 and 99 + 20 =
        // 119.
        QCOMPARE(shake->keyValueAt(0.25).toPoint(), QPoint(79, 72));
        QCOMPARE(shake->keyValueAt(0.75).toPoint(), QPoint(119, 72));
        QCOMPARE(shake->easingCurve().type(), QEasingCurve::OutQuad);
        QTRY_VERIFY(!dialog->findChild<QPropertyAnimation*>());
        QCOMPARE(icon->pos(), QPoint(99, 72));
        QVERIFY(toasts(dialog.get()).isEmpty());

        // Second: shakes and protests.
        dialog->onIconClicked();
        QCOMPARE(toasts(dialog.get()), QStringList{text("IDS_DONT_TOUCH_ME")});
        QCOMPARE(dialog->findChild<VX::ToastWidget*>()->interval(), 1500);
        QTRY_VERIFY(!dialog->findChild<QPropertyAnimation*>());
        QCOMPARE(icon->pos(), QPoint(99, 72));

        // Third: falls out of the dialog.
        dialog->onIconClicked();
        // Only asks whether the text is among the toasts, because the one from the second click
        // may still be there.
        QVERIFY(toasts(dialog.get()).contains(text("IDS_I_FLY_THE_COOP")));
        QCOMPARE(dialog->findChild<QPropertyAnimation*>()->easingCurve().type(), QEasingCurve::InBack);
        // Comes to rest ten pixels below the lower edge, out of sight.
        QTRY_COMPARE(icon->pos(), QPoint(99, dialog->height() + 10));
        QCOMPARE(AboutDlg::iconNudgesLeft(), 0);

        // Fourth: nothing.
        const int toastCount = toasts(dialog.get()).size();
        dialog->onIconClicked();
        QVERIFY(!dialog->findChild<QPropertyAnimation*>());
        QCOMPARE(toasts(dialog.get()).size(), toastCount);
        QCOMPARE(icon->pos(), QPoint(99, dialog->height() + 10));

        // Showing again brings it back with three more clicks.
        dialog->hide();
        dialog->show();
        QCOMPARE(icon->pos(), QPoint(99, 72));
        QCOMPARE(AboutDlg::iconNudgesLeft(), 3);
        // A real mouse click this time; the calls above went straight to the slot and would not
        // notice a missing connection.
        QTest::mouseClick(icon, Qt::LeftButton);
        QCOMPARE(AboutDlg::iconNudgesLeft(), 2);
    }

    void reopeningStopsAFallInFlight()
    {
        auto dialog = shownDialog();
        // Long enough for the animations to be still running when the dialog is hidden and shown
        // again.
        dialog->setIconAnimationMs(2000);
        dialog->onIconClicked();
        dialog->onIconClicked();
        dialog->onIconClicked();
        dialog->hide();
        dialog->show();
        // An animation that had survived the reopening would have moved the icon away from its
        // place by now.
        QTest::qWait(50);
        QCOMPARE(dialog->icon()->pos(), QPoint(99, 72));
    }

    void creditsNamesFadeInInOrder()
    {
        // Made with new because the panel deletes itself on closing; hiding it, as below, does
        // not, so cleanup deletes it in the end.
        auto* panel = new OurBrenlo;
        QCOMPARE(panel->size(), QSize(610, 510));
        QVERIFY(panel->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(panel->findChild<QFrame*>(QStringLiteral("OurBrenloList"))->geometry(), QRect(54, 282, 502, 193));
        const QStringList expected = text("IDS_NAMES_LINE").split(QLatin1Char(' '));
        // Before the first show all names are still pending; they then move one after another into
        // the layout, until this list is empty and the layout holds them in the same order.
        QCOMPARE(panel->pendingNames(), expected);
        panel->show();
        QTRY_COMPARE(shownNames(panel), expected);
        QVERIFY(panel->pendingNames().isEmpty());
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            if (expected.contains(label->text()) && !label->text().isEmpty())
                QCOMPARE(label->width(), 38);
        }
        // Showing the same panel again adds nothing.
        panel->hide();
        panel->show();
        // Several times the 5 ms fade, so names added a second time would have begun to appear.
        QTest::qWait(30);
        QCOMPARE(shownNames(panel), expected);
    }

    // The line is cut at each single space, and empty pieces are kept.
    void namesSplitAtEverySpace_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two names") << "Ann Bo" << QStringList{"Ann", "Bo"};
        QTest::newRow("two spaces keep an empty name") << "Ann  Bo" << QStringList{"Ann", "", "Bo"};
        // A missing line reads as empty: one empty label, and the chain stops.
        QTest::newRow("missing line") << "" << QStringList{""};
        QTest::newRow("tabs are part of a name") << "A\tB C" << QStringList{"A\tB", "C"};
    }

    void namesSplitAtEverySpace()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, names);
        QCOMPARE(OurBrenlo::splitNames(line), names);
    }

    void musicLoopsWhileTheCreditsAreOpen()
    {
        auto* panel = new OurBrenlo;
        QCOMPARE(m_music->file, QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound/background2.mp3"));
        QCOMPARE(m_music->repeat, -1);
        // The music starts with the construction of the panel, before it is shown.
        QCOMPARE(m_music->plays, 1);
        QPointer<OurBrenlo> watch(panel);
        panel->show();
        panel->close();
        // Deletion on close is left to the event loop, so the pointer turns null only after
        // waiting.
        QTRY_VERIFY(watch.isNull());
        QCOMPARE(m_music->stops, 1);

        // Music that already stopped is not stopped again.
        auto* quiet = new OurBrenlo;
        // Acts as playback that ended by itself. The log covers both panels, so the count must
        // stay at the one stop made by the first.
        m_music->playing = false;
        delete quiet;
        QCOMPARE(m_music->stops, 1);
    }

    void realMusicPlaysTheCommittedFile()
    {
        // Taken from the source tree named by the environment variable; without it the path does
        // not exist and the next check fails.
        const QString file = qEnvironmentVariable("VX_SOURCE_DIR") + QStringLiteral("/kevrin/resources/Assets/Sound/background2.mp3");
        QVERIFY(QFileInfo::exists(file));
        // The real player, not the fake from init. It starts in its own time, hence the wait of up
        // to ten seconds below.
        std::unique_ptr<VX::CreditsMusic> music = VX::makeMediaCreditsMusic();
        music->setFile(file);
        music->setRepeat(-1);
        music->play();
        QTRY_VERIFY_WITH_TIMEOUT(music->isPlaying(), 10000);
        // A file the decoder cannot read stops the player soon after the start.
        QTest::qWait(700);
        QVERIFY(music->isPlaying());
        music->stop();
        QVERIFY(!music->isPlaying());
    }
};

VX_TEST_MAIN(TstAboutDlg)
#include "tst_aboutdlg.moc"
