/*
 * Draws the answer card's setting, choice, result and statistics windows with the application's
 * skin, saves each as a PNG and checks the pictures by counting coloured pixels. save() shows a
 * window, waits, grabs it and returns the image as read back from disk; the counting helpers then
 * work on that image. The skin and the output folder have to be in place first, which
 * initTestCase() sees to.
 */
#include "testpaths.h"
#include "jsontext.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/gadget/answercard/answercardwindows.h"
#include "kevrin/classroomwindow/gadget/answercard/answerstatisticswidget.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPushButton>
#include <QtTest>

using namespace VX;
using VX::Test::j;

namespace {

// How many pixels of the picture have this colour.
int pixelsOf(const QImage& image, const QColor& colour)
{
    // The mask drops alpha, so only red, green and blue are compared. The match is exact, and
    // blended edge pixels do not count.
    const QRgb wanted = colour.rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF);
    }
    return count;
}

// How many pixels of the picture, within the area, the test takes for one colour family.
int pixelsWhere(const QImage& image, const QRect& area, bool (*is)(const QColor&))
{
    int count = 0;
    // Clipping keeps pixelColor() inside the picture. For a null image or an area outside it the
    // rectangle is empty and the count is 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += is(image.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

// The fixed bar colour 33, 201, 149 passes both teal and green, while the pale blue 161, 201, 238
// passes neither, as its green is not 80 above its red.
bool teal(const QColor& c) { return c.green() > 150 && c.red() < 80 && c.blue() > 120; }
bool green(const QColor& c) { return c.green() > c.red() + 80 && c.green() > c.blue(); }
bool red(const QColor& c) { return c.red() > c.green() + 100 && c.red() > c.blue() + 60; }

QImage save(QWidget* window, const QString& name)
{
    window->show();
    QTest::qWait(350); // the pages' slide
    const QString path = VX::Test::built(VX_TEST_OUTPUT_DIR) + QLatin1Char('/') + name;
    // The old picture goes first, so a failed save cannot leave an earlier run's file to be taken
    // for the new one. Failure gives a null image.
    QFile::remove(path);
    const QImage picture = window->grab().toImage();
    return picture.save(path, "PNG") ? QImage(path) : QImage();
}

} // namespace

class TestAnswerCardGrab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QFile skin(QStringLiteral(":/skin.css"));
        QVERIFY(skin.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
        // QImage::save() does not create folders, so without this each save would fail.
        QVERIFY(QDir().mkpath(VX::Test::built(VX_TEST_OUTPUT_DIR)));
    }

    void grabs()
    {
        AnswerSettingWidget setting;
        // The first click adds a second topic and the next a fifth option to it, which makes
        // button 4, the letter E, available.
        setting.addButton()->click();
        setting.page(1)->addButton()->click();
        setting.page(1)->optionButtons()[0]->click();
        setting.page(1)->optionButtons()[4]->click();
        const QImage settingPicture = save(&setting, QStringLiteral("answercard-setting.png"));
        // The picture must have one pixel per widget unit, because the areas below are taken from
        // widget coordinates.
        QCOMPARE(settingPicture.size(), setting.size());

        AnswerChoiceWidget choice(AnswerCard::PrepareData{{"ABCD", "ABC", "AB"}, {"B", "AC", "A"}});
        // With the first answer restored, the second topic is the current page and is the one in
        // the picture.
        choice.restoreAnswers({"B"});
        choice.page(1)->optionButtons()[0]->click();
        choice.page(1)->optionButtons()[2]->click();
        const QImage choicePicture = save(&choice, QStringLiteral("answercard-choice.png"));
        // A null image would count 0 teal pixels and let the check on B pass for the wrong reason.
        QVERIFY(!choicePicture.isNull());
        // The second topic's picked options, A and C, are filled; B is not.
        for (int option = 0; option < 3; ++option) {
            QAbstractButton* button = choice.page(1)->optionButtons()[option];
            const QRect area(button->mapTo(&choice, QPoint()), button->size());
            // A third is enough because the letter and the edges are not teal: for a button of 46
            // by 46 that is more than 705 of 2116 pixels.
            const int filled = pixelsWhere(choicePicture, area, teal);
            if (option == 1)
                QCOMPARE(filled, 0);
            else
                QVERIFY2(filled > area.width() * area.height() / 3, qPrintable(QString::number(filled)));
        }

        // The lists agree on the first topic and differ on the second; the third topic stands in
        // just one of them.
        AnswerResultWidget result({"A", "C"}, {"A", "B", "D"});
        const QImage resultPicture = save(&result, QStringLiteral("answercard-result.png"));
        QVERIFY(!resultPicture.isNull());
        // One answer right (a green tick), one wrong (a red cross), both beside the member's
        // own answers in the left column.
        const QRect own(0, 0, resultPicture.width() / 2, resultPicture.height());
        QVERIFY(pixelsWhere(resultPicture, own, green) > 10);
        QVERIFY(pixelsWhere(resultPicture, own, red) > 10);
        // Equal counts for the whole picture and its left half mean that the right half has no
        // such pixel.
        QCOMPARE(pixelsWhere(resultPicture, resultPicture.rect(), green), pixelsWhere(resultPicture, own, green));
        QCOMPARE(pixelsWhere(resultPicture, resultPicture.rect(), red), pixelsWhere(resultPicture, own, red));

        QByteArray map;
        // B, the right option, is chosen by three of the five students, A and C by one each and D
        // by nobody.
        const char* answers[] = {"B", "B", "A", "C", "B"};
        for (int i = 0; i < 5; ++i) {
            map += QByteArray(i ? "," : "") + "'" + QByteArray::number(30 + i) + "/Student " + QByteArray::number(i + 1)
                   + "':[{'answer':'" + answers[i] + "','answer_ts':" + QByteArray::number(1000 * (i + 2)) + "}]";
        }
        const AnswerCardGadgetStatus status = readAnswerCardStatus(
            QJsonDocument::fromJson(j("{'card_flag':1,'card_option':['ABCD'],'card_result':['B'],'card_start_ts':0,"
                                      "'server_now_ts':65000,'user_answers_map':{" + map + "}}"))
                .object());
        QCOMPARE(status.answersByUser.size(), 5);
        AnswerStatisticsWidget stats(status);
        // Called directly, so the time is brought up to date without waiting for a timer tick.
        stats.updateTiming();
        const QImage summary = save(&stats, QStringLiteral("answercard-statistics-summary.png"));
        // The right option's bar is drawn in green, the others in blue.
        QVERIFY(pixelsOf(summary, QColor(33, 201, 149)) > 50);
        QVERIFY(pixelsOf(summary, QColor(161, 201, 238)) > 20);
        stats.content(0)->summary()->detailButton()->click();
        QCOMPARE(stats.content(0)->table()->tableModel()->rowCount(), 5);
        const QImage table = save(&stats, QStringLiteral("answercard-statistics-table.png"));
        // The bars belong to the summary, so no pixel of their green may be left once the table
        // has replaced it.
        QCOMPARE(pixelsOf(table, QColor(33, 201, 149)), 0);
        QVERIFY(table != summary);
    }
};

VX_TEST_MAIN(TestAnswerCardGrab)
#include "tst_answercardgrab.moc"
