// A private, repaired copy of a table's files, for a process that cannot
// write a table which a writer that stopped left marked (its change
// counters differ and its files do not agree). The copy is what the repair
// would make of the files: every record whose slot is whole, every index
// built again. The caller reads the copy instead of the files; nothing of
// the table itself is written.
#pragma once

#include <string>
#include <string_view>

#include "TableFiles.h"

namespace store {

// Copies the table's data and index files into a new private folder (under
// $TMPDIR when the process may trust its environment, else /tmp), repairs
// the copy there, and opens it into `files` for exclusive use. The copies
// are removed from the folder, and the folder itself, before this returns:
// only the open files keep them. Engine errors of the repair name
// `tableName`; a copy that cannot be made raises the system's error.
void OpenRepairedCopy(TTableFiles& files, const std::string& dataPath, const std::string& indexPath,
                      std::string_view table, const std::string& tableName);

}  // namespace store
