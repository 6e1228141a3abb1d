/*
 * Gives tool categories and permissions their texts, and compares, hashes and matches tool
 * manifests. Two constant tables hold the texts, and an enum value is the index of its row, so the
 * accessors read by index while the lookups from raw text scan the rows and turn the index back
 * into a value. Equality and hashing both go through canonical(), so that manifests which compare
 * equal also hash alike.
 */
#include "OrlentisCore/ToolManifest.h"

#include <QHash>
#include <array>

namespace orlentis {
namespace {

struct CategoryInfo {
    const char* raw;
    const char* title;
    const char* symbol;
};
// Rows must stay in the order of the ToolCategory values, numbered from 0: value 1 reads the
// "audio" row. The accessors index without a range check, so a new value needs its row here.
constexpr std::array<CategoryInfo, 7> kCategories = {{
    {"video", "Video", "film"},
    {"audio", "Audio", "waveform"},
    {"images", "Images", "photo"},
    {"pdf", "PDF", "doc.richtext"},
    {"files", "Files", "folder"},
    {"screen", "Screen", "camera.viewfinder"},
    {"windows", "Windows", "macwindow.on.rectangle"},
}};

struct PermissionInfo {
    const char* raw;
    const char* title;
};
// Bound to the Permission values by position, in the same way as the categories.
constexpr std::array<PermissionInfo, 5> kPermissions = {{
    {"screenRecording", "Screen Recording"},
    {"microphone", "Microphone"},
    {"camera", "Camera"},
    {"accessibility", "Accessibility"},
    {"speechRecognition", "Speech Recognition"},
}};

QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Text that looks the same may be stored differently: "é" as one character equals "e" followed by
// a combining accent. The plain comparison comes first to spare identical strings the
// normalization.
bool sameText(const QString& a, const QString& b)
{
    return a == b || canonical(a) == canonical(b);
}

// Order counts: {"a", "b"} differs from {"b", "a"}.
bool sameTexts(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameText(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace

QList<ToolCategory> allToolCategories()
{
    QList<ToolCategory> all;
    for (size_t i = 0; i < kCategories.size(); ++i)
        all.append(static_cast<ToolCategory>(i));
    return all;
}

QString rawValue(ToolCategory category) { return QString::fromLatin1(kCategories[size_t(category)].raw); }
QString title(ToolCategory category) { return QString::fromLatin1(kCategories[size_t(category)].title); }
QString symbol(ToolCategory category) { return QString::fromLatin1(kCategories[size_t(category)].symbol); }

// The match is exact, case included: "video" is found, "Video" gives nullopt.
std::optional<ToolCategory> toolCategoryFromRawValue(const QString& raw)
{
    for (size_t i = 0; i < kCategories.size(); ++i) {
        if (raw == QLatin1String(kCategories[i].raw))
            return static_cast<ToolCategory>(i);
    }
    return std::nullopt;
}

QList<Permission> allPermissions()
{
    QList<Permission> all;
    for (size_t i = 0; i < kPermissions.size(); ++i)
        all.append(static_cast<Permission>(i));
    return all;
}

QString rawValue(Permission permission) { return QString::fromLatin1(kPermissions[size_t(permission)].raw); }
QString title(Permission permission) { return QString::fromLatin1(kPermissions[size_t(permission)].title); }

std::optional<Permission> permissionFromRawValue(const QString& raw)
{
    for (size_t i = 0; i < kPermissions.size(); ++i) {
        if (raw == QLatin1String(kPermissions[i].raw))
            return static_cast<Permission>(i);
    }
    return std::nullopt;
}

// One accepted type that `type` conforms to is enough; with an empty `accepts` the answer is
// false.
bool ToolManifest::acceptsType(const UniformType& type) const
{
    for (const UniformType& accepted : accepts) {
        if (type.conformsTo(accepted))
            return true;
    }
    return false;
}

bool ToolManifest::operator==(const ToolManifest& other) const
{
    return sameText(id, other.id) && sameText(title, other.title) && sameText(summary, other.summary)
        && category == other.category && sameText(symbol, other.symbol) && sameTexts(keywords, other.keywords)
        && accepts == other.accepts && permissions == other.permissions;
}

// Must cover texts in the same canonical form as operator==, or equal manifests could land in
// different hash buckets.
size_t qHash(const ToolManifest& m, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, canonical(m.id));
    seed = combine(seed, canonical(m.title));
    seed = combine(seed, canonical(m.summary));
    seed = combine(seed, rawValue(m.category));
    seed = combine(seed, canonical(m.symbol));
    // Each list's size goes in before its items, so that an item moved from the end of one list to
    // the start of the next changes what is hashed.
    seed = combine(seed, m.keywords.size());
    for (const QString& keyword : m.keywords)
        seed = combine(seed, canonical(keyword));
    seed = combine(seed, m.accepts.size());
    for (const UniformType& type : m.accepts)
        seed = combine(seed, type.identifier());
    seed = combine(seed, m.permissions.size());
    for (Permission p : m.permissions)
        seed = combine(seed, rawValue(p));
    return seed;
}

} // namespace orlentis
