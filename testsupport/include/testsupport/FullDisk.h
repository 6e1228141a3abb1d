// A folder on which a test can run out of room for real: the writes of the
// code under test fail in the system call, not in a stand-in. Where the
// machine allows mounting, the folder is a small filesystem of its own (a
// tmpfs, else an ext2 image mounted through a loop device) that fill() fills
// to the last block. Where it does not (an unprivileged CI container), the
// folder is a plain one and fill() limits the size any file of the process
// may grow to (RLIMIT_FSIZE), so that writes beyond it fail with EFBIG.
//
// ORLENTIS_TEST_FULL_DISK=tmpfs|loop|limit picks one way (to check each).
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace orlentis::testing {

class FullDisk {
public:
    enum class Kind { none,
        tmpfs,
        loopImage,
        fileSizeLimit };

    // `bytes`: the size of the filesystem where one is mounted.
    explicit FullDisk(qint64 bytes = 32 << 20);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // None: no way works here, and the test skips.
    Kind kind() const { return m_kind; }
    bool isValid() const { return m_kind != Kind::none; }
    const char* kindName() const;
    // The folder to write into.
    QString path() const { return m_path; }
    // Whether a failed write here reads as a full disk (ENOSPC); under the
    // size limit it reads as a file too large (EFBIG).
    bool reportsNoSpace() const { return m_kind == Kind::tmpfs || m_kind == Kind::loopImage; }

    // From now on a write that needs more room fails: the filesystem's free
    // blocks are taken by a hidden filler file, or no file may grow past
    // `largest` bytes.
    void fill(qint64 largest);
    // Room again.
    void release();

private:
    bool mountTmpfs(qint64 bytes);
    bool mountLoopImage(qint64 bytes);

    QTemporaryDir m_scratch;
    QString m_path;
    Kind m_kind = Kind::none;
    bool m_limited = false;
    unsigned long long m_savedSoftLimit = 0;
    void (*m_savedHandler)(int) = nullptr;
};

} // namespace orlentis::testing
