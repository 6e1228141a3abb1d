// The folder every Orlentis of one user shares: the running instance's
// socket and the holds on recordings. Each process finds it the same way
// from the home folder alone, whatever its runtime or temporary folder
// (another session, su, sudo -u to oneself, a script), so that no Orlentis
// misses the one already running nor the holds it keeps.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orlentis::InstanceFolder {

// <home>/.local/state/orlentis/instance; the home folder is $HOME, or the
// user's entry in the password database where $HOME is not an absolute path.
QString path();

// path() with the home folder's links resolved: one path however $HOME
// spells the home folder (through a link or not), for what must be the same
// for every Orlentis of the user; path() where the home folder cannot be
// resolved.
QString canonicalPath();

// path(), its missing folders made private to the user; absent unless the
// home folder and every folder below it down to this one is the user's own,
// no link, and the user's alone (OwnFolder). Where it is absent, `refusal`
// gets a sentence that says which folder keeps it so and what to change.
std::optional<QString> ensure(QString* refusal = nullptr);

// Where earlier versions kept their holds (the runtime folder's and the
// cache's orlentis-holds): still read for an older instance that runs on,
// never written, and never cleaned away.
QStringList formerHoldPlaces();

} // namespace orlentis::InstanceFolder
