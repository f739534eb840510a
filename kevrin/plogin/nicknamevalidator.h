#pragma once

#include <QValidator>

namespace VX {

// Nick names: CJK ideographs and Latin letters only, a letter weighing 1 and an ideograph
// 2, at most 12 in all.
class NickNameValidator : public QValidator {
    Q_OBJECT
public:
    explicit NickNameValidator(QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

    static bool isValidNickName(const QString& text, bool allowEmpty);
    static int weightOf(const QString& text);

    static constexpr int kMaxWeight = 12;
};

} // namespace VX
