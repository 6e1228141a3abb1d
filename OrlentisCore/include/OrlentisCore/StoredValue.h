// Reading values back from settings. QSettings hands back what it stored in
// memory with its type, but everything read from an INI file as text, so a
// stored Boolean may be either.
#pragma once

#include <QVariant>
#include <optional>

namespace orlentis {

// true and false, as Booleans or as the texts "true" and "false"; anything
// else counts as absent.
std::optional<bool> storedBool(const QVariant& value);

} // namespace orlentis
