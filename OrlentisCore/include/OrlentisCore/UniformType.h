// File types by identifier ("public.png", "public.image", "public.movie", …)
// with a conformance hierarchy, derived from file-name extensions. Tools say
// which types they accept; the registry matches dropped files against them.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <optional>

namespace orlentis {

class UniformType {
public:
    // Well-known types.
    static UniformType item();
    static UniformType data();
    static UniformType content();
    static UniformType folder();
    static UniformType image();
    static UniformType png();
    static UniformType jpeg();
    static UniformType heic();
    static UniformType tiff();
    static UniformType webp();
    static UniformType gif();
    static UniformType movie();
    static UniformType mpeg4Movie();
    static UniformType quickTimeMovie();
    static UniformType audio();
    static UniformType text();
    static UniformType plainText();
    static UniformType json();
    static UniformType pdf();
    static UniformType recordingBundle();

    // The type for an extension without the dot, case-insensitive ("PNG" is
    // public.png). Known extensions come from our table, the rest from the
    // MIME database (image/* conforms to public.image, video/* to public.movie,
    // audio/* to public.audio, text/* to public.text, anything else to
    // public.data). No value for an empty or unknown extension.
    static std::optional<UniformType> fromExtension(const QString& extension);
    // The type of a file path by its extension; a trailing slash or an existing
    // directory without a known extension gives public.folder.
    static std::optional<UniformType> forPath(const QString& path);
    // A type by identifier: well-known ones with their hierarchy, others as
    // a bare type conforming only to itself.
    static UniformType fromIdentifier(const QString& identifier);

    const QString& identifier() const { return m_identifier; }
    // The extension files of this type usually have ("png", "jpg", "mov"), or empty.
    QString preferredExtension() const;
    // True when this type is `other` or lies below it in the hierarchy.
    bool conformsTo(const UniformType& other) const;

    bool operator==(const UniformType& other) const { return m_identifier == other.m_identifier; }
    bool operator!=(const UniformType& other) const { return !(*this == other); }

private:
    UniformType(QString identifier, QStringList supertypes);
    QString m_identifier;
    QStringList m_supertypes; // every ancestor, transitively
};

inline size_t qHash(const UniformType& type, size_t seed = 0) { return qHash(type.identifier(), seed); }

} // namespace orlentis
