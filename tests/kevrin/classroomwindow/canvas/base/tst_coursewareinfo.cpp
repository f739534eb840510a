/*
 * Checks the small value helpers behind a courseware: the kind read from a file suffix, the two
 * running counters, and the defaults, copies and debug text of CoursewareInfo. The counters are
 * state shared by the process, so their test sets a start value before it steps one. The rest
 * works on local values alone.
 */
#include "testenvironment.h"

#include "kevrin/classroomwindow/canvas/base/coursewarecounters.h"
#include "kevrin/classroomwindow/canvas/base/coursewareinfo.h"

#include <QDebug>

class TestCoursewareInfo : public QObject {
    Q_OBJECT

private slots:
    void kindFromSuffix_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("kind");
        QTest::newRow("pdf") << "pdf" << 2;
        // Upper and mixed case must give the same kind as lower case.
        QTest::newRow("PDF") << "PDF" << 2;
        QTest::newRow("Pdf") << "Pdf" << 2;
        QTest::newRow("board file") << "bs" << 1;
        QTest::newRow("word") << "docx" << 3;
        QTest::newRow("doc") << "doc" << 3;
        QTest::newRow("deck") << "pptx" << 4;
        QTest::newRow("zip package") << "zip" << 4;
        QTest::newRow("audio") << "opus" << 5;
        QTest::newRow("Audio") << "M4A" << 5;
        QTest::newRow("video") << "webm" << 6;
        QTest::newRow("video qt") << "qt" << 6;
        QTest::newRow("web page") << "html" << 7;
        QTest::newRow("picture") << "jpeg" << 8;
        QTest::newRow("htm is no kind") << "htm" << 0;
        QTest::newRow("empty") << "" << 0;
        // These rows ask for a match of the whole suffix: a longer word, a part of one and a
        // leading dot all give 0, the value for no kind.
        QTest::newRow("no prefix match") << "pdfx" << 0;
        QTest::newRow("no part match") << "df" << 0;
        QTest::newRow("dotted") << ".pdf" << 0;
    }

    void kindFromSuffix()
    {
        QFETCH(QString, suffix);
        QFETCH(int, kind);
        QCOMPARE(VX::coursewareTypeFromSuffix(suffix), kind);
    }

    void counters()
    {
        VX::setCurrentCoursewareId(10);
        // The step comes first and the new value is returned, so 10 gives 11 and the current value
        // is 11 afterwards.
        QCOMPARE(VX::nextCoursewareId(), quint16(11));
        QCOMPARE(VX::currentCoursewareId(), quint16(11));
        VX::setCurrentZOrder(65535);
        // The counters have 16 bits, so 65535 + 1 wraps round to 0 and is not held at the top.
        QCOMPARE(VX::nextZOrder(), quint16(0));
        QCOMPARE(VX::currentZOrder(), quint16(0));
        VX::setCurrentCoursewareId(65535);
        QCOMPARE(VX::nextCoursewareId(), quint16(0));
        // The two counters are independent.
        VX::setCurrentZOrder(5);
        // Still the 0 left by the wrap above, although the depth counter has since been set to 5.
        QCOMPARE(VX::currentCoursewareId(), quint16(0));
        QCOMPARE(VX::nextZOrder(), quint16(6));
    }

    void defaultsAndCopies()
    {
        // Built without an initialiser, so the zeros and false values have to come from the type
        // itself.
        const VX::CoursewareInfo none;
        QCOMPARE(none.id, quint16(0));
        QCOMPARE(none.type, 0);
        QVERIFY(!none.operable && !none.pen_operable);
        QVERIFY(none.file_name.isEmpty() && none.bookmark_vec.isEmpty());

        VX::CoursewareInfo mine;
        mine.file_name = QStringLiteral("a.pdf");
        VX::CoursewareInfo copy = mine;
        copy.file_name = QStringLiteral("b.pdf");
        // Qt containers share their data until one side writes. Appending to the copy must leave
        // the original's list empty.
        copy.bookmark_vec.append({3, QStringLiteral("x")});
        QCOMPARE(mine.file_name, QStringLiteral("a.pdf"));
        QVERIFY(mine.bookmark_vec.isEmpty());
    }

    void textForm()
    {
        VX::CoursewareInfo info;
        info.id = 12;
        info.zorder = 3;
        info.operable = true;
        info.flags = 2;
        // Above 2147483647, the largest signed 32-bit number. Printed through int it would read
        // -294967296.
        info.uid = 4000000000u;
        info.type = 2;
        info.net_path = QStringLiteral("/a/b.pdf");
        info.file_name = QStringLiteral("b.pdf");
        info.original_file_url = QStringLiteral("http://h/b.pdf");
        info.bookmark_vec = {{1, QStringLiteral("intro")}, {7, QStringLiteral("end")}};
        QString text;
        QDebug(&text) << info;
        // Trimming drops a trailing space the debug stream may add. Fields left empty still appear
        // with their name, and the bookmarks are joined by a comma and a space.
        QCOMPARE(text.trimmed(),
                 QStringLiteral("id=12,zorder=3,operable=true,pen_operable=false,flags=2,uid=4000000000,type=2,"
                                "net_path=/a/b.pdf,file_name=b.pdf,original_file_url=http://h/b.pdf,"
                                "converted_file_url=,zip_file_url=,"
                                "bookmark_vec=QVector(pos=1,desc=intro, pos=7,desc=end)"));
    }
};

VX_TEST_CORE_MAIN(TestCoursewareInfo)
#include "tst_coursewareinfo.moc"
