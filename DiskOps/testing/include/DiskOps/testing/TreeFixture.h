// Builds small file trees in a temporary folder for the disk tests.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace orlentis::testing {

class TreeFixture {
public:
    TreeFixture();
    QString path(const QString& relative = {}) const;

    // Creates the folder with its parents; returns its path.
    QString folder(const QString& relative) const;
    // A file with `bytes` of real data (so blocks are allocated).
    QString file(const QString& relative, qint64 bytes = 1) const;
    // A sparse file: `allocated` bytes really written, `length` long.
    QString sparse(const QString& relative, qint64 length, qint64 allocated = 0) const;
    QString symlink(const QString& relative, const QString& target) const;

    // st_blocks × 512 of everything below `relative`, not following links:
    // the independent count the walkers are checked against.
    qint64 allocatedBelow(const QString& relative, qint64* files = nullptr) const;
    static qint64 allocated(const QString& path);
    static bool exists(const QString& path); // without following a link
    // Sets or clears the immutable flag, which even root cannot delete or
    // rename past; false where the file system does not offer it.
    static bool setImmutable(const QString& path, bool on);

private:
    QTemporaryDir m_dir;
};

} // namespace orlentis::testing
