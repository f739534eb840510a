#pragma once

#include <QObject>
#include <QImage>
#include <QRunnable>
#include <QSize>
#include <QString>

namespace VX {

// Loads an image on a pool thread, cuts its largest centred square and scales that to the
// requested size. Files that fail to load are remembered for the rest of the run. The result is
// an image: pixmaps belong to the GUI thread, and the pool may still run while the application
// object goes.
class ImageScalingTask : public QObject, public QRunnable {
    Q_OBJECT

public:
    ImageScalingTask(const QString& path, const QSize& size);
    ~ImageScalingTask() override;

    static QString cacheKey(const QString& path, const QSize& size);
    static bool hasFailed(const QString& path);
    // Whether a task for this cache key was made and has not finished yet.
    static bool isPending(const QString& cacheKey);
    // The square cut out of an image of this size.
    static QRect centredSquare(const QSize& imageSize);

    void run() override;

signals:
    void taskFinished(QImage image, QString cacheKey);
    void taskFailed();

private:
    QString m_path;
    QSize m_size;
    QString m_key;
    bool m_done = false;
};

} // namespace VX
