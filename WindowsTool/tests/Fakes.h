// Stand-ins for the window manager's platform in tests: windows and screens,
// hot keys, and the permission centre's answers.
#pragma once

#include "OrlentisPlatform/PermissionCenter.h"
#include "WindowsTool/WindowManager.h"

#include <QHash>
#include <atomic>
#include <map>

namespace orlentis::testing {

// Replaces the desktop with values in memory, so tests run without real windows, hot keys or
// permissions. The window and hot key fakes each work on a State held by shared_ptr: the manager
// owns the fake, while the test keeps the State, arranges it before or during a run and reads the
// results from it. Callbacks the manager installs are kept there too, which lets a test trigger
// activations, window destruction and key presses itself. All calls are answered synchronously.
class FakeWindowAccess : public WindowAccess {
public:
    struct State {
        std::map<uint32_t, WindowRect> frames;
        QHash<int32_t, uint32_t> focusedByPid;
        // A single screen by default, so a left half comes out as {0, 0, 500, 800}; tests needing
        // another layout replace the list.
        std::vector<WindowRect> screens {{0, 0, 1000, 800}};
        std::optional<int32_t> frontmost;
        std::function<void(int32_t)> onActivation;
        std::function<void(const AXWindow&)> onDestroy;
        // What a window makes of a frame it is given (default: takes it).
        std::function<WindowRect(const WindowRect&)> accept;
        int beeps = 0;
        int setFrameCalls = 0;
    };

    explicit FakeWindowAccess(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    // A process without an entry has no focused window. An id listed here but missing from
    // `frames` stands for a window whose frame cannot be read.
    std::optional<AXWindow> focused(int32_t pid) override
    {
        const auto it = m_state->focusedByPid.constFind(pid);
        if (it == m_state->focusedByPid.constEnd())
            return std::nullopt;
        return AXWindow {pid, *it};
    }
    std::optional<WindowRect> frame(const AXWindow& window) override
    {
        const auto it = m_state->frames.find(window.element);
        if (it == m_state->frames.end())
            return std::nullopt;
        return it->second;
    }
    void setFrame(const AXWindow& window, const WindowRect& frame, FrameApplied done) override
    {
        ++m_state->setFrameCalls;
        // Stores what the window made of the request, and `done` then reports that stored frame,
        // not the requested one. It runs before setFrame() returns, so a test can check the
        // outcome at once.
        m_state->frames[window.element] = m_state->accept ? m_state->accept(frame) : frame;
        if (done)
            done(m_state->frames[window.element]);
    }
    void setDestroyHandler(std::function<void(const AXWindow&)> handler) override
    {
        m_state->onDestroy = std::move(handler);
    }
    std::vector<WindowRect> visibleFrames() override { return m_state->screens; }
    std::optional<int32_t> frontmostProcess() override { return m_state->frontmost; }
    void setActivationHandler(std::function<void(int32_t)> handler) override
    {
        m_state->onActivation = std::move(handler);
    }
    void beep() override { ++m_state->beeps; }

private:
    std::shared_ptr<State> m_state;
};

class FakeHotKeys : public WindowManager::HotKeys {
public:
    struct State {
        std::map<uint32_t, std::pair<GlobalHotKey::Shortcut, std::function<void()>>> registered;
        QSet<KeyCombo> refused; // held by "another application"
        uint32_t nextHandle = 1;
        int registrations = 0;

        // Runs the action of the registered hot key for `combo`; false when
        // none is registered.
        bool press(const KeyCombo& combo)
        {
            // The map is keyed by handle, so the combination has to be searched for. Returning
            // straight after the action matters: the action may add or remove hot keys, and the
            // loop must not go on over a changed map.
            for (auto& [handle, entry] : registered) {
                if (entry.first.keyCode == combo.keyCode && entry.first.modifiers == combo.modifiers) {
                    entry.second();
                    return true;
                }
            }
            return false;
        }
    };

    explicit FakeHotKeys(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    std::optional<uint32_t> add(const GlobalHotKey::Shortcut& shortcut, std::function<void()> action) override
    {
        // Counts attempts, not successes: with two of 22 combinations refused, `registrations`
        // rises by 22 while `registered` gains 20.
        ++m_state->registrations;
        if (m_state->refused.contains(KeyCombo {shortcut.keyCode, shortcut.modifiers}))
            return std::nullopt;
        // Handles are not reused after remove(), so an old handle cannot come to mean a newer hot
        // key.
        const uint32_t handle = m_state->nextHandle++;
        m_state->registered.emplace(handle, std::make_pair(shortcut, std::move(action)));
        return handle;
    }
    void remove(uint32_t handle) override { m_state->registered.erase(handle); }

private:
    std::shared_ptr<State> m_state;
};

// The permission centre's answer for accessibility, counting the questions.
class FixedAccessibility : public PermissionProbe {
public:
    explicit FixedAccessibility(bool granted)
        : m_granted(granted)
    {
    }
    PermissionStatus status(Permission) const override
    {
        // status() is const and can be called off the main thread, hence a counter that is both
        // mutable and atomic.
        ++asked;
        return m_granted ? PermissionStatus::granted : PermissionStatus::notDetermined;
    }
    mutable std::atomic<int> asked {0};

private:
    bool m_granted;
};

} // namespace orlentis::testing
