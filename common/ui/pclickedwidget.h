/*
 * Declares a widget whose press and release handlers share one flag to recognise a left click.
 */
#pragma once

#include <QUuid>
#include <QWidget>

// A plain widget that reports a left click with its id.
class PClickedWidget : public QWidget {
    Q_OBJECT
public:
    explicit PClickedWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    QUuid uuid() const { return m_uuid; }

signals:
    void sigCliked(int id, QUuid uuid);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
    // Stays 0 until setId is called, so only the uuid tells widgets apart by default.
    int m_id = 0;
    QUuid m_uuid;
};
