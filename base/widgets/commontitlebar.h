#pragma once

#include <QFrame>

class QLabel;

namespace VX {

// The 36-pixel title strip of the boxes and panels, its title centred.
class CommonTitleBar : public QFrame {
    Q_OBJECT
public:
    explicit CommonTitleBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setTitleObjectName(const QString& name);
    QLabel* titleLabel() const { return m_titleLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_titleLabel = nullptr;
};

} // namespace VX
