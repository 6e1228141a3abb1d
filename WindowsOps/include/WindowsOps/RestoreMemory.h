// Remembers, per window, the frame it had before the window manager began
// moving it and the frame it was last given, so `restore` can put it back.
#pragma once

#include "WindowsOps/ScreenGeometry.h"

#include <optional>
#include <unordered_map>

namespace orlentis {

template <typename Key, typename Hash = std::hash<Key>>
class RestoreMemory {
public:
    // Records a move from `from` to `to`. A window still standing where the
    // last recorded move left it keeps its first frame; one that something
    // else moved since starts a new chain at `from`.
    void recordMove(const Key& key, const WindowRect& from, const WindowRect& to)
    {
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.applied == from) {
            it->second.applied = to;
            return;
        }
        m_entries.insert_or_assign(key, Entry {from, to});
    }

    // Removes the window's entry and returns its first frame.
    std::optional<WindowRect> takeOriginal(const Key& key)
    {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return std::nullopt;
        const WindowRect original = it->second.original;
        m_entries.erase(it);
        return original;
    }

    // Drops whatever is remembered about the window (it no longer exists).
    void forget(const Key& key) { m_entries.erase(key); }

    bool contains(const Key& key) const { return m_entries.count(key) != 0; }

private:
    struct Entry {
        WindowRect original;
        WindowRect applied;
    };
    std::unordered_map<Key, Entry, Hash> m_entries;
};

} // namespace orlentis
