#pragma once

#include "kevrin/common/canvas/coursewareinfo.h"

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace VX {

// One row of the bookmark list: the description, an edit and a delete button. Clicks report
// the bookmark's position.
class BookmarkItem : public QFrame {
    Q_OBJECT
public:
    BookmarkItem(const CoursewareBookmark& bookmark, int height, QWidget* parent = nullptr);

    CoursewareBookmark bookmark() const { return {pos, desc}; }
    // Shows another description; the stored one stays.
    void setText(const QString& text);

    QLabel* label() const { return m_label; }
    QPushButton* editButton() const { return m_editButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }

signals:
    void signal_editClicked(int pos);
    void signal_deleteClicked(int pos);
    void signal_itemClicked(int pos);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setBackground(const QColor& color);

    int pos = 0;
    QString desc;
    QLabel* m_label = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
};

} // namespace VX
