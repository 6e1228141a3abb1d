// A bind mount for the life of a test (see BindMount.h).
#include "testsupport/BindMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace orlentis::testing {

BindMount::BindMount(QString source, QString target)
    : m_source(std::move(source))
    , m_target(std::move(target))
{
    if (QFileInfo(m_source).isFile()) {
        // A single file bound over an entry: the target is an empty file.
        QDir().mkpath(QFileInfo(m_target).absolutePath());
        QFile(m_target).open(QIODevice::WriteOnly | QIODevice::Append);
    } else {
        QDir().mkpath(m_source);
        QDir().mkpath(m_target);
    }
    if (::mount(QFile::encodeName(m_source).constData(), QFile::encodeName(m_target).constData(), nullptr, MS_BIND,
            nullptr)
        != 0)
        m_refusal = QString::fromLocal8Bit(std::strerror(errno));
}

BindMount::~BindMount()
{
    if (m_refusal.isEmpty())
        ::umount2(QFile::encodeName(m_target).constData(), MNT_DETACH);
}

} // namespace orlentis::testing
