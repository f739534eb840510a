/*
 * Checks the recorder's binary interface and its logging: the byte layout of RecordInfo, the order
 * of virtual functions, the exported symbols, and how log text becomes wide characters. The
 * layout, slot, conversion and level checks are table-driven, with a _data slot supplying rows
 * that the slot of the same name fetches. The export and null-recorder checks open the shared
 * object at run time and call it through looked-up symbols, as a separate program would. The log
 * checks share one process-wide callback and the lines gathered by RecorderLog, so both are reset
 * around every run.
 */
#include "testpaths.h"
#include "screentaper.h"
#include "screentaperlog.h"
#include "recorderlog.h"
#include "testenvironment.h"

#include <QtTest>

#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace MediaFileRecorder;
using VX::Test::RecorderLog;

namespace {

// Byte offset of a virtual function in its class's table (Itanium: the member
// pointer holds 1 + that offset).
template <typename MemberPointer>
ptrdiff_t tableOffset(MemberPointer member)
{
    // Mirrors the two words of an Itanium member pointer: the function part first, then the
    // adjustment to this, which is not needed here.
    struct Raw {
        uintptr_t pointer;
        ptrdiff_t adjust;
    } raw;
    static_assert(sizeof(member) == sizeof(raw), "two-word member pointer");
    // The language has no cast from a member pointer to integers, so its bytes are copied out.
    std::memcpy(&raw, &member, sizeof raw);
    // An odd first word marks a virtual function: slot 3 with 8-byte pointers is stored as 25 and
    // gives 24. An even word is a plain function address and gives -1, which matches no slot, so a
    // function that stops being virtual fails its row.
    return (raw.pointer & 1) ? static_cast<ptrdiff_t>(raw.pointer - 1) : -1;
}

// The shared object as another program loads it.
class SharedLibrary {
public:
    // RTLD_NOW resolves every function reference at load time, so a missing dependency shows up as
    // a failed load instead of a crash at a later call. RTLD_LOCAL keeps the library's symbols
    // from being used to resolve those of libraries loaded afterwards.
    SharedLibrary() : m_handle(dlopen(qPrintable(VX::Test::built(VX_SCREENTAPER_SO)), RTLD_NOW | RTLD_LOCAL)) {}
    // Closing may unmap the library's code, so objects it created must be destroyed before this
    // goes out of scope.
    ~SharedLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    // Check this before get(): glibc reads a null handle as RTLD_DEFAULT and would search the
    // whole process instead of this library.
    bool isLoaded() const { return m_handle != nullptr; }
    // Function must match the real signature, because nothing checks the cast. An unknown name
    // gives null, which exports() relies on to tell hidden symbols from exported ones.
    template <typename Function>
    Function get(const char* name) const
    {
        return reinterpret_cast<Function>(dlsym(m_handle, name));
    }

private:
    void* m_handle;
};

} // namespace

class TestRecordInfo : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every data row, not just every function. Taking the
    // lines here discards what an earlier row left behind, so counts and indexes start from zero.
    void init() { RecorderLog::take(); }
    // A failed QCOMPARE returns from the test at once, so the callback is cleared here, where it
    // happens on that path too.
    void cleanup() { SetLogCallback(nullptr); }

    void layout_data();
    void layout();
    void slotOrder_data();
    void slotOrder();
    void exports_data();
    void exports();
    void nullRecorderCalls();
    void add();
    void logThroughSharedObject();
    void utf8ToWide_data();
    void utf8ToWide();
    void logCutAt4095Bytes_data();
    void logCutAt4095Bytes();
    void noCallbackNoWork();
    void ffmpegLevels_data();
    void ffmpegLevels();
};

void TestRecordInfo::layout_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    // These numbers are the case labels in layout(); the two lists must change together.
    const int fileName = 0, video = 1, mic = 2, speaker = 3, left = 4, right = 5, top = 6,
              bottom = 7, width = 8, height = 9, rate = 10, quality = 11;
    QTest::newRow("file_name") << fileName << 0 << 1;
    QTest::newRow("record_video") << video << 1024 << 1;
    QTest::newRow("record_mic") << mic << 1025 << 1;
    // The three one-byte flags end at 1026. The next field takes four bytes and starts at 1028, a
    // multiple of four, which leaves byte 1027 as padding.
    QTest::newRow("record_speaker") << speaker << 1026 << 1;
    QTest::newRow("left") << left << 1028 << 4;
    QTest::newRow("right") << right << 1032 << 4;
    QTest::newRow("top") << top << 1036 << 4;
    QTest::newRow("bottom") << bottom << 1040 << 4;
    QTest::newRow("dst_width") << width << 1044 << 4;
    QTest::newRow("dst_height") << height << 1048 << 4;
    QTest::newRow("frame_rate") << rate << 1052 << 4;
    QTest::newRow("quality") << quality << 1056 << 4;
}

// Writes one field of a zeroed record and looks at the raw bytes, which shows where the compiler
// really placed it. A moved field fails at its offset, and one of another width fails the count of
// non-zero bytes.
void TestRecordInfo::layout()
{
    QFETCH(int, field);
    QFETCH(int, offset);
    QFETCH(int, size);
    RecordInfo info;
    // memset clears the padding as well, which the byte count at the end reads along with the
    // fields.
    std::memset(&info, 0, sizeof info);
    // Four different non-zero bytes, so swapped or lost bytes are noticed. The lowest is 0x44, the
    // value also written to one-byte fields, so one check of the first byte serves both sizes.
    const int32_t marker = 0x11223344;
    switch (field) {
    case 0: info.file_name[0] = 0x44; break;
    case 1: info.record_video = 0x44; break;
    case 2: info.record_mic = 0x44; break;
    case 3: info.record_speaker = 0x44; break;
    // Fields 4 to 7 are elements 0 to 3 of the rectangle, in the order left, right, top, bottom.
    // Field 6 is capture_rect[2], at 1028 + 2 * 4 = 1036.
    case 4: case 5: case 6: case 7: info.capture_rect[field - 4] = marker; break;
    case 8: info.dst_width = marker; break;
    case 9: info.dst_height = marker; break;
    case 10: info.frame_rate = marker; break;
    case 11: info.quality = marker; break;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    // Little-endian: the low byte first; every other byte stays zero.
    QCOMPARE(int(bytes[offset]), 0x44);
    if (size == 4) {
        QCOMPARE(int(bytes[offset + 1]), 0x33);
        QCOMPARE(int(bytes[offset + 3]), 0x11);
    }
    // Counting over the whole record catches a write that spills outside the expected bytes: one
    // for a flag, four for an integer.
    int nonZero = 0;
    for (size_t i = 0; i < sizeof info; ++i)
        nonZero += bytes[i] != 0;
    QCOMPARE(nonZero, size);
}

void TestRecordInfo::slotOrder_data()
{
    QTest::addColumn<qlonglong>("offset");
    QTest::addColumn<int>("slot");
    // The offset is widened to qlonglong because QFETCH needs exactly the type the column was
    // declared with.
    const auto row = [](const char* name, ptrdiff_t offset, int slot) {
        QTest::newRow(name) << qlonglong(offset) << slot;
    };
    // Callers built separately reach these functions by position, so inserting or reordering a
    // virtual function breaks them without a link error. Slot 0 for the first function also means
    // that no virtual destructor is declared ahead of it.
    row("SetRecordInfo", tableOffset(&IScreenAudioRecord::SetRecordInfo), 0);
    row("StartRecord", tableOffset(&IScreenAudioRecord::StartRecord), 1);
    row("SuspendRecord", tableOffset(&IScreenAudioRecord::SuspendRecord), 2);
    row("ResumeRecord", tableOffset(&IScreenAudioRecord::ResumeRecord), 3);
    row("StopRecord", tableOffset(&IScreenAudioRecord::StopRecord), 4);
    row("Init", tableOffset(&IMediaFileRecorder::Init), 0);
    row("Uninit", tableOffset(&IMediaFileRecorder::Uninit), 1);
    row("Start", tableOffset(&IMediaFileRecorder::Start), 2);
    row("Pause", tableOffset(&IMediaFileRecorder::Pause), 3);
    row("WriteVideo", tableOffset(&IMediaFileRecorder::WriteVideo), 4);
    row("WriteMicAudio", tableOffset(&IMediaFileRecorder::WriteMicAudio), 5);
    row("WriteSpeakerAudio", tableOffset(&IMediaFileRecorder::WriteSpeakerAudio), 6);
    // The prefix keeps the row names distinct, since the audio capture interface has functions of
    // the same names.
    row("grabber AddDataCb", tableOffset(&IScreenGrabber::AddDataCb), 0);
    row("grabber RemoveDataCb", tableOffset(&IScreenGrabber::RemoveDataCb), 1);
    row("SetCaptureRect", tableOffset(&IScreenGrabber::SetCaptureRect), 2);
    row("SetFrameRate", tableOffset(&IScreenGrabber::SetFrameRate), 3);
    row("StartGrab", tableOffset(&IScreenGrabber::StartGrab), 4);
    row("StopGrab", tableOffset(&IScreenGrabber::StopGrab), 5);
    // The picture receiver's destructor comes first (two entries in this ABI).
    row("OnScreenData", tableOffset(&IScreenGrabberDataCb::OnScreenData), 2);
    row("OnAudioData", tableOffset(&IAudioCaptureDataCb::OnAudioData), 0);
    row("capture AddDataCb", tableOffset(&IAudioCapture::AddDataCb), 0);
    row("capture RemoveDataCb", tableOffset(&IAudioCapture::RemoveDataCb), 1);
    row("SetDevice", tableOffset(&IAudioCapture::SetDevice), 2);
    row("StartCapture", tableOffset(&IAudioCapture::StartCapture), 3);
    row("StopCapture", tableOffset(&IAudioCapture::StopCapture), 4);
}

void TestRecordInfo::slotOrder()
{
    QFETCH(qlonglong, offset);
    QFETCH(int, slot);
    // Slot 4 with 8-byte pointers must lie at byte 32.
    QCOMPARE(offset, qlonglong(slot * sizeof(void*)));
}

void TestRecordInfo::exports_data()
{
    QTest::addColumn<QByteArray>("symbol");
    QTest::addColumn<bool>("exported");
    // These names carry no C++ mangling, so they can be looked up as they are spelled.
    for (const char* name : {"MR_CreateScreentaper", "MR_DestroyScreentaper", "MR_SetRecordInfo",
                             "MR_StartRecord", "MR_SuspendRecord", "MR_ResumeRecord",
                             "MR_StopRecord", "MR_SetLogCallBack", "MR_Add"})
        QTest::newRow(name) << QByteArray(name) << true;
    // A mangled name encodes the namespace, the function name and the parameter types, so renaming
    // a parameter's type changes the symbol as much as renaming the function. The return type is
    // not part of it.
    QTest::newRow("CreateScreentaper") << QByteArray("_ZN17MediaFileRecorder17CreateScreentaperEv") << true;
    QTest::newRow("DestroyScreentaper")
        << QByteArray("_ZN17MediaFileRecorder18DestroyScreentaperEPNS_18IScreenAudioRecordE") << true;
    QTest::newRow("CreateMediaFileRecorder")
        << QByteArray("_ZN17MediaFileRecorder23CreateMediaFileRecorderEv") << true;
    QTest::newRow("DestroyMediaFileRecorder")
        << QByteArray("_ZN17MediaFileRecorder24DestroyMediaFileRecorderEPNS_18IMediaFileRecorderE")
        << true;
    QTest::newRow("CreateScreenGrabber") << QByteArray("_ZN17MediaFileRecorder19CreateScreenGrabberEv") << true;
    QTest::newRow("DestroyScreenGrabber")
        << QByteArray("_ZN17MediaFileRecorder20DestroyScreenGrabberEPNS_14IScreenGrabberE") << true;
    QTest::newRow("CreateAudioCapture")
        << QByteArray("_ZN17MediaFileRecorder18CreateAudioCaptureENS_8DEV_TYPEE") << true;
    // The spelling belongs to the symbol that callers link against; a later row checks that the
    // other spelling is absent.
    QTest::newRow("DestroyAudioCatpure")
        << QByteArray("_ZN17MediaFileRecorder19DestroyAudioCatpureEPNS_13IAudioCaptureE") << true;
    QTest::newRow("SetLogCallback")
        << QByteArray("_ZN17MediaFileRecorder14SetLogCallbackEPFvNS_13SDK_LOG_LEVELEPKwE") << true;
    QTest::newRow("no DestroyAudioCapture")
        << QByteArray("_ZN17MediaFileRecorder19DestroyAudioCaptureEPNS_13IAudioCaptureE") << false;
    // The last rows name internals that must stay out of the library's dynamic symbol table.
    QTest::newRow("writer class") << QByteArray("_ZN17MediaFileRecorder18CMediaFileRecorderC1Ev") << false;
    QTest::newRow("log function") << QByteArray("_ZN17MediaFileRecorder3LogENS_13SDK_LOG_LEVELEPKcz") << false;
}

void TestRecordInfo::exports()
{
    QFETCH(QByteArray, symbol);
    QFETCH(bool, exported);
    SharedLibrary library;
    QVERIFY2(library.isLoaded(), dlerror());
    QCOMPARE(library.get<void*>(symbol.constData()) != nullptr, exported);
}

void TestRecordInfo::nullRecorderCalls()
{
    SharedLibrary library;
    QVERIFY(library.isLoaded());
    using Call = int (*)(IScreenAudioRecord*);
    // A real record is passed, so the -1 cannot come from a null second argument.
    RecordInfo info{};
    QCOMPARE(library.get<int (*)(IScreenAudioRecord*, const RecordInfo*)>("MR_SetRecordInfo")(
                 nullptr, &info),
             -1);
    for (const char* name : {"MR_StartRecord", "MR_SuspendRecord", "MR_ResumeRecord", "MR_StopRecord"})
        QCOMPARE(library.get<Call>(name)(nullptr), -1);
    // The destroy functions return nothing; the check is that they come back from a null pointer
    // without crashing.
    library.get<void (*)(IScreenAudioRecord*)>("MR_DestroyScreentaper")(nullptr);
    library.get<void (*)(IMediaFileRecorder*)>(
        "_ZN17MediaFileRecorder24DestroyMediaFileRecorderEPNS_18IMediaFileRecorderE")(nullptr);
    library.get<void (*)(IAudioCapture*)>(
        "_ZN17MediaFileRecorder19DestroyAudioCatpureEPNS_13IAudioCaptureE")(nullptr);
    library.get<void (*)(IScreenGrabber*)>(
        "_ZN17MediaFileRecorder20DestroyScreenGrabberEPNS_14IScreenGrabberE")(nullptr);
    // A real recorder refuses what its state does not allow.
    IScreenAudioRecord* recorder = library.get<IScreenAudioRecord* (*)()>("MR_CreateScreentaper")();
    QVERIFY(recorder);
    // This recorder was never started: stop and suspend answer -1, while resume answers 1, so
    // callers can tell the refusals apart.
    QCOMPARE(library.get<Call>("MR_StopRecord")(recorder), -1);
    QCOMPARE(library.get<Call>("MR_SuspendRecord")(recorder), -1);
    QCOMPARE(library.get<Call>("MR_ResumeRecord")(recorder), 1);
    // The object's code and virtual table live in the library, so it has to go before the library
    // is closed at the end of the scope.
    library.get<void (*)(IScreenAudioRecord*)>("MR_DestroyScreentaper")(recorder);
}

void TestRecordInfo::add()
{
    SharedLibrary library;
    QVERIFY(library.isLoaded());
    const auto add = library.get<int (*)(int, int)>("MR_Add");
    QCOMPARE(add(2, 3), 5);
    QCOMPARE(add(-7, 4), -3);
}

void TestRecordInfo::logThroughSharedObject()
{
    SharedLibrary library;
    QVERIFY(library.isLoaded());
    // Installed through the library's own export, so the lines below come from the code inside the
    // shared object.
    library.get<void (*)(LogCallback)>("MR_SetLogCallBack")(RecorderLog::collect);
    IScreenAudioRecord* recorder = library.get<IScreenAudioRecord* (*)()>("MR_CreateScreentaper")();
    RecordInfo info{};
    std::strcpy(info.file_name, "Aufnahme-\xc3\xa4.MP4");
    info.record_mic = 1;
    // Setting the record succeeds even with this file name; the refusal comes from StartRecord,
    // with 2.
    QCOMPARE(recorder->SetRecordInfo(&info), 0);
    QCOMPARE(recorder->StartRecord(), 2);
    library.get<void (*)(IScreenAudioRecord*)>("MR_DestroyScreentaper")(recorder);
    // Cleared by the same route it was set, and while the library is still open.
    library.get<void (*)(LogCallback)>("MR_SetLogCallBack")(nullptr);
    const std::vector<RecorderLog::Line> lines = RecorderLog::take();
    // Guards the two indexed reads below; further lines are allowed.
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines[0].level, int(SDK_LOG_ERROR));
    // The two UTF-8 bytes c3 a4 must arrive as the single character U+00E4.
    QCOMPARE(lines[0].text, std::wstring(L"File name not invalid, file name: Aufnahme-\u00e4.MP4"));
    QCOMPARE(lines[1].text, std::wstring(L"Parameter invalid"));
}

void TestRecordInfo::utf8ToWide_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QVector<uint>>("expected");
    QTest::newRow("ascii") << QByteArray("ok 1") << false << QVector<uint>{'o', 'k', ' ', '1'};
    QTest::newRow("two bytes") << QByteArray("\xc3\xa4") << false << QVector<uint>{0xE4};
    // The payload bits of e2 82 ac are 2, 02 and 2c: 0x2000 + 0x80 + 0x2c = 0x20AC.
    QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac") << false << QVector<uint>{0x20AC};
    QTest::newRow("four bytes, one unit") << QByteArray("\xf0\x9f\x98\x80") << false
                                          << QVector<uint>{0x1F600};
    // Malformed input gives one U+FFFD for each bad byte, and conversion resumes at the next one,
    // so the z survives.
    QTest::newRow("stray continuation") << QByteArray("a\x80z") << false
                                        << QVector<uint>{'a', 0xFFFD, 'z'};
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false << QVector<uint>{0xFFFD, 0xFFFD};
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false
                               << QVector<uint>{0xFFFD, 0xFFFD, 0xFFFD};
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false
                                   << QVector<uint>{0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD};
    QTest::newRow("broken end") << QByteArray("a\xe2\x82") << false
                                << QVector<uint>{'a', 0xFFFD, 0xFFFD};
    // Same bytes as the row before, but the caller says the text was cut: the unfinished character
    // at the end is dropped instead of being shown as two U+FFFD.
    QTest::newRow("broken end by a cut") << QByteArray("a\xe2\x82") << true << QVector<uint>{'a'};
}

void TestRecordInfo::utf8ToWide()
{
    QFETCH(QByteArray, utf8);
    QFETCH(bool, cut);
    QFETCH(QVector<uint>, expected);
    const std::wstring wide = Utf8ToWide(utf8.constData(), size_t(utf8.size()), cut);
    QVector<uint> units;
    for (wchar_t c : wide)
        units.push_back(uint(c));
    QCOMPARE(units, expected);
}

void TestRecordInfo::logCutAt4095Bytes_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("expectedChars");
    QTest::addColumn<uint>("lastChar");
    // Exactly at the limit: all 4095 bytes must come through.
    QTest::newRow("fits") << QByteArray("x") << 4095 << 4095 << uint('x');
    QTest::newRow("ascii past the end") << QByteArray("a") << 5000 << 4095 << uint('a');
    // 4095 / 3 = 1365 whole euro signs; nothing of the broken one shows.
    QTest::newRow("euro signs") << QByteArray("\xe2\x82\xac") << 2000 << 1365 << 0x20ACu;
    // 4095 = 1023 * 4 + 3: the last emoji is broken off.
    QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80") << 1100 << 1023 << 0x1F600u;
}

void TestRecordInfo::logCutAt4095Bytes()
{
    QFETCH(QByteArray, piece);
    QFETCH(int, repeat);
    QFETCH(int, expectedChars);
    QFETCH(uint, lastChar);
    SetLogCallback(RecorderLog::collect);
    const QByteArray text = piece.repeated(repeat);
    // The text goes in as an argument, so the limit is tested on the formatted result and not on
    // the format string.
    Log(SDK_LOG_WARNING, "%s", text.constData());
    const std::vector<RecorderLog::Line> lines = RecorderLog::take();
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines[0].level, int(SDK_LOG_WARNING));
    QCOMPARE(int(lines[0].text.size()), expectedChars);
    QCOMPARE(uint(lines[0].text.back()), lastChar);
    // The emoji row leaves three bytes of a character after 1023 * 4 = 4092; they must vanish, not
    // turn into replacement characters.
    QCOMPARE(int(std::count(lines[0].text.begin(), lines[0].text.end(), L'\xFFFD')), 0);
}

void TestRecordInfo::noCallbackNoWork()
{
    SetLogCallback(nullptr);
    // Formatting this would read address 1: with no callback nothing is formatted.
    const char* unreadable = reinterpret_cast<const char*>(uintptr_t(1));
    Log(SDK_LOG_ERROR, "%s", unreadable);
    QCOMPARE(RecorderLog::take().size(), size_t(0));
    // The same function must deliver once a callback is set, which shows that the silence above
    // came from the missing callback.
    SetLogCallback(RecorderLog::collect);
    Log(SDK_LOG_INFO, "%s %d", "text", 7);
    const std::vector<RecorderLog::Line> lines = RecorderLog::take();
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines[0].text, std::wstring(L"text 7"));
    QCOMPARE(lines[0].level, int(SDK_LOG_INFO));
}

void TestRecordInfo::ffmpegLevels_data()
{
    QTest::addColumn<int>("avLevel");
    QTest::addColumn<int>("level"); // -1: dropped
    QTest::newRow("panic") << AV_LOG_PANIC << 3;
    QTest::newRow("error") << AV_LOG_ERROR << 3;
    QTest::newRow("warning") << AV_LOG_WARNING << 2;
    // FFmpeg's numbers grow as severity falls: warning is 24 and info 32, so this is 28, which
    // belongs to neither and is dropped.
    QTest::newRow("between warning and info") << (AV_LOG_WARNING + 4) << -1;
    QTest::newRow("info") << AV_LOG_INFO << 1;
    QTest::newRow("verbose") << AV_LOG_VERBOSE << 0;
    QTest::newRow("debug") << AV_LOG_DEBUG << 0;
}

void TestRecordInfo::ffmpegLevels()
{
    QFETCH(int, avLevel);
    QFETCH(int, level);
    InstallFfmpegLogHandler();
    SetLogCallback(RecorderLog::collect);
    const int saved = av_log_get_level();
    // FFmpeg's threshold is opened up to debug so that it cannot account for a missing line; a
    // dropped row then reflects the handler's own choice of levels.
    av_log_set_level(AV_LOG_DEBUG);
    // With a null context there is no component name to put in front of the message, so the text
    // can be compared whole.
    av_log(nullptr, avLevel, "from ffmpeg %d\n", avLevel);
    // Restored before the first check, because a failing one would return and leave the changed
    // level to later rows.
    av_log_set_level(saved);
    const std::vector<RecorderLog::Line> lines = RecorderLog::take();
    if (level < 0) {
        QCOMPARE(lines.size(), size_t(0));
        return;
    }
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines[0].level, level);
    // The newline that ends the FFmpeg message is passed on, not trimmed.
    QCOMPARE(lines[0].text, L"from ffmpeg " + std::to_wstring(avLevel) + L"\n");
}

VX_TEST_CORE_MAIN(TestRecordInfo)
#include "tst_recordinfo.moc"
