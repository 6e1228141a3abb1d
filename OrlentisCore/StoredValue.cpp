// Typed reads of stored settings values (see StoredValue.h).
#include "OrlentisCore/StoredValue.h"

namespace orlentis {

std::optional<bool> storedBool(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

} // namespace orlentis
