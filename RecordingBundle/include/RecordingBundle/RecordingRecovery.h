// Completing recordings that never stopped normally (the application quit or
// crashed): such a bundle still holds recovery.json. Recovery turns it into
// project.json marked finished and recovered. A bundle that a living
// process still records into (BundleKeeper::isBeingRecorded), this one or
// another Orlentis, is none of them.
#pragma once

#include <QString>
#include <QStringList>

namespace orlentis::RecordingRecovery {

// The bundles (extension "orrec", exact case) directly inside `folder` that
// hold recovery.json and that nobody records into, in listing order; empty
// when the folder cannot be read.
QStringList unfinished(const QString& folder);

// Completes one bundle, giving back the room its recording kept
// (RecordingManifest::reserveFile) first. A bundle whose project.json reads (a stop that wrote
// it and then could not remove recovery.json) keeps it, and only loses
// recovery.json. Otherwise recovery.json is read, marked finished and
// recovered, written as project.json, and removed. Throws BundleHeldError
// while it is being recorded, FileError or ManifestDecodingError; a failure
// before project.json is written changes nothing.
void recover(const QString& bundle);

} // namespace orlentis::RecordingRecovery
