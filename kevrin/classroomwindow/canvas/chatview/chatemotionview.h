#pragma once

#include "kevrin/common/qml/qmlwidget.h"

namespace VX {

// The picker of the 48 emotions, laid over the chat list.
class ChatEmotionView : public QmlWidget {
    Q_OBJECT

public:
    explicit ChatEmotionView(QWidget* parent = nullptr);
    ~ChatEmotionView() override;

    // Runs the QML function `show`, `hide` or `reset`.
    void callQml(const char* function);

signals:
    // 1 to 48, or -1 for a press outside the picker.
    void emotionChosen(int id);

public slots:
    void onShowAnimationBegun();
    void onHideAnimationFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace VX
