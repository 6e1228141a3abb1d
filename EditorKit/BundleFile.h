// Files named by a bundle's own documents (an added sound, an image fill):
// a name read from a file must never lead out of the bundle folder.
#pragma once

#include <QString>
#include <optional>

namespace orlentis {

class BundleFile {
public:
    BundleFile() = delete;

    // The absolute path of `relative` inside `bundle`, or nothing when it is
    // empty, absolute, has a ".." component, or leads out of the bundle
    // through a symbolic link. A file that does not exist is still resolved:
    // opening it then fails as for any missing file.
    static std::optional<QString> resolve(const QString& bundle, const QString& relative);
};

} // namespace orlentis
