// The application's one wrapper around software updates: mirrors whether a
// check can start and the automatic-check preference, offers the "Check for
// Updates…" button and the Updates settings section, and holds back a
// relaunch while a job or a tool is busy. Linux installs updates through the
// package manager, so the controller the application uses never offers a
// check and never asks to relaunch.
#pragma once

#include <QObject>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

namespace orlentis {

class JobEngine;
class ToolModule;

// What the application needs of an update mechanism.
class UpdateController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~UpdateController() override;

    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual void startUpdater() = 0;
    virtual void checkForUpdates() = 0;

    // Asked before relaunching to finish an update: true postpones the
    // relaunch until `proceed` is called.
    std::function<bool(std::function<void()> proceed)> shouldPostponeRelaunch;

signals:
    void canCheckForUpdatesChanged(bool value);
    void automaticallyChecksForUpdatesChanged(bool value);
};

// The controller of a package-managed installation: no check can ever start.
class PackageManagedUpdates : public UpdateController {
    Q_OBJECT

public:
    using UpdateController::UpdateController;
    bool canCheckForUpdates() const override { return false; }
    bool automaticallyChecksForUpdates() const override { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool value) override;
    void startUpdater() override { }
    void checkForUpdates() override { }

private:
    // The package manager updates Orlentis; Orlentis itself never checks.
    bool m_automatic = false;
};

class AppUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates NOTIFY
            automaticallyChecksForUpdatesChanged)

public:
    using Modules = std::function<QList<ToolModule*>()>;

    // `pollMs` is the pause between busy checks while a relaunch waits.
    AppUpdates(std::unique_ptr<UpdateController> controller, JobEngine& engine, Modules modules,
        int pollMs = 1000, QObject* parent = nullptr);
    ~AppUpdates() override;

    // The one instance: the shared engine, the tool catalogue and the package-managed controller.
    static AppUpdates& shared();

    bool canCheckForUpdates() const { return m_canCheck; }
    bool automaticallyChecksForUpdates() const { return m_automatic; }
    bool started() const { return m_started; }
    UpdateController& controller() const { return *m_controller; }

    // Starts the updater the first time; later calls do nothing.
    void start();
    // Brings the application forward and asks for a check, when one can start.
    void checkForUpdates();
    void setAutomaticallyChecksForUpdates(bool value);

    // An active job, or the first busy tool module in catalogue order.
    bool isBusy() const;
    // The relaunch question: false relaunches now; true waits, checking every
    // poll interval, and calls `proceed` once nothing is busy.
    bool shouldPostponeRelaunch(std::function<void()> proceed);

signals:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();

private:
    void setCanCheck(bool value);
    void setAutomatic(bool value);
    void waitUntilIdle(std::function<void()> proceed);

    std::unique_ptr<UpdateController> m_controller;
    JobEngine& m_engine;
    Modules m_modules;
    int m_pollMs;
    bool m_canCheck = false;
    bool m_automatic = true;
    bool m_started = false;
};

// "Check for Updates…", disabled while no check can start.
class CheckForUpdatesButton : public QPushButton {
    Q_OBJECT

public:
    explicit CheckForUpdatesButton(AppUpdates& updates, QWidget* parent = nullptr);
};

// The Updates section of the settings page.
class UpdateSettings : public QWidget {
    Q_OBJECT

public:
    explicit UpdateSettings(AppUpdates& updates, QWidget* parent = nullptr);
};

} // namespace orlentis
