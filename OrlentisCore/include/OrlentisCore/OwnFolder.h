// Whether only this user can change a folder: nobody else may add, remove,
// rename or swap what it holds. One rule for every folder Orlentis trusts
// with what other processes must not touch (the instance folder and its
// holds, the Trash): the folder is the user's, nobody else may write to it,
// and its group may only where that group is the user's private group (the
// group of the user alone, as a system that gives each user a group of their
// own and a umask of 002 makes ~/.local). A folder with an access control
// list is read by its entries: no other user named in it, nor any group but
// the user's private group, may write it (its group bits are then the list's
// mask, not the owning group's rights).
#pragma once

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace orlentis::OwnFolder {

// True when the folder at `path`, which `st` describes, is this user's alone
// by the rule above. Its access control list is read from `folder` where
// that is an open descriptor of it, else from `path`; a list that cannot be
// read counts as one that lets others write.
bool isUsersAlone(const QString& path, const struct stat& st, int folder = -1);

// True when the group `gid` is the user's private group: named as the user
// or the user's primary group, with no member but the user in the group
// database nor any other user having it as primary group. Anything not
// known for sure counts as shared.
bool isPrivateGroup(gid_t gid);

// What keeps the folder at `path` (described by `st`, its list read as
// isUsersAlone() reads it) from being the user's alone, as a sentence that
// says what to change; empty when it is.
QString problem(const QString& path, const struct stat& st, int folder = -1);

} // namespace orlentis::OwnFolder
