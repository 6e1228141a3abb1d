// The window actions the window manager offers, with the titles and symbol
// names shown beside them.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

namespace orlentis {

enum class WindowAction {
    leftHalf,
    rightHalf,
    topHalf,
    bottomHalf,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
    leftThird,
    centerThird,
    rightThird,
    leftTwoThirds,
    centerTwoThirds,
    rightTwoThirds,
    maximize,
    maximizeHeight,
    center,
    larger,
    smaller,
    nextDisplay,
    previousDisplay,
    restore,
};

namespace WindowActions {

// Every action in declaration order: the order hot keys are registered in and
// shortcut conflicts are scanned in.
const std::array<WindowAction, 22>& allCases();

// The case name, which is also the key of the action in stored shortcuts.
QString rawValue(WindowAction action);
// The action whose raw value equals `raw` exactly.
std::optional<WindowAction> fromRawValue(const QString& raw);

QString title(WindowAction action);
QString symbol(WindowAction action);

} // namespace WindowActions

inline size_t qHash(WindowAction action, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(action), seed);
}

} // namespace orlentis
