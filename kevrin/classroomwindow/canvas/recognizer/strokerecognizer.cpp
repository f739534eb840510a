#include "kevrin/classroomwindow/canvas/recognizer/strokerecognizer.h"

#include "base/logfront.h"

#include <QCoreApplication>

#include <QLineF>

#include <cmath>
#include <vector>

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

// The points `step` apart along the path from its start, below `end`: where
// pointAtPercent(percentAtLength(at)) puts them, but in one walk over the elements rather
// than one per point (a 5000-unit stroke has thousands of both). Jumps between sub-paths
// count for nothing, as in the path's length.
std::vector<QPointF> samplesAlong(const QPainterPath& path, double end, double step)
{
    std::vector<QPointF> points;
    const int count = path.elementCount();
    if (count == 0)
        return points;
    double at = 0;
    double done = 0;
    QPointF last = path.elementAt(0);
    for (int i = 1; i < count && at < end; ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.isMoveTo()) {
            last = element;
        } else if (element.isLineTo()) {
            const QLineF line(last, element);
            const double length = line.length();
            for (; at < end && at <= done + length; at += step)
                points.push_back(length > 0 ? line.pointAt((at - done) / length) : last);
            done += length;
            last = element;
        } else if (element.isCurveTo() && i + 2 < count) {
            const QPointF to = path.elementAt(i + 2);
            QPainterPath piece(last);
            piece.cubicTo(element, path.elementAt(i + 1), to);
            const double length = piece.length();
            for (; at < end && at <= done + length; at += step)
                points.push_back(piece.pointAtPercent(piece.percentAtLength(at - done)));
            done += length;
            last = to;
            i += 2;
        }
    }
    // Rounding may leave the last sample a hair beyond the summed pieces: the path's end.
    for (; at < end; at += step)
        points.push_back(path.pointAtPercent(1));
    return points;
}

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
    const std::vector<QPointF> samples = samplesAlong(path, std::ceil(length), kSampleStep);
    input.points.reserve(samples.size());
    for (const QPointF& point : samples)
        input.points.push_back(Plugin::PointD{point.x() - rect.x(), point.y() - rect.y()});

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
