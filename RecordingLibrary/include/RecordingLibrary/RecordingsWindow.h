// The one recordings library window of the process: opening it again brings
// it to the front (keeping its folder and list); closing it discards it with
// its library, so the next opening starts afresh.
#pragma once

#include "RecordingLibrary/RecordingLibrary.h"

#include <QWidget>

namespace orlentis {

class RecordingsView;

class RecordingsWindow : public QWidget {
    Q_OBJECT

public:
    // Shows the window for `directory`, or brings the open one forward;
    // selects `selectBundle` when it is given and listed.
    static RecordingsWindow* open(const QString& directory, const QString& selectBundle = {});
    // The open window, or nullptr.
    static RecordingsWindow* current();

    // How every library window tells which bundles must not go to the Trash.
    static void setInUseCheck(RecordingLibrary::InUseCheck check);
    // Why `bundle` must stay where it is, by the installed check.
    static std::optional<QString> whyInUse(const QString& bundle);

    RecordingLibrary* library() const { return m_library; }
    RecordingsView* view() const { return m_view; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit RecordingsWindow(const QString& directory);

    RecordingLibrary* m_library;
    RecordingsView* m_view;
};

} // namespace orlentis
