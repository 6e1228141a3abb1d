// Telling a mount's root (see MountPoint.h).
#include "OrlentisCore/MountPoint.h"

#include <sys/sysmacros.h>

namespace orlentis::MountPoint {

bool isRoot(const struct statx& st, dev_t device)
{
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Without the attribute in the mask its bit means nothing, so the device decides: 8:2 seen
    // from 8:1 counts as a root.
    return makedev(st.stx_dev_major, st.stx_dev_minor) != device;
}

bool isRoot(int folder, const char* name, dev_t device)
{
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == 0 ? AT_EMPTY_PATH : 0);
    struct statx st { };
    // A failed statx, as for an entry that has vanished, also counts as a root.
    if (::statx(folder, name, flags, STATX_TYPE, &st) != 0)
        return true;
    return isRoot(st, device);
}

} // namespace orlentis::MountPoint
