/*
 * Follows the PDF plug-in library through loading, handing out readers and unloading, with the
 * real library, with two crippled stubs and with no library at all. A hook counts the
 * missing-module reports in place of a visible notice. The counter is shared by the cases and Qt
 * Test runs slots in the order of declaration, so the missing-library case has to stay first,
 * while the counter is still zero.
 */
#include "testpaths.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/pdf/pdfview.h"
#include "kevrin/classroomwindow/canvas/pdf/plugin/pdfplugin.h"

#include <QFileInfo>

using VX::PDFPlugin;

class TestPDFPlugin : public QObject {
    Q_OBJECT

    int m_missingShown = 0;

private slots:
    void initTestCase()
    {
        VX::setLogSink(VX::Test::LogCapture::sink);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        // The hook captures this object, so cleanupTestCase replaces it before the object goes
        // away.
        PDFPlugin::setMissingModuleHook([this](QWidget* parent) {
            // A failed QVERIFY returns from the lambda alone, so the counter would then stay
            // behind and the case that compares it fails too.
            QVERIFY(!parent); // no class window in this test
            ++m_missingShown;
        });
    }

    void cleanupTestCase()
    {
        PDFPlugin::setMissingModuleHook({});
        VX::setLogSink(nullptr);
    }

    // No plug-in beside the test program: the first view reports it, the second says nothing.
    void missingLibraryReportedOnce()
    {
        QCOMPARE(PDFPlugin::defaultPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/libleafpress.so"));
        // Precondition of the whole case: a library at the default path would be loaded, and
        // nothing would be reported.
        QVERIFY(!QFileInfo::exists(PDFPlugin::defaultPath()));
        VX::Test::LogCapture::clear();

        VX::CoursewareInfo info;
        info.id = 7;
        info.type = VX::CoursewarePdf;
        VX::PDFView firstView(VX::ClassModeLive, info, nullptr);
        QCOMPARE(m_missingShown, 1);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("libPath=") + PDFPlugin::defaultPath()), 1);
        info.id = 8;
        VX::PDFView secondView(VX::ClassModeLive, info, nullptr);
        QCOMPARE(m_missingShown, 1);
        // Neither view can open a file.
        QVERIFY(!firstView.OpenPDFFile(QStringLiteral("/nonexistent.pdf")));
        QVERIFY(!firstView.boardView());

        PDFPlugin* plugin = PDFPlugin::instance();
        QVERIFY(plugin);
        QCOMPARE(PDFPlugin::instance(), plugin);
        // The shared instance exists even without its library and then hands out a null reader;
        // asking for one adds no further report.
        QVERIFY(plugin->createReader().isNull());
        QCOMPARE(m_missingShown, 1);
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("libPath=")), 1);

        // Another missing library later in the process is not reported again.
        PDFPlugin other(QStringLiteral("/nonexistent/libleafpress.so"));
        // A separate object with its own path, loaded twice: the single report holds for the
        // process, not for each plug-in object.
        other.load();
        other.load();
        QVERIFY(other.createReader().isNull());
        QCOMPARE(m_missingShown, 1);
    }

    void unusableLibrariesGiveNoReader_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no destroy function") << VX::Test::built(PDFSTUB_NO_DESTROY_PATH);
        QTest::newRow("factory gives null") << VX::Test::built(PDFSTUB_NULL_FACTORY_PATH);
    }
    void unusableLibrariesGiveNoReader()
    {
        QFETCH(QString, path);
        // The missing-library case has already raised the counter, so this one compares with the
        // value at its start instead of zero.
        const int shownBefore = m_missingShown;
        PDFPlugin plugin(path);
        plugin.load();
        // Loaded speaks of the library alone; whether a reader can be made shows only in
        // createReader.
        QVERIFY(plugin.isLoaded());
        QVERIFY(plugin.createReader().isNull());
        // Neither has the optional stop export.
        QVERIFY(!plugin.renderStop());
        // A refused reader must not be counted as live, or the unload below would be held back.
        QCOMPARE(PDFPlugin::liveReaders(), 0);
        QCOMPARE(m_missingShown, shownBefore);
        plugin.unload();
        QVERIFY(!plugin.isLoaded());
    }

    // The library stays while a reader lives; the last reader freed lets it go.
    void neverUnloadedUnderLiveReaders()
    {
        PDFPlugin plugin(VX::Test::built(LEAFPRESS_PATH));
        plugin.load();
        QVERIFY(plugin.isLoaded());
        QVERIFY(plugin.renderStop());
        QSharedPointer<VX::Plugin::IPDFReader> reader = plugin.createReader();
        QSharedPointer<VX::Plugin::IPDFReader> second = plugin.createReader();
        QVERIFY(reader && second);
        QVERIFY(reader != second);
        QCOMPARE(PDFPlugin::liveReaders(), 2);

        // With two live readers the request is refused and the library stays mapped. The calls
        // through the reader that follow depend on this, since its code lies in that library.
        plugin.unload();
        QVERIFY(plugin.isLoaded());
        std::string missing = "/nonexistent.pdf";
        QVERIFY(!reader->open(missing));
        QCOMPARE(reader->pageCount(), 0);

        reader.clear();
        QCOMPARE(PDFPlugin::liveReaders(), 1);
        // One reader is still enough to refuse; the request succeeds once the count has gone from
        // 2 through 1 to 0.
        plugin.unload();
        QVERIFY(plugin.isLoaded());
        second.clear();
        QCOMPARE(PDFPlugin::liveReaders(), 0);
        plugin.unload();
        QVERIFY(!plugin.isLoaded());
        QVERIFY(plugin.createReader().isNull());
        QVERIFY(!plugin.renderStop());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it.
VX_TEST_MAIN(TestPDFPlugin)
#include "tst_pdfplugin.moc"
