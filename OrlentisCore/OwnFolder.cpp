// The rule for a folder that is the user's alone (see OwnFolder.h).
#include "OrlentisCore/OwnFolder.h"

#include <QDir>
#include <QObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace orlentis::OwnFolder {
namespace {

// Whether every member a group entry lists is `user`.
bool onlyMember(char* const* members, const std::string& user)
{
    for (char* const* member = members; member && *member; ++member) {
        if (user != *member)
            return false;
    }
    return true;
}

// The local group and password files, read by their own streams: the user
// database's enumeration is shared by the whole process. A group given by
// a directory service is not found there and counts as shared.
bool localFilesAgree(gid_t gid, const std::string& user)
{
    std::vector<char> buffer(16384);
    bool found = false;
    if (FILE* groups = std::fopen("/etc/group", "re")) {
        struct group entry { };
        struct group* read = nullptr;
        while (::fgetgrent_r(groups, &entry, buffer.data(), buffer.size(), &read) == 0 && read) {
            if (read->gr_gid != gid)
                continue;
            found = true;
            if (!onlyMember(read->gr_mem, user)) {
                std::fclose(groups);
                return false;
            }
        }
        std::fclose(groups);
    }
    if (!found)
        return false;
    FILE* users = std::fopen("/etc/passwd", "re");
    if (!users)
        return false;
    bool alone = true;
    struct passwd entry { };
    struct passwd* read = nullptr;
    while (::fgetpwent_r(users, &entry, buffer.data(), buffer.size(), &read) == 0 && read) {
        if (read->pw_gid == gid && user != read->pw_name)
            alone = false;
    }
    std::fclose(users);
    return alone;
}

} // namespace

bool isPrivateGroup(gid_t gid)
{
    std::vector<char> buffer(16384);
    struct passwd userEntry { };
    struct passwd* user = nullptr;
    if (::getpwuid_r(::getuid(), &userEntry, buffer.data(), buffer.size(), &user) != 0 || !user || !user->pw_name)
        return false;
    const std::string name = user->pw_name;
    const gid_t primary = user->pw_gid;
    std::vector<char> groupBuffer(16384);
    struct group groupEntry { };
    struct group* group = nullptr;
    if (::getgrgid_r(gid, &groupEntry, groupBuffer.data(), groupBuffer.size(), &group) != 0 || !group)
        return false;
    if (gid != primary && name != (group->gr_name ? group->gr_name : ""))
        return false;
    return onlyMember(group->gr_mem, name) && localFilesAgree(gid, name);
}

bool isUsersAlone(const struct stat& st)
{
    return st.st_uid == ::getuid() && !(st.st_mode & S_IWOTH) && (!(st.st_mode & S_IWGRP) || isPrivateGroup(st.st_gid));
}

QString problem(const QString& path, const struct stat& st)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (S_ISLNK(st.st_mode))
        return QObject::tr("\u201C%1\u201D is a link: make it a folder of your own.").arg(shown);
    if (!S_ISDIR(st.st_mode))
        return QObject::tr("\u201C%1\u201D is not a folder: make it a folder of your own.").arg(shown);
    if (st.st_uid != ::getuid())
        return QObject::tr("\u201C%1\u201D belongs to another user: make it yours (chown).").arg(shown);
    if (!isUsersAlone(st))
        return QObject::tr("Other users can change \u201C%1\u201D: make it writable by you alone (chmod go-w).").arg(shown);
    return {};
}

} // namespace orlentis::OwnFolder
