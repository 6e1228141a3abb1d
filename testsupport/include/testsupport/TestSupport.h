// Helpers for tests: isolated Qt set-up and waiting on the event loop.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace orlentis::testing {

// Points settings and standard folders at a private temporary home so tests
// never read or write the user's own files. Called by both test mains.
void prepareIsolatedEnvironment();

// Runs the event loop until `done` returns true or `timeoutMs` passes;
// returns the last value of `done`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs pending events for a short while (posted calls, timers due now).
void processEvents(int ms = 0);

// `text` as the user's locale shows its numbers: a point between two digits
// becomes the locale's decimal separator ("1.5 MB" reads "1,5 MB" under a
// German LC_NUMERIC), so that a pinned text holds in every locale the tests
// run under (the test command runs some under a decimal-comma one).
QString shownNumbers(const QString& text);

// Runs `body` with the process's standard error going to a file, and returns
// what was written there (what a user would have seen in the terminal).
QByteArray standardErrorOf(const std::function<void()>& body);

// The process's temporary folder (TMPDIR) pointed at a private one for the
// life of the object, so that what a test leaves there is its own and not
// that of the tests running beside it.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    QString path() const { return m_folder.path(); }
    // Everything in it, hidden entries too.
    QStringList entries() const;

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
};

} // namespace orlentis::testing
