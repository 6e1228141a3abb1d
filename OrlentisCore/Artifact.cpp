/*
 * Translates artifact kinds to and from their text names through one table, and builds an artifact
 * for a file path with a content type worked out from the suffix.
 */
#include "OrlentisCore/Artifact.h"

#include "OrlentisCore/RawValues.h"
#include <QFileInfo>
#include <array>

namespace orlentis {
namespace {
constexpr auto kinds = rawValues<ArtifactKind>(std::pair {ArtifactKind::image, "image"}, std::pair {ArtifactKind::pdf, "pdf"},
    std::pair {ArtifactKind::video, "video"}, std::pair {ArtifactKind::audio, "audio"}, std::pair {ArtifactKind::text, "text"},
    std::pair {ArtifactKind::archive, "archive"}, std::pair {ArtifactKind::file, "file"},
    std::pair {ArtifactKind::recording, "recording"});
}

QString rawValue(ArtifactKind kind)
{
    return kinds.raw(kind);
}

std::optional<ArtifactKind> artifactKindFromRawValue(const QString& raw)
{
    return kinds.find(raw);
}

Artifact Artifact::file(const QString& path, ArtifactKind kind)
{
    Artifact artifact;
    artifact.kind = kind;
    artifact.url = path;
    auto type = UniformType::fromExtension(QFileInfo(path).suffix());
    // A suffix that gives no type, or one that is not a kind of data, leaves contentType as the
    // default constructor set it.
    if (type && type->conformsTo(UniformType::data()))
        artifact.contentType = type;
    return artifact;
}

} // namespace orlentis
