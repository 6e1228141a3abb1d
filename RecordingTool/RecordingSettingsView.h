// The recorder's section of the settings page: where recordings are saved
// and where exports go ("Next to the recording" until a folder is chosen),
// each with "Choose…" and a button that shows the folder.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orlentis {

class FormSection;
class MiddleElidedLabel;

// One folder row: the path (shortened in the middle), "Choose…" and a
// button that creates the folder if needed and shows it.
class FolderControl : public QWidget {
    Q_OBJECT

public:
    explicit FolderControl(QWidget* parent = nullptr);
    // What the folder is for ("Recordings Folder"): a screen reader tells
    // this row's buttons from the next one's by it.
    void setFolderName(const QString& name);
    void setPath(const QString& text);
    // Absent disables the reveal button.
    void setReveal(const std::optional<QString>& folder);
    // Why files can't be saved in the folder, shown under it; absent hides it.
    void setWarning(const std::optional<QString>& warning);
    QString warningText() const;
    QString pathText() const;
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* revealButton() const { return m_reveal; }

signals:
    void chooseRequested();

private:
    MiddleElidedLabel* m_path;
    QPushButton* m_choose;
    QPushButton* m_reveal;
    QLabel* m_warning;
    std::optional<QString> m_folder;
};

class RecordingSettingsView : public QWidget {
    Q_OBJECT

public:
    // The folder dialog: starts at a folder, returns the chosen one or nothing.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;
    // Opens a folder in the file manager.
    using FolderOpener = std::function<void(const QString& folder)>;

    // `systemWideShortcuts`: whether the desktop gives applications global
    // shortcuts (GlobalHotKey::isAvailable() when absent); without them the
    // start/stop shortcut row offers the command to bind in the desktop's
    // own keyboard settings instead.
    explicit RecordingSettingsView(QWidget* parent = nullptr, std::optional<bool> systemWideShortcuts = std::nullopt);

    const QString& recordings() const { return m_recordings; }
    const std::optional<QString>& exports() const { return m_exports; }

    void chooseRecordingsFolder();
    void chooseExportFolder();
    void resetExportFolder();
    std::optional<QString> chooseFolder(const QString& start);

    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }
    void setFolderOpener(FolderOpener opener) { m_opener = std::move(opener); }

    FolderControl* recordingsRow() const { return m_recordingsRow; }
    FolderControl* exportsRow() const { return m_exportsRow; }
    QPushButton* resetButton() const { return m_reset; }
    FormSection* section() const { return m_section; }
    // The shortcut row's text, and the command field where it is offered.
    QLabel* shortcutText() const { return m_shortcutText; }
    QLineEdit* shortcutCommand() const { return m_shortcutCommand; }

private:
    void addShortcutRow(bool systemWideShortcuts);
    void sync();
    void reveal(const QString& folder);

    QString m_recordings;
    std::optional<QString> m_exports;
    FolderChooser m_chooser;
    FolderOpener m_opener;
    FormSection* m_section;
    FolderControl* m_recordingsRow;
    FolderControl* m_exportsRow;
    QPushButton* m_reset;
    QLabel* m_shortcutText = nullptr;
    QLineEdit* m_shortcutCommand = nullptr;
};

} // namespace orlentis
