/*
 * Loads the PDF library, resolves its exported functions and wraps each reader it makes in a
 * shared pointer that gives it back through the library's own destroy function. A process-wide
 * count of live readers links the two ends: createReader raises it, the pointer's deleter lowers
 * it, and unload refuses to act while it is above zero. A library that does not load is reported
 * to the user once, and createReader then returns null.
 */
#include "kevrin/classroomwindow/canvas/pdf/plugin/pdfplugin.h"

#include "base/logfront.h"
#include "kevrin/http/classroomregistry.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMessageBox>

#include <atomic>
#include <memory>

namespace VX {

namespace {

std::atomic<int> g_liveReaders{0};
// Keeps the notice to one per process, however many plug-in objects fail to load.
bool g_missingShown = false;

PDFPlugin::MissingModuleHook& missingModuleHook()
{
    // Made on first use, so it exists no matter how early a hook is set.
    static PDFPlugin::MissingModuleHook hook;
    return hook;
}

// Views are made inside room-event slots: the box must not run an event loop of its own.
void showMissingModuleBox(QWidget* parent)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("PDF Module Missing!"),
                                QMessageBox::Ok, parent);
    // Nothing keeps a pointer to the box, so it has to delete itself.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void reportMissingModule()
{
    if (g_missingShown)
        return;
    g_missingShown = true;
    ClassroomWindowAccess* window = currentClassroomWindow();
    QWidget* parent = window ? window->classroomWidget() : nullptr;
    if (missingModuleHook())
        missingModuleHook()(parent);
    else
        showMissingModuleBox(parent);
}

// Unloads and deletes the process-wide plug-in at exit.
struct PluginTeardown {
    std::unique_ptr<PDFPlugin> plugin;
    // The body runs before the member is destroyed, so the library is unloaded while its object
    // still exists.
    ~PluginTeardown()
    {
        if (plugin)
            plugin->unload();
    }
};

PluginTeardown& teardown()
{
    static PluginTeardown holder;
    return holder;
}

} // namespace

PDFPlugin* PDFPlugin::instance()
{
    PluginTeardown& holder = teardown();
    if (!holder.plugin) {
        holder.plugin = std::make_unique<PDFPlugin>();
        // The object is kept even when loading fails; later calls return it without a new attempt.
        holder.plugin->load();
    }
    return holder.plugin.get();
}

QString PDFPlugin::defaultPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/libleafpress.so"); }

void PDFPlugin::setMissingModuleHook(MissingModuleHook hook) { missingModuleHook() = std::move(hook); }

int PDFPlugin::liveReaders() { return g_liveReaders.load(); }

PDFPlugin::PDFPlugin(const QString& path) : m_path(path) {}

PDFPlugin::~PDFPlugin()
{
    // Deleting the object leaves the library loaded; only unload() unloads it.
    delete m_library;
}

void PDFPlugin::load()
{
    // A library object stays after a failed load too, so only unload() makes another attempt
    // possible.
    if (m_library)
        return;
    VXLOG_INFO(QStringLiteral("libPath=%1").arg(m_path));
    m_library = new QLibrary(m_path);
    if (!m_library->load()) {
        VXLOG_WARNING("PDF plug-in not loaded", m_library->errorString());
        reportMissingModule();
        return;
    }
    m_create = reinterpret_cast<CreateFunction>(m_library->resolve("createPDFReader"));
    m_destroy = reinterpret_cast<DestroyFunction>(m_library->resolve("destroyPDFReader"));
    // Optional: without it, pages rendered ahead run to their end.
    m_renderStop = reinterpret_cast<Plugin::RenderStopFunction>(m_library->resolve("setPDFRenderStop"));
    // Optional: without it, every failed open reads as an unreadable file.
    m_openFailure = reinterpret_cast<Plugin::OpenFailureFunction>(m_library->resolve("getPDFOpenFailure"));
}

QSharedPointer<Plugin::IPDFReader> PDFPlugin::createReader()
{
    // Both are required: a reader without its destroy function could never be freed.
    if (!m_create || !m_destroy)
        return {};
    Plugin::IPDFReader* reader = m_create();
    if (!reader)
        return {};
    ++g_liveReaders;
    // Copied into the deleter, because the reader may outlive this object.
    const DestroyFunction destroy = m_destroy;
    return QSharedPointer<Plugin::IPDFReader>(reader, [destroy](Plugin::IPDFReader* r) {
        // The count drops only after the library's code has returned, so unload() cannot see zero
        // while a destroy is still running.
        destroy(r);
        --g_liveReaders;
    });
}

void PDFPlugin::unload()
{
    if (!m_library)
        return;
    // The count covers all plug-in objects, so a reader from another one also holds this library.
    if (g_liveReaders.load() > 0) {
        VXLOG_WARNING("PDF plug-in kept loaded, readers still live", g_liveReaders.load());
        return;
    }
    m_library->unload();
    delete m_library;
    m_library = nullptr;
    m_create = nullptr;
    m_destroy = nullptr;
    m_renderStop = nullptr;
    m_openFailure = nullptr;
}

Plugin::PDFOpenFailure PDFPlugin::openFailure(Plugin::IPDFReader* reader) const
{
    if (!reader || !m_openFailure)
        return Plugin::PDFOpenUnreadable;
    // A code outside the known ones reads as an unreadable file.
    switch (m_openFailure(reader)) {
    case Plugin::PDFOpenNoFailure:
        return Plugin::PDFOpenNoFailure;
    case Plugin::PDFOpenNeedsPassword:
        return Plugin::PDFOpenNeedsPassword;
    default:
        return Plugin::PDFOpenUnreadable;
    }
}

bool PDFPlugin::isLoaded() const { return m_library && m_library->isLoaded(); }

} // namespace VX
