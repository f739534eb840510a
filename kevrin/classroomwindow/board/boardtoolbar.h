#pragma once

#include <QGraphicsProxyWidget>
#include <QPointer>
#include <QString>

#include <functional>

class QFrame;

namespace VX {

class BoardStandardObject;

// One button of an object's tool bar: its object name (styled by the skin), its tool tip
// and what a click runs.
struct BoardToolBarAction {
    QString name;
    QString text;
    std::function<void()> action;
};

// The column of buttons a selected board object shows beside itself. It lives on the
// bounding layer, so it stays above every object and scales with the board.
class BoardToolBar : public QGraphicsProxyWidget {
    Q_OBJECT
public:
    BoardToolBar(BoardStandardObject* owner, const QList<BoardToolBarAction>& actions);

    // 10 units right of the owner, bottom edges aligned.
    void updatePosition();
    QFrame* frame() const { return m_frame; }
    BoardStandardObject* owner() const { return m_owner.data(); }

private:
    QPointer<BoardStandardObject> m_owner;
    QFrame* m_frame = nullptr;
};

} // namespace VX
