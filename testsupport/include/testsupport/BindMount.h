// One folder also seen at a second place through a bind mount, as users have
// ~/Videos on a bind mount of a folder of the same disk: the device numbers
// agree, yet the system refuses to rename across the two mounts. Needs the
// right to mount (the tests run as root here and in CI); where it is refused,
// refusal() says why and the test skips with it.
#pragma once

#include <QString>

namespace orlentis::testing {

class BindMount {
public:
    // Makes both folders (for a `source` that is a file, `target` as an
    // empty file), then mounts `source` at `target` for the life of the
    // object.
    BindMount(QString source, QString target);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    const QString& source() const { return m_source; }
    const QString& target() const { return m_target; }
    // Empty when mounted, else the system's reason.
    const QString& refusal() const { return m_refusal; }

private:
    QString m_source;
    QString m_target;
    QString m_refusal;
};

} // namespace orlentis::testing
