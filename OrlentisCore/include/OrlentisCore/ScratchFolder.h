// A private folder in the temporary folder for files made only to be
// measured or read back (an export's sample for its size estimate):
// "$TMPDIR/orlentis-<purpose>-<pid>-XXXXXX", removed with what is in it when
// the object goes. Its process holds it locked for as long as it lives, so
// that a later launch removes the folders that a kill left behind and never
// one that a running Orlentis is using.
#pragma once

#include "OrlentisCore/FileDescriptor.h"

#include <QString>
#include <QTemporaryDir>

namespace orlentis {

class ScratchFolder {
public:
    // `purpose`: lower-case letters naming what the folder is for.
    explicit ScratchFolder(const QString& purpose);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool isValid() const { return m_folder.isValid(); }
    // Why it could not be made.
    QString errorString() const { return m_folder.errorString(); }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

    // Removes from the temporary folder the scratch folders of processes
    // that have gone: only the user's own folders named as above (not links)
    // that no process holds and whose process is not running. In each, the
    // files and links go (a link is never followed; a file some process holds
    // locked stays), then the folder when that left it empty. Returns how
    // many folders went.
    static int removeAbandoned();

private:
    QTemporaryDir m_folder;
    FileDescriptor m_hold;
};

} // namespace orlentis
