// Stand-ins for the capture engine and the recorder's surroundings: runs
// whose start and stop the test finishes by hand, fixed sources and devices,
// a settable clock, and counters of what the recorder asked for.
#pragma once

#include "RecordingLibrary/testing/FakeInspections.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderUI/RecorderModel.h"

#include <QDir>
#include <QPromise>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace orlentis::testing {

class FakeRun : public RecordingRun {
public:
    explicit FakeRun(QString bundle)
        : m_bundle(std::move(bundle))
    {
    }

    QString bundlePath() const override { return m_bundle; }
    QFuture<void> start() override
    {
        ++starts;
        if (onStart)
            onStart();
        startPromise.start();
        return startPromise.future();
    }
    QFuture<void> stop() override
    {
        ++stops;
        stopPromise.start();
        return stopPromise.future();
    }
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }

    // The test ends the start or the stop.
    void finishStart()
    {
        QDir().mkpath(m_bundle);
        startPromise.finish();
    }
    template <typename E>
    void failStart(const E& error)
    {
        startPromise.setException(std::make_exception_ptr(error));
        startPromise.finish();
    }
    void finishStop() { stopPromise.finish(); }
    template <typename E>
    void failStop(const E& error)
    {
        stopPromise.setException(std::make_exception_ptr(error));
        stopPromise.finish();
    }
    void stopByItself(const QString& message)
    {
        if (onUnexpectedStop)
            onUnexpectedStop(message);
    }

    // Runs when the recorder starts the run (before anything is captured).
    std::function<void()> onStart;
    int starts = 0;
    int stops = 0;
    int pauses = 0;
    int resumes = 0;
    QPromise<void> startPromise;
    QPromise<void> stopPromise;

private:
    QString m_bundle;
};

// A source the desktop's dialog chose; says when it is let go.
struct FakeChoice : ChosenSource {
    explicit FakeChoice(std::shared_ptr<bool> released)
        : released(std::move(released))
    {
    }
    ~FakeChoice() override { *released = true; }
    std::shared_ptr<bool> released;
};

// Its bundle inspections are the library's fake ones.
class FakeCapture : public CaptureServices, public FakeInspections {
public:
    bool choosesInSystemDialog() override { return systemDialog; }
    QFuture<QImage> displayPicture() override
    {
        ++displayPictures;
        if (displayPictureFailure)
            return QtFuture::makeExceptionalFuture<QImage>(displayPictureFailure);
        return readyFuture(sharedDisplay);
    }
    // The test answers the dialog by hand (answerDialog).
    QFuture<std::shared_ptr<ChosenSource>> chooseSource(const RecordingOptions&) override
    {
        dialog = std::make_shared<QPromise<std::shared_ptr<ChosenSource>>>();
        dialog->start();
        ++dialogsShown;
        return dialog->future();
    }
    // Chooses a source (true) or cancels the dialog (false); returns
    // whether the choice has been let go.
    std::shared_ptr<bool> answerDialog(bool chooses)
    {
        auto released = std::make_shared<bool>(false);
        if (chooses)
            dialog->addResult(std::make_shared<FakeChoice>(released));
        else
            dialog->setException(std::make_exception_ptr(CancellationError()));
        dialog->finish();
        dialog.reset(); // as the desktop's answer, kept only by whoever waited for it
        return released;
    }
    // Asks the desktop's dialog again: fails with `anotherDisplayFailure`,
    // else the desktop keeps what `anotherDisplay` lists from now on.
    QFuture<void> chooseAnotherDisplay() override
    {
        ++anotherDisplayAsks;
        if (anotherDisplayFailure)
            return QtFuture::makeExceptionalFuture<void>(anotherDisplayFailure);
        sources = anotherDisplay;
        return QtFuture::makeReadyFuture();
    }
    PermissionStatus screenRecordingStatus() override { return permission; }
    QFuture<bool> requestScreenRecording() override
    {
        ++permissionRequests;
        return readyFuture(permission == PermissionStatus::granted);
    }
    QString screenRecordingDenied() override { return QStringLiteral("Screen recording is refused by the fake desktop."); }
    QFuture<CaptureSources::Lists> loadSources() override
    {
        ++sourceLoads;
        if (sourcesError) {
            QPromise<CaptureSources::Lists> promise;
            promise.start();
            promise.setException(std::make_exception_ptr(Error(*sourcesError)));
            promise.finish();
            return promise.future();
        }
        return readyFuture(sources);
    }
    // The fake displays are on no screen.
    std::optional<uint32_t> displayID(const QString&) override { return std::nullopt; }
    // The engine's own check, against the sound server the test points at,
    // when `checksSoundServer`.
    void checkSound(const RecordingOptions& options) override
    {
        if (checksSoundServer)
            RecordingSession::checkSound(options);
    }
    std::vector<DeviceInfo> microphones() override { return mics; }
    std::vector<DeviceInfo> cameras() override { return cams; }
    std::optional<QString> defaultMicrophoneID() override { return defaultMic; }
    std::optional<QString> defaultCameraID() override { return defaultCam; }
    QFuture<QImage> previewImage(const RecordingOptions::Source& source, int) override
    {
        previewSources.push_back(source);
        if (holdsPreviews) {
            heldPreviews.push_back(std::make_shared<QPromise<QImage>>());
            heldPreviews.back()->start();
            return heldPreviews.back()->future();
        }
        if (!previewPicture.isNull())
            return readyFuture(previewPicture);
        QImage image(16, 9, QImage::Format_RGB32);
        image.fill(Qt::blue);
        return readyFuture(image);
    }
    QFuture<QHash<uint32_t, QImage>> windowThumbnails(const std::vector<uint32_t>&, int) override
    {
        return readyFuture(windowPictures);
    }
    std::unique_ptr<RecordingRun> makeRun(
        const RecordingOptions& options, const QString& directory, std::shared_ptr<ChosenSource> chosen) override
    {
        madeOptions.push_back(options);
        runChoices.push_back(std::move(chosen));
        const QString name = runBundleName.isEmpty() ? QStringLiteral("Recording %1.orrec").arg(runs.size() + 1) : runBundleName;
        auto run = std::make_unique<FakeRun>(QDir(directory).filePath(name));
        run->onStart = onRunStart;
        runs.push_back(run.get());
        return run;
    }
    QStringList unfinished(const QString&) override { return unfinishedBundles; }
    void recover(const QString& bundle) override
    {
        recovered.append(bundle);
        if (bundle.contains(QStringLiteral("broken")))
            throw Error(QStringLiteral("cannot recover"));
    }

    PermissionStatus permission = PermissionStatus::granted;
    // The desktop's own dialog chooses (Wayland): the picture it shares of a
    // display, or how sharing one fails.
    bool systemDialog = false;
    QImage sharedDisplay;
    std::exception_ptr displayPictureFailure;
    int displayPictures = 0;
    CaptureSources::Lists anotherDisplay;
    std::exception_ptr anotherDisplayFailure;
    int anotherDisplayAsks = 0;
    std::shared_ptr<QPromise<std::shared_ptr<ChosenSource>>> dialog; // the one shown, until answered
    int dialogsShown = 0;
    std::function<void()> onRunStart;
    QImage previewPicture; // the screenshot of every source; a blue 16 × 9 when null
    bool holdsPreviews = false; // screenshots are then answered by the test, through heldPreviews
    std::vector<std::shared_ptr<QPromise<QImage>>> heldPreviews;
    QHash<uint32_t, QImage> windowPictures;
    CaptureSources::Lists sources;
    std::optional<QString> sourcesError;
    bool checksSoundServer = false;
    std::vector<DeviceInfo> mics;
    std::vector<DeviceInfo> cams;
    std::optional<QString> defaultMic;
    std::optional<QString> defaultCam;
    QString runBundleName; // the next runs' bundle name; else "Recording <n>.orrec"
    QStringList unfinishedBundles;

    int permissionRequests = 0;
    int sourceLoads = 0;
    std::vector<RecordingOptions::Source> previewSources;
    std::vector<RecordingOptions> madeOptions;
    std::vector<std::shared_ptr<ChosenSource>> runChoices; // what each run was to record
    std::vector<FakeRun*> runs; // owned by the model
    QStringList recovered;
};

// A countdown the test ends by hand (or by cancelling it).
class FakeCountdown : public CountdownOverlay {
public:
    explicit FakeCountdown(int seconds)
        : CountdownOverlay(seconds, nullptr, false)
    {
    }
    QFuture<bool> run(ShowNumber showNumber) override
    {
        show = std::move(showNumber);
        show(seconds());
        promise.start();
        return promise.future();
    }
    void end()
    {
        promise.addResult(!isCancelled());
        promise.finish();
    }
    ShowNumber show;
    QPromise<bool> promise;
};

class FakeStatusItem : public RecordingStatusItem {
public:
    explicit FakeStatusItem(int* removed)
        : m_removed(removed)
    {
    }
    void setPaused(bool paused) override { lastPaused = paused; }
    void remove() override { ++*m_removed; }
    std::optional<bool> lastPaused;

private:
    int* m_removed;
};

// Everything a model needs, with fakes and a temporary settings file.
struct Rig {
    QTemporaryDir folder;
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    QString settingsPath = folder.filePath(QStringLiteral("settings.ini"));
    QDateTime clock = QDateTime(QDate(2026, 3, 14), QTime(9, 0, 0));
    QList<QWidget*> windows;
    QList<QScreen*> screens;
    FakeCountdown* countdown = nullptr;
    RecordingStatusItem::Actions statusActions;
    FakeStatusItem* statusItem = nullptr;
    int statusItemsRemoved = 0;
    int activations = 0;
    int pagesShown = 0; // the recorder's page opened to say why
    bool tray = false; // whether the desktop has a system tray
    bool minimises = true; // whether the desktop minimises windows
    bool hearsEscape = true; // whether Escape reaches the countdown from any application
    QStringList editorOpened;
    std::function<void()> hotKeyAction;
    std::function<std::unique_ptr<AreaSelector>()> areaSelector = [] { return AreaSelector::cancelling(); };
    int areaSelectorsMade = 0;
    std::function<std::unique_ptr<AreaSelector>(const QImage&)> pictureAreaSelector = [](const QImage&) {
        return AreaSelector::cancelling();
    };
    QList<QImage> picturesSelectedOn;

    QString recordings() const { return folder.filePath(QStringLiteral("Recordings")); }

    std::unique_ptr<RecorderModel> makeModel()
    {
        RecorderModel::Environment environment;
        environment.capture = capture;
        environment.settings = std::make_shared<QSettings>(settingsPath, QSettings::IniFormat);
        environment.now = [this] { return clock; };
        environment.makeAreaSelector = [this] {
            ++areaSelectorsMade;
            return areaSelector();
        };
        environment.makePictureAreaSelector = [this](const QImage& display) {
            picturesSelectedOn.append(display);
            return pictureAreaSelector(display);
        };
        environment.makeCountdown = [this](int seconds, QScreen*) {
            auto made = std::make_unique<FakeCountdown>(seconds);
            countdown = made.get();
            return made;
        };
        environment.makeStatusItem = [this](RecordingStatusItem::Actions actions) {
            statusActions = std::move(actions);
            auto made = std::make_unique<FakeStatusItem>(&statusItemsRemoved);
            statusItem = made.get();
            return made;
        };
        environment.registerHotKey = [this](const GlobalHotKey::Shortcut&, std::function<void()> action) {
            hotKeyAction = std::move(action);
            return std::unique_ptr<GlobalHotKey>();
        };
        environment.ownWindows = [this] { return windows; };
        environment.activateApplication = [this] { ++activations; };
        environment.showRecorderPage = [this] { ++pagesShown; };
        environment.openEditor = [this](const QString& bundle) { editorOpened.append(bundle); };
        environment.openFolder = [](const QString&) {};
        environment.recordingsFolder = [this] { return recordings(); };
        environment.screens = [this] { return screens; };
        environment.hasTray = [this] { return tray; };
        environment.minimisesWindows = [this] { return minimises; };
        environment.escapeCancelsCountdown = [this] { return hearsEscape; };
        return std::make_unique<RecorderModel>(std::move(environment));
    }

    // A settings file holding `values` before the model reads it.
    void store(const QList<std::pair<QString, QVariant>>& values)
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        for (const auto& [key, value] : values)
            settings.setValue(key, value);
        settings.sync();
    }
    QStringList storedKeys() const
    {
        QSettings settings(settingsPath, QSettings::IniFormat);
        return settings.allKeys();
    }
};

inline DisplayInfo display(uint32_t id, const QRectF& frame = QRectF(0, 0, 1920, 1080))
{
    return DisplayInfo {id, QStringLiteral("Screen %1").arg(id), frame, 1.0};
}

inline WindowInfo window(uint32_t id, const QRectF& frame = QRectF(100, 100, 400, 300))
{
    return WindowInfo {id, QStringLiteral("Window %1").arg(id), QStringLiteral("App"), std::nullopt, frame};
}

} // namespace orlentis::testing
