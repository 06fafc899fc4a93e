/*
 * Lists the folders where data files are searched for, walking up from the executable's folder and
 * trying each folder and its share/quorvane/ subfolder. find_data_file returns the first regular
 * file with the given relative path among them.
 */
#include "platform/datafiles.hpp"

#include <sys/stat.h>

namespace platform
{
std::vector<std::string> data_folders(const std::string& executable_folder)
{
  std::vector<std::string> folders;
  std::string folder = executable_folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // For example, "/opt/q/bin" yields "/opt/q/bin/", "/opt/q/", "/opt/" and their share/quorvane/
  // folders, and then stops at "/".
  for (int up = 0; up <= 3 && !folder.empty(); up++)
  {
    folders.push_back(folder);
    folders.push_back(folder + "share/quorvane/");
    // drop the trailing '/' and the last folder name
    const std::string trimmed = folder.substr(0, folder.size() - 1);
    const size_t slash = trimmed.find_last_of('/');
    // A relative folder with no slash left ends the walk.
    if (slash == std::string::npos) break;
    folder = trimmed.substr(0, slash + 1);
    if (folder == "/") break;
  }
  return folders;
}

std::string find_data_file(const std::string& executable_folder, const std::string& relative)
{
  for (const std::string& folder : data_folders(executable_folder))
  {
    const std::string path = folder + relative;
    struct stat st;
    // stat follows links, so a link to a regular file counts, while folders and devices are
    // skipped.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return "";
}
} // namespace platform
