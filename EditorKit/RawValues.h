// A table from the cases of an enumeration to the strings that stand for them
// in files, so that each enumeration states its raw values once.
#pragma once

#include "RecordingBundle/JsonCoding.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace orlentis {

template <typename E, std::size_t N>
struct RawValues {
    std::array<std::pair<E, const char*>, N> entries;

    QList<E> allCases() const
    {
        QList<E> list;
        for (const auto& entry : entries)
            list.append(entry.first);
        return list;
    }

    QString raw(E value) const
    {
        for (const auto& entry : entries) {
            if (entry.first == value)
                return QLatin1String(entry.second);
        }
        return {};
    }

    std::optional<E> find(const QString& raw) const
    {
        for (const auto& entry : entries) {
            if (raw == QLatin1String(entry.second))
                return entry.first;
        }
        return std::nullopt;
    }

    // The case under `key`, or `fallback` when the key is missing; an unknown
    // string throws DecodingError.
    E read(const QJsonObject& object, const QString& key, E fallback) const
    {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return fallback;
        const QString text = json::string(object, key);
        if (auto found = find(text))
            return *found;
        throw DecodingError(QStringLiteral("The value \u201C%1\u201D for the key \u201C%2\u201D is not one of the known values.")
                                .arg(text, key));
    }
};

template <typename E, typename... Entries>
constexpr auto rawValues(Entries... entries)
{
    return RawValues<E, sizeof...(Entries)> {{{entries...}}};
}

} // namespace orlentis
