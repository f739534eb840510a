/*
 * Judges a nick name in two steps: the character set first, then the weight limit.
 */
#include "kevrin/plogin/nicknamevalidator.h"

#include <QRegExp>

namespace VX {

NickNameValidator::NickNameValidator(QObject* parent)
    : QValidator(parent)
{
}

int NickNameValidator::weightOf(const QString& text)
{
    int weight = 0;
    for (const QChar c : text)
        weight += (c.isUpper() || c.isLower()) ? 1 : 2;
    return weight;
}

QValidator::State NickNameValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    // Empty text passes here so that a field can be cleared; isValidNickName asks its caller
    // instead.
    if (input.isEmpty())
        return Acceptable;
    const QRegExp pattern(QStringLiteral("(^([\\x4E00-\\x9FA5]|[a-zA-Z])*$)"), Qt::CaseSensitive);
    if (!pattern.exactMatch(input))
        return Invalid;
    // Six ideographs weigh 12 and pass; five ideographs and three letters weigh 13 and fail.
    return weightOf(input) > kMaxWeight ? Invalid : Acceptable;
}

bool NickNameValidator::isValidNickName(const QString& text, bool allowEmpty)
{
    if (text.isEmpty())
        return allowEmpty;
    NickNameValidator validator;
    QString copy = text;
    int pos = 0;
    return validator.validate(copy, pos) == Acceptable;
}

} // namespace VX
