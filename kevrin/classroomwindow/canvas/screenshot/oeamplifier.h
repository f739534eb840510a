#pragma once

#include <QImage>
#include <QPixmap>
#include <QSharedPointer>
#include <QWidget>

// The magnifier beside the pointer: the frozen desktop's pixels around it enlarged, the
// size of the current region and the colour under the pointer.
class OEAmplifier : public QWidget {
    Q_OBJECT
public:
    OEAmplifier(QSharedPointer<QPixmap> desktop, QSharedPointer<QImage> pixels, QWidget* parent = nullptr);

    // Height of the enlarged picture at the top; the text lines go below it.
    int imageHeight() const { return m_imageHeight; }
    // The two text lines as they are painted.
    QString sizeLine() const;
    QString colourLine() const;
    // Whether the pointer lies far enough inside for an enlarged picture.
    bool showsImage() const;
    // The font of the text lines: 10 points, smaller where that face would not fit the widest
    // colour line or the size line between the margins.
    QFont lineFont() const;

public slots:
    void onSizeChange(int w, int h);
    void onPostionChange(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect sourceRect() const;

    QPoint m_pointer;
    QSize m_regionSize;
    QSharedPointer<QPixmap> m_desktop;
    QSharedPointer<QImage> m_pixels;
    int m_imageHeight = 0;
};
