/*
 * Keeps two folder choices, m_recordings and the optional m_exports, and shows them in two folder
 * rows. Both are read from RecordingFolders when the view is built. A click on a row's choose
 * button arrives as chooseRequested; the handler asks for a folder, changes the member, stores it
 * through RecordingFolders and calls sync(), which redraws both rows from the members. Code that
 * changes a member without calling sync() leaves the old folder on the page.
 */
#include "RecordingSettingsView.h"

#include "OrlentisPlatform/GlobalHotKey.h"
#include "OrlentisUI/FileDialogs.h"
#include "OrlentisUI/FileReveal.h"
#include "OrlentisUI/FormSection.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/PathDisplay.h"
#include "OrlentisUI/Symbols.h"
#include "RecordingTool/LaunchAutomation.h"
#include "RecordingLibrary/RecordingFolders.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlentis {

// The children are created without a parent and get one when the layouts take them in. The choose
// click is passed on as a signal, while the reveal button is left unconnected here: the owner
// connects it through revealButton() and decides how a folder is shown.
FolderControl::FolderControl(QWidget* parent)
    : QWidget(parent)
    , m_path(new MiddleElidedLabel)
    , m_choose(new QPushButton(tr("Choose…")))
    , m_reveal(new QPushButton)
    , m_warning(new QLabel)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* layout = new QHBoxLayout;
    column->addLayout(layout);
    m_warning->setObjectName(QStringLiteral("folderWarning"));
    m_warning->setWordWrap(true);
    QPalette red = m_warning->palette();
    red.setColor(QPalette::WindowText, QColor(Qt::red).darker(110));
    m_warning->setPalette(red);
    m_warning->hide();
    column->addWidget(m_warning);
    useSecondaryStyle(m_path);
    m_path->setMinimumWidth(80);
    layout->addWidget(m_path, 1);
    layout->addWidget(m_choose);
    m_reveal->setIcon(symbolIcon(QStringLiteral("folder")));
    m_reveal->setToolTip(tr("Show in Folder"));
    m_reveal->setEnabled(false);
    layout->addWidget(m_reveal);
    connect(m_choose, &QPushButton::clicked, this, &FolderControl::chooseRequested);
}

// Changes only the accessible names; the visible text stays. "Export Folder" makes the choose
// button read as "Choose Export Folder…".
void FolderControl::setFolderName(const QString& name)
{
    m_choose->setAccessibleName(tr("Choose %1…").arg(name));
    m_reveal->setAccessibleName(showInFolderName(name));
}

void FolderControl::setPath(const QString& text)
{
    m_path->setText(text);
}

QString FolderControl::pathText() const
{
    return m_path->text();
}

void FolderControl::setWarning(const std::optional<QString>& warning)
{
    m_warning->setText(warning.value_or(QString()));
    m_warning->setVisible(warning.has_value());
}

// Asks isHidden() and not isVisible(), because it looks at the label's own state: a warning set
// before the page is on screen is still returned.
QString FolderControl::warningText() const
{
    return m_warning->isHidden() ? QString() : m_warning->text();
}

void FolderControl::setReveal(const std::optional<QString>& folder)
{
    m_folder = folder;
    m_reveal->setEnabled(folder.has_value());
}

RecordingSettingsView::RecordingSettingsView(QWidget* parent, std::optional<bool> systemWideShortcuts)
    : QWidget(parent)
    , m_recordings(RecordingFolders::recordingsFolder())
    , m_exports(RecordingFolders::exportFolder())
    , m_section(new FormSection(tr("Screen Recording"),
          tr("Recordings already saved stay where they are. Exports and captions go to the export folder.")))
    , m_recordingsRow(new FolderControl)
    , m_exportsRow(new FolderControl)
    , m_reset(new QPushButton(tr("Reset")))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_section);

    auto* recordingsLine = new QWidget;
    auto* recordingsLayout = new QHBoxLayout(recordingsLine);
    recordingsLayout->setContentsMargins(0, 0, 0, 0);
    recordingsLayout->addWidget(new QLabel(tr("Save recordings in")));
    recordingsLayout->addWidget(m_recordingsRow, 1);
    m_recordingsRow->setFolderName(tr("Recordings Folder"));
    m_section->addRow(recordingsLine);

    auto* exportsLine = new QWidget;
    auto* exportsLayout = new QHBoxLayout(exportsLine);
    exportsLayout->setContentsMargins(0, 0, 0, 0);
    exportsLayout->addWidget(new QLabel(tr("Export videos to")));
    exportsLayout->addWidget(m_exportsRow, 1);
    m_exportsRow->setFolderName(tr("Export Folder"));
    m_reset->setToolTip(tr("Export next to the recording"));
    exportsLayout->addWidget(m_reset);
    m_section->addRow(exportsLine);
    // An explicit argument wins over the platform's answer, so either form of the shortcut row can
    // be built on any desktop.
    addShortcutRow(systemWideShortcuts.value_or(GlobalHotKey::isAvailable()));

    connect(m_recordingsRow, &FolderControl::chooseRequested, this, &RecordingSettingsView::chooseRecordingsFolder);
    connect(m_exportsRow, &FolderControl::chooseRequested, this, &RecordingSettingsView::chooseExportFolder);
    connect(m_reset, &QPushButton::clicked, this, &RecordingSettingsView::resetExportFolder);
    // The folder is read at the click, not when connecting, so a folder chosen later is the one
    // shown.
    connect(m_recordingsRow->revealButton(), &QPushButton::clicked, this, [this] { reveal(m_recordings); });
    connect(m_exportsRow->revealButton(), &QPushButton::clicked, this, [this] {
        // The button is disabled while there is no export folder; the check keeps an empty
        // optional from being dereferenced however the click arrives.
        if (m_exports)
            reveal(*m_exports);
    });
    // Must come after the rows are laid out: showing the reset button while it has no parent would
    // open it as a window of its own.
    sync();
}

// Builds one of two forms of the row. With global shortcuts the key is shown beside the label and
// m_shortcutCommand stays null, so users of shortcutCommand() must check it. Without them the
// explanation goes below the label, followed by the command and its copy button.
void RecordingSettingsView::addShortcutRow(bool systemWideShortcuts)
{
    auto* line = new QWidget;
    auto* layout = new QVBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Start or stop recording")));
    top->addStretch(1);
    m_shortcutText = new QLabel;
    m_shortcutText->setWordWrap(true);
    if (systemWideShortcuts) {
        m_shortcutText->setText(GlobalHotKey::recorderShortcut().display);
        top->addWidget(m_shortcutText);
        layout->addLayout(top);
    } else {
        // The desktop's own keyboard settings can run a command instead.
        layout->addLayout(top);
        m_shortcutText->setText(tr("This desktop gives applications no global shortcuts. To start and stop recording "
                                   "from the keyboard, add a shortcut in your desktop's keyboard settings that runs:"));
        layout->addWidget(m_shortcutText);
        auto* commandLine = new QHBoxLayout;
        m_shortcutCommand = new QLineEdit(LaunchAutomation::toggleCommand());
        // Read-only text can still be selected and copied by hand, but the command can't be
        // altered by accident.
        m_shortcutCommand->setReadOnly(true);
        m_shortcutCommand->setAccessibleName(tr("Command to start and stop recording"));
        commandLine->addWidget(m_shortcutCommand, 1);
        auto* copy = new QPushButton(tr("Copy"));
        connect(copy, &QPushButton::clicked, this, [this] {
            if (auto* clipboard = QGuiApplication::clipboard())
                clipboard->setText(m_shortcutCommand->text());
        });
        commandLine->addWidget(copy);
        layout->addLayout(commandLine);
    }
    m_section->addRow(line);
}

// Copies the members into the widgets and stores nothing, so it can be called after any change.
// Both rows are refreshed even if one folder changed, which also checks both folders for warnings
// again.
void RecordingSettingsView::sync()
{
    m_recordingsRow->setPath(displayPath(m_recordings));
    m_recordingsRow->setReveal(m_recordings);
    m_exportsRow->setPath(m_exports ? displayPath(*m_exports) : tr("Next to the recording"));
    m_exportsRow->setReveal(m_exports);
    // With no export folder chosen there is nothing to reset, so the button disappears.
    m_reset->setVisible(m_exports.has_value());
    // Said when a folder is chosen, not when the first recording fails.
    m_recordingsRow->setWarning(folderWarning(m_recordings));
    // Passing nothing also clears a warning left from the folder that was chosen before the reset.
    m_exportsRow->setWarning(m_exports ? folderWarning(*m_exports) : std::nullopt);
}

void RecordingSettingsView::reveal(const QString& folder)
{
    // Showing the folder creates it first; a failure still opens the location.
    QDir().mkpath(folder);
    // An installed opener replaces the file manager entirely; the folder has been requested from
    // the file system by then in both cases.
    if (m_opener)
        m_opener(folder);
    else
        openInFileManager(folder);
}

std::optional<QString> RecordingSettingsView::chooseFolder(const QString& start)
{
    // An installed chooser replaces the dialog. Either way an absent result means that nothing was
    // chosen, and the callers then leave everything as it was.
    if (m_chooser)
        return m_chooser(this, start);
    return FileDialogs::chooseFolder(this, tr("Choose"), start, tr("Choose"));
}

void RecordingSettingsView::chooseRecordingsFolder()
{
    const std::optional<QString> chosen = chooseFolder(m_recordings);
    if (!chosen)
        return;
    // The member and the stored setting get the same cleaned path: "/videos/old/../new/" becomes
    // "/videos/new".
    m_recordings = QDir::cleanPath(*chosen);
    RecordingFolders::setRecordingsFolder(m_recordings);
    sync();
}

void RecordingSettingsView::chooseExportFolder()
{
    // Without an export folder the dialog starts at the recordings folder, which is always set to
    // some value here.
    const std::optional<QString> chosen = chooseFolder(m_exports.value_or(m_recordings));
    if (!chosen)
        return;
    m_exports = QDir::cleanPath(*chosen);
    RecordingFolders::setExportFolder(m_exports);
    sync();
}

void RecordingSettingsView::resetExportFolder()
{
    // Absence is the stored value for exporting next to the recording, so nullopt is written and
    // not an empty path.
    m_exports.reset();
    RecordingFolders::setExportFolder(std::nullopt);
    sync();
}

} // namespace orlentis
