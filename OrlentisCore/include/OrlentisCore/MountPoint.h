// Whether a folder is the root of a mount: another disk, or a bind mount of
// the same one, whose device number is the folder's above it, so that
// comparing devices alone misses it. The system says so through statx's
// mount-root attribute; where it cannot (kernels before 5.8), a folder on
// another device than `device` counts.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace orlentis::MountPoint {

// From what statx told of a folder (asked for at least STATX_TYPE); `device`
// is the device of the folder above it.
bool isRoot(const struct statx& st, dev_t device);

// The entry `name` of the folder open at `folder`, or that folder itself for
// "", without following a link. Where it cannot be looked at, it counts as
// a mount: nothing is entered that is not known to be of the same mount.
bool isRoot(int folder, const char* name, dev_t device);

} // namespace orlentis::MountPoint
