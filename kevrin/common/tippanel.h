#pragma once

#include <QFrame>
#include <QMovie>
#include <QPointer>

class QLabel;

class QPushButton;

namespace VX {

class MovieLabel;

// What a course list shows in place of its tree: loading, nothing there, nothing found,
// no network. A picture, a line of text and, when the user has no course at all, a button
// that makes a quick trial class.
class TipPanel : public QFrame {
    Q_OBJECT
public:
    enum State { Loading = 1, NoCourse = 2, NoHistoryCourse = 3, NoSearchResult = 4, NetError = 5, Searching = 6 };

    explicit TipPanel(QWidget* parent = nullptr);

    void setState(int state);
    int state() const { return m_state; }
    void setTryEnabled(bool enabled);

    // The parts, for the list page's layout and for tests.
    MovieLabel* pictureLabel() const { return m_picture; }
    QLabel* textLabel() const { return m_text; }
    QPushButton* tryButton() const { return m_tryButton; }
    QMovie* movie() const { return m_movie; }

signals:
    void signal_tryClicked();

private:
    void showPicture(const QString& path);

    MovieLabel* m_picture = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_tryButton = nullptr;
    int m_state = 0;
    QPointer<QMovie> m_movie;
};

} // namespace VX
