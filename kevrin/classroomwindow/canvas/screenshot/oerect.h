#pragma once

#include <QPixmap>
#include <QWidget>

// The size of the picked region, shown over its top-left corner.
class OERect : public QWidget {
    Q_OBJECT
public:
    explicit OERect(QWidget* parent = nullptr);

    QString text() const { return m_text; }

public slots:
    void onPostionChange(int x, int y);
    void onSizeChange(int w, int h);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QPixmap m_backdrop;
};
