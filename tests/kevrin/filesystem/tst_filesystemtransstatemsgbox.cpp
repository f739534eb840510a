/*
 * Builds the message box for a failed file conversion and checks its labels against the text table
 * loaded once at the start. A table of file names, codes and server messages drives the checks on
 * wording, size and plain-text format, and each row ends by closing the box. A separate test
 * covers a name too long for the headline.
 */
#include "testenvironment.h"

#include "base/locale.h"
#include "base/uitext.h"
#include "base/widgets/commontitlebar.h"
#include "kevrin/filesystem/filesystemtransstatemsgbox.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QtTest>

using VX::FileSystemTransStateMsgBox;

class TestFileSystemTransStateMsgBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    void texts_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        // With no server message, a deck's code carries the page: 1005 is expected to give page 5,
        // while 0 gives the general deck text.
        QTest::newRow("deck, page 5") << "lesson.pptx" << 1005 << "" << VX::uiText("IDS_FS_TOOL_TIP_LINE1").arg(5);
        QTest::newRow("deck, no page") << "lesson.pptx" << 0 << "" << QStringLiteral("PPT文件转码失败！");
        QTest::newRow("document") << "notes.docx" << 0 << "" << QStringLiteral("文件转码失败！");
        QTest::newRow("server message wins") << "lesson.pptx" << 1005 << "<b>font</b> missing"
                                             << "<b>font</b> missing";
        QTest::newRow("markup in the name") << "<i>x</i>.pdf" << 2 << "" << QStringLiteral("文件转码失败！");
    }

    void texts()
    {
        QFETCH(QString, fileName);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        QWidget parent;
        // The guarded pointer turns null once the box is destroyed, which is how the end of the
        // test sees the deletion.
        QPointer<FileSystemTransStateMsgBox> box = new FileSystemTransStateMsgBox(fileName, code, message, &parent);
        QCOMPARE(box->size(), QSize(420, 420));
        QCOMPARE(box->titleBar()->findChild<QLabel*>()->text(), VX::uiText("IDS_TIP"));
        QCOMPARE(box->headlineLabel()->text(), VX::uiText("IDS_FILE_TRANS_FAILED").arg("\"" + fileName + "\" "));
        QCOMPARE(box->reasonLabel()->text(), reason);
        QCOMPARE(box->headlineLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(box->reasonLabel()->textFormat(), Qt::PlainText);
        QStringList causes;
        for (const QLabel* label : box->causeLabels()) {
            QCOMPARE(label->objectName(), QStringLiteral("FileSystemTransStateMsgBox_12px"));
            causes << label->text();
        }
        QStringList expected;
        // Seven causes, LINE2 to LINE8, in that order; LINE1 is the page text used as a reason.
        for (int line = 2; line <= 8; ++line)
            expected << VX::uiText(qPrintable(QStringLiteral("IDS_FS_TOOL_TIP_LINE%1").arg(line)));
        QCOMPARE(causes, expected);
        // QString() equals any empty text, so a blank cause label fails here.
        QVERIFY(!causes.contains(QString()));

        // Closing deletes it.
        box->show();
        box->close();
        QTRY_VERIFY(box.isNull());
    }

    void longNameElidedInTheMiddle()
    {
        const QString name = QStringLiteral("一个非常非常非常非常非常非常非常非常非常非常长的课件名字_第十二讲_final_v3.pptx");
        // On the stack and never closed, because closing deletes the box.
        FileSystemTransStateMsgBox box(name, 0, QString(), nullptr);
        const QString headline = box.headlineLabel()->text();
        const QString shown = QFontMetrics(box.headlineLabel()->font()).elidedText(name, Qt::ElideMiddle, 240);
        // Proves the name really is too wide for 240 pixels in this font; otherwise the comparison
        // below would pass without any eliding.
        QVERIFY(shown != name);
        QCOMPARE(headline, VX::uiText("IDS_FILE_TRANS_FAILED").arg("\"" + shown + "\" "));
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.startsWith(name.left(2)));
        QVERIFY(shown.endsWith(QStringLiteral(".pptx")));
    }
};

VX_TEST_MAIN(TestFileSystemTransStateMsgBox)
#include "tst_filesystemtransstatemsgbox.moc"
