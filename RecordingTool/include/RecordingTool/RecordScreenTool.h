// The Record Screen tool as the shell sees it: its manifest, its page, its
// settings section, the launch hook (recovery, shortcut, command line) and
// the recording bundles it takes when the desktop opens them. It owns the
// application's one recorder model.
#pragma once

#include "EditorUI/EditorWindows.h"
#include "OrlentisCore/MainTask.h"
#include "OrlentisUI/ToolModule.h"
#include "RecordingTool/LaunchAutomation.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace orlentis {

class DeviceMonitor;
class RecorderModel;

class RecordScreenTool : public ToolModule {
public:
    // With the system's recorder model, watching the capture devices.
    RecordScreenTool();
    explicit RecordScreenTool(std::unique_ptr<RecorderModel> model);
    ~RecordScreenTool() override;

    // Built once; readable without creating the tool.
    static const ToolManifest& staticManifest();

    const ToolManifest& manifest() const override { return staticManifest(); }
    // True while anything of a recording runs, an unattended one included.
    bool isBusy() const override;
    // Whether quitting now would cut a recording short (see RecorderModel::hasRecording).
    bool hasRecording() const;
    // Stops and finishes the recording because the application quits (see
    // RecorderModel::endForQuit); done at once when there is none.
    MainTask endRecordingForQuit();
    QWidget* makeView(const QStringList& initialFiles) override;
    void applicationDidLaunch() override;
    // Takes every recording bundle (".orrec", exactly) of the list; true when there was one.
    bool open(const QStringList& files) override;
    QWidget* makeSettingsView() override;

    RecorderModel& model() const { return *m_model; }

    // What this launch's command line asks of the recorder (set by the shell
    // before the launch hook runs).
    void setLaunchArguments(const LaunchAutomation::Arguments& arguments, const QString& workingDirectory);
    // What a later launch's command line asks: its library and editor requests.
    void handleForwardedLaunch(const LaunchAutomation::Arguments& arguments, const QString& workingDirectory);
    // How the shell shows this tool's page, opening the main window: where
    // the recorder tells why the shortcut could not record.
    void setPageOpener(std::function<void()> open);

    // The recording bundles of a list, in list order.
    static QStringList recordingBundles(const QStringList& files);
    // Closes the editor windows before the application quits; false when
    // one stays open to ask about changes that could not be saved.
    static bool closeEditorWindows();
    // Closes them without asking, when no one can answer (a termination
    // signal); returns the recordings whose last changes are lost.
    static std::vector<EditorWindows::LostChanges> closeEditorWindowsWithoutAsking();

private:
    std::unique_ptr<RecorderModel> m_model;
    // Made by the launch hook when the tool runs on the system's devices
    // (opening the sound server and udev is not needed for the first window).
    bool m_watchesDevices = false;
    std::unique_ptr<DeviceMonitor> m_devices;
    LaunchAutomation::Arguments m_arguments;
    QString m_workingDirectory;
};

} // namespace orlentis
