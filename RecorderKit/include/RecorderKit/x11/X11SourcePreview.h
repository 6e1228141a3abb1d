// A display or window as an X11 recording sees it (never with the pointer
// drawn in), grabbed at once for choosing a source, and thumbnails of
// windows; X11Previewer takes a preview again and again through one grab.
#pragma once

#include "RecorderKit/RecordingOptions.h"
#include "RecorderKit/SourcePreview.h"
#include "RecorderKit/x11/X11ScreenRecorder.h"

#include <QHash>
#include <QImage>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace orlentis::SourcePreview {

// An area is previewed as its whole display. Throws X11Error when the X
// server cannot be read and RecorderError::sourceNotFound when the display
// or window is gone.
QImage image(const RecordingOptions::Source& source, int maxWidth);
// One picture per window that could be captured (see X11Thumbnailer); never fails.
QHash<uint32_t, QImage> thumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth);

} // namespace orlentis::SourcePreview

namespace orlentis {

// The pictures of a preview taken again and again (while a page shows it):
// as SourcePreview::image(), but the X connection and the grab buffer are kept from one
// picture to the next while the source is grabbed at the same place and
// size; another source or size opens them afresh, and so does the next
// picture after a failure. Pictures asked from several threads are taken
// one at a time.
class X11Previewer {
public:
    X11Previewer();
    ~X11Previewer();
    X11Previewer(const X11Previewer&) = delete;
    X11Previewer& operator=(const X11Previewer&) = delete;

    QImage image(const RecordingOptions::Source& source, int maxWidth);

private:
    std::mutex m_mutex;
    std::shared_ptr<X11Connection> m_connection;
    std::unique_ptr<X11ScreenRecorder::Stills> m_stills;
};

// Thumbnails of windows taken again and again (while the recorder's page
// shows them): each window stays redirected meanwhile, so that its
// off-screen picture holds what other windows or the screen's edge hide,
// and is taken again only once the X server reported a change in it (every
// time where it reports none). A window newly taken gets a moment to draw
// what was hidden. Windows no longer asked for are let go. A window that
// cannot be had (minimised, or a server without Composite) has no picture.
// Pictures asked from several threads are taken one at a time.
class X11Thumbnailer {
public:
    X11Thumbnailer();
    ~X11Thumbnailer();
    X11Thumbnailer(const X11Thumbnailer&) = delete;
    X11Thumbnailer& operator=(const X11Thumbnailer&) = delete;

    QHash<uint32_t, QImage> images(const std::vector<uint32_t>& windowIDs, int maxWidth);

    // How long a window newly redirected is given to draw what was hidden.
    static constexpr int drawingMilliseconds = 200;

private:
    struct Kept;
    void takeReports();
    void reset();

    std::mutex m_mutex;
    std::shared_ptr<X11Connection> m_connection; // the grabs
    std::shared_ptr<X11Connection> m_reports; // the change reports, read between grabs
    uint8_t m_damageEvent = 0;
    bool m_reportsChanges = false;
    int m_maxWidth = 0;
    std::map<uint32_t, std::unique_ptr<Kept>> m_kept;
};

} // namespace orlentis
