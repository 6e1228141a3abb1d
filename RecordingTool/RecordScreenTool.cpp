/*
 * Connects the recorder to the surrounding application: its page and settings view, the launch
 * sequence, forwarded launches, opened recordings and quitting. Both constructors end up with one
 * owned recorder model, which the page, the device monitor and launch automation all work on.
 * Launch arguments are only stored when set; applicationDidLaunch later acts on them, so they have
 * to be set before it runs. Editor windows are reached through static functions, so the opener,
 * in-use check and view factory registered here apply to the whole process.
 */
#include "RecordingTool/RecordScreenTool.h"

#include "OrlentisUI/ToolPage.h"
#include "EditorUI/EditorWindows.h"
#include "RecordingLibrary/EditorHandoff.h"
#include "EditorUI/views/EditorView.h"
#include "EditorUI/inspector/EditorInspector.h"
#include "RecordingSettingsView.h"
#include "RecordingLibrary/RecordingsWindow.h"
#include "RecorderKit/DeviceMonitor.h"
#include "RecordingTool/LaunchAutomation.h"
#include "RecorderUI/RecorderModel.h"
#include "RecorderUI/RecorderView.h"
#include "RecordingLibrary/RecordingFolders.h"

#include <QDir>
#include <QFileInfo>

namespace orlentis {

RecordScreenTool::RecordScreenTool()
    : RecordScreenTool(std::make_unique<RecorderModel>(RecorderModel::Environment::system()))
{
    // Set after the delegated constructor has finished, so a tool built around a model handed in
    // keeps the flag's declared default.
    m_watchesDevices = true;
}

RecordScreenTool::RecordScreenTool(std::unique_ptr<RecorderModel> model)
    : m_model(std::move(model))
    , m_workingDirectory(QDir::currentPath())
{
    // The library's and the recorder's cards open recordings in the editor windows.
    EditorHandoff::setOpener(&EditorWindows::open);
    // Neither a recording in progress nor an open editor may lose its bundle to the Trash.
    RecorderModel* recorder = m_model.get();
    // The recording test comes first, so its reason is the one given when both apply; nullopt
    // means no objection.
    RecordingsWindow::setInUseCheck([recorder](const QString& bundle) -> std::optional<QString> {
        if (recorder->isRecordingInto(bundle))
            return QObject::tr("it is being recorded.");
        if (EditorWindows::isOpen(bundle))
            return QObject::tr("it is open in the editor.");
        return std::nullopt;
    });
}

RecordScreenTool::~RecordScreenTool()
{
    // The check captured a raw pointer to the model. This body runs before the members are
    // destroyed, so the check is gone before that pointer dangles.
    RecordingsWindow::setInUseCheck({});
}

const ToolManifest& RecordScreenTool::staticManifest()
{
    static const ToolManifest manifest {
        "video.record-screen",
        "Record Screen",
        "Record a display, window or area with camera, microphone and system audio.",
        ToolCategory::video,
        "record.circle",
        {"capture", "screencast", "video", "camera", "microphone"},
        {},
        {Permission::screenRecording},
    };
    return manifest;
}

bool RecordScreenTool::isBusy() const
{
    return m_model->isBusy();
}

bool RecordScreenTool::hasRecording() const
{
    return m_model->hasRecording();
}

MainTask RecordScreenTool::endRecordingForQuit()
{
    return m_model->endForQuit();
}

QWidget* RecordScreenTool::makeView(const QStringList&)
{
    // The initial files are not used: the recorder takes no files.
    RecorderModel& model = *m_model;
    // The view is built when the page calls this function, which refers to the model owned by this
    // tool; the tool must therefore outlive such calls.
    return new ToolPage(manifest(), [&model] { return new RecorderView(model); });
}

void RecordScreenTool::setLaunchArguments(const LaunchAutomation::Arguments& arguments, const QString& workingDirectory)
{
    m_arguments = arguments;
    m_workingDirectory = workingDirectory;
}

void RecordScreenTool::applicationDidLaunch()
{
    // A repeated call keeps the existing monitor, so a device change is not connected twice.
    if (m_watchesDevices && !m_devices) {
        m_devices = std::make_unique<DeviceMonitor>();
        QObject::connect(m_devices.get(), &DeviceMonitor::changed, &m_model->sources(), &RecorderSources::refreshDevices);
    }
    m_model->recoverUnfinished();
    // Exports killed with an earlier run left their hidden partial files
    // beside the recordings or in the export folder.
    OutputPolicy::removeAbandonedPartialsSoon(
        {m_model->recordingsFolder(), RecordingFolders::exportPolicy().folder(std::nullopt)});
    m_model->installHotKey();
    // Editor windows show the editor's view of their loaded model, with its inspector.
    if (!EditorWindows::viewFactory()) {
        EditorWindows::setViewFactory([](EditorModel& model, QWidget* parent) {
            return new EditorView(model, new InspectorColumn(model), parent);
        });
    }
    // Runs last because it can open an editor window or start recording straight away, and the
    // view factory must be in place by then.
    LaunchAutomation::run(*m_model, m_arguments, m_workingDirectory);
}

void RecordScreenTool::setPageOpener(std::function<void()> open)
{
    m_model->setPageOpener(std::move(open));
}

void RecordScreenTool::handleForwardedLaunch(const LaunchAutomation::Arguments& arguments, const QString& workingDirectory)
{
    // Relative paths resolve against the directory passed in, not the stored one. A duration is
    // ignored on this route, so no unattended recording begins.
    LaunchAutomation::handleForwarded(*m_model, arguments, workingDirectory);
}

bool RecordScreenTool::closeEditorWindows()
{
    return EditorWindows::closeAll();
}

std::vector<EditorWindows::LostChanges> RecordScreenTool::closeEditorWindowsWithoutAsking()
{
    return EditorWindows::closeAllWithoutAsking();
}

QStringList RecordScreenTool::recordingBundles(const QStringList& files)
{
    QStringList bundles;
    for (const QString& file : files) {
        // The name's last extension, case-sensitively; a trailing slash of a folder does not count.
        QString name = file;
        // "/a/Take.orrec//" is cut to "/a/Take.orrec", since a path ending in a slash has no
        // suffix. The size test leaves a bare "/" intact.
        while (name.endsWith(QLatin1Char('/')) && name.size() > 1)
            name.chop(1);
        // "Take.orrec.zip" and "Take.ORREC" are both passed over. A match is added as it was
        // given, slashes included.
        if (QFileInfo(name).suffix() == QLatin1String("orrec"))
            bundles.append(file);
    }
    return bundles;
}

bool RecordScreenTool::open(const QStringList& files)
{
    const QStringList bundles = recordingBundles(files);
    for (const QString& bundle : bundles)
        EditorWindows::open(bundle);
    // True means at least one path had the recording extension; other files in the list are
    // skipped silently.
    return !bundles.isEmpty();
}

QWidget* RecordScreenTool::makeSettingsView()
{
    return new RecordingSettingsView;
}

} // namespace orlentis
