// libvips' custom sources and targets, connected to our file descriptors.
#include "DescriptorIO.h"

#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/FileWriting.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orlentis {

namespace {

// A libvips source over a file we opened: reads go by pread(), so every
// load keeps its own position in the file, and the descriptor stays open as
// long as libvips holds the source.
struct DescriptorReader {
    std::shared_ptr<const FileDescriptor> file;
    gint64 position = 0;
};

gint64 readDescriptor(VipsSourceCustom*, void* buffer, gint64 length, gpointer data)
{
    auto* reader = static_cast<DescriptorReader*>(data);
    const ssize_t read = readAt(reader->file->get(), buffer, size_t(length), reader->position);
    if (read > 0)
        reader->position += read;
    return read;
}

gint64 seekDescriptor(VipsSourceCustom*, gint64 offset, int whence, gpointer data)
{
    auto* reader = static_cast<DescriptorReader*>(data);
    gint64 base = 0;
    if (whence == SEEK_CUR) {
        base = reader->position;
    } else if (whence == SEEK_END) {
        struct stat status { };
        if (::fstat(reader->file->get(), &status) != 0)
            return -1;
        base = status.st_size;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (offset > 0 ? base > G_MAXINT64 - offset : base + offset < 0)
        return -1;
    reader->position = base + offset;
    return reader->position;
}

gint64 writeDescriptor(VipsTargetCustom*, const void* data, gint64 length, gpointer user)
{
    auto* writer = static_cast<DescriptorWriter*>(user);
    if (const int failure = writeAll(writer->fd, static_cast<const char*>(data), size_t(length)); failure != 0) {
        writer->failure = writer->failure ? writer->failure : failure;
        errno = failure;
        return -1;
    }
    return length;
}

// The TIFF writer goes back to fill in offsets, and reads what it wrote.
gint64 readWritten(VipsTargetCustom*, void* buffer, gint64 length, gpointer user)
{
    auto* writer = static_cast<DescriptorWriter*>(user);
    ssize_t read = 0;
    do
        read = ::read(writer->fd, buffer, size_t(length));
    while (read < 0 && errno == EINTR);
    return read;
}

gint64 seekWritten(VipsTargetCustom*, gint64 offset, int whence, gpointer user)
{
    auto* writer = static_cast<DescriptorWriter*>(user);
    const off_t position = ::lseek(writer->fd, off_t(offset), whence);
    if (position < 0 && !writer->failure)
        writer->failure = errno;
    return position;
}

} // namespace

VipsSource* sourceOver(std::shared_ptr<const FileDescriptor> file)
{
    VipsSourceCustom* source = vips_source_custom_new();
    auto* reader = new DescriptorReader {std::move(file)};
    g_signal_connect_data(
        source, "read", G_CALLBACK(readDescriptor), reader,
        [](gpointer data, GClosure*) { delete static_cast<DescriptorReader*>(data); }, GConnectFlags(0));
    g_signal_connect(source, "seek", G_CALLBACK(seekDescriptor), reader);
    return VIPS_SOURCE(source);
}

VipsTarget* targetOver(DescriptorWriter& writer)
{
    VipsTargetCustom* target = vips_target_custom_new();
    g_signal_connect(target, "write", G_CALLBACK(writeDescriptor), &writer);
    g_signal_connect(target, "read", G_CALLBACK(readWritten), &writer);
    g_signal_connect(target, "seek", G_CALLBACK(seekWritten), &writer);
    return VIPS_TARGET(target);
}

} // namespace orlentis
