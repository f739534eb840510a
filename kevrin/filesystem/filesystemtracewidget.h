#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace VX {

// The breadcrumb of the shown folder ("all files" and one button per folder on the way) with
// the entry count on the right.
class FileSystemTraceWidget : public QFrame {
    Q_OBJECT
public:
    explicit FileSystemTraceWidget(QWidget* parent = nullptr);

    void setFileCount(int count);
    void setSelectedCount(int count);

    QString path() const { return m_path; }
    QStringList segments() const { return m_segments; }
    QLabel* countLabel() const { return m_countLabel; }
    // The buttons of the breadcrumb, the root first.
    QList<QPushButton*> traceButtons() const;

signals:
    void pathChanged(QString newpath);

public slots:
    void setPath(QString newpath);

private:
    QPushButton* addTraceButton(const QString& text);

    QHBoxLayout* m_row = nullptr;
    QStringList m_segments;
    QString m_path;
    QLabel* m_countLabel = nullptr;
    // Set the first time a path is shown, so that an empty first path still builds the root.
    bool m_built = false;
};

} // namespace VX
