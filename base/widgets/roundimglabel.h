#pragma once

#include "base/widgets/clickablelabel.h"

#include <QColor>
#include <QPixmap>

namespace VX {

class ImageScalingTask;

// A clickable picture clipped to an ellipse or a rounded rectangle. Pictures are scaled off
// the GUI thread and shared through the pixmap cache.
class RoundImgLabel : public ClickableLabel {
    Q_OBJECT
public:
    explicit RoundImgLabel(QWidget* parent = nullptr);

    void setRadius(int x, int y);
    void setBorder(const QColor& color, int width);
    void setImage(const QString& path);
    QString currentKey() const { return m_cacheKey; }

    ImageScalingTask* startScalingTask(const QString& path);

    static QPixmap makeRoundedPixmap(const QPixmap& source, const QRect& rect);
    static QSize scaledSize(const QSize& size, qreal factor);

private slots:
    void onScalingTaskFinished(const QImage& image, const QString& key);

private:
    // Clips a source picture known by sourceKey to the label's shape. Labels of one size and
    // look share the clipped picture; a fresh source is clipped again.
    void drawPixmap(const QPixmap& source, const QString& sourceKey, bool fresh);

    int m_radiusX = -1;
    int m_radiusY = -1;
    QString m_cacheKey;
    QColor m_borderColor = Qt::white;
    int m_borderWidth = 0;
};

} // namespace VX
