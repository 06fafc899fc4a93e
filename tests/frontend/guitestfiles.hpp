// Loaded files for the window's composition tests: files known by their
// names alone, the first one selected, in the given state.
#ifndef QUORVANE_TEST_GUITESTFILES_HPP
#define QUORVANE_TEST_GUITESTFILES_HPP

#include "frontend/guicompose.hpp"
#include "frontend/guifiles.hpp"

#include <string>
#include <utility>
#include <vector>

inline void load_test_files(GuiFiles& files, GuiState& state, const std::vector<std::string>& names)
{
  for (const std::string& name : names)
  {
    LASfile f;
    f.file_name = name;
    files.files.push_back(std::move(f));
  }
  files.selected = 0;
  state.files = &files;
}

#endif
