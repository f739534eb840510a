#pragma once

#include "kevrin/http/fieldconverter.h"

#include <QMetaType>
#include <QVariant>

#include <cmath>
#include <limits>

namespace VX {

namespace detail {

// A whole number within low .. high, given as a JSON number or as decimal text.
inline bool wholeVariantIn(const QVariant& value, double low, double high, double* out)
{
    double d = 0;
    const int type = value.userType();
    if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::UInt
        || type == QMetaType::LongLong || type == QMetaType::ULongLong) {
        d = value.toDouble();
    } else if (type == QMetaType::QString) {
        bool ok = false;
        const qlonglong parsed = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return false;
        d = static_cast<double>(parsed);
    } else {
        return false;
    }
    if (!std::isfinite(d) || d < low || d > high || std::floor(d) != d)
        return false;
    *out = d;
    return true;
}

} // namespace detail

// User ids: a whole number in 0 .. 2^32-1 (number or decimal text). Anything else fails
// the field rather than wrapping into some other member's id.
class UidValueConverter : public ValueConverter<unsigned int> {
public:
    bool convert(const QVariant& value, unsigned int* out) override
    {
        double d = 0;
        if (!detail::wholeVariantIn(value, 0, std::numeric_limits<unsigned int>::max(), &d))
            return false;
        if (out)
            *out = static_cast<unsigned int>(d);
        return true;
    }
};

// Result codes: a whole number within int range (number or decimal text). A flag, a
// fraction or a word is no code, so it can never read as success.
class ResultCodeConverter : public ValueConverter<int> {
public:
    bool convert(const QVariant& value, int* out) override
    {
        double d = 0;
        if (!detail::wholeVariantIn(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &d))
            return false;
        if (out)
            *out = static_cast<int>(d);
        return true;
    }
};

template <typename S>
void addUidField(FieldTable<S>& table, const QString& key, unsigned int S::*member)
{
    addField(table, key, member, static_cast<ValueConverter<unsigned int>*>(new UidValueConverter));
}

template <typename S>
void addCodeField(FieldTable<S>& table, const QString& key, int S::*member)
{
    addField(table, key, member, static_cast<ValueConverter<int>*>(new ResultCodeConverter));
}

template <typename S, typename R>
void addRecordListField(FieldTable<S>& table, const QString& key, QVector<R> S::*member)
{
    FieldTable<R> elementTable;
    R::fieldConverters(elementTable);
    addField(table, key, member,
             static_cast<ValueConverter<QVector<R>>*>(new RepeatedMessageConverter<R>(std::move(elementTable))));
}

} // namespace VX
