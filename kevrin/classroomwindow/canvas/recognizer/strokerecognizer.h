#pragma once

#include "figurelens/irecognizer.h"

#include <QLibrary>
#include <QPainterPath>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QWeakPointer>

#include <memory>

namespace VX {

// What a stroke was recognised as: -1 for nothing, else the engine's type (1 line, 2 arrow,
// 3 circle or ellipse, 4 rectangle, 51 closed polygon, 52 open polyline) with its points in
// the stroke's coordinates.
struct RecognizedShape {
    int type = -1;
    QVector<QPointF> points;
};

// The loaded plug-in and its one engine for the whole process.
class RecognizerPlugin {
public:
    RecognizerPlugin();
    ~RecognizerPlugin();
    RecognizerPlugin(const RecognizerPlugin&) = delete;
    RecognizerPlugin& operator=(const RecognizerPlugin&) = delete;

    // Makes and initialises the engine on the first call; empty when none could be made.
    QWeakPointer<Plugin::IRecognizer> createRecognizer();

    // The folder the plug-in and its model are looked for in: the program's own unless a
    // test points elsewhere (empty: the program's again).
    static void setProgramFolder(const QString& folder);
    static QString programFolder();
    // Whether the process holds the plug-in now.
    static bool isLoaded();

    static constexpr const char* kLibraryName = "/figurelens";
    static constexpr const char* kModelFolder = "/Assets/Recognizer/";

private:
    std::unique_ptr<QLibrary> m_library;
    QSharedPointer<Plugin::IRecognizer> m_engine;
    Plugin::CreateRecognizerFunction m_create = nullptr;
    Plugin::DestroyRecognizerFunction m_destroy = nullptr;
};

// A board's handle on the shared engine. The first one alive loads the plug-in, the last one
// to go unloads it.
class StrokeRecognizer {
public:
    StrokeRecognizer();
    ~StrokeRecognizer();
    StrokeRecognizer(const StrokeRecognizer&) = delete;
    StrokeRecognizer& operator=(const StrokeRecognizer&) = delete;

    // Strokes shorter than 50 or longer than 5000 units are not offered to the engine.
    RecognizedShape recognize(const QPainterPath& path);

    static constexpr double kMinLength = 50.0;
    static constexpr double kMaxLength = 5000.0;
    static constexpr double kSampleStep = 2.0;

private:
    QWeakPointer<Plugin::IRecognizer> m_engine;
};

} // namespace VX
