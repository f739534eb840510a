#pragma once

#include "sdk/leafpress/leafpress.h"

#include <QSharedPointer>
#include <QString>

#include <functional>

class QLibrary;
class QWidget;

namespace VX {

// Loads the PDF plug-in once per process from the program's folder and hands out its readers.
// A reader is freed only through the plug-in's own destroy function, and the library stays
// loaded while any reader lives.
class PDFPlugin {
public:
    using CreateFunction = Plugin::IPDFReader* (*)();
    using DestroyFunction = void (*)(Plugin::IPDFReader*);
    // Tells the user the plug-in is missing; parent is the class window or null.
    using MissingModuleHook = std::function<void(QWidget* parent)>;

    // The process-wide plug-in, loaded on first use and unloaded at exit.
    static PDFPlugin* instance();
    // The program folder's "libleafpress.so".
    static QString defaultPath();
    // Replaces the "PDF Module Missing!" box; an empty hook brings the box back.
    static void setMissingModuleHook(MissingModuleHook hook);
    // Readers handed out and not yet freed, over every plug-in object.
    static int liveReaders();

    explicit PDFPlugin(const QString& path = defaultPath());
    ~PDFPlugin();
    PDFPlugin(const PDFPlugin&) = delete;
    PDFPlugin& operator=(const PDFPlugin&) = delete;

    // One attempt: nothing happens once a library object exists.
    void load();
    // Null when the library or either export is missing, or the factory gives nothing.
    QSharedPointer<Plugin::IPDFReader> createReader();
    // Kept loaded while a reader lives: its code would go from under it.
    void unload();

    bool isLoaded() const;
    // The plug-in's setPDFRenderStop, null when it has none.
    Plugin::RenderStopFunction renderStop() const { return m_renderStop; }
    // Why the reader's last open failed; PDFOpenUnreadable when the plug-in cannot tell.
    Plugin::PDFOpenFailure openFailure(Plugin::IPDFReader* reader) const;
    QString path() const { return m_path; }

private:
    QLibrary* m_library = nullptr;
    CreateFunction m_create = nullptr;
    DestroyFunction m_destroy = nullptr;
    Plugin::RenderStopFunction m_renderStop = nullptr;
    Plugin::OpenFailureFunction m_openFailure = nullptr;
    const QString m_path;
};

} // namespace VX
