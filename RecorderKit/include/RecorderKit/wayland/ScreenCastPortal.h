// The desktop portal's ScreenCast interface, the one way a Wayland client
// gets at the screen: the desktop asks the user for a display or a window in
// its own dialog (or restores an earlier choice from a token) and hands back
// a PipeWire remote with the chosen stream. Talks to
// org.freedesktop.portal.Desktop on the session bus, on the main thread.
#pragma once

#include "RecorderKit/CaptureError.h"

#include "OrlentisCore/Error.h"

#include <QFuture>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlentis {

// The portal refused or failed; the message is the user's, the details the
// portal's own reason.
class PortalError : public CaptureError {
public:
    using CaptureError::CaptureError;
};

// One stream the portal started: a PipeWire node and what the portal says
// of its source.
struct ScreenCastStream {
    uint32_t nodeID = 0;
    std::optional<QPoint> position; // of a display, in the desktop's logical layout
    std::optional<QSize> size; // logical size, when the portal tells it
    uint32_t sourceType = 0; // ScreenCastPortal::SourceType bits
};

// An open ScreenCast session. The stream lives as long as the session does:
// closing or destroying it (main thread) ends the stream.
class ScreenCastSession : public QObject {
    Q_OBJECT
public:
    ScreenCastSession(QString handle, std::vector<ScreenCastStream> streams, int pipeWireFd, std::optional<QString> restoreToken,
        uint32_t cursorMode);
    ~ScreenCastSession() override;

    const QString& handle() const { return m_handle; }
    const std::vector<ScreenCastStream>& streams() const { return m_streams; }
    // The token that restores this choice without a dialog, when the desktop gave one.
    const std::optional<QString>& restoreToken() const { return m_restoreToken; }
    uint32_t cursorMode() const { return m_cursorMode; }
    // The PipeWire remote's socket; it stays owned by the session.
    int pipeWireFd() const { return m_fd; }

    void close();
    bool isClosed() const { return m_closed; }

    // Called on the main thread when the desktop ends the session by itself
    // (the user stopped sharing, the output went away).
    std::function<void()> onClosed;

private slots:
    void handleClosed();

private:
    QString m_handle;
    std::vector<ScreenCastStream> m_streams;
    int m_fd = -1;
    std::optional<QString> m_restoreToken;
    uint32_t m_cursorMode = 0;
    bool m_closed = false;
};

namespace ScreenCastPortal {

enum SourceType : uint32_t { monitor = 1,
    window = 2 };
enum CursorMode : uint32_t { hidden = 1,
    embedded = 2,
    metadata = 4 };

struct Capabilities {
    uint32_t sourceTypes = 0; // SourceType bits
    uint32_t cursorModes = 0; // CursorMode bits
    uint32_t version = 0;
};

struct Request {
    SourceType type = monitor;
    bool showsPointer = true;
    // Restores an earlier choice without asking, when the desktop still honours it.
    std::optional<QString> restoreToken;
};

// What the portal offers; absent when there is no ScreenCast portal on the
// session bus. Synchronous (one property read).
std::optional<Capabilities> capabilities();

// The pointer as the stream should carry it: as metadata beside the picture
// where offered (the pointer track can then still be written), else drawn
// into the picture while it is shown, else left out.
uint32_t cursorMode(bool showsPointer, uint32_t available);

// CreateSession, SelectSources (one source of the requested type, the choice
// kept by the desktop: persist mode 2), Start and OpenPipeWireRemote. The
// desktop may show its dialog meanwhile. Fails with CancellationError when
// the user cancels the dialog, PortalError otherwise. Main thread.
QFuture<std::shared_ptr<ScreenCastSession>> open(const Request& request);

// The restore token of the last choice of this type, kept in the settings
// so that the next recording does not ask again, with what the portal said
// of that choice's stream (its position and size as far as told; no node).
std::optional<QString> savedRestoreToken(SourceType type);
std::optional<ScreenCastStream> savedChoice(SourceType type);
void saveRestoreToken(SourceType type, const QString& token, const ScreenCastStream& stream = {});

} // namespace ScreenCastPortal

} // namespace orlentis
