/*
 * Declares the table widget that joins the gift model, its delegate and the avatar downloads.
 * Owners fill it through giftModel() and listen to remindChooseGift; the three helpers are
 * children of the view and go away with it.
 */
#pragma once

#include <QTableView>

namespace VX {

class PraiseRankingDownloadSequence;
class ScoreUserGiftTableDelegate;
class ScoreUserGiftTableModel;

// The teacher's table of in-class members with their gift state.
class ScoreUserGiftTableView : public QTableView {
    Q_OBJECT
public:
    explicit ScoreUserGiftTableView(QWidget* parent = nullptr);

    ScoreUserGiftTableModel* giftModel() const { return m_model; }
    ScoreUserGiftTableDelegate* giftDelegate() const { return m_delegate; }

signals:
    void remindChooseGift(quint32 uid);

public slots:
    void onModelReset();

private:
    ScoreUserGiftTableModel* m_model = nullptr;
    PraiseRankingDownloadSequence* m_downloads = nullptr;
    ScoreUserGiftTableDelegate* m_delegate = nullptr;
};

} // namespace VX
