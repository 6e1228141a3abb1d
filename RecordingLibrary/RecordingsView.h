// The recordings library's content: a search field, "Refresh" and "Open
// Folder", then the grid of recording cards (or a note when there is nothing
// to show). A double-click or Return opens a recording in its editor; the context menu
// edits, shows it in the file manager or moves it to the Trash after asking.
#pragma once

#include "RecordingLibrary/RecordingLibrary.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace orlentis {

class RecordingFilterModel;
class RecordingListModel;

class RecordingsView : public QWidget {
    Q_OBJECT

public:
    // Asks before a recording goes to the Trash; true to go on.
    using TrashConfirmation = std::function<bool(QWidget* parent, const RecordingLibrary::Item& item)>;

    explicit RecordingsView(RecordingLibrary* library, QWidget* parent = nullptr);

    RecordingLibrary* library() const { return m_library; }
    RecordingListModel* listModel() const { return m_model; }
    RecordingFilterModel* filterModel() const { return m_filter; }
    QLineEdit* searchField() const { return m_search; }
    QListView* grid() const { return m_grid; }
    // "empty", "noResults" or "grid": what the content area shows.
    QString content() const;
    const QLabel* noteTitle() const { return m_noteTitle; }
    // Says how many bundles the folder holds that cannot be listed.
    const QLabel* leftOutNote() const { return m_leftOutNote; }

    // Selects the recording once it is listed (now or after the next reload).
    void select(const QString& bundle);
    QString selectedBundle() const;

    // Shows a failure's message; the message is cleared when it returns.
    using Alert = std::function<void(QWidget* parent, const QString& message)>;

    // The Trash question and the failure alert; tests answer them themselves.
    void setTrashConfirmation(TrashConfirmation confirm) { m_confirm = std::move(confirm); }
    void setAlert(Alert alert) { m_alert = std::move(alert); }
    // "Move to Trash…" for one recording: asks, then moves or shows why not.
    void trash(const RecordingLibrary::Item& item);
    // A card's context menu: "Edit" (off for a folder that cannot be
    // opened), "Show in Folder" and "Move to Trash…".
    std::unique_ptr<QMenu> menuFor(const RecordingLibrary::Item& item);

private:
    void updateContent();
    void applyPendingSelection();
    void showMenu(const QPoint& position);
    void showError();
    std::optional<RecordingLibrary::Item> itemAt(const QModelIndex& proxyIndex) const;

    RecordingLibrary* m_library;
    RecordingListModel* m_model;
    RecordingFilterModel* m_filter;
    QLineEdit* m_search;
    QStackedWidget* m_stack;
    QWidget* m_note;
    QLabel* m_noteTitle;
    QLabel* m_noteText;
    QLabel* m_leftOutNote;
    QListView* m_grid;
    QString m_pendingSelection;
    TrashConfirmation m_confirm;
    Alert m_alert;
};

} // namespace orlentis
