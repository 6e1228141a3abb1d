// Whether only this user can change a folder: nobody else may add, remove,
// rename or swap what it holds. One rule for every folder Orlentis trusts
// with what other processes must not touch (the instance folder and its
// holds, the Trash): the folder is the user's, nobody else may write to it,
// and its group may only where that group is the user's private group (the
// group of the user alone, as a system that gives each user a group of their
// own and a umask of 002 makes ~/.local).
#pragma once

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace orlentis::OwnFolder {

// True when the folder `st` describes is this user's alone by the rule above.
bool isUsersAlone(const struct stat& st);

// True when the group `gid` is the user's private group: named as the user
// or the user's primary group, with no member but the user in the group
// database nor any other user having it as primary group. Anything not
// known for sure counts as shared.
bool isPrivateGroup(gid_t gid);

// What keeps the folder at `path` (described by `st`) from being the user's
// alone, as a sentence that says what to change; empty when it is.
QString problem(const QString& path, const struct stat& st);

} // namespace orlentis::OwnFolder
