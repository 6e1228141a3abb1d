/*
 * Lets the user choose the folder recordings are saved in and the folder exports go to. The view
 * holds both choices as members, read from RecordingFolders when it is built. A change goes first
 * into the member, then into RecordingFolders, and then sync() redraws both rows from the members.
 * An export choice without a value means that exports are put next to the recording.
 */
#include "library/RecordingSettingsView.h"

#include "OrlentisUI/FileDialogs.h"
#include "OrlentisUI/FormSection.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/PathDisplay.h"
#include "OrlentisUI/Symbols.h"
#include "library/RecordingFolders.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace orlentis {

FolderControl::FolderControl(QWidget* parent)
    : QWidget(parent)
    , m_path(new MiddleElidedLabel)
    , m_choose(new QPushButton(tr("Choose…")))
    , m_reveal(new QPushButton)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    useSecondaryStyle(m_path);
    m_path->setMinimumWidth(80);
    layout->addWidget(m_path, 1);
    layout->addWidget(m_choose);
    m_reveal->setIcon(symbolIcon(QStringLiteral("folder")));
    m_reveal->setToolTip(tr("Show in Folder"));
    m_reveal->setAccessibleName(tr("Show in Folder"));
    m_reveal->setEnabled(false);
    layout->addWidget(m_reveal);
    // Only the choose click is passed on as a signal. The owner connects to revealButton() itself,
    // because it knows which folder to open.
    connect(m_choose, &QPushButton::clicked, this, &FolderControl::chooseRequested);
}

void FolderControl::setPath(const QString& text)
{
    m_path->setText(text);
}

QString FolderControl::pathText() const
{
    return m_path->text();
}

// No folder turns the button off, while the path text is set separately: the export row can read
// "Next to the recording" and have nothing to show.
void FolderControl::setReveal(const std::optional<QString>& folder)
{
    m_folder = folder;
    m_reveal->setEnabled(folder.has_value());
}

RecordingSettingsView::RecordingSettingsView(QWidget* parent)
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
    m_section->addRow(recordingsLine);

    auto* exportsLine = new QWidget;
    auto* exportsLayout = new QHBoxLayout(exportsLine);
    exportsLayout->setContentsMargins(0, 0, 0, 0);
    exportsLayout->addWidget(new QLabel(tr("Export videos to")));
    exportsLayout->addWidget(m_exportsRow, 1);
    m_reset->setToolTip(tr("Export next to the recording"));
    exportsLayout->addWidget(m_reset);
    m_section->addRow(exportsLine);

    connect(m_recordingsRow, &FolderControl::chooseRequested, this, &RecordingSettingsView::chooseRecordingsFolder);
    connect(m_exportsRow, &FolderControl::chooseRequested, this, &RecordingSettingsView::chooseExportFolder);
    connect(m_reset, &QPushButton::clicked, this, &RecordingSettingsView::resetExportFolder);
    // The member is read when the button is clicked, so a folder chosen later is the one that
    // opens.
    connect(m_recordingsRow->revealButton(), &QPushButton::clicked, this, [this] { reveal(m_recordings); });
    connect(m_exportsRow->revealButton(), &QPushButton::clicked, this, [this] {
        if (m_exports)
            reveal(*m_exports);
    });
    sync();
}

// Must run after each change of m_recordings or m_exports, as the rows keep copies of the text and
// the button states. It saves nothing. Reset is visible only while there is an export folder to
// give up.
void RecordingSettingsView::sync()
{
    m_recordingsRow->setPath(displayPath(m_recordings));
    m_recordingsRow->setReveal(m_recordings);
    m_exportsRow->setPath(m_exports ? displayPath(*m_exports) : tr("Next to the recording"));
    m_exportsRow->setReveal(m_exports);
    m_reset->setVisible(m_exports.has_value());
}

void RecordingSettingsView::reveal(const QString& folder)
{
    // Showing the folder creates it first; a failure still opens the location.
    QDir().mkpath(folder);
    // A set m_opener takes the place of the desktop's file manager, as m_chooser does for the
    // folder dialog below.
    if (m_opener)
        m_opener(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

std::optional<QString> RecordingSettingsView::chooseFolder(const QString& start)
{
    if (m_chooser)
        return m_chooser(this, start);
    return FileDialogs::chooseFolder(this, tr("Choose"), start, tr("Choose"));
}

void RecordingSettingsView::chooseRecordingsFolder()
{
    const std::optional<QString> chosen = chooseFolder(m_recordings);
    // A dialog closed without a choice leaves the member and the stored setting as they were.
    if (!chosen)
        return;
    // Cleaned before it is stored and shown: "/data/clips/../films/" becomes "/data/films".
    m_recordings = QDir::cleanPath(*chosen);
    RecordingFolders::setRecordingsFolder(m_recordings);
    sync();
}

void RecordingSettingsView::chooseExportFolder()
{
    // Without an export folder the dialog starts in the recordings folder.
    const std::optional<QString> chosen = chooseFolder(m_exports.value_or(m_recordings));
    if (!chosen)
        return;
    m_exports = QDir::cleanPath(*chosen);
    RecordingFolders::setExportFolder(m_exports);
    sync();
}

void RecordingSettingsView::resetExportFolder()
{
    // Having no value is itself the setting here, so it is stored like a chosen folder.
    m_exports.reset();
    RecordingFolders::setExportFolder(std::nullopt);
    sync();
}

} // namespace orlentis
