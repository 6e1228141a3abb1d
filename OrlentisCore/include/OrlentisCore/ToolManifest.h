// How a tool describes itself: identity, display, search words, accepted file
// types and needed permissions; with the categories and permissions it names.
#pragma once

#include "OrlentisCore/UniformType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orlentis {

enum class ToolCategory { video,
    audio,
    images,
    pdf,
    files,
    screen,
    windows };
enum class Permission { screenRecording,
    microphone,
    camera,
    accessibility,
    speechRecognition };

QList<ToolCategory> allToolCategories();
QString rawValue(ToolCategory category);
QString title(ToolCategory category);
QString symbol(ToolCategory category);
std::optional<ToolCategory> toolCategoryFromRawValue(const QString& raw);

QList<Permission> allPermissions();
QString rawValue(Permission permission);
QString title(Permission permission);
std::optional<Permission> permissionFromRawValue(const QString& raw);

struct ToolManifest {
    QString id;
    QString title;
    QString summary;
    ToolCategory category = ToolCategory::files;
    QString symbol;
    QStringList keywords;
    QList<UniformType> accepts;
    QList<Permission> permissions;

    // True at the first accepted type that `type` conforms to.
    bool acceptsType(const UniformType& type) const;

    // Texts compare as canonically equivalent Unicode.
    bool operator==(const ToolManifest& other) const;
    bool operator!=(const ToolManifest& other) const { return !(*this == other); }
};

size_t qHash(const ToolManifest& manifest, size_t seed = 0);

} // namespace orlentis
