#include "RecorderUI/CaptureServices.h"

#include "OrlentisCore/Error.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "RecorderKit/SourcePreview.h"
#include "RecorderKit/session/CaptureBackend.h"
#include "RecorderKit/session/RecordingSession.h"

#include <QCoreApplication>
#include "OrlentisCore/MainTask.h"

namespace orlentis {
namespace {

// The display or window the desktop's dialog chose, as the engine holds it.
struct SystemDialogChoice : ChosenSource {
    explicit SystemDialogChoice(ChosenScreen screen)
        : screen(std::move(screen))
    {
    }
    ChosenScreen screen;
};

class SessionRun : public RecordingRun {
public:
    SessionRun(const RecordingOptions& options, const QString& directory, std::shared_ptr<ChosenSource> chosen)
        : m_session(options, directory)
    {
        if (auto* choice = dynamic_cast<SystemDialogChoice*>(chosen.get()))
            m_session.setChosenSource(choice->screen);
        m_session.onUnexpectedStop = [this](const std::exception& error) {
            if (onUnexpectedStop)
                onUnexpectedStop(localizedDescription(error));
        };
    }

    QString bundlePath() const override { return m_session.bundlePath(); }
    QFuture<void> start() override { return m_session.start(); }
    QFuture<void> stop() override { return QFuture<void>(m_session.stop()); }
    void pause() override { m_session.pause(); }
    void resume() override { m_session.resume(); }

private:
    RecordingSession m_session;
};

class SystemCaptureServices : public CaptureServices {
public:
    bool choosesInSystemDialog() override { return m_backend.choosesInSystemDialog(); }
    QFuture<QImage> displayPicture() override
    {
        if (!m_backend.takesPicturesThroughSystem())
            return CaptureServices::displayPicture();
        // Kept, before the picture is handed on, as the chosen display's
        // preview, and its frame for the source lists: an area drawn on the
        // picture is marked on the preview by that frame.
        return m_backend.takeDisplayPicture(false).then(
            QCoreApplication::instance(), [this](const DisplayPicture& taken) {
                m_displayPicture = taken.picture;
                m_displayFrame = taken.frame;
                return taken.picture;
            });
    }

    PermissionStatus screenRecordingStatus() override { return PermissionCenter::status(Permission::screenRecording); }
    QFuture<bool> requestScreenRecording() override { return PermissionCenter::request(Permission::screenRecording); }

    QFuture<CaptureSources::Lists> loadSources() override
    {
        // The kept display is named by the screens, here on the main thread.
        return onWorker([backend = m_backend, shared = QRectF(m_displayFrame), kept = m_backend.keptDisplay()] {
            return backend.loadSources(shared, kept);
        });
    }
    std::vector<DeviceInfo> microphones() override { return CaptureDevices::microphones(); }
    std::vector<DeviceInfo> cameras() override { return CaptureDevices::cameras(); }
    std::optional<QString> defaultMicrophoneID() override { return CaptureDevices::defaultMicrophoneID(); }
    std::optional<QString> defaultCameraID() override { return CaptureDevices::defaultCameraID(); }

    QFuture<QImage> previewImage(const RecordingOptions::Source& source, int maxWidth) override
    {
        // Where the system takes the pictures, one is taken only when an
        // area is chosen: asking the desktop every second would show its
        // dialog or its sharing sign.
        if (m_backend.takesPicturesThroughSystem()) {
            if (m_displayPicture.isNull() || source.kind() == RecordingOptions::Source::Kind::window)
                return QtFuture::makeExceptionalFuture<QImage>(std::make_exception_ptr(Error(QStringLiteral("no picture yet"))));
            const QSize size = SourcePreview::scaledSize(m_displayPicture.width(), m_displayPicture.height(), maxWidth);
            return QtFuture::makeReadyFuture(m_displayPicture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        return onWorker([backend = m_backend, source, maxWidth] { return backend.previewImage(source, maxWidth); });
    }
    QFuture<QHash<uint32_t, QImage>> windowThumbnails(const std::vector<uint32_t>& windowIDs, int maxWidth) override
    {
        if (m_backend.takesPicturesThroughSystem())
            return QtFuture::makeReadyFuture(QHash<uint32_t, QImage>());
        return onWorker([backend = m_backend, windowIDs, maxWidth] { return backend.windowThumbnails(windowIDs, maxWidth); });
    }

    QFuture<std::shared_ptr<ChosenSource>> chooseSource(const RecordingOptions& options) override
    {
        if (!m_backend.choosesInSystemDialog())
            return CaptureServices::chooseSource(options);
        return m_backend.chooseScreen(options).then([](ChosenScreen screen) {
            return std::shared_ptr<ChosenSource>(std::make_shared<SystemDialogChoice>(std::move(screen)));
        });
    }
    QFuture<void> chooseAnotherDisplay() override
    {
        if (!m_backend.choosesInSystemDialog())
            return CaptureServices::chooseAnotherDisplay();
        // The picture of the display chosen before is not of the new one.
        return m_backend.chooseDisplay().then(QCoreApplication::instance(), [this] {
            m_displayPicture = QImage();
            m_displayFrame = QRect();
        });
    }
    std::unique_ptr<RecordingRun> makeRun(
        const RecordingOptions& options, const QString& directory, std::shared_ptr<ChosenSource> chosen) override
    {
        return std::make_unique<SessionRun>(options, directory, std::move(chosen));
    }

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
    const CaptureBackend m_backend = CaptureBackend::forThisDesktop();
    QImage m_displayPicture; // main thread only
    QRect m_displayFrame; // of the display in m_displayPicture; main thread only
    const std::shared_ptr<RecordingInspections> m_inspections = RecordingInspections::system();
};

} // namespace

QFuture<QImage> CaptureServices::displayPicture()
{
    return QtFuture::makeExceptionalFuture<QImage>(
        std::make_exception_ptr(Error(QCoreApplication::translate("CaptureServices", "Area needs an X11 session here."))));
}

QFuture<void> CaptureServices::chooseAnotherDisplay()
{
    // Nothing is kept where the displays are listed: there is nothing to ask.
    return QtFuture::makeReadyFuture();
}

QFuture<std::shared_ptr<ChosenSource>> CaptureServices::chooseSource(const RecordingOptions&)
{
    // The run finds its source itself.
    return QtFuture::makeReadyFuture(std::shared_ptr<ChosenSource>());
}

std::shared_ptr<CaptureServices> CaptureServices::system()
{
    static const auto services = std::make_shared<SystemCaptureServices>();
    return services;
}

} // namespace orlentis
