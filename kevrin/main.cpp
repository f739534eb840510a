// The classroom client: settings that must precede the application object, one instance per
// user, the process-wide services in a fixed order, the login window and the one event loop;
// afterwards the services come down in a fixed order.

#include "base/argumentparser.h"
#include "base/fontloader.h"
#include "base/locale.h"
#include "base/log.h"
#include "base/logfront.h"
#include "base/singleapplication.h"
#include "base/startupprobe.h"
#include "base/systeminfo.h"
#include "common/core/ppinyinengine.h"
#include "kevrin/common/batchrenderer.h"
#include "kevrin/common/customqapplication.h"
#include "kevrin/common/diskspacemanager.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "base/mediaplayeroutput.h"
#include "base/tlsexit.h"
#include "kevrin/loginwindow/loginskin.h"
#include "kevrin/loginwindow/loginwindow.h"
#include "kevrin/loginshared/mainwindowhost.h"
#include "kevrin/room/playeraudiosink.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/websocket/globalwebsocketmanager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QImageReader>
#include <QLibrary>
#include <QMap>
#include <QPixmapCache>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kSingleInstanceKey = "classroom";
const int kPixmapCacheKb = 204800;
const int kWebTeardownMs = 300;

// Mesa keeps compiled shaders in a disk cache under the user's cache folder and maps its index
// file; on a volume with no room left the first write to that mapping kills the process with
// SIGBUS. Below this much free room the cache is switched off for the run.
constexpr unsigned long long kShaderCacheRoomBytes = 64ull << 20;
// Why the cache was switched off, for the log once it runs.
std::string g_shaderCacheNote;

// Free bytes for an unprivileged writer at `path` or its nearest existing parent; false when
// nothing there can be asked.
bool freeRoomAt(std::string path, unsigned long long* bytes)
{
    while (!path.empty()) {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) == 0) {
            *bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        const std::string::size_type slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        path = slash == 0 ? (path == "/" ? std::string() : std::string("/")) : path.substr(0, slash);
    }
    return false;
}

bool envSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Before any GL use: Mesa's shader cache goes off when its folder has no room (or cannot be
// asked), unless the user already decided about it.
void settleShaderCache()
{
    if (envSet("MESA_SHADER_CACHE_DISABLE") || envSet("MESA_GLSL_CACHE_DISABLE"))
        return;
    std::string folder;
    if (envSet("MESA_SHADER_CACHE_DIR"))
        folder = std::getenv("MESA_SHADER_CACHE_DIR");
    else if (envSet("MESA_GLSL_CACHE_DIR"))
        folder = std::getenv("MESA_GLSL_CACHE_DIR");
    else if (envSet("XDG_CACHE_HOME") && std::getenv("XDG_CACHE_HOME")[0] == '/')
        folder = std::string(std::getenv("XDG_CACHE_HOME")) + "/mesa_shader_cache";
    else if (envSet("HOME"))
        folder = std::string(std::getenv("HOME")) + "/.cache/mesa_shader_cache";
    unsigned long long room = 0;
    const bool known = !folder.empty() && freeRoomAt(folder, &room);
    if (known && room >= kShaderCacheRoomBytes)
        return;
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    g_shaderCacheNote = known ? "shader disk cache off: " + std::to_string(room) + " bytes free at " + folder
                              : "shader disk cache off: no room can be found for it at \"" + folder + "\"";
}

// Logs the first time the login window shows, so a start can be followed in the log, and once
// its first frame is painted runs the start-up work that the window does not need.
class FirstShowLogger : public QObject {
public:
    FirstShowLogger(QObject* parent, std::function<void()> afterFirstFrame)
        : QObject(parent), m_afterFirstFrame(std::move(afterFirstFrame))
    {
    }
    // Gone before it painted (an automatic sign-in closes it at once): the work still runs, from
    // the event loop, so not at all once the loop has ended.
    ~FirstShowLogger() override { runAfterFirstFrame(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !m_seen) {
            m_seen = true;
            VXLOG_INFO("login window shown");
        } else if (event->type() == QEvent::Paint && m_seen) {
            runAfterFirstFrame();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Queued, so that it comes after the paint pass that is under way.
    void runAfterFirstFrame()
    {
        if (m_afterFirstFrame)
            QTimer::singleShot(0, qApp, std::exchange(m_afterFirstFrame, nullptr));
    }

    bool m_seen = false;
    std::function<void()> m_afterFirstFrame;
};

// Fresh heap memory costs a page fault on its first touch, and building and painting the login
// window (the style sheet's rules, two CJK font faces, pictures) touches megabytes of it on this
// thread. The heap is grown by that much at once and a pool thread takes the faults, handing the
// memory to malloc block by block.
constexpr std::size_t kWarmHeapBlockBytes = 512 * 1024;
constexpr int kWarmHeapBlocks = 12;
// Requests below malloc's mmap threshold come from the heap, and the heap's free top is trimmed
// only beyond twice the threshold. Freeing one mapped block raises the threshold to its size
// (glibc's own adjustment, which a class reaches anyway with its pictures): the warmed blocks and
// the login window's larger buffers then stay on the heap instead of being mapped anew.
constexpr std::size_t kMallocThresholdBytes = 4 * 1024 * 1024;

void touchPages(void* block, std::size_t size)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(page - 1);
    if (end <= begin)
        return;
    // One call maps them all, far cheaper than a fault per page; the read after it still takes the
    // first-access trap that a virtual machine's shadow page tables add. Without the call (older
    // kernels) a write per page does both.
    const bool mapped = madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
    for (std::uintptr_t address = begin; address < end; address += page) {
        volatile char* byte = reinterpret_cast<volatile char*>(address);
        if (mapped)
            (void)*byte;
        else
            *byte = 0;
    }
}

void warmUpHeap()
{
    // Through a volatile pointer: the compiler may drop a plain free(malloc(n)).
    void* volatile mapped = std::malloc(kMallocThresholdBytes);
    std::free(mapped);
    std::vector<void*> blocks;
    for (int i = 0; i < kWarmHeapBlocks; ++i) {
        if (void* block = std::malloc(kWarmHeapBlockBytes))
            blocks.push_back(block);
    }
    // The blocks stay allocated while they are touched, so nothing else uses them meanwhile.
    QThreadPool::globalInstance()->start([blocks] {
        for (void* block : blocks) {
            touchPages(block, kWarmHeapBlockBytes);
            std::free(block);
        }
    });
}

// fontconfig's set-up (its configuration files parsed, its caches mapped) is the longest part of
// the font database's: it needs no application object, so a pool thread starts it with main.
// Once only: a second concurrent FcInit would parse it all again rather than wait.
std::once_flag g_fontConfigLoaded;

void loadFontConfig()
{
    std::call_once(g_fontConfigLoaded, [] { FcInit(); });
}

void startLoadingFontConfig()
{
    QThreadPool::globalInstance()->start(&loadFontConfig);
}

// Run on a pool thread while the style sheet is parsed and the login window is built, so that
// the window finds done what it would otherwise wait for: the image-format plug-ins (the first
// picture read loads every one of them) and the font database (the font list, once fontconfig's
// set-up begun with main is done). Both are shared by all threads and guarded by Qt; the fonts'
// faces are per thread and not warmed. Started after the services' threads: loading a plug-in
// holds the library lock that starting a thread waits for.
void warmUpForFirstWindow()
{
    QThreadPool::globalInstance()->start([] {
        QImageReader::supportedImageFormats();
        loadFontConfig();
        QFontDatabase().families();
    });
}

// The whole skin, kept until it replaces the login window's part of it.
QString g_wholeSkin;

void applyWholeSkin()
{
    if (!g_wholeSkin.isEmpty())
        qApp->setStyleSheet(std::exchange(g_wholeSkin, QString()));
}

// What the start-up brings up once the login window is on screen.
void initAfterFirstFrame()
{
    applyWholeSkin();
    // Forking the uploader stalls this thread and its start competes with the first frame.
    VX::Log::GetInstance()->StartUploadProcOnce();
    VX::FontLoader::LoadFontFromFile(QStringLiteral(":/Qml/Gadgets/Race/Font/DIN-Bold.otf"));
    VX::FontLoader::LoadFontFromFile(QCoreApplication::applicationDirPath()
                                     + QStringLiteral("/Assets/Fonts/BoardDefaultFont.ttf"));
    PPinYinEngine::getInstance()->preload();
}

// The main window and what follows sign-in (class window, canvas, web engine, media, PDF)
// come from a module beside the program, loaded when the main window is first opened: the
// login window starts without those libraries. Never unloaded.
QLibrary& classroomParts()
{
    static QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/libclassroomparts.so"));
    return library;
}

template <typename Function>
Function classroomPartsEntry(const char* name)
{
    QLibrary& library = classroomParts();
    if (!library.isLoaded()) {
        // Every symbol now: a missing one fails here, with its name, not in the middle of a class.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load()) {
            VXLOG_CRITICAL("cannot load the class parts", library.errorString());
            return nullptr;
        }
    }
    return reinterpret_cast<Function>(library.resolve(name));
}

QWidget* newMainWindow()
{
    // An automatic sign-in may come before the login window's first frame.
    applyWholeSkin();
    using MakeMainWindow = QWidget* (*)();
    const auto make = classroomPartsEntry<MakeMainWindow>("vxClassroomPartsMainWindow");
    return make ? make() : nullptr;
}

// Deletes the windows nobody else owns (those that delete themselves when closed), the main
// window first: it signs the user out while the services it calls still run.
void deleteWindows()
{
    delete VX::MainWindowHost::currentMainWindow();
    QList<QPointer<QWidget>> windows;
    const auto topLevels = QApplication::topLevelWidgets();
    for (QWidget* window : topLevels) {
        if (!window->parentWidget() && window->testAttribute(Qt::WA_DeleteOnClose))
            windows << window;
    }
    for (const QPointer<QWidget>& window : qAsConst(windows))
        delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Web pages of those windows finish their teardown on a running loop; pages left to the web
    // engine's own shutdown after the loop has ended can hang it or break the heap.
    QEventLoop settle;
    QTimer::singleShot(kWebTeardownMs, &settle, &QEventLoop::quit);
    settle.exec();
}

} // namespace

// The log front end's sink: every record goes to the log writer.
void logCallback(int level, const char* line)
{
    if (!line)
        return;
    VX::LogLevel written = VX::LogDebug;
    switch (level) {
    case VX::LOG_LEVEL_DEBUG:
        written = VX::LogDebug;
        break;
    case VX::LOG_LEVEL_INFO:
        written = VX::LogInfo;
        break;
    case VX::LOG_LEVEL_WARNING:
        written = VX::LogWarning;
        break;
    case VX::LOG_LEVEL_CRITICAL:
    case VX::LOG_LEVEL_FATAL:
        written = VX::LogError;
        break;
    default:
        written = VX::LogDebug;
        break;
    }
    // Through the live instance only: a destructor of a static may log after the log is gone.
    VX::Log::Write(written, QString::fromUtf8(line));
}

void initApp()
{
    VX::initSystemTypeString();

    VX::Log* log = VX::Log::GetInstance();
    log->SetFilePrefix(QStringLiteral("Classroom"));
    log->Init(VX::Log::UploaderStart::Later);

    // After the log: the table's own warnings (its repeated keys and texts) go to the log
    // file, not the terminal.
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    // Qt's own dialogs (the file dialog) in the same language.
    VX::Locale::InstallQtTranslations(QStringLiteral("zh_CN"));
    QApplication::setFont(QFont(VX::Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_MICROSOFT_YAHEI")),
                                -1, -1, false));

    const bool roomLibraryReady = VX::ZoneFrameWrapper::getInstance()->Init();

    VX::GlobalNetworkManager::instance()->startThread();

    VX::DiskSpaceManager* diskSpace = VX::DiskSpaceManager::instance();
    if (!diskSpace->isRunning())
        diskSpace->startAgeing();

    // File, thread, line, function and level: the writer stamps the time itself.
    VX::setLogFlags(VX::LOG_FIELD_FILE | VX::LOG_FIELD_THREAD | VX::LOG_FIELD_LINE
                    | VX::LOG_FIELD_FUNCTION | VX::LOG_FIELD_LEVEL);
    VX::setLogSink(&logCallback);

    // Said only now: before the sink the record would be lost.
    if (!roomLibraryReady)
        VXLOG_WARNING("room library not initialised, room features are unavailable");

    // Only the roster needs the table: it is preloaded once the login window is on screen, and
    // a lookup before that loads it or waits for it.
    PPinYinEngine::getInstance()->initOnFirstUse(QStringLiteral(":/Locales/pinyin.dat"));
}

int main(int argc, char* argv[])
{
    // Before anything that uses OpenSSL.
    VX::keepTlsStateUntilExit();
    settleShaderCache();
    // Before any thread: they set the environment GStreamer and Qt's player start from.
    VX::keepPlayersOnSoundServer();
    VX::MediaPlayerOutput::chooseOutputs();
    warmUpHeap();
    startLoadingFontConfig();
    QCoreApplication::setApplicationName(QStringLiteral("Tovrel"));

    VX::GlobalConfig* config = VX::GlobalConfig::GetInstance();
    // The class parts pick the software scene graph from this attribute when they are loaded.
    if (config->GetAutoOpenGL()) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
    } else {
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    }
    if (config->GetHighDpiScaling()) {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    }
    // The web engine, loaded later with the class parts, shares GL contexts from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    VX::CustomQApplication app(argc, argv);
    QPixmapCache::setCacheLimit(kPixmapCacheKb);

    VX::SingleApplication* single = VX::SingleApplication::createInstance(QString::fromLatin1(kSingleInstanceKey));
    if (single->isRunning()) {
        single->sendMessage(QStringLiteral("app_show"));
        VX::SingleApplication::destroyInstance();
        QThreadPool::globalInstance()->waitForDone();
        return 0;
    }

    initApp();
    if (!g_shaderCacheNote.empty())
        VXLOG_WARNING(QString::fromStdString(g_shaderCacheNote));
    warmUpForFirstWindow();

    QFile skin(QStringLiteral(":/skin.css"));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QString sheet = QString::fromUtf8(skin.readAll());
        const QString loginPart = VX::LoginSkin::loginPart(sheet);
        app.setStyleSheet(loginPart);
        if (loginPart.size() < sheet.size())
            g_wholeSkin = sheet;
    }

    // The two extra fonts serve the board and a class gadget: added after the first frame.
    QFont font = QApplication::font();
    VXLOG_INFO("default font", font);
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    VXLOG_INFO("adjuest default font", font);
    QApplication::setFont(font);

    QMap<QString, QString> arguments;
    CArgumentParser::ParseArguments(QCoreApplication::arguments(), arguments);
    VXLOG_INFO("", (static_cast<QApplication *>(QCoreApplication::instance()))->arguments());

    VX::MainWindowHost::adaptToScreen();
    // After a successful sign-in the login window hands over to the main window.
    VX::MainWindowHost::setFactory(&newMainWindow);
    QPointer<VX::LoginWindow> loginWindow = new VX::LoginWindow();
    loginWindow->installEventFilter(new FirstShowLogger(loginWindow, &initAfterFirstFrame));
    VX::StartupProbe::watch(loginWindow);
    if (!arguments.contains(QStringLiteral("noCheckUpdate"))) {
        loginWindow->checkUpdate();
    } else {
        loginWindow->show();
        loginWindow->activateWindow();
        loginWindow->tryAutoLogin();
    }

    app.exec();
    // A run whose login window never painted (an update closed it) still starts the uploader.
    VX::Log::GetInstance()->StartUploadProcOnce();

    // Gone before the services they may still call into.
    deleteWindows();
    // The class parts' process-wide helpers (downloads, caches) end while the log, the HTTP
    // thread and the application object still exist, not as statics after main has returned.
    if (classroomParts().isLoaded()) {
        using Shutdown = void (*)();
        if (const auto shutdown = reinterpret_cast<Shutdown>(classroomParts().resolve("vxClassroomPartsShutdown")))
            shutdown();
    }
    // The push channel's control thread ends before the network thread and the log writer.
    VX::GlobalWebSocketManager::destroyInstance();

    VX::ZoneFrameWrapper::getInstance()->Uninit();
    VX::ZoneFrameWrapper::destroyInstance();

    // Every other process-wide thread ends before the application object.
    VX::DiskSpaceManager::instance()->stop();
    VX::BatchRenderer::shutdown();
    QThreadPool::globalInstance()->waitForDone();

    VX::Log::GetInstance()->Stop();
    // Whatever logs from here on (thread ends, destructors of statics) is dropped at the front.
    VX::setLogSink(nullptr);
    if (classroomParts().isLoaded()) {
        using Release = void (*)();
        if (const auto release = reinterpret_cast<Release>(classroomParts().resolve("vxClassroomPartsRelease")))
            release();
    }
    VX::GlobalNetworkManager::instance()->exitThread();
    VX::SingleApplication::destroyInstance();
    return 0;
}
