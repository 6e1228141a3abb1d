// Key names, display text, validity and the stored form of key combinations.
#include "WindowsOps/KeyCombo.h"

#include <QJsonValue>

namespace orlentis {

namespace {

// Key codes of F1 to F20, F1 first.
constexpr uint32_t functionKeyCodes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                         103, 111, 105, 107, 113, 106, 64, 79, 80, 90};

} // namespace

KeyCombo KeyCombo::make(uint32_t keyCode, uint32_t modifiers)
{
    return KeyCombo{keyCode, modifiers & knownModifiers};
}

const QHash<uint32_t, QString>& KeyCombo::keyNames()
{
    static const QHash<uint32_t, QString> names = [] {
        QHash<uint32_t, QString> n;
        const std::pair<uint32_t, const char16_t*> symbols[] = {
            // Arrows as the desktop's own shortcut settings show them; other
            // keys by the names printed on PC keyboards.
            {123, u"←"}, {124, u"→"}, {126, u"↑"}, {125, u"↓"}, {36, u"Enter"}, {76, u"Num Enter"},
            {48, u"Tab"}, {49, u"Space"}, {51, u"Backspace"}, {117, u"Delete"}, {53, u"Esc"}, {115, u"Home"},
            {119, u"End"}, {116, u"Page Up"}, {121, u"Page Down"},
            {27, u"-"},   {24, u"="},   {33, u"["},  {30, u"]"},  {41, u";"},  {39, u"'"},
            {43, u","},   {47, u"."},   {44, u"/"},   {42, u"\\"}, {50, u"`"},
        };
        for (const auto& [code, name] : symbols)
            n.insert(code, QString::fromUtf16(name));
        const uint32_t letters[] = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                    45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
        for (int i = 0; i < 26; ++i)
            n.insert(letters[i], QString(QChar(u'A' + i)));
        const uint32_t digits[] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (int i = 0; i < 10; ++i)
            n.insert(digits[i], QString(QChar(u'0' + i)));
        for (int i = 0; i < 8; ++i)
            n.insert(82 + i, QStringLiteral("Num %1").arg(i));
        n.insert(91, QStringLiteral("Num 8"));
        n.insert(92, QStringLiteral("Num 9"));
        n.insert(69, QStringLiteral("Num +"));
        n.insert(78, QStringLiteral("Num -"));
        n.insert(67, QStringLiteral("Num *"));
        n.insert(75, QStringLiteral("Num /"));
        n.insert(65, QStringLiteral("Num ."));
        n.insert(81, QStringLiteral("Num ="));
        n.insert(71, QStringLiteral("Num Clear"));
        for (int i = 0; i < 20; ++i)
            n.insert(functionKeyCodes[i], QStringLiteral("F%1").arg(i + 1));
        return n;
    }();
    return names;
}

const QSet<uint32_t>& KeyCombo::functionKeys()
{
    static const QSet<uint32_t> keys(std::begin(functionKeyCodes), std::end(functionKeyCodes));
    return keys;
}

QString KeyCombo::display() const
{
    QString text;
    if (modifiers & control)
        text += QStringLiteral("Ctrl+");
    if (modifiers & option)
        text += QStringLiteral("Alt+");
    if (modifiers & shift)
        text += QStringLiteral("Shift+");
    if (modifiers & command)
        text += QStringLiteral("Super+");
    const auto it = keyNames().constFind(keyCode);
    if (it != keyNames().constEnd())
        text += *it;
    else
        text += QStringLiteral("Key %1").arg(keyCode);
    return text;
}

bool KeyCombo::isValidGlobalShortcut() const
{
    if (modifiers & (command | option | control))
        return true;
    return functionKeys().contains(keyCode);
}

QJsonObject KeyCombo::toJson() const
{
    return QJsonObject{{QStringLiteral("keyCode"), qint64(keyCode)}, {QStringLiteral("modifiers"), qint64(modifiers)}};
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
        if (number < 0 || number > 4294967295.0 || number != double(uint64_t(number)))
            return std::nullopt;
        return uint32_t(number);
    };
    const auto code = readUnsigned("keyCode");
    const auto mods = readUnsigned("modifiers");
    if (!code || !mods)
        return std::nullopt;
    return KeyCombo{*code, *mods};
}

} // namespace orlentis
