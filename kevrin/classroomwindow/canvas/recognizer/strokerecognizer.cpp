#include "kevrin/classroomwindow/canvas/recognizer/strokerecognizer.h"

#include "base/logfront.h"

#include <QCoreApplication>

#include <cmath>

namespace VX {

namespace {

RecognizerPlugin* g_plugin = nullptr;
int g_recognizerCount = 0;
QString g_programFolder;

// Whatever is still loaded at exit goes the same way as when the last board goes.
struct PluginExitHolder {
    ~PluginExitHolder()
    {
        delete g_plugin;
        g_plugin = nullptr;
    }
};
PluginExitHolder g_exitHolder;

} // namespace

void RecognizerPlugin::setProgramFolder(const QString& folder) { g_programFolder = folder; }

QString RecognizerPlugin::programFolder()
{
    return g_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_programFolder;
}

bool RecognizerPlugin::isLoaded() { return g_plugin && g_plugin->m_library && g_plugin->m_library->isLoaded(); }

RecognizerPlugin::RecognizerPlugin()
    : m_library(std::make_unique<QLibrary>(programFolder() + QLatin1String(kLibraryName)))
{
    if (!m_library->load()) {
        VXLOG_CRITICAL("[Plugin] Recognizer Module Missing!", m_library->errorString());
        return;
    }
    m_create = reinterpret_cast<Plugin::CreateRecognizerFunction>(m_library->resolve(Plugin::kCreateRecognizerSymbol));
    m_destroy =
        reinterpret_cast<Plugin::DestroyRecognizerFunction>(m_library->resolve(Plugin::kDestroyRecognizerSymbol));
    if (!m_create || !m_destroy) {
        // Loaded but not usable: one line for it as for a missing file.
        VXLOG_CRITICAL("[Plugin] Recognizer Module Missing!", m_library->fileName(), bool(m_create), bool(m_destroy));
        m_create = nullptr;
        m_destroy = nullptr;
    }
}

RecognizerPlugin::~RecognizerPlugin()
{
    // Release, destroy, then unload: the engine's code lives in the library.
    if (m_engine)
        m_engine->release();
    m_engine.reset();
    if (m_library && m_library->isLoaded())
        m_library->unload();
    m_library.reset();
}

QWeakPointer<Plugin::IRecognizer> RecognizerPlugin::createRecognizer()
{
    if (m_engine)
        return m_engine.toWeakRef();
    if (!m_create || !m_destroy)
        return {};
    if (Plugin::IRecognizer* engine = m_create())
        m_engine = QSharedPointer<Plugin::IRecognizer>(engine, m_destroy);
    const std::string folder = (programFolder() + QLatin1String(kModelFolder)).toLocal8Bit().toStdString();
    // An engine without its model still recognises lines, arrows and bent lines: it stays.
    if (!m_engine || !m_engine->init(folder))
        VXLOG_CRITICAL("[Plugin] Recognizer Module Initialization Failed!", folder);
    return m_engine.toWeakRef();
}

StrokeRecognizer::StrokeRecognizer()
{
    if (g_recognizerCount++ == 0 && !g_plugin)
        g_plugin = new RecognizerPlugin();
    if (g_plugin)
        m_engine = g_plugin->createRecognizer();
}

StrokeRecognizer::~StrokeRecognizer()
{
    m_engine.clear();
    if (--g_recognizerCount == 0) {
        delete g_plugin;
        g_plugin = nullptr;
    }
}

RecognizedShape StrokeRecognizer::recognize(const QPainterPath& path)
{
    RecognizedShape shape;
    const double length = path.length();
    if (!(length >= kMinLength && length <= kMaxLength))
        return shape;
    const QSharedPointer<Plugin::IRecognizer> engine = m_engine.toStrongRef();
    if (!engine)
        return shape;

    const QRectF rect = path.boundingRect();
    Plugin::StrokeInput input;
    input.width = rect.width();
    input.height = rect.height();
    // Every 2 units from the start; the end itself is not sampled.
    const double end = std::ceil(length);
    input.points.reserve(size_t(end / kSampleStep) + 1);
    for (double at = 0; at < end; at += kSampleStep) {
        const QPointF point = path.pointAtPercent(path.percentAtLength(at));
        input.points.push_back(Plugin::PointD{point.x() - rect.x(), point.y() - rect.y()});
    }

    Plugin::RecognizeResult result;
    if (!engine->recognize(input, result))
        return shape;
    shape.type = result.type;
    shape.points.reserve(int(result.points.size()));
    for (const Plugin::PointD& point : result.points)
        shape.points.append(QPointF(point.x + rect.x(), point.y + rect.y()));
    if (shape.type == -1)
        shape.points.clear();
    return shape;
}

} // namespace VX
