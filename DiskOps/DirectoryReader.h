// Reads one directory in bulk: names from getdents64 on an open descriptor,
// kinds, mounts and allocated sizes from statx relative to it, so no path is built
// per entry. Stateless and safe on any number of threads at once.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orlentis {

class DirectoryReader {
public:
    struct Entry {
        QString name;
        bool isDirectory = false;
        // The root of a mount: another file system, or a bind mount of this
        // one, of a folder or of a single file.
        bool isMountPoint = false;
        // Bytes allocated on disk (st_blocks × 512); 0 for directories.
        qint64 size = 0;
        bool operator==(const Entry& other) const = default;
    };

    // The same entry with its name as the file system's bytes, for walks
    // that touch millions of entries and name only a few of them.
    struct RawEntry {
        std::string name;
        bool isDirectory = false;
        bool isMountPoint = false;
        int64_t size = 0;
    };

    // The entries of the directory at `path` in the order the file system
    // gives them, without "." and ".."; absent when the directory cannot be
    // read at all. A read that breaks off later keeps what was read; entries
    // that cannot be examined are left out.
    static std::optional<QList<Entry>> entries(const QString& path);

    // As entries(); with `followLink` false a symbolic link at `path` is not
    // opened (the walk below a directory never follows one).
    static std::optional<std::vector<RawEntry>> rawEntries(const std::string& path, bool followLink = true);
    // Reads the directory open at `fd` (which stays open).
    static std::optional<std::vector<RawEntry>> rawEntries(int fd);
    // Only the names of the directory open at `fd`, read to the end.
    static std::optional<std::vector<std::string>> names(int fd);
    // Only the names of the directory at `path`.
    static std::optional<std::vector<std::string>> names(const std::string& path);
};

} // namespace orlentis
