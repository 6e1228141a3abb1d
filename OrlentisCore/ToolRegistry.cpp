/*
 * Holds a fixed list of tool manifests and answers lookups by id, by category, by search text and
 * by accepted types. The constructor makes sure that ids are unique, which manifest() relies on
 * when it returns the first match. Results are copies in registry order, except that search() puts
 * title matches ahead of the rest.
 */
#include "OrlentisCore/ToolRegistry.h"

#include <QSet>
#include <cstdio>
#include <cstdlib>

namespace orlentis {

ToolRegistry::ToolRegistry(QList<ToolManifest> manifests)
    : m_manifests(std::move(manifests))
{
    QSet<QString> seen;
    for (const ToolManifest& m : m_manifests) {
        // Ids are compared in composed form, here as in manifest(), so two spellings of one
        // accented id count as duplicates and end the program.
        const QString key = m.id.normalized(QString::NormalizationForm_C);
        if (seen.contains(key)) {
            std::fprintf(stderr, "ToolRegistry: duplicate tool id %s\n", qPrintable(m.id));
            std::abort();
        }
        seen.insert(key);
    }
}

std::optional<ToolManifest> ToolRegistry::manifest(const QString& id) const
{
    const QString key = id.normalized(QString::NormalizationForm_C);
    for (const ToolManifest& m : m_manifests) {
        if (m.id.normalized(QString::NormalizationForm_C) == key)
            return m;
    }
    return std::nullopt;
}

QList<ToolManifest> ToolRegistry::tools(ToolCategory category) const
{
    QList<ToolManifest> result;
    for (const ToolManifest& m : m_manifests) {
        if (m.category == category)
            result.append(m);
    }
    return result;
}

// Compatibility decomposition splits accents off their letters, the loop drops them, and case
// folding comes last: "Café" becomes "cafe", and the single character "ﬁ" becomes "fi".
QString ToolRegistry::foldForSearch(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    return folded.toCaseFolded();
}

QList<ToolManifest> ToolRegistry::search(const QString& query) const
{
    qsizetype begin = 0;
    qsizetype end = query.size();
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && isBlank(query[begin]))
        ++begin;
    while (end > begin && isBlank(query[end - 1]))
        --end;
    // A query of nothing but spaces and tabs lists every tool.
    if (begin == end)
        return m_manifests;

    const QString needle = foldForSearch(query.mid(begin, end - begin));
    auto contains = [&needle](const QString& field) { return foldForSearch(field).contains(needle); };

    QList<ToolManifest> titles;
    QList<ToolManifest> others;
    for (const ToolManifest& m : m_manifests) {
        // A tool whose title matches skips the other checks, so it cannot appear in both lists.
        if (contains(m.title)) {
            titles.append(m);
            continue;
        }
        bool matches = false;
        for (const QString& keyword : m.keywords) {
            if (contains(keyword)) {
                matches = true;
                break;
            }
        }
        // The category title counts too, so "audio" finds every tool of that category.
        if (matches || contains(orlentis::title(m.category)) || contains(m.summary))
            others.append(m);
    }
    return titles + others;
}

QList<ToolManifest> ToolRegistry::tools(const QList<UniformType>& accepting) const
{
    QList<ToolManifest> result;
    // Without this, an empty selection would match every tool, as no type would be there to refuse
    // it.
    if (accepting.isEmpty())
        return result;
    for (const ToolManifest& m : m_manifests) {
        bool all = true;
        // Each type must be accepted, though different entries of `accepts` may do so; one refused
        // type rules the tool out.
        for (const UniformType& type : accepting) {
            if (!m.acceptsType(type)) {
                all = false;
                break;
            }
        }
        if (all)
            result.append(m);
    }
    return result;
}

} // namespace orlentis
