// Where every Orlentis of the user writes down its holds on a recording's
// files (an editor window showing them, an export reading them), so that
// every other process sees them: one file per hold in the folder every
// Orlentis of the user shares (InstanceFolder), one folder per bundle (by its
// real path), each file kept locked (flock) by the process that holds it. The
// system drops the lock when that process ends, however it ends, so a hold
// left behind by a crash counts for nothing and is cleared by the next look.
// What a hold names is its holder's to say (BundleKeeper); here a hold is a
// JSON object read back as it was written.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orlentis::HoldRecords {

// How a hold's file is named: its id, then this.
inline const QString suffix = QStringLiteral(".hold");

// The name of the folder of holds of the bundle at `bundle`: every spelling
// of it shares one.
QString keyOf(const QString& bundle);

// The folder holds are written to: the one every Orlentis of the user finds
// the same way. Absent where the home folder does not give one of the user's
// own; `refusal`, where given, then says what to change.
std::optional<QString> place(QString* refusal = nullptr);

// A folder of holds made private where it is missing; false where it is not
// the user's own.
bool ensurePlace(const QString& folder);

struct Written {
    QList<QJsonObject> holds; // of living holders
    // False where the place every holder writes to cannot be had or a folder
    // of holds cannot be read: anything may be held then. `refusal` says why.
    bool complete = false;
    QString refusal;
};
// The holds living processes wrote for the bundle named by `key`, wherever
// they may be kept (also where earlier versions kept them); those of holders
// that are gone are cleared.
Written written(const QString& key);

} // namespace orlentis::HoldRecords
