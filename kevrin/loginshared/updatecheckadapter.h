#pragma once

#include "kevrin/loginshared/iupdatecheck.h"

namespace VX {

class UpdateChecker;

// The real update checker behind the login window's interface.
class UpdateCheckAdapter : public IUpdateCheck {
    Q_OBJECT
public:
    explicit UpdateCheckAdapter(QObject* parent = nullptr);

    void CheckUpdate(int env) override;
    void CheckHotfix() override;

    UpdateChecker* checker() const { return m_checker; }

private:
    UpdateChecker* m_checker = nullptr;
};

} // namespace VX
