#pragma once

#include <cstddef>

namespace skerro {

// Test only: jobs gather groups of at most this many small files instead of the program's bound
// (FileTransferJob::groupedFiles); 0 restores it. The crash tests kill a grouped copy at each of its
// states and then recover every unfinished record one by one, a flush or more each, so they span
// two groups with small ones. Never set in the program.
void setGroupedFilesForTesting(std::size_t files);

}  // namespace skerro
