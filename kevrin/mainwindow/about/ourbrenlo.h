#pragma once

#include "base/widgets/masklayerdlg.h"

#include <QStringList>

#include <memory>

namespace VX {

class CreditsMusic;
class FlowLayout;

// The credits panel: pictures, then the credited names fading in one after another while
// the background music loops. Deletes itself when closed.
class OurBrenlo : public MaskLayerDlg {
    Q_OBJECT
public:
    explicit OurBrenlo(QWidget* parent = nullptr);
    ~OurBrenlo() override;

    // Names not shown yet.
    QStringList pendingNames() const { return m_names; }
    FlowLayout* nameLayout() const { return m_nameLayout; }
    CreditsMusic* music() const { return m_music.get(); }
    // How long one name takes to fade in; tests shorten it.
    static void setFadeMs(int ms);

    // The installed music file.
    static QString musicPath();
    // The credited names of one line: split at every single space, empty parts kept.
    static QStringList splitNames(const QString& line);

public slots:
    void showNextName();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QStringList m_names;
    FlowLayout* m_nameLayout = nullptr;
    std::unique_ptr<CreditsMusic> m_music;
};

} // namespace VX
