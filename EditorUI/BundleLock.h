// An editor's hold on its recording bundle, so that two Orlentis processes
// never edit one bundle at once (each would overwrite the other's edit.json).
// It is an advisory lock on the bundle folder itself (flock), which the
// system drops when the process ends, however it ends: nothing is written
// into the bundle and nothing stale is left behind. Editors within one
// process share the process's hold; keeping them apart is the editor
// windows' registry's task.
#pragma once

#include <QString>
#include <memory>

namespace orlentis {

class BundleLock {
public:
    // This process's hold on `bundle`: a new one, or the one held already.
    // None when another process holds the bundle. A bundle that cannot be
    // locked at all (a file system without locks, no permission to open
    // the folder) gives a hold that keeps nobody out, rather than none.
    // Any thread.
    static std::shared_ptr<BundleLock> take(const QString& bundle);

    ~BundleLock();
    BundleLock(const BundleLock&) = delete;
    BundleLock& operator=(const BundleLock&) = delete;

private:
    explicit BundleLock(QString key);

    const QString m_key; // the bundle folder's canonical path
};

} // namespace orlentis
