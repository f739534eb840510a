/*
 * Pins down the shared constants of the application: file suffix lists, update addresses and the
 * board palette. Suffix tests go through one table of named lists, so a suffix is looked up in all
 * of them at once and an overlap shows as two holders. Palette tests also watch the log: init()
 * routes log lines into g_lines before each test row, a known colour code must log nothing and an
 * unknown one exactly one line. A second translation unit supplies addresses to prove that the
 * constants are single objects.
 */
#include "base/boardpalette.h"
#include "base/constants.h"
#include "base/logfront.h"
#include "testenvironment.h"

#include <climits>

// Each returns the address another translation unit sees. Constants with internal linkage would be
// copied into every unit and give different addresses.
const void* peerClientProcessName();
const void* peerVideoSuffixes();
const void* peerImageScaleMutex();

namespace {

// Global because captureSink is a plain function with no context argument to carry a destination.
QStringList g_lines;
void captureSink(int, const char* line) { g_lines.append(QString::fromUtf8(line)); }

struct NamedList {
    const char* name;
    const QStringList* list;
};

// Holds pointers, not copies: taking an address is fine before the list itself is constructed,
// whereas copying it during static initialisation would depend on the order of the units.
const NamedList kSuffixLists[] = {
    {"audio", &VX::AudioSuffixes}, {"html", &VX::HtmlSuffixes},
    {"picture", &VX::PictureSuffixes}, {"pdf", &VX::PdfSuffixes},
    {"ppt", &VX::PptSuffixes}, {"video", &VX::VideoSuffixes},
    {"board", &VX::BoardFileSuffixes}, {"word", &VX::WordSuffixes},
};

// Every list that holds the suffix, by name.
QStringList listsHolding(const QString& suffix)
{
    QStringList names;
    for (const NamedList& entry : kSuffixLists) {
        if (entry.list->contains(suffix))
            names << QString::fromLatin1(entry.name);
    }
    return names;
}

} // namespace

class TestConstants : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        g_lines.clear();
        VX::setLogSink(captureSink);
        // outsidePaletteIsBlack compares a complete log line, so flags and level are fixed here
        // rather than inherited from an earlier state.
        VX::setLogFlags(0);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
    }
    // Detaches the sink so that lines logged between tests do not land in g_lines.
    void cleanup() { VX::setLogSink(nullptr); }

    void suffixKind_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("kind");
        QTest::newRow("ogg is video") << "ogg" << "video";
        QTest::newRow("oga is audio") << "oga" << "audio";
        QTest::newRow("opus is audio") << "opus" << "audio";
        QTest::newRow("zip is a presentation") << "zip" << "ppt";
        QTest::newRow("pptm is a presentation") << "pptm" << "ppt";
        QTest::newRow("h264 is video") << "h264" << "video";
        QTest::newRow("qt is video") << "qt" << "video";
        QTest::newRow("3g2 is video") << "3g2" << "video";
        QTest::newRow("jpeg is a picture") << "jpeg" << "picture";
        QTest::newRow("bs is a board file") << "bs" << "board";
        QTest::newRow("doc is word") << "doc" << "word";
        QTest::newRow("html") << "html" << "html";
        // An empty kind means that no list may hold the suffix.
        QTest::newRow("htm is nothing") << "htm" << "";
        QTest::newRow("gif is nothing") << "gif" << "";
        QTest::newRow("upper case is not listed") << "OGG" << "";
        QTest::newRow("dotted is not listed") << ".mp4" << "";
        QTest::newRow("empty") << "" << "";
    }
    void suffixKind()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, kind);
        // Comparing the complete holder list, not just the first hit, makes a suffix that sits in
        // two lists fail.
        const QStringList holders = listsHolding(suffix);
        if (kind.isEmpty())
            QVERIFY2(holders.isEmpty(), qPrintable(holders.join(QLatin1Char(','))));
        else
            QCOMPARE(holders, QStringList{kind});
    }

    // The lists match exact lower case only, so a caller has to lower a suffix before the lookup:
    // "MOV" is in no list, "mov" is in the video list.
    void upperCaseSuffixMatchesOnceLowered()
    {
        QCOMPARE(listsHolding(QStringLiteral("MOV").toLower()), QStringList{QStringLiteral("video")});
        QCOMPARE(listsHolding(QStringLiteral("Mp3").toLower()), QStringList{QStringLiteral("audio")});
    }

    void suffixListsAreLowerCaseAndDisjoint()
    {
        // Collects suffixes across all lists, so a repeat is caught both within one list and
        // between two.
        QSet<QString> seen;
        int total = 0;
        for (const NamedList& entry : kSuffixLists) {
            QVERIFY(!entry.list->isEmpty());
            for (const QString& suffix : *entry.list) {
                QCOMPARE(suffix, suffix.toLower());
                QVERIFY(!suffix.isEmpty());
                QVERIFY2(!suffix.contains(QLatin1Char('.')), qPrintable(suffix));
                QVERIFY2(!seen.contains(suffix), qPrintable(suffix));
                seen.insert(suffix);
                ++total;
            }
        }
        // The terms add up to 39 suffixes; adding or removing one in any list means changing this
        // sum too.
        QCOMPARE(total, 8 + 1 + 4 + 1 + 4 + 18 + 1 + 2);
    }

    void sharedConstantsAreOneObject()
    {
        QCOMPARE(peerClientProcessName(), static_cast<const void*>(&VX::ClientProcessName));
        QCOMPARE(peerVideoSuffixes(), static_cast<const void*>(&VX::VideoSuffixes));
        QCOMPARE(peerImageScaleMutex(), static_cast<const void*>(&VX::ImageScaleMutex));
    }

    void updateAddressesUseTheUpdateHost()
    {
        for (const QString& address : {VX::UpdateBaseUrl, VX::HotfixBaseUrl, VX::MacUpdateBaseUrl}) {
            const QUrl url(address);
            QVERIFY2(url.isValid(), qPrintable(address));
            QCOMPARE(url.host(), VX::UpdateHost);
            // Without the closing slash, resolving a relative file name against the address would
            // replace its last path segment.
            QVERIFY(url.path().endsWith(QLatin1Char('/')));
        }
        QCOMPARE(QUrl(VX::UpdateBaseUrl).scheme(), QStringLiteral("https"));
        QCOMPARE(QUrl(VX::HotfixBaseUrl).scheme(), QStringLiteral("https"));
        QVERIFY(QUrl(VX::HotfixBaseUrl).path().startsWith(QUrl(VX::UpdateBaseUrl).path()));
    }

    void boardDataColourIsPaletteCodeTwo()
    {
        QCOMPARE(VX::BoardDataDefaultColor, VX::castToColor(VX::BoardColorBlue));
        // rgba() is ordered alpha, red, green, blue: FF is full opacity and 33 81 FF is the
        // "#3381ff" of palette row 2.
        QCOMPARE(VX::BoardDataDefaultColor.rgba(), 0xFF3381FFu);
    }

    void palette_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "#000000";
        QTest::newRow("1") << 1 << "#ec3450";
        QTest::newRow("2") << 2 << "#3381ff";
        QTest::newRow("3") << 3 << "#1d1e20";
        QTest::newRow("4") << 4 << "#48bd32";
        QTest::newRow("5") << 5 << "#a429ca";
        QTest::newRow("6") << 6 << "#d8d8d8";
        QTest::newRow("7") << 7 << "#ffcc01";
        QTest::newRow("8") << 8 << "#ff8787";
    }
    void palette()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        const QColor color = VX::castToColor(static_cast<VX::BoardColor>(code));
        QCOMPARE(color.name(), name);
        QCOMPARE(color.alpha(), 255);
        // The enum and the int overload have to agree for every valid code.
        QCOMPARE(VX::castToColor(code), color);
        QVERIFY2(g_lines.isEmpty(), qPrintable(g_lines.join(QLatin1Char('\n'))));
    }

    void outsidePaletteIsBlack_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("9") << 9;
        QTest::newRow("-1") << -1;
        QTest::newRow("255") << 255;
        // The extreme values would expose a range check that does arithmetic on the code and
        // overflows.
        QTest::newRow("int max") << INT_MAX;
        QTest::newRow("int min") << INT_MIN;
    }
    void outsidePaletteIsBlack()
    {
        QFETCH(int, code);
        const QColor color = VX::castToColor(code);
        QCOMPARE(color.rgba(), 0xFF000000u);
        // g_lines was emptied by init() for this very row, so the count belongs to this single
        // conversion.
        QCOMPARE(g_lines.size(), 1);
        // The escape is a full-width colon, written so that the source encoding cannot alter it.
        // For code 9 the line ends in "color=9]".
        QCOMPARE(g_lines.first(), QStringLiteral("[C:use black color,color\uFF1A:color=%1]").arg(code));
    }
};

VX_TEST_CORE_MAIN(TestConstants)
#include "tst_constants.moc"
