#include "RecorderKit/x11/X11SourcePreview.h"

#include "RecorderKit/x11/X11Sources.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <xcb/damage.h>

namespace orlentis {

namespace {

// The setup a recording of `source` would have, without sound.
CaptureSetup setupOf(const RecordingOptions::Source& source, const ShareableContent& content)
{
    const RecordingOptions options(source, false, std::nullopt, std::nullopt, 60, true, true);
    return makeCaptureSetup(options, content);
}

// Whether two setups grab the same pixels into buffers of the same size.
bool grabsAlike(const CaptureSetup& a, const CaptureSetup& b)
{
    return a.filter.kind == b.filter.kind && a.filter.displayFrame == b.filter.displayFrame
        && a.filter.windowID == b.filter.windowID && a.configuration.width == b.configuration.width
        && a.configuration.height == b.configuration.height && a.configuration.sourceRect == b.configuration.sourceRect;
}

// The stills' picture now, at most `maxWidth` pixels wide, in an image of
// its own (the grab buffer is let go on return).
QImage capture(X11ScreenRecorder::Stills& stills, int maxWidth)
{
    const auto picture = stills.grab();
    const QImage grabbed(picture->bytes(), picture->width, picture->height, picture->strides[0], QImage::Format_RGB32);
    const QSize size = SourcePreview::scaledSize(picture->width, picture->height, maxWidth);
    if (size == grabbed.size())
        return grabbed.copy();
    return grabbed.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

X11Previewer::X11Previewer() = default;
X11Previewer::~X11Previewer() = default;

QImage X11Previewer::image(const RecordingOptions::Source& source, int maxWidth)
{
    const std::lock_guard lock(m_mutex);
    const auto shown = source.kind() == RecordingOptions::Source::Kind::area ? RecordingOptions::Source::display(source.id()) : source;
    try {
        if (m_connection && !m_connection->answers()) {
            m_stills.reset();
            m_connection.reset();
        }
        if (!m_connection)
            m_connection = X11Connection::open();
        // A display needs no list of the windows.
        const bool window = shown.kind() == RecordingOptions::Source::Kind::window;
        const CaptureSetup setup = setupOf(shown, ShareableContent::read(*m_connection, window));
        if (!m_stills || !grabsAlike(m_stills->setup(), setup)) {
            m_stills.reset(); // its buffer goes before the next one is made
            m_stills = std::make_unique<X11ScreenRecorder::Stills>(setup, m_connection);
        }
        return capture(*m_stills, maxWidth);
    } catch (const Error&) {
        // Nothing half-made is kept for the next picture.
        m_stills.reset();
        m_connection.reset();
        throw;
    }
}

struct X11Thumbnailer::Kept {
    std::unique_ptr<X11ScreenRecorder::Stills> stills;
    std::shared_ptr<X11Connection> reports;
    uint32_t damage = 0;
    QImage image;
    bool changed = true;

    ~Kept()
    {
        stills.reset(); // the window is let go
        if (damage) {
            xcb_damage_destroy(reports->get(), damage);
            xcb_flush(reports->get());
        }
    }
};

X11Thumbnailer::X11Thumbnailer() = default;
X11Thumbnailer::~X11Thumbnailer() = default;

void X11Thumbnailer::reset()
{
    m_kept.clear();
    m_connection.reset();
    m_reports.reset();
}

void X11Thumbnailer::takeReports()
{
    xcb_connection_t* c = m_reports->get();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if (m_reportsChanges && (event->response_type & 0x7f) == m_damageEvent + XCB_DAMAGE_NOTIFY) {
            const auto* notice = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            if (const auto kept = m_kept.find(notice->drawable); kept != m_kept.end())
                kept->second->changed = true;
        }
        std::free(event);
    }
}

QHash<uint32_t, QImage> X11Thumbnailer::images(const std::vector<uint32_t>& windowIDs, int maxWidth)
{
    const std::lock_guard lock(m_mutex);
    QHash<uint32_t, QImage> result;
    try {
        if (m_connection && (!m_connection->answers() || !m_reports->answers()))
            reset();
        if (!m_connection) {
            m_connection = X11Connection::open();
            m_reports = X11Connection::open();
            m_reportsChanges = m_reports->hasExtension("DAMAGE");
            if (m_reportsChanges) {
                xcb_connection_t* c = m_reports->get();
                std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
                m_damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
            }
        }
    } catch (const Error&) {
        reset();
        return result;
    }
    if (maxWidth != m_maxWidth) {
        m_maxWidth = maxWidth;
        for (auto& [id, kept] : m_kept)
            kept->changed = true;
    }
    for (auto kept = m_kept.begin(); kept != m_kept.end();) {
        if (std::find(windowIDs.begin(), windowIDs.end(), kept->first) == windowIDs.end())
            kept = m_kept.erase(kept);
        else
            ++kept;
    }
    takeReports();
    // A window that changed its size has a picture of another size: it is
    // taken anew, at its size now.
    for (auto kept = m_kept.begin(); kept != m_kept.end();) {
        const auto& configuration = kept->second->stills->setup().configuration;
        xcb_connection_t* c = m_connection->get();
        const X11Reply<xcb_get_geometry_reply_t> geometry(
            kept->second->changed ? xcb_get_geometry_reply(c, xcb_get_geometry(c, kept->first), nullptr) : nullptr);
        if (geometry
            && (std::abs(geometry->width - configuration.width) > 1 || std::abs(geometry->height - configuration.height) > 1))
            kept = m_kept.erase(kept);
        else
            ++kept;
    }

    std::optional<ShareableContent> content;
    bool redirected = false;
    for (uint32_t id : windowIDs) {
        if (m_kept.count(id))
            continue;
        try {
            if (!content)
                content = ShareableContent::read(*m_connection);
            auto kept = std::make_unique<Kept>();
            kept->reports = m_reports;
            kept->stills = std::make_unique<X11ScreenRecorder::Stills>(
                setupOf(RecordingOptions::Source::window(id), *content), m_connection);
            if (m_reportsChanges) {
                kept->damage = xcb_generate_id(m_reports->get());
                xcb_damage_create(m_reports->get(), kept->damage, id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            }
            m_kept.emplace(id, std::move(kept));
            redirected = true;
        } catch (const Error&) {
            // Not to be had now (minimised, gone, no Composite): asked again next time.
        }
    }
    if (redirected) {
        // A window newly redirected draws what was hidden once the server
        // has told it: its picture is taken after that.
        xcb_flush(m_reports->get());
        std::free(xcb_get_input_focus_reply(m_connection->get(), xcb_get_input_focus(m_connection->get()), nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(drawingMilliseconds));
        takeReports();
    }

    for (uint32_t id : windowIDs) {
        const auto found = m_kept.find(id);
        if (found == m_kept.end())
            continue;
        Kept& kept = *found->second;
        if (kept.changed || kept.image.isNull()) {
            // Changes from here on are reported for the next time.
            if (kept.damage) {
                xcb_damage_subtract(m_reports->get(), kept.damage, XCB_NONE, XCB_NONE);
                xcb_flush(m_reports->get());
            }
            try {
                kept.image = capture(*kept.stills, maxWidth);
                kept.changed = !m_reportsChanges;
            } catch (const Error&) {
                // Resized or gone: taken anew next time.
                m_kept.erase(found);
                continue;
            }
        }
        result.insert(id, kept.image);
    }
    return result;
}

namespace SourcePreview {

QImage image(const RecordingOptions::Source& source, int maxWidth)
{
    return X11Previewer().image(source, maxWidth);
}

QHash<uint32_t, QImage> thumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth)
{
    return X11Thumbnailer().images(windowIDs, maxWidth);
}

} // namespace SourcePreview

} // namespace orlentis
