// Display text, validity and the stored form of key combinations.
#include "WindowsOps/KeyCombo.h"

#include "OrlentisPlatform/KeyCodes.h"

#include <QJsonValue>

namespace orlentis {

// Turns key combinations into display text and a JSON object, reads that object back, and decides
// which combinations may serve as global shortcuts. Here unknown modifier bits are masked off
// before the value is built.
KeyCombo KeyCombo::make(uint32_t keyCode, uint32_t modifiers)
{
    return KeyCombo {keyCode, modifiers & knownModifiers};
}

QString KeyCombo::display() const
{
    return keycodes::shortcutText(keyCode, modifiers);
}

bool KeyCombo::isValidGlobalShortcut() const
{
    // Shift alone is not enough here, so a shift combination passes only when its key is a
    // function key.
    if (modifiers & (command | option | control))
        return true;
    return keycodes::isFunctionKey(keyCode);
}

QJsonObject KeyCombo::toJson() const
{
    return QJsonObject {{QStringLiteral("keyCode"), qint64(keyCode)}, {QStringLiteral("modifiers"), qint64(modifiers)}};
}

std::optional<KeyCombo> KeyCombo::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto readUnsigned = [&](const char* key) -> std::optional<uint32_t> {
        const QJsonValue member = object.value(QLatin1String(key));
        if (!member.isDouble())
            return std::nullopt;
        const double number = member.toDouble();
        // The range is tested before the cast, since converting an out-of-range double to an
        // integer is undefined. The round trip then refuses fractions: 36.5 becomes 36 and no
        // longer matches.
        if (number < 0 || number > 4294967295.0 || number != double(uint64_t(number)))
            return std::nullopt;
        return uint32_t(number);
    };
    const auto code = readUnsigned("keyCode");
    const auto mods = readUnsigned("modifiers");
    if (!code || !mods)
        return std::nullopt;
    return KeyCombo {*code, *mods};
}

} // namespace orlentis
