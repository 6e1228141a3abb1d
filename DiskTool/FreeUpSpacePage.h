// The rules of the free-up-space page apart from its widgets: which layout
// shows, what each category row, the header, the clean-up bar, the dialog
// and the result summary say, and which controls are enabled. The page's
// only own state is whether the confirmation dialog is up.
#pragma once

#include "FreeUpSpaceModel.h"

#include <QObject>

namespace orlentis {

class FreeUpSpacePage : public QObject {
    Q_OBJECT

public:
    FreeUpSpacePage(JobEngine& engine, FreeUpSpaceModel& model, QObject* parent = nullptr);

    FreeUpSpaceModel& model() const { return m_model; }
    JobEngine& engine() const { return m_engine; }

    // The results layout rather than the empty state.
    bool showsResults() const;

    // Category rows.
    bool isRowEmpty(const CleanupCategory& category) const;
    bool isChecked(const CleanupCategory& category) const;
    bool isCheckEnabled(const CleanupCategory& category) const;
    bool isRevealEnabled(const CleanupCategory& category) const { return !isRowEmpty(category); }
    // "…" before a finding, "None" when empty, else the size.
    QString sizeText(const CleanupCategory& category) const;
    bool isSizeSecondary(const CleanupCategory& category) const { return isRowEmpty(category); }
    // A finding with no items whose folders could not be read.
    bool needsAccessNote(const CleanupCategory& category) const;
    static QString accessNoteText() { return QStringLiteral("You don't have permission to read this folder."); }
    // The category's folders that exist, in order (what "Show in Folder" shows).
    static QStringList existingFolders(const CleanupCategory& category);

    // Header.
    bool showsActivity() const; // spinner, and "Stop" in place of "Scan Again"
    QString filesCheckedText() const; // empty unless the large-file scan runs
    bool isStopEnabled() const;
    bool isScanAgainEnabled() const;
    // Note on folders the last large-file scan could not read; empty for none.
    static QString unreadableNoteText(qint64 count);
    // The same, followed by the folders, one per line.
    static QString unreadableNoteText(const QStringList& folders);

    // Note on items whose names are not text; empty for none.
    QString leftOutNoteText() const;
    // Note on the mounted folders the measures left alone, one per line
    // after it; empty for none.
    QString mountsNoteText() const;

    // Large files.
    static QString largeFilesHeader();
    // Beside a large file of a recording still being made, which is shown
    // but cannot be chosen.
    static QString beingRecordedText() { return QStringLiteral("Being recorded"); }
    bool isFileCheckEnabled() const;

    // Clean-up bar and dialog.
    qint64 selectedTotal() const;
    QString selectedText() const;
    bool isCleanUpEnabled() const;
    QString confirmationTitle() const;
    QString confirmationText() const;

    // Result summary.
    static QString freedText(const CleanupResult& result);
    static QString trashedText(const CleanupResult& result); // empty when nothing went to the Trash
    static QString failuresTitle(const CleanupResult& result); // empty without failures
    // Items left as they changed since the scan; empty for none.
    static QString changedText(const CleanupResult& result);
    static QStringList failureLines(const CleanupResult& result);
    // The whole result on one line, for the clean-up job's row: "Freed 115.4 MB",
    // then what went to the Trash, what was left as it changed since the scan
    // and how many items failed, when any did.
    static QString summaryText(const CleanupResult& result);

    // "Scan" and "Scan Again": measure the categories and look for large files.
    void scan();
    bool isConfirming() const { return m_confirming; }
    // "Clean Up…": asks first; nothing happens when the button is disabled.
    void requestCleanUp();
    // The dialog's destructive button.
    void confirmCleanUp();
    // Any other way of closing the dialog.
    void dismissConfirmation();

signals:
    void confirmingChanged();

private:
    void setConfirming(bool on);

    JobEngine& m_engine;
    FreeUpSpaceModel& m_model;
    bool m_confirming = false;
};

} // namespace orlentis
