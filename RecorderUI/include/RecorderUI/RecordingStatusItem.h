// What the recorder shows outside its own windows while it records: the
// elapsed time, Pause and Stop, in a tray item, or without a tray in a
// minimised window of its own. The recorder creates one when a recording
// starts and removes it when the recording is finished.
#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace orlentis {

class RecordingStatusItem {
public:
    struct Actions {
        std::function<double()> elapsed; // seconds recorded, pauses left out
        std::function<void()> onPause; // pause or resume
        std::function<void()> onStop;
        // How the recorder's shortcut is shown, empty when it has none.
        QString stopShortcut;
        // False on a desktop with neither a tray nor minimised windows:
        // a window of controls would be in every recorded picture.
        bool showsControls = true;
    };
    using Factory = std::function<std::unique_ptr<RecordingStatusItem>(Actions)>;

    virtual ~RecordingStatusItem() = default;
    virtual void setPaused(bool paused) = 0;
    virtual void remove() = 0;

    // Shows nothing; stands in where no status item can be shown.
    static std::unique_ptr<RecordingStatusItem> invisible(Actions actions);
};

} // namespace orlentis
