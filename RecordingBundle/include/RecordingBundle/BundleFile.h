// Writing the documents of a recording bundle (project.json, recovery.json,
// edit.json, transcript.json, report.txt) so that a full disk or a planted
// link can neither cost the old content nor send the write elsewhere.
#pragma once

#include <QByteArray>
#include <QString>

namespace orlentis::BundleFile {

// Replaces the file at `path` with `data` in one step: the bytes go to a
// hidden temporary file in the same folder, every write is checked, the file
// is synced and its size checked, and only then is it renamed over `path`. A
// reader sees the old content or the new one, never a part; a failure (a full
// disk) reaches the caller and leaves the old file as it was. A link at
// `path`, or anything else that is not a regular file, is refused rather than
// followed. Throws FileError ("Could not write <path>: …") with the system's
// error number.
void write(const QString& path, const QByteArray& data);

} // namespace orlentis::BundleFile
