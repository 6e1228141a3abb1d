/*
 * Mirrors the state of an UpdateController for the interface, passes commands on to it and decides
 * whether a relaunch has to wait. A changed setting travels in a circle: the widget calls
 * AppUpdates, the controller takes the value and signals, and AppUpdates copies it and signals the
 * widgets. The equality tests along the way stop the circle after one round. The widgets hold
 * AppUpdates through a QPointer and treat its absence as no check being possible.
 */
#include "AppUpdates.h"

#include "Style.h"
#include "OrlentisUI/FormSection.h"
#include "ToolCatalog.h"
#include "OrlentisCore/JobEngine.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace orlentis {

UpdateController::~UpdateController() = default;

void PackageManagedUpdates::setAutomaticallyChecksForUpdates(bool value)
{
    if (m_automatic == value)
        return;
    m_automatic = value;
    emit automaticallyChecksForUpdatesChanged(value);
}

AppUpdates::AppUpdates(std::unique_ptr<UpdateController> controller, JobEngine& engine, Modules modules, int pollMs,
    QObject* parent)
    : QObject(parent)
    , m_controller(std::move(controller))
    , m_engine(engine)
    , m_modules(std::move(modules))
    , m_pollMs(pollMs)
{
    // The current values first, then every change.
    setCanCheck(m_controller->canCheckForUpdates());
    setAutomatic(m_controller->automaticallyChecksForUpdates());
    connect(m_controller.get(), &UpdateController::canCheckForUpdatesChanged, this, &AppUpdates::setCanCheck);
    connect(m_controller.get(), &UpdateController::automaticallyChecksForUpdatesChanged, this,
        &AppUpdates::setAutomatic);
    // The controller asks through this function and may relaunch at once only when it gets false.
    m_controller->shouldPostponeRelaunch = [this](std::function<void()> proceed) {
        return shouldPostponeRelaunch(std::move(proceed));
    };
}

AppUpdates::~AppUpdates() = default;

AppUpdates& AppUpdates::shared()
{
    // Created on first use and never deleted, so references to it stay valid until the process
    // ends. The tool modules are passed as a function, so the catalogue is not asked for them here
    // but at a busy check.
    static AppUpdates* updates = new AppUpdates(std::make_unique<PackageManagedUpdates>(), JobEngine::shared(),
        [] { return ToolCatalog::modules(); });
    return *updates;
}

void AppUpdates::start()
{
    if (m_started)
        return;
    m_started = true;
    m_controller->startUpdater();
}

void AppUpdates::checkForUpdates()
{
    if (!m_canCheck)
        return;
    if (QWidget* window = QApplication::activeWindow())
        window->raise();
    m_controller->checkForUpdates();
}

void AppUpdates::setAutomaticallyChecksForUpdates(bool value)
{
    // The value is not stored here: m_automatic follows only when the controller signals the
    // change, so the mirror cannot run ahead of the controller.
    m_controller->setAutomaticallyChecksForUpdates(value);
}

bool AppUpdates::isBusy() const
{
    if (!m_engine.activeJobs().isEmpty())
        return true;
    // The list is fetched anew on each call, and the search stops at the first busy module.
    // Modules are not asked at all while a job is active.
    for (ToolModule* tool : m_modules()) {
        if (tool->isBusy())
            return true;
    }
    return false;
}

bool AppUpdates::shouldPostponeRelaunch(std::function<void()> proceed)
{
    if (!isBusy())
        return false;
    waitUntilIdle(std::move(proceed));
    return true;
}

void AppUpdates::waitUntilIdle(std::function<void()> proceed)
{
    // No limit on the rounds: the relaunch waits as long as anything is busy.
    QTimer::singleShot(m_pollMs, this, [this, proceed = std::move(proceed)]() mutable {
        if (isBusy())
            waitUntilIdle(std::move(proceed));
        else
            proceed();
    });
}

void AppUpdates::setCanCheck(bool value)
{
    if (m_canCheck == value)
        return;
    m_canCheck = value;
    emit canCheckForUpdatesChanged();
}

void AppUpdates::setAutomatic(bool value)
{
    if (m_automatic == value)
        return;
    m_automatic = value;
    emit automaticallyChecksForUpdatesChanged();
}

CheckForUpdatesButton::CheckForUpdatesButton(AppUpdates& updates, QWidget* parent)
    : QPushButton(tr("Check for Updates…"), parent)
{
    QPointer<AppUpdates> source(&updates);
    setEnabled(updates.canCheckForUpdates());
    connect(&updates, &AppUpdates::canCheckForUpdatesChanged, this,
        [this, source] { setEnabled(source && source->canCheckForUpdates()); });
    connect(this, &QPushButton::clicked, this, [source] {
        if (source)
            source->checkForUpdates();
    });
}

UpdateSettings::UpdateSettings(AppUpdates& updates, QWidget* parent)
    : QWidget(parent)
{
    // The section says only what this installation really does: where no
    // update check can start, the system's package manager updates Orlentis,
    // and a switch or a button for checks that never happen would only
    // mislead, so the section says so instead of showing them.
    auto* section = new FormSection(tr("Updates"), QString(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section);

    auto* packaged = new QLabel(tr("Orlentis is updated with the rest of your system by its package manager."));
    packaged->setWordWrap(true);
    QWidget* packagedRow = section->addRow(packaged);

    auto* automatic = new QCheckBox(tr("Automatically check for updates"));
    automatic->setChecked(updates.automaticallyChecksForUpdates());
    QPointer<AppUpdates> source(&updates);
    connect(automatic, &QCheckBox::toggled, this, [source](bool on) {
        if (source)
            source->setAutomaticallyChecksForUpdates(on);
    });
    // setChecked can raise toggled, which sends the same value back to the controller;
    // PackageManagedUpdates ignores a value it already has.
    connect(&updates, &AppUpdates::automaticallyChecksForUpdatesChanged, automatic,
        [automatic, source] { automatic->setChecked(source && source->automaticallyChecksForUpdates()); });
    QWidget* automaticRow = section->addRow(automatic);

    auto* check = new CheckForUpdatesButton(updates);
    QWidget* checkRow = section->addRow(QString(), check);

    // Shows either the package manager's text or the two controls for checks, never both. With
    // PackageManagedUpdates the answer is always false, so the text is what appears.
    const auto follow = [section, packagedRow, automaticRow, checkRow, source] {
        const bool can = source && source->canCheckForUpdates();
        section->setFooter(can ? tr("Available updates can be downloaded and installed here. Orlentis waits for "
                                    "recordings and jobs to finish before restarting.")
                               : QString());
        packagedRow->setVisible(!can);
        automaticRow->setVisible(can);
        checkRow->setVisible(can);
    };
    // The signal comes only on a change, so the rows need this first call to match the present
    // state.
    follow();
    connect(&updates, &AppUpdates::canCheckForUpdatesChanged, this, follow);
}

} // namespace orlentis
