/*
 * Renders requested pages one at a time on a worker thread and keeps the pictures until they are
 * collected. request() fills the queue and wakes run(), which takes the front page, renders it
 * with m_lock released but m_readerLock held, and stores the picture if it is still wanted.
 * takeFinished() moves the results out. claim() and cancelAll() can block on m_done, which run()
 * signals after each render.
 */
#include "kevrin/classroomwindow/canvas/pdf/board/book/pdfrenderahead.h"

#include <algorithm>
#include <cstdlib>

namespace VX {

// m_thread is declared last, so the locks, queue and flags it uses exist before run() starts.
PDFRenderAhead::PDFRenderAhead() : m_thread([this] { run(); }) {}

PDFRenderAhead::~PDFRenderAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under m_lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

QImage PDFRenderAhead::toImage(const Plugin::PDFPageImage& image)
{
    if (!image.data)
        return QImage();
    // Wraps the plug-in's buffer without copying; the conversion below makes its own pixels, so
    // the result outlives the buffer.
    QImage pixels(image.data, image.width, image.height, image.bytesPerLine, QImage::Format_RGB888, std::free,
                  image.data);
    if (pixels.isNull()) {
        // The image refused the buffer, so nothing else will free it.
        std::free(image.data);
        return QImage();
    }
    // The screen's own format, so that the GUI thread takes it over without converting.
    return pixels.convertToFormat(QImage::Format_RGB32);
}

void PDFRenderAhead::request(const QSharedPointer<Plugin::IPDFReader>& reader, int width, const QVector<int>& pages)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reader = reader;
        m_width = width;
        // Keeps the whole request while m_queue shrinks, so that a render can still be checked
        // against it when it ends.
        m_wanted = pages;
        m_queue.assign(pages.begin(), pages.end());
        // Pictures of pages that scrolled away are not kept.
        std::vector<Picture> kept;
        for (Picture& picture : m_finished) {
            if (wanted(picture.page, picture.width))
                kept.push_back(std::move(picture));
        }
        m_finished.swap(kept);
        // Finished pages are not rendered again: with 4, 5 and 6 asked for and 5 finished, 4 and 6
        // stay queued.
        for (const Picture& picture : m_finished) {
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
                if (*it == picture.page) {
                    m_queue.erase(it);
                    break;
                }
            }
        }
        if (m_busyPage >= 0 && !wanted(m_busyPage, m_busyWidth))
            m_stopRender = true;
        // A render being stopped leaves its page in the queue, to be rendered again.
        if (m_busyPage >= 0 && !m_stopRender) {
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
                if (*it == m_busyPage) {
                    m_queue.erase(it);
                    break;
                }
            }
        }
    }
    m_wake.notify_all();
}

void PDFRenderAhead::cancelAll()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_queue.clear();
    // With nothing wanted, a render under way that still runs to its end has its picture dropped.
    m_wanted.clear();
    m_finished.clear();
    m_reader.clear();
    if (m_busyPage >= 0)
        m_stopRender = true;
    m_done.wait(lock, [this] { return m_busyPage < 0; });
}

std::vector<PDFRenderAhead::Picture> PDFRenderAhead::takeFinished()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Picture> out;
    out.swap(m_finished);
    return out;
}

void PDFRenderAhead::claim(const QVector<int>& pages, int width)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Nor pages the view has left, while it renders its own.
    m_queue.clear();
    // If page 3 is under way and 3 and 4 are claimed, this waits until run() resets the busy page;
    // if page 7 is under way, it goes straight on. A render already being stopped is not waited
    // for, as it may bring no picture.
    m_done.wait(lock, [this, &pages, width] {
        return m_busyWidth != width || !pages.contains(m_busyPage) || m_stopRender;
    });
    if (m_busyPage < 0 || m_stopRender)
        return;
    // When every claimed page is already finished, the caller does not need the reader and the
    // other render may go on.
    for (int page : pages) {
        const bool finished = std::any_of(m_finished.begin(), m_finished.end(), [page, width](const Picture& picture) {
            return picture.page == page && picture.width == width;
        });
        if (!finished) {
            // The caller renders this page as soon as the reader is free.
            m_stopRender = true;
            return;
        }
    }
}

bool PDFRenderAhead::coming(int page, int width) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A render being stopped does not count, since its picture may never come.
    if (m_busyPage == page && m_busyWidth == width && !m_stopRender)
        return true;
    return width == m_width && std::find(m_queue.begin(), m_queue.end(), page) != m_queue.end();
}

void PDFRenderAhead::setRenderStop(Plugin::RenderStopFunction function) { m_stopFunction = function; }

int PDFRenderAhead::rendered() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_rendered;
}

int PDFRenderAhead::abandoned() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_abandoned;
}

// Called with m_lock held; it must not take the lock itself, as std::mutex is not recursive.
bool PDFRenderAhead::wanted(int page, int width) const
{
    return width == m_width && m_wanted.contains(page);
}

void PDFRenderAhead::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (true) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) {
            // The plug-in must not keep a pointer to m_stopRender, which goes with this object.
            if (const Plugin::RenderStopFunction setStop = m_stopFunction)
                setStop(nullptr);
            return;
        }
        const int page = m_queue.front();
        m_queue.pop_front();
        // Copied under m_lock, because request() may replace both during the render; the shared
        // pointer also keeps the reader alive until then.
        const int width = m_width;
        const QSharedPointer<Plugin::IPDFReader> reader = m_reader;
        if (!reader)
            continue;
        m_busyPage = page;
        m_busyWidth = width;
        // Cleared before m_lock is released, so a stop asked for from here on applies to this
        // render.
        m_stopRender = false;
        lock.unlock();
        if (const Plugin::RenderStopFunction setStop = m_stopFunction)
            setStop(&m_stopRender);
        Plugin::PDFPageImage raw;
        {
            std::lock_guard<std::mutex> readerLock(m_readerLock);
            reader->renderPage(page, width, -1, &raw);
        }
        Picture picture{page, width, toImage(raw)};
        lock.lock();
        // A stop that comes too late leaves a full picture, which counts as rendered and is kept
        // if still wanted.
        if (picture.image.isNull() && m_stopRender) {
            // Given up part way: nothing of it is kept.
            ++m_abandoned;
        } else {
            ++m_rendered;
            // A page that scrolled away while it was rendered is dropped.
            if (wanted(page, width) && !picture.image.isNull())
                m_finished.push_back(std::move(picture));
        }
        // Reset before the notification, because the waits in claim() and cancelAll() test these
        // fields.
        m_busyPage = -1;
        m_busyWidth = 0;
        m_done.notify_all();
    }
}

} // namespace VX
