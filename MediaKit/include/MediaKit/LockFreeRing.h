// What a real-time thread (PipeWire's graph) and an ordinary one hand each
// other without either ever waiting for the other: a ring with one writer
// and one reader whose counts are atomics, and a wake-up the real-time side
// can post without a lock (an eventfd).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlentis::media {

// One writer thread and one reader thread; items are copied. The counts run
// on for the ring's life: an item's index is its place in that run.
template <typename T>
class LockFreeRing {
public:
    explicit LockFreeRing(size_t capacity)
        : m_items(std::max<size_t>(capacity, 1))
    {
    }
    LockFreeRing(const LockFreeRing&) = delete;
    LockFreeRing& operator=(const LockFreeRing&) = delete;

    size_t capacity() const { return m_items.size(); }

    // The writer's side.
    size_t space() const { return capacity() - size_t(m_written.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire)); }
    uint64_t written() const { return m_written.load(std::memory_order_acquire); }
    // All `count` items, or none when there is no room for them.
    bool write(const T* items, size_t count)
    {
        if (count > space())
            return false;
        const uint64_t at = m_written.load(std::memory_order_relaxed);
        forEachSlot(at, count, [&](T& slot, size_t i) { slot = items[i]; });
        m_written.store(at + count, std::memory_order_release);
        return true;
    }

    // The reader's side.
    size_t available() const { return size_t(m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed)); }
    uint64_t read() const { return m_read.load(std::memory_order_acquire); }
    // Up to `count` items; how many were there.
    size_t read(T* items, size_t count)
    {
        count = std::min(count, available());
        const uint64_t at = m_read.load(std::memory_order_relaxed);
        forEachSlot(at, count, [&](T& slot, size_t i) { items[i] = slot; });
        m_read.store(at + count, std::memory_order_release);
        return count;
    }
    // Drops what was written before index `to`.
    void skipTo(uint64_t to)
    {
        const uint64_t at = m_read.load(std::memory_order_relaxed);
        const uint64_t end = m_written.load(std::memory_order_acquire);
        m_read.store(std::clamp(to, at, end), std::memory_order_release);
    }

private:
    // `each(slot, i)` for the slots of items at..at+count.
    template <typename Each>
    void forEachSlot(uint64_t at, size_t count, Each each)
    {
        const size_t start = size_t(at % capacity());
        const size_t first = std::min(count, capacity() - start);
        for (size_t i = 0; i < count; ++i)
            each(m_items[i < first ? start + i : i - first], i);
    }

    std::vector<T> m_items;
    alignas(64) std::atomic<uint64_t> m_written {0};
    alignas(64) std::atomic<uint64_t> m_read {0};
};

// Wakes a thread waiting in wait(); post() never blocks (any thread, a
// real-time one too). Posts while nobody waits are kept for the next wait.
class Wakeup {
public:
    // Throws MediaError when the system makes no event for it (the
    // process ran out of descriptors).
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void post();
    // Until posted, or `timeoutMs` (< 0: no limit) ran out; false then.
    bool wait(int timeoutMs);

private:
    int m_fd = -1;
};

} // namespace orlentis::media
