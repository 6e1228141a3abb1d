// Walks a tree by folder descriptors: every step is taken relative to a
// folder already opened without following a link, so a folder swapped for a
// link during the walk is never followed out of the tree; the walk keeps its
// place on the heap and holds one folder open at a time, so no depth of
// folders exhausts the stack or the descriptors. Stays on one mount: a
// folder where another file system, or another mount of the same one (a
// bind mount), is mounted is not entered.
#pragma once

#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/FileDescriptor.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace orlentis {

class FolderWalk {
public:
    // What Visitor::enter returns for a folder the walk does not go into.
    static constexpr int passOver = -1;

    // What the walk meets; each call returns 0 to go on, or an error number
    // that ends the walk with it.
    class Visitor {
    public:
        virtual ~Visitor() = default;
        // A folder, open at `folder`, before the entries it holds; passOver
        // leaves it and all it holds unvisited (nor is it left). The
        // descriptors given to a visitor are valid only during the call.
        virtual int enter(int parent, const std::string& name, int folder, const struct stat& info) = 0;
        // The same folder once all its entries have been visited.
        virtual int leave(int parent, const std::string& name, int folder, const struct stat& info) = 0;
        // Anything but a folder: a file, a link, a pipe…
        virtual int other(int parent, const std::string& name, const struct stat& info) = 0;
        // An entry that could not be looked at, opened or listed, or a
        // folder of another disk or mount (EXDEV); by default the walk ends
        // there.
        virtual int failed(int parent, const std::string& name, int error)
        {
            (void)parent;
            (void)name;
            return error;
        }
    };

    // Visits the entry `name` of the folder open at `parent` and everything
    // below it; the entries of a folder in the order of their names, read
    // whole before any of them is visited. `device` is the disk the walk
    // keeps to. Ends with ECANCELED once `cancellation` is cancelled.
    static int walk(int parent, const std::string& name, dev_t device, Visitor& visitor,
        const CancellationToken* cancellation = nullptr);

    // The folder above the one open at `folder`, opened through its "..",
    // when it is still the folder `expected` describes; else -1 with errno
    // set (ESTALE: the folder was moved elsewhere meanwhile).
    static FileDescriptor openParent(int folder, const struct stat& expected);
};

} // namespace orlentis
