// Raw values, titles and symbols of the window actions, in one table.
#include "WindowsOps/WindowAction.h"

#include <QHash>

namespace orlentis::WindowActions {

namespace {

// Ties each window action to its stored name, title and symbol through one constant table. Lookups
// by action index straight into the table, while lookups by stored name go through a hash built
// from it on first use. The list of all cases is also copied from the table, so its order is the
// table's order.
struct Row {
    WindowAction action;
    // ShortcutSettings uses this text as the key of its saved changes, so renaming one cuts
    // existing entries off from their action.
    const char* raw;
    const char* title;
    // Not unique: the six third and two-thirds actions share one symbol, so an action cannot be
    // found from it.
    const char* symbol;
};

// The rows must stand in the order of the enum's numeric values, because row() uses the value as
// an index.
constexpr Row rows[] = {
    {WindowAction::leftHalf, "leftHalf", "Left Half", "rectangle.lefthalf.filled"},
    {WindowAction::rightHalf, "rightHalf", "Right Half", "rectangle.righthalf.filled"},
    {WindowAction::topHalf, "topHalf", "Top Half", "rectangle.tophalf.filled"},
    {WindowAction::bottomHalf, "bottomHalf", "Bottom Half", "rectangle.bottomhalf.filled"},
    {WindowAction::topLeft, "topLeft", "Top Left", "rectangle.inset.topleft.filled"},
    {WindowAction::topRight, "topRight", "Top Right", "rectangle.inset.topright.filled"},
    {WindowAction::bottomLeft, "bottomLeft", "Bottom Left", "rectangle.inset.bottomleft.filled"},
    {WindowAction::bottomRight, "bottomRight", "Bottom Right", "rectangle.inset.bottomright.filled"},
    {WindowAction::leftThird, "leftThird", "Left Third", "rectangle.split.3x1"},
    {WindowAction::centerThird, "centerThird", "Center Third", "rectangle.split.3x1"},
    {WindowAction::rightThird, "rightThird", "Right Third", "rectangle.split.3x1"},
    {WindowAction::leftTwoThirds, "leftTwoThirds", "Left Two Thirds", "rectangle.split.3x1"},
    {WindowAction::centerTwoThirds, "centerTwoThirds", "Center Two Thirds", "rectangle.split.3x1"},
    {WindowAction::rightTwoThirds, "rightTwoThirds", "Right Two Thirds", "rectangle.split.3x1"},
    {WindowAction::maximize, "maximize", "Maximize", "arrow.up.left.and.arrow.down.right"},
    {WindowAction::maximizeHeight, "maximizeHeight", "Maximize Height", "arrow.up.and.down"},
    {WindowAction::center, "center", "Center", "dot.square"},
    {WindowAction::larger, "larger", "Larger", "plus.square"},
    {WindowAction::smaller, "smaller", "Smaller", "minus.square"},
    {WindowAction::nextDisplay, "nextDisplay", "Next Display", "display.2"},
    {WindowAction::previousDisplay, "previousDisplay", "Previous Display", "display.2"},
    {WindowAction::restore, "restore", "Restore", "arrow.uturn.backward"},
};

// Catches a row added or dropped without adjusting the count, but not two rows that changed
// places.
static_assert(std::size(rows) == 22);

const Row& row(WindowAction action)
{
    // There is no range check: the action must be one of the enumerators that has a row.
    return rows[static_cast<int>(action)];
}

} // namespace

const std::array<WindowAction, 22>& allCases()
{
    // Filled once, on the first call; later calls return a reference to the same array.
    static const std::array<WindowAction, 22> cases = [] {
        std::array<WindowAction, 22> list {};
        for (size_t i = 0; i < list.size(); ++i)
            list[i] = rows[i].action;
        return list;
    }();
    return cases;
}

QString rawValue(WindowAction action)
{
    return QString::fromLatin1(row(action).raw);
}

std::optional<WindowAction> fromRawValue(const QString& raw)
{
    // Names must be unique, since a later insert replaces an earlier one with the same key. The
    // match is exact, so "lefthalf" does not find leftHalf.
    static const QHash<QString, WindowAction> byRaw = [] {
        QHash<QString, WindowAction> map;
        for (const Row& r : rows)
            map.insert(QString::fromLatin1(r.raw), r.action);
        return map;
    }();
    const auto it = byRaw.constFind(raw);
    if (it == byRaw.constEnd())
        return std::nullopt;
    return *it;
}

QString title(WindowAction action)
{
    return QString::fromLatin1(row(action).title);
}

QString symbol(WindowAction action)
{
    return QString::fromLatin1(row(action).symbol);
}

} // namespace orlentis::WindowActions
