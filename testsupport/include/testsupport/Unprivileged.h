// Running a check as an ordinary user. The tests may run as root, whom file
// permissions do not stop; a check that a denied permission is reported runs
// on a thread of its own that has become the unprivileged user "nobody"
// (uid 65534) without any capability, so that the system really refuses.
// Only that thread changes: the raw system call is per thread, where the C
// library's would change the whole process for good.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <sys/types.h>

namespace orlentis::testing {

// The user `check` runs as: nobody when the tests run as root, else the
// user they run as.
uid_t unprivilegedUser();

// Runs `check` as unprivilegedUser() and waits for it to end. False when the
// thread could not give up its privileges (the check did not run).
bool runUnprivileged(const std::function<void()>& check);

// A temporary folder that unprivilegedUser() can reach and write in: under
// /tmp, which lets everyone in, where the tests' own temporary folder may not.
class OpenTemporaryFolder {
public:
    OpenTemporaryFolder();
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
};

// Hands `path` to unprivilegedUser() with the given mode, as a file or folder
// of the user's own that the user took the permissions from.
void giveToUnprivilegedUser(const QString& path, mode_t mode);

} // namespace orlentis::testing
