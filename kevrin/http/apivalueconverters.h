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

// A whole number within the range of T (number or decimal text). A flag, a fraction, a word
// or a value out of range fails the field rather than wrapping into something else.
template <typename T>
class WholeNumberConverter : public ValueConverter<T> {
public:
    bool convert(const QVariant& value, T* out) override
    {
        double d = 0;
        if (!detail::wholeVariantIn(value, double(std::numeric_limits<T>::min()),
                                    double(std::numeric_limits<T>::max()), &d))
            return false;
        if (out)
            *out = static_cast<T>(d);
        return true;
    }
};

// User ids: 0 .. 2^32-1.
using UidValueConverter = WholeNumberConverter<unsigned int>;
// Result codes: never a flag or a word, so nothing else can read as success.
using ResultCodeConverter = WholeNumberConverter<int>;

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

template <typename S, typename T>
void addWholeField(FieldTable<S>& table, const QString& key, T S::*member)
{
    addField(table, key, member, static_cast<ValueConverter<T>*>(new WholeNumberConverter<T>));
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
