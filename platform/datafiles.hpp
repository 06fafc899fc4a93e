// Where the data files that travel with the programs are found: the
// geodetic tables and the README files, beside the executable or above it
// in a build tree, or in share/quorvane/ of an installed prefix.
#ifndef QUORVANE_DATAFILES_HPP
#define QUORVANE_DATAFILES_HPP

#include <string>
#include <vector>

namespace platform
{
// The folders that may hold the data files, in the order they are tried,
// each with a trailing '/': the given executable folder and up to three
// folders above it (the programs and tests of a build tree share the copies
// at the build root), each followed by its "share/quorvane/" (an installed
// tree: <prefix>/bin/ finds <prefix>/share/quorvane/). The root folder is
// never one of them. Empty for an empty executable folder.
std::vector<std::string> data_folders(const std::string& executable_folder);

// The path of the first regular file 'relative' (a name or a relative path)
// in the data folders of the executable folder; "" when there is none.
std::string find_data_file(const std::string& executable_folder, const std::string& relative);
} // namespace platform

#endif
