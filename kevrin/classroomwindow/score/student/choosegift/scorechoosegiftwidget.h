#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/http/scorerecords.h"

class QPushButton;

namespace VX {

class ScoreChooseGiftQmlView;

// The student's choice of a target gift; it has no close button and goes when the choice
// is accepted.
class ScoreChooseGiftWidget : public ShadowDlg {
    Q_OBJECT
public:
    ScoreChooseGiftWidget(const GetAvailableGiftListResponse& list, QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return m_confirm; }
    ScoreChooseGiftQmlView* carousel() const { return m_carousel; }

signals:
    void chooseDone(qint64 itemId);

public slots:
    void onSelectedItemChanged(QString id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_confirm = nullptr;
    ScoreChooseGiftQmlView* m_carousel = nullptr;
};

} // namespace VX
