// What a recording session is asked to capture: one visual source, the
// optional sound and camera tracks, the frame rate and two presentation
// flags that only travel into the bundle's manifest.
#pragma once

#include "RecordingBundle/TrackName.h"

#include <QHashFunctions>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace orlentis {

struct RecordingOptions {
    // A display (X11 RandR monitor), one window (X11 window id), or an area of
    // a display given in that display's own pixels relative to its top-left
    // corner, y growing downwards (whatever scale the desktop draws it at).
    class Source {
    public:
        enum class Kind { display,
            window,
            area };

        static Source display(uint32_t displayID) { return Source(Kind::display, displayID, {}); }
        static Source window(uint32_t windowID) { return Source(Kind::window, windowID, {}); }
        static Source area(uint32_t displayID, const QRectF& rect) { return Source(Kind::area, displayID, rect); }

        Kind kind() const { return m_kind; }
        // The display id of display and area, the window id of window.
        uint32_t id() const { return m_id; }
        // The area's rectangle; empty for the other kinds.
        QRectF rect() const { return m_rect; }

        bool operator==(const Source& other) const
        {
            return m_kind == other.m_kind && m_id == other.m_id && (m_kind != Kind::area || m_rect == other.m_rect);
        }

    private:
        Source(Kind kind, uint32_t id, const QRectF& rect)
            : m_kind(kind)
            , m_id(id)
            , m_rect(rect)
        {
        }
        Kind m_kind;
        uint32_t m_id;
        QRectF m_rect;
    };

    RecordingOptions(Source source, bool systemAudio, std::optional<QString> microphoneID, std::optional<QString> cameraID,
        int fps, bool showsPointer, bool mirrorsCamera)
        : source(source)
        , systemAudio(systemAudio)
        , microphoneID(std::move(microphoneID))
        , cameraID(std::move(cameraID))
        , fps(fps)
        , showsPointer(showsPointer)
        , mirrorsCamera(mirrorsCamera)
    {
    }

    Source source;
    bool systemAudio;
    // An empty text is a present id; absent means no microphone.
    std::optional<QString> microphoneID;
    std::optional<QString> cameraID;
    int fps;
    bool showsPointer;
    bool mirrorsCamera;

    bool microphone() const { return microphoneID.has_value(); }
    bool camera() const { return cameraID.has_value(); }

    bool operator==(const RecordingOptions& other) const = default;
};

size_t qHash(const RecordingOptions::Source& source, size_t seed = 0);
size_t qHash(const RecordingOptions& options, size_t seed = 0);

} // namespace orlentis

template <>
struct std::hash<orlentis::RecordingOptions::Source> {
    size_t operator()(const orlentis::RecordingOptions::Source& source) const { return orlentis::qHash(source); }
};
template <>
struct std::hash<orlentis::RecordingOptions> {
    size_t operator()(const orlentis::RecordingOptions& options) const { return orlentis::qHash(options); }
};
