#pragma once

#include "base/widgets/customeditbox.h"

namespace VX {

// The code entry of a schedule page: digits only, with a go button instead of the magnifier.
class ScheduleEditBox : public CustomEditBox {
    Q_OBJECT
public:
    explicit ScheduleEditBox(QWidget* parent = nullptr);

signals:
    void ok();

public slots:
    void slotTextChanged(QString txt);
};

} // namespace VX
