/*
 * Gives the recorder one interface to the capture backend, the device lists, the permissions and
 * the inspection of finished bundles, mostly by forwarding calls. A screen picked through
 * chooseSource() travels as a ChosenSource and comes back into makeRun(), where SessionRun unwraps
 * it for its RecordingSession. The session's callbacks are passed on to those of the run.
 */
#include "RecorderUI/CaptureServices.h"

#include "OrlentisCore/Error.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "RecorderKit/CaptureBackend.h"
#include "RecorderKit/session/RecordingSession.h"

namespace orlentis {
namespace {

// The screen the desktop's dialog chose, as the engine holds it.
struct ChosenScreen : ChosenSource {
    explicit ChosenScreen(std::shared_ptr<ScreenCapture> screen)
        : screen(std::move(screen))
    {
    }
    // This and captureRect() read the capture's setup at each call, so no second copy has to be
    // kept in step with it.
    QString screenName() const override { return screen->setup().filter.screenName; }
    QRectF captureRect() const override { return screen->setup().source.captureRect; }
    // Shared, because the session receives the same capture while the caller may still hold the
    // choice.
    std::shared_ptr<ScreenCapture> screen;
};

// Adapts a RecordingSession to the RecordingRun interface. The session is a member, so it lives
// exactly as long as the run.
class SessionRun : public RecordingRun {
public:
    SessionRun(const RecordingOptions& options, const QString& directory, std::shared_ptr<CaptureBackend> backend,
        std::shared_ptr<ChosenSource> chosen)
        : m_session(options, directory, nullptr, std::move(backend))
    {
        // The cast gives null both for no choice and for another kind of ChosenSource; the session
        // is then left without a chosen source.
        if (auto* choice = dynamic_cast<ChosenScreen*>(chosen.get()))
            m_session.setChosenSource(choice->screen);
        // Both callbacks look up the run's handler when they fire, so it may be set after
        // construction or left empty. They capture this, so the run must stay at one address, as
        // it does behind the pointer from makeRun().
        m_session.onUnexpectedStop = [this](const std::exception& error) {
            if (onUnexpectedStop)
                onUnexpectedStop(RecordingSession::stopReason(error));
        };
        m_session.onNotice = [this](const QString& message) {
            if (onNotice)
                onNotice(message);
        };
    }

    QString bundlePath() const override { return m_session.bundlePath(); }
    QFuture<void> start() override { return m_session.start(); }
    // The conversion keeps the completion of the session's future and drops any value it carries.
    QFuture<void> stop() override { return QFuture<void>(m_session.stop()); }
    void pause() override { m_session.pause(); }
    void resume() override { m_session.resume(); }

private:
    RecordingSession m_session;
};

// Holds no recording state of its own: each run from makeRun() carries its own session, while the
// backend is shared by all of them.
class SystemCaptureServices : public CaptureServices {
public:
    bool choosesInSystemDialog() override { return m_backend->choosesInSystemDialog(); }
    QFuture<QImage> displayPicture() override { return m_backend->displayPicture(); }
    QString screenRecordingDenied() override { return m_backend->screenRecordingDenied().message(); }

    // Permissions are asked of PermissionCenter, not the backend; only the text for a refusal
    // comes from the backend.
    PermissionStatus screenRecordingStatus() override { return PermissionCenter::status(Permission::screenRecording); }
    QFuture<bool> requestScreenRecording() override { return PermissionCenter::request(Permission::screenRecording); }

    QFuture<CaptureSources::Lists> loadSources() override { return m_backend->loadSources(); }
    std::unique_ptr<QObject> watchSources(std::function<void()> changed) override
    {
        // The returned object belongs to the caller.
        return m_backend->watchSources(std::move(changed));
    }
    std::unique_ptr<QObject> watchPicture(const RecordingOptions::Source& source, std::function<void()> changed) override
    {
        return m_backend->watchPicture(source, std::move(changed));
    }
    std::optional<uint32_t> displayID(const QString& screenName) override { return m_backend->displayID(screenName); }
    // Asked of the session class itself, so options can be checked without creating a run.
    void checkSound(const RecordingOptions& options) override { RecordingSession::checkSound(options); }
    std::vector<DeviceInfo> microphones() override { return CaptureDevices::microphones(); }
    std::vector<DeviceInfo> cameras() override { return CaptureDevices::cameras(); }
    std::optional<QString> defaultMicrophoneID() override { return CaptureDevices::defaultMicrophoneID(); }
    std::optional<QString> defaultCameraID() override { return CaptureDevices::defaultCameraID(); }

    QFuture<QImage> previewImage(const RecordingOptions::Source& source, int maxWidth) override
    {
        return m_backend->previewImage(source, maxWidth);
    }
    QFuture<QHash<uint32_t, QImage>> windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth) override
    {
        return m_backend->windowThumbnails(windowIDs, maxWidth);
    }

    QFuture<std::shared_ptr<ChosenSource>> chooseSource(const RecordingOptions& options) override
    {
        // A null screen is passed on as a null choice, which makeRun() accepts. The continuation
        // names no context object, so it is not tied to the main thread.
        return m_backend->chooseScreen(options).then([](std::shared_ptr<ScreenCapture> screen) {
            return screen ? std::shared_ptr<ChosenSource>(std::make_shared<ChosenScreen>(std::move(screen))) : nullptr;
        });
    }
    QFuture<void> chooseAnotherDisplay() override { return m_backend->chooseAnotherDisplay(); }
    std::unique_ptr<RecordingRun> makeRun(
        const RecordingOptions& options, const QString& directory, std::shared_ptr<ChosenSource> chosen) override
    {
        // The run gets the same backend that chooseSource() used, and shares ownership, so the
        // backend stays alive as long as the run needs it.
        return std::make_unique<SessionRun>(options, directory, m_backend, std::move(chosen));
    }

    // This, thumbnail() and duration() work from a bundle's path alone and need no run.
    QFuture<QString> report(const QString& bundle) override { return m_inspections->report(bundle); }
    QFuture<std::optional<QImage>> thumbnail(const QString& bundle, const QSizeF& maxSize) override
    {
        return m_inspections->thumbnail(bundle, maxSize);
    }
    QFuture<std::optional<double>> duration(const QString& bundle) override { return m_inspections->duration(bundle); }

    QStringList unfinished(const QString& folder) override { return RecordingRecovery::unfinished(folder); }
    void recover(const QString& bundle) override { RecordingRecovery::recover(bundle); }

private:
    // Picked when the recorder first uses the engine.
    const std::shared_ptr<CaptureBackend> m_backend = CaptureBackend::forThisDesktop();
    const std::shared_ptr<RecordingInspections> m_inspections = RecordingInspections::system();
};

} // namespace

std::shared_ptr<CaptureServices> CaptureServices::system()
{
    // Built on the first call, which is also when the backend for the desktop is picked; later
    // calls share the instance. C++ makes this initialisation safe against simultaneous first
    // calls.
    static const auto services = std::make_shared<SystemCaptureServices>();
    return services;
}

} // namespace orlentis
