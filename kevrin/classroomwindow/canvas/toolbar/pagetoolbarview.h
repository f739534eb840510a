#pragma once

#include <QFrame>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace VX {

class CustomLineEdit;

// The page bar of paged boards and documents: previous, page number, total, next. It
// stays faint until the pointer comes over it.
class PageToolbarView : public QFrame {
    Q_OBJECT
public:
    explicit PageToolbarView(QWidget* parent = nullptr);

    // False when n is already the total.
    bool setPageCount(int n);
    // False, and nothing changes, for a page outside 1..total or the current one.
    bool setCurrentPage(int page);

    int pageCount() const { return m_totalPage; }
    int currentPage() const { return m_currentPage; }

signals:
    void currentPageChanged(int page);

public slots:
    void OnPreClicked();
    void OnNextClicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void stepTo(int page);
    void onReturnPressed();

    int m_totalPage = 0;
    int m_currentPage = 0;
    QLabel* m_totalLabel = nullptr;
    CustomLineEdit* m_pageEdit = nullptr;
    QPushButton* m_prevButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPropertyAnimation* m_fadeIn = nullptr;
    QPropertyAnimation* m_fadeOut = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
};

} // namespace VX
