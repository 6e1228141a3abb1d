// The settings page: General (login item, taskbar presence), Output (where
// converted files go, the output folder), Updates, each tool's own section,
// and the state of the permissions. Every control takes effect at once.
#pragma once

#include "OrlentisPlatform/PermissionCenter.h"

#include <QHash>
#include <QObject>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orlentis {

class AppUpdates;
class JobEngine;
class ToolModule;

// The state and rules of the General and Output sections.
class GeneralSettingsModel : public QObject {
    Q_OBJECT

public:
    explicit GeneralSettingsModel(JobEngine& engine, QObject* parent = nullptr);

    bool launchAtLogin() const { return m_launchAtLogin; }
    const std::optional<QString>& launchError() const { return m_launchError; }
    // Writes or removes the login item; on failure keeps the message and
    // shows what the system reports.
    void setLaunchAtLogin(bool enabled);

    bool alwaysInTaskbar() const { return m_alwaysInTaskbar; }
    // Stores the preference and re-applies the presence policy at once.
    void setAlwaysInTaskbar(bool always);

    bool nextToInput() const { return m_nextToInput; }
    void setNextToInput(bool nextToInput);
    const QString& folder() const { return m_folder; }
    void setFolder(const QString& folder);
    // The folder with "~" for a leading home folder.
    QString folderForDisplay() const;
    bool folderExists() const;

signals:
    void changed();

private:
    JobEngine& m_engine;
    bool m_launchAtLogin;
    std::optional<QString> m_launchError;
    bool m_alwaysInTaskbar;
    bool m_nextToInput;
    QString m_folder;
};

// One permission row's texts.
struct PermissionRowText {
    QString title;
    QString description;
};
PermissionRowText permissionRowText(Permission permission);

class SettingsView : public QWidget {
    Q_OBJECT

public:
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;

    SettingsView(JobEngine& engine, AppUpdates& updates, const QList<ToolModule*>& modules, QWidget* parent = nullptr);

    GeneralSettingsModel& general() { return *m_general; }
    // Tests replace the folder dialog.
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }
    void chooseFolder();
    // Reads every permission's status afresh.
    void refreshPermissions();
    const QHash<Permission, PermissionStatus>& permissionStatuses() const { return m_statuses; }
    QWidget* permissionStatusItem(Permission permission) const { return m_statusItems.value(permission); }
    // Titles of the sections, top to bottom.
    QStringList sectionTitles() const;
    // What the General section says of closing every window, with a system
    // tray on the desktop or without one.
    static QString generalFooter(bool hasTray);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncGeneral();
    void syncPermissions();

    GeneralSettingsModel* m_general;
    FolderChooser m_chooser;
    QVBoxLayout* m_sections = nullptr;
    QCheckBox* m_login = nullptr;
    QLabel* m_loginError = nullptr;
    QComboBox* m_taskbar = nullptr;
    QComboBox* m_destination = nullptr;
    QLabel* m_folderLabel = nullptr;
    QLabel* m_folderWarning = nullptr; // why files can't be saved in the chosen folder
    QPushButton* m_reveal = nullptr;
    QHash<Permission, PermissionStatus> m_statuses;
    QHash<Permission, QWidget*> m_statusItems;
};

} // namespace orlentis
