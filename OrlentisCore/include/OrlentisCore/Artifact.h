// What a job produced: a file or a text, with its kind and content type.
#pragma once

#include "OrlentisCore/UniformType.h"

#include <QList>
#include <QString>
#include <optional>

namespace orlentis {

enum class ArtifactKind { image,
    pdf,
    video,
    audio,
    text,
    archive,
    file,
    recording };

QString rawValue(ArtifactKind kind);
// Exactly the eight case names, case-sensitively.
std::optional<ArtifactKind> artifactKindFromRawValue(const QString& raw);

struct Artifact {
    ArtifactKind kind = ArtifactKind::file;
    std::optional<QString> url; // absolute local path of the result file
    std::optional<QString> text;
    std::optional<UniformType> contentType;

    // The artifact of a written file; its content type comes from the
    // extension when that names a data type.
    static Artifact file(const QString& path, ArtifactKind kind);

    bool operator==(const Artifact& other) const = default;
};

using Artifacts = QList<Artifact>;

} // namespace orlentis
