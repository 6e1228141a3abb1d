// Helpers for tests: isolated Qt set-up, waiting on the event loop, and
// what this process's threads are and may do.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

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
// German LC_NUMERIC), a comma before three digits its group separator
// ("16,384" reads "16.384") and every digit the locale's own ("١٫٥ MB" under
// Arabic), each number set apart under a locale written right to left as
// isolatedNumber() sets it, so that a pinned text holds in every locale the
// tests run under (the test command runs some under a decimal-comma one).
QString shownNumbers(const QString& text);

// Shows numbers as `locale` does (QLocale's default) while it lives, then
// as the system's locale again.
class ShownLocale {
public:
    explicit ShownLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ShownLocale() { QLocale::setDefault(QLocale::system()); }
    ShownLocale(const ShownLocale&) = delete;
    ShownLocale& operator=(const ShownLocale&) = delete;
};

// Arabic as written in Egypt: digits of their own (U+0660…U+0669) and
// "٫" between a whole number and its fraction.
inline QLocale arabicLocale()
{
    return QLocale(QLocale::Arabic, QLocale::Egypt);
}

// Runs `body` with the process's standard error going to a file, and returns
// what was written there (what a user would have seen in the terminal).
QByteArray standardErrorOf(const std::function<void()>& body);

// The bytes \xff\xfe: a name from an old archive that is not UTF-8, which
// no QString can carry.
inline const QByteArray notTextName("\xff\xfe", 2);

// Makes a file (or, with `folder` true, a folder) named by the bytes `name`
// in `parent` through the POSIX calls, holding `contents`; false when that
// fails. The path of such an entry is `parent` encoded, "/" and `name`.
bool makeEntryNamedBy(const QString& parent, const QByteArray& name, const QByteArray& contents = {}, bool folder = false);
// The bytes of the entry at the path `parent` encoded, "/" and `name`; absent
// when there is no such regular file.
std::optional<QByteArray> contentsOfEntryNamedBy(const QString& parent, const QByteArray& name);

// The names in `folder` as the file system's bytes, sorted.
QList<QByteArray> entryNamesIn(const QString& folder);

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

// A thread of this process as the kernel tells of it (/proc/self/task).
struct ProcessThread {
    pid_t id = 0;
    QByteArray name; // 15 bytes at most; a new thread takes its maker's
    int nice = 0;
};
// The threads of this process now.
std::vector<ProcessThread> threadsOfThisProcess();
// Why a thread of this process may not raise itself to the nice level
// `nice` (no CAP_SYS_NICE, an RLIMIT_NICE below it); empty when it may.
std::string whyNoNice(int nice);

} // namespace orlentis::testing
