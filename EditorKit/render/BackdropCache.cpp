// Recent backdrops by what they are drawn from (see BackdropCache.h).
#include "EditorKit/render/BackdropCache.h"

#include <algorithm>

namespace orlentis::render {

// Keeps a short list of shared backdrops under one mutex, newest stored first. Storing replaces an
// entry with the same key and drops the last one beyond the limit; a lookup moves nothing, so
// entries leave by age, not by use.
std::shared_ptr<const Backdrop> BackdropCache::find(const Key& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) { return entry.first == key; });
    return it != m_entries.end() ? it->second : nullptr;
}

void BackdropCache::store(const Key& key, std::shared_ptr<const Backdrop> backdrop)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto& entry) { return entry.first == key; });
    m_entries.emplace_front(key, std::move(backdrop));
    if (m_entries.size() > kept)
        m_entries.pop_back();
}

} // namespace orlentis::render
