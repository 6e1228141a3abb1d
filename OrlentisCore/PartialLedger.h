// The ledger of the writes under way, so that a launch after a kill finds
// their partial files wherever they were written, not only in the folders it
// knows. For each write of OutputPolicy the folder of its partial file is
// recorded before the partial file is made and struck out once it is gone.
// An entry is a small file in the user's state folder
// ($XDG_STATE_HOME/orlentis/partial-writes) named after the write's UUID,
// holding the folder's path and locked by the writer for as long as the
// write runs: an entry that nobody holds is a write whose process has gone.
#pragma once

#include "OrlentisCore/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace orlentis {

class PartialLedgerEntry {
public:
    // Records `folder` for the write named `id`. Where the ledger cannot be
    // written (no state folder, a full disk) nothing is recorded and the
    // write goes on: the first write into that folder still sweeps it.
    PartialLedgerEntry(const QString& id, const QString& folder);
    // Strikes the entry out.
    ~PartialLedgerEntry();
    PartialLedgerEntry(const PartialLedgerEntry&) = delete;
    PartialLedgerEntry& operator=(const PartialLedgerEntry&) = delete;

private:
    FileDescriptor m_ledger;
    FileDescriptor m_entry;
    QByteArray m_name;
};

namespace PartialLedger {

// The ledger's folder.
QString folder();

// Calls `sweep` with a descriptor of the folder of each entry whose write
// has gone, reached without following any link, then strikes the entry out.
// The entries of live writes, in this process or another, stay.
void visitAbandoned(const std::function<void(int folder)>& sweep);

} // namespace PartialLedger

} // namespace orlentis
