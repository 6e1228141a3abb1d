// The rule for a folder that is the user's alone (see OwnFolder.h).
#include "OrlentisCore/OwnFolder.h"

#include <QDir>
#include <QFile>
#include <QObject>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/xattr.h>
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

// The kernel's form of an access control list (the extended attribute
// system.posix_acl_access): a version, then entries of a tag, rights and
// the id of the user or group named, little-endian.
constexpr uint32_t aclVersion = 2;
// The tags read here (the owner's and others' entries are the mode's bits).
enum AclTag : uint16_t {
    userEntry = 0x02,
    owningGroupEntry = 0x04,
    groupEntry = 0x08,
    maskEntry = 0x10,
};
constexpr uint16_t writeRight = 02;

struct AclEntry {
    uint16_t tag = 0;
    uint16_t rights = 0;
    uint32_t id = 0;
};

// What the folder's list says: no list, its entries, or the error that kept
// it from being read (or told that it is not a list).
struct Acl {
    std::vector<AclEntry> entries;
    bool present = false;
    int error = 0;
};

uint32_t littleEndian(const unsigned char* bytes, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

Acl readAcl(const QString& path, int folder)
{
    static constexpr char name[] = "system.posix_acl_access";
    const QByteArray encoded = QFile::encodeName(path);
    const auto read = [&](void* into, size_t size) {
        return folder >= 0 ? ::fgetxattr(folder, name, into, size) : ::getxattr(encoded.constData(), name, into, size);
    };
    Acl acl;
    std::vector<unsigned char> bytes;
    for (;;) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            // No list, or a file system that has none: the mode says it all.
            if (errno != ENODATA && errno != ENOTSUP)
                acl.error = errno;
            return acl;
        }
        bytes.resize(size_t(size));
        const ssize_t got = read(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(size_t(got));
            break;
        }
        if (errno != ERANGE) { // ERANGE: it grew meanwhile
            acl.error = errno;
            return acl;
        }
    }
    acl.present = true;
    if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0 || littleEndian(bytes.data(), 4) != aclVersion) {
        acl.error = EINVAL;
        return acl;
    }
    for (size_t at = 4; at < bytes.size(); at += 8) {
        acl.entries.push_back(AclEntry {uint16_t(littleEndian(&bytes[at], 2)), uint16_t(littleEndian(&bytes[at + 2], 2)),
            littleEndian(&bytes[at + 4], 4)});
    }
    return acl;
}

// What lets others change a folder, if anything.
struct Finding {
    enum class Kind {
        alone,
        mode, // its mode's bits (other users, or a group others share)
        entry, // an entry of its access control list
        unread, // its access control list could not be read
    };
    Kind kind = Kind::alone;
    AclEntry entry; // for `entry`
    int error = 0; // for `unread`
};

Finding find(const QString& path, const struct stat& st, int folder)
{
    const auto found = [](Finding::Kind kind, AclEntry entry = {}, int error = 0) {
        Finding f;
        f.kind = kind;
        f.entry = entry;
        f.error = error;
        return f;
    };
    if (st.st_mode & S_IWOTH)
        return found(Finding::Kind::mode);
    const Acl acl = readAcl(path, folder);
    if (acl.error)
        return found(Finding::Kind::unread, {}, acl.error);
    if (!acl.present)
        return found((st.st_mode & S_IWGRP) && !isPrivateGroup(st.st_gid) ? Finding::Kind::mode : Finding::Kind::alone);
    // Named users and groups, and the owning group, have no more than the
    // mask gives.
    uint16_t mask = 07;
    for (const AclEntry& e : acl.entries) {
        if (e.tag == maskEntry)
            mask = e.rights;
    }
    for (const AclEntry& e : acl.entries) {
        if (!(e.rights & mask & writeRight))
            continue;
        if (e.tag == owningGroupEntry && !isPrivateGroup(st.st_gid))
            return found(Finding::Kind::mode);
        if ((e.tag == userEntry && e.id != ::getuid()) || (e.tag == groupEntry && !isPrivateGroup(gid_t(e.id))))
            return found(Finding::Kind::entry, e);
    }
    return {};
}

// The entry as setfacl names it: "u:name", "g:name" (or the number where
// the name is not known).
QString entryName(const AclEntry& entry)
{
    std::vector<char> buffer(16384);
    QString name = QString::number(entry.id);
    if (entry.tag == userEntry) {
        struct passwd found { };
        struct passwd* read = nullptr;
        if (::getpwuid_r(uid_t(entry.id), &found, buffer.data(), buffer.size(), &read) == 0 && read && read->pw_name)
            name = QString::fromLocal8Bit(read->pw_name);
        return QStringLiteral("u:") + name;
    }
    struct group found { };
    struct group* read = nullptr;
    if (::getgrgid_r(gid_t(entry.id), &found, buffer.data(), buffer.size(), &read) == 0 && read && read->gr_name)
        name = QString::fromLocal8Bit(read->gr_name);
    return QStringLiteral("g:") + name;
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

bool isUsersAlone(const QString& path, const struct stat& st, int folder)
{
    return st.st_uid == ::getuid() && find(path, st, folder).kind == Finding::Kind::alone;
}

QString problem(const QString& path, const struct stat& st, int folder)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (S_ISLNK(st.st_mode))
        return QObject::tr("\u201C%1\u201D is a link: make it a folder of your own.").arg(shown);
    if (!S_ISDIR(st.st_mode))
        return QObject::tr("\u201C%1\u201D is not a folder: make it a folder of your own.").arg(shown);
    if (st.st_uid != ::getuid())
        return QObject::tr("\u201C%1\u201D belongs to another user: make it yours (chown).").arg(shown);
    const Finding finding = find(path, st, folder);
    switch (finding.kind) {
    case Finding::Kind::alone:
        return {};
    case Finding::Kind::mode:
        return QObject::tr("Other users can change \u201C%1\u201D: make it writable by you alone (chmod go-w).").arg(shown);
    case Finding::Kind::entry:
        return QObject::tr("Other users can change \u201C%1\u201D through its access control list: remove their entry "
                           "(setfacl -x %2) or the whole list (setfacl -b).")
            .arg(shown, entryName(finding.entry));
    case Finding::Kind::unread:
        return QObject::tr("Whether other users can change \u201C%1\u201D can't be told, as its access control list "
                           "can't be read (%2): make it writable by you alone (setfacl -b, chmod go-w).")
            .arg(shown, QString::fromLocal8Bit(std::strerror(finding.error)));
    }
    return {};
}

} // namespace orlentis::OwnFolder
