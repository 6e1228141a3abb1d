// libvips sources and targets over file descriptors that we opened: reads
// by pread() so that every load keeps its own position, and writes that keep
// the error number of a failed write (libvips keeps only a sentence).
#pragma once

#include <memory>

// GLib's headers use "signals" as a field name, which Qt defines as a keyword.
#undef signals
#include <vips/vips.h>

namespace orlentis {

class FileDescriptor;

// A source reading `file`, which stays open as long as libvips holds it.
VipsSource* sourceOver(std::shared_ptr<const FileDescriptor> file);

// A libvips target over a file we opened for writing.
struct DescriptorWriter {
    int fd = -1;
    int failure = 0; // the errno of the first failed write or seek
};

// A target writing through `writer`, which must outlive it.
VipsTarget* targetOver(DescriptorWriter& writer);

} // namespace orlentis
