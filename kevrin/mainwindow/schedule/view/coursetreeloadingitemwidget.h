#pragma once

#include <QFrame>

namespace VX {

class MovieLabel;

// The row at the end of a paged course tree while older pages remain; its animation runs
// once a page is on its way.
class CourseTreeLoadingItemWidget : public QFrame {
    Q_OBJECT
public:
    explicit CourseTreeLoadingItemWidget(QWidget* parent = nullptr);

    MovieLabel* movieLabel() const { return m_label; }

private:
    MovieLabel* m_label = nullptr;
};

} // namespace VX
