#pragma once

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace VX {

// The confirm ("CommonBtn1", default button) and cancel ("CommonBtn2") buttons of the kit's boxes.
struct DialogButtons {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

DialogButtons makeDialogButtons(QWidget* parent);

// A centred row holding the buttons asked for, 30 px apart; a button not asked for is hidden.
QHBoxLayout* makeDialogButtonRow(const DialogButtons& buttons, bool withOk, bool withCancel);

} // namespace VX
