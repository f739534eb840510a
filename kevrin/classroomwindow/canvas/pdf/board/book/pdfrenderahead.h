#pragma once

#include "sdk/leafpress/leafpress.h"

#include <QImage>
#include <QSharedPointer>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace VX {

// Renders the pages just beyond the view on a thread of its own, so that they are ready when
// the view reaches them. Only the pages last asked for are rendered: a new request drops the
// queued ones it no longer names and stops the render under way of a page it no longer names,
// and a picture made for a page or width no longer wanted is thrown away. The reader is used
// under readerLock() only, by this thread and by whoever renders on the GUI thread; a render
// on this thread stops early only when the plug-in offers setPDFRenderStop.
class PDFRenderAhead {
public:
    struct Picture {
        int page = -1;
        int width = 0;
        QImage image; // RGB32, null when the page did not render
    };

    PDFRenderAhead();
    ~PDFRenderAhead();
    PDFRenderAhead(const PDFRenderAhead&) = delete;
    PDFRenderAhead& operator=(const PDFRenderAhead&) = delete;

    // The pages to have ready at this width, nearest first; replaces the previous request.
    void request(const QSharedPointer<Plugin::IPDFReader>& reader, int width, const QVector<int>& pages);
    // Forgets every request and waits for a render under way to end.
    void cancelAll();
    // The pictures finished since the last call, of the current request only.
    std::vector<Picture> takeFinished();
    // The caller is about to show these pages at this width and asks anew after: the queue
    // empties, and when the thread is rendering one of them now, waits for it, so that its
    // picture is among the finished ones. The thread then renders none of them. When the
    // caller is left to render some itself, a render of another page under way is stopped, so
    // that the reader is free at once; that page is rendered anew if asked for again.
    void claim(const QVector<int>& pages, int width);
    // Whether the thread is rendering this page at this width now, or has it queued.
    bool coming(int page, int width) const;
    // The plug-in's stop export, null without one; the thread takes it up from its next render.
    void setRenderStop(Plugin::RenderStopFunction function);
    // Pages rendered on the thread so far, and renders given up before their end (for tests
    // and benchmarks).
    int rendered() const;
    int abandoned() const;

    std::mutex& readerLock() { return m_readerLock; }

    // A plug-in page as an RGB32 picture; takes the buffer and frees it.
    static QImage toImage(const Plugin::PDFPageImage& image);

private:
    void run();
    bool wanted(int page, int width) const;

    std::mutex m_readerLock;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    QSharedPointer<Plugin::IPDFReader> m_reader;
    int m_width = 0;
    QVector<int> m_wanted;
    std::deque<int> m_queue;
    std::vector<Picture> m_finished;
    int m_busyPage = -1;
    int m_busyWidth = 0;
    int m_rendered = 0;
    bool m_stop = false;
    int m_abandoned = 0;
    std::atomic<Plugin::RenderStopFunction> m_stopFunction{nullptr};
    // Set, under m_lock, only while a render is under way; cleared when the next one begins.
    std::atomic<bool> m_stopRender{false};
    std::thread m_thread;
};

} // namespace VX
