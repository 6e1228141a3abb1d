// A private folder in the temporary folder for files made only to be
// measured or read back (an export's sample for its size estimate):
// "$TMPDIR/orlentis-<purpose>-<pid>-XXXXXX", removed with what is in it when
// the object goes. Its process holds it locked for as long as it lives, so
// that a later launch removes the folders that a kill left behind and never
// one that a running Orlentis is using. A name proves nothing (a user may
// call a folder of their own anything): each folder holds a marker file that
// says this folder was made here and lists every name handed out for a file
// in it, and a later launch removes only folders that carry their marker and
// only the files it lists.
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

    // Made, held and marked.
    bool isValid() const { return !m_path.isEmpty(); }
    // Why it could not be made.
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }
    // The path for a file named `name` (no folders) in it. The name is
    // written into the marker first, so that a later launch may remove the
    // file should this process be killed; a name that could not be written
    // there (a full disk) leaves that file, and its folder, after a kill.
    QString filePath(const QString& name);

    // The marker's name in each scratch folder.
    static const char* const markerName;

    // Removes from the temporary folder the scratch folders of processes
    // that have gone: the user's own folders named as above (not links) that
    // no process holds, whose process is not running and that carry the
    // marker this folder got when it was made. In each, the files listed in
    // the marker and the partial files of unfinished writes go (a link of
    // such a name goes itself, never what it names; a file some process
    // holds locked stays), then the marker and the folder when nothing else
    // is left. Anything else, folder or file, is left alone. Returns how many
    // folders went.
    static int removeAbandoned();

private:
    QTemporaryDir m_folder;
    QString m_path; // empty unless made, held and marked
    QString m_error;
    FileDescriptor m_hold;
    FileDescriptor m_marker;
};

} // namespace orlentis
