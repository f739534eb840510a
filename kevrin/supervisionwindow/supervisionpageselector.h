/*
 * Declares a bar that shows a page position and reports arrow clicks as signals, holding its own
 * copy of the page numbers.
 */
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace VX {

class SupervisionCourseManager;

// "previous", "current / total", "next": steps through the pages of running classes.
class SupervisionPageSelector : public QFrame {
    Q_OBJECT
public:
    SupervisionPageSelector(SupervisionCourseManager* manager, QWidget* parent = nullptr);

    int currentPage() const { return m_current; }
    int pageCount() const { return m_count; }

signals:
    void previousPage();
    void nextPage();

public slots:
    void onPrevBtnClicked();
    void onNextBtnClicked();
    void updatePageSelector(int currentPage, int totalPage);

private:
    void refresh();

    // Zero until the course manager reports pages.
    int m_count = 0;
    // Zero-based; the text shows it plus one whenever there are pages.
    int m_current = 0;
    QLabel* m_label = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace VX
