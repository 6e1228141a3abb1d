#include "OrlentisCore/Artifact.h"

#include <QFileInfo>
#include <array>

namespace orlentis {
namespace {
constexpr std::array<const char*, 8> kKindNames = {"image", "pdf", "video", "audio", "text", "archive", "file", "recording"};
}

QString rawValue(ArtifactKind kind)
{
    return QString::fromLatin1(kKindNames[static_cast<size_t>(kind)]);
}

std::optional<ArtifactKind> artifactKindFromRawValue(const QString& raw)
{
    for (size_t i = 0; i < kKindNames.size(); ++i) {
        if (raw == QLatin1String(kKindNames[i]))
            return static_cast<ArtifactKind>(i);
    }
    return std::nullopt;
}

Artifact Artifact::file(const QString& path, ArtifactKind kind)
{
    Artifact artifact;
    artifact.kind = kind;
    artifact.url = path;
    auto type = UniformType::fromExtension(QFileInfo(path).suffix());
    if (type && type->conformsTo(UniformType::data()))
        artifact.contentType = type;
    return artifact;
}

} // namespace orlentis
