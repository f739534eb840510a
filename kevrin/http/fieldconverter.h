#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <memory>
#include <vector>

namespace VX {

// Converts one JSON value (as a variant) into a member of type T.
template <typename T>
class ValueConverter {
public:
    virtual ~ValueConverter() = default;
    // out may be null: then only convertibility is tested.
    virtual bool convert(const QVariant& value, T* out) = 0;
};

namespace detail {
template <typename T> struct BasicTarget;
template <> struct BasicTarget<int> {
    static constexpr int type = QMetaType::Int;
    static int get(const QVariant& v) { return v.toInt(); }
};
template <> struct BasicTarget<unsigned int> {
    static constexpr int type = QMetaType::UInt;
    static unsigned int get(const QVariant& v) { return v.toUInt(); }
};
template <> struct BasicTarget<qint64> {
    static constexpr int type = QMetaType::LongLong;
    static qint64 get(const QVariant& v) { return v.toLongLong(); }
};
template <> struct BasicTarget<quint64> {
    static constexpr int type = QMetaType::ULongLong;
    static quint64 get(const QVariant& v) { return v.toULongLong(); }
};
template <> struct BasicTarget<bool> {
    static constexpr int type = QMetaType::Bool;
    static bool get(const QVariant& v) { return v.toBool(); }
};
template <> struct BasicTarget<QString> {
    static constexpr int type = QMetaType::QString;
    static QString get(const QVariant& v) { return v.toString(); }
};
template <> struct BasicTarget<double> {
    static constexpr int type = QMetaType::Double;
    static double get(const QVariant& v) { return v.toDouble(); }
};

// A JSON object or array converts into no plain type, whatever QVariant would allow.
inline bool isPlainJsonValue(const QVariant& value)
{
    const int type = value.userType();
    return type != QMetaType::QVariantMap && type != QMetaType::QVariantList
           && type != QMetaType::QVariantHash && type != QMetaType::QJsonObject
           && type != QMetaType::QJsonArray && type != QMetaType::QJsonValue;
}
} // namespace detail

// Plain members: int, unsigned int, qint64, quint64, bool, QString, double.
template <typename T>
class BasicValueConverter : public ValueConverter<T> {
public:
    bool convert(const QVariant& value, T* out) override
    {
        if (!detail::isPlainJsonValue(value) || !value.canConvert(detail::BasicTarget<T>::type))
            return false;
        if (out)
            *out = detail::BasicTarget<T>::get(value);
        return true;
    }
};

// One entry of a record's field table.
template <typename S>
class FieldConverterBase {
public:
    explicit FieldConverterBase(const QString& key) : m_key(key) {}
    virtual ~FieldConverterBase() = default;
    virtual bool convert(const QVariant& value, S* record) = 0;
    const QString& key() const { return m_key; }

private:
    QString m_key;
};

template <typename S>
using FieldTable = std::vector<std::unique_ptr<FieldConverterBase<S>>>;

// Fills one member of S through its value converter.
template <typename S, typename T>
class FieldConverter : public FieldConverterBase<S> {
public:
    FieldConverter(const QString& key, T S::*member, ValueConverter<T>* converter)
        : FieldConverterBase<S>(key), m_member(member), m_converter(converter)
    {
    }

    bool convert(const QVariant& value, S* record) override
    {
        return m_converter->convert(value, record ? &(record->*m_member) : nullptr);
    }

private:
    T S::*m_member;
    std::unique_ptr<ValueConverter<T>> m_converter;
};

// Appends one entry to a table; the table owns the converter.
template <typename S, typename T>
void addField(FieldTable<S>& table, const QString& key, T S::*member, ValueConverter<T>* converter)
{
    table.push_back(std::make_unique<FieldConverter<S, T>>(key, member, converter));
}

template <typename S, typename T>
void addBasicField(FieldTable<S>& table, const QString& key, T S::*member)
{
    addField(table, key, member, static_cast<ValueConverter<T>*>(new BasicValueConverter<T>));
}

// Runs a table over a map: missing keys and nulls are skipped, the first failure ends it.
template <typename S>
bool convertFields(const FieldTable<S>& table, const QVariantMap& map, S* record)
{
    for (const auto& field : table) {
        const auto it = map.constFind(field->key());
        if (it == map.constEnd() || it->isNull())
            continue;
        if (!field->convert(*it, record))
            return false;
    }
    return true;
}

// A member that is itself a record; owns the record's table.
template <typename S>
class NestedValueConverter : public ValueConverter<S> {
public:
    explicit NestedValueConverter(FieldTable<S> table) : m_table(std::move(table)) {}

    bool convert(const QVariant& value, S* out) override
    {
        if (value.userType() != QMetaType::QVariantMap)
            return false;
        S scratch{};
        return convertFields(m_table, value.toMap(), out ? out : &scratch);
    }

private:
    FieldTable<S> m_table;
};

// A list of records; elements are appended, the list is not emptied first.
template <typename S>
class RepeatedMessageConverter : public ValueConverter<QVector<S>> {
public:
    explicit RepeatedMessageConverter(FieldTable<S> table) : m_table(std::move(table)) {}

    bool convert(const QVariant& value, QVector<S>* out) override
    {
        if (value.userType() != QMetaType::QVariantList)
            return false;
        const QVariantList list = value.toList();
        for (const QVariant& element : list) {
            if (element.userType() != QMetaType::QVariantMap)
                return false;
            S record{};
            if (!convertFields(m_table, element.toMap(), &record))
                return false;
            if (out)
                out->append(record);
        }
        return true;
    }

private:
    FieldTable<S> m_table;
};

// A list of plain values.
template <typename T>
class RepeatedValueConverter : public ValueConverter<QVector<T>> {
public:
    bool convert(const QVariant& value, QVector<T>* out) override
    {
        if (value.userType() != QMetaType::QVariantList)
            return false;
        const QVariantList list = value.toList();
        for (const QVariant& element : list) {
            T item{};
            if (element.isNull() || !m_element.convert(element, &item))
                return false;
            if (out)
                out->append(item);
        }
        return true;
    }

private:
    BasicValueConverter<T> m_element;
};

// Reads a JSON body into a record. Invalid JSON changes nothing; a document that is not an
// object reads as an empty object. Returns false when an entry failed.
template <typename S>
bool parseFields(const QByteArray& body, const FieldTable<S>& table, S* record)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return false;
    return convertFields(table, document.object().toVariantMap(), record);
}

} // namespace VX
