// A table from the cases of an enumeration to the strings that stand for them
// in files, settings and tool ids, so that each enumeration states its raw
// values once and every module looks them up the same way.
#pragma once

#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace orlentis {

template <typename E, std::size_t N>
struct RawValues {
    std::array<std::pair<E, const char*>, N> entries;

    // The cases in the table's order.
    QList<E> allCases() const
    {
        QList<E> list;
        list.reserve(qsizetype(N));
        for (const auto& entry : entries)
            list.append(entry.first);
        return list;
    }

    // The string of a case; empty for a value the table does not list.
    QString raw(E value) const
    {
        for (const auto& entry : entries) {
            if (entry.first == value)
                return QLatin1String(entry.second);
        }
        return {};
    }

    // The case of a string, compared exactly; none for any other string.
    std::optional<E> find(QStringView raw) const
    {
        for (const auto& entry : entries) {
            if (raw == QLatin1String(entry.second))
                return entry.first;
        }
        return std::nullopt;
    }
};

template <typename E, typename... Entries>
constexpr auto rawValues(Entries... entries)
{
    return RawValues<E, sizeof...(Entries)> {{{entries...}}};
}

} // namespace orlentis
