// File browser and extension filter of the window toolkit.
#include "frontend/ui/uifilebrowser.hpp"
#include "platform/platform.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui
{
// The part of the name from its last '.' must equal an extension exactly, so "a.LAS" does not pass
// ".las" and a name without a dot never passes once any extension is set; "." itself matches no
// file, which leaves only folders.
bool ExtensionFilter::lists_file(const std::string& name) const
{
  if (extensions.empty()) return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = name.substr(dot);
  for (const std::string& e : extensions)
    if (e != "." && e == extension) return true;
  return false;
}

FileBrowser::FileBrowser(Control* parent, int id, Callback callback) : List(parent, true, id, callback) {}

void FileBrowser::list_directory()
{
  std::vector<std::string> folders, files;
  // Entries that stat cannot read are skipped; stat follows symbolic links, so a link to a folder
  // is listed as a folder.
  if (DIR* dir = opendir("."))
  {
    while (struct dirent* entry = readdir(dir))
    {
      const char* name = entry->d_name;
      if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
      struct stat st;
      if (stat(name, &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) folders.push_back(std::string(name) + "/");
      else if (extension_filter.lists_file(name))
        files.push_back(name);
    }
    closedir(dir);
  }
  // Folders come before files, each group sorted by byte value, so "Z/" sorts before "a/".
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  delete_all();
  char cwd[4096];
  // "../" is left out only at the root; if getcwd fails it is still offered.
  if (!getcwd(cwd, sizeof(cwd)) || strcmp(cwd, "/") != 0) add_item(0, "../");
  for (const std::string& f : folders) add_item(0, f);
  for (const std::string& f : files) add_item(0, f);
}

bool FileBrowser::change_directory(const std::string& directory)
{
  if (directory.empty() || !platform::enter_folder(directory)) return false;
  list_directory();
  return true;
}

std::vector<std::string> FileBrowser::entries() const
{
  std::vector<std::string> out;
  for (int i = 0; i < item_count(); i++) out.push_back(get_item_text(i));
  return out;
}

void FileBrowser::open_entry(int index)
{
  if (index < 0 || index >= item_count()) return;
  const std::string text = get_item_text(index);
  // Folder entries end in '/', so "data/" enters "data" and "../" enters ".."; opening a folder
  // never calls the callback.
  if (!text.empty() && text.back() == '/')
  {
    change_directory(text.substr(0, text.size() - 1));
    return;
  }
  file = text;
  set_current_item(index);
  if (callback) callback(id);
}

bool FileBrowser::open_entry(const std::string& text)
{
  for (int i = 0; i < item_count(); i++)
  {
    if (get_item_text(i) == text)
    {
      open_entry(i);
      return true;
    }
  }
  return false;
}

bool FileBrowser::mouse_down(int button, int x, int y)
{
  if (button != MOUSE_LEFT) return List::mouse_down(button, x, y);
  // Rows start 2 pixels below the top. The y check is needed because integer division rounds
  // toward zero, so a click 1 pixel above the first row would also give row 0. The rightmost 12
  // pixels are passed on to List.
  const int row = (y - rect.y - 2) / LINE_HEIGHT;
  const int index = first_visible() + row;
  const bool on_row = y >= rect.y + 2 && x < rect.x + rect.w - 12 && index < item_count();
  if (on_row && index == get_current_item())
  {
    open_entry(index);
    return false;
  }
  if (on_row)
  {
    set_current_item(index);
    return false;
  }
  return List::mouse_down(button, x, y);
}

bool FileBrowser::key(int key)
{
  if (key == KEY_ENTER)
  {
    open_entry(get_current_item());
    return true;
  }
  // Delete is reported as unused.
  if (key == KEY_DELETE) return false;
  // Arrow keys only move the mark.
  const int before = get_current_item();
  int target = before;
  if (key == KEY_UP) target = before - 1;
  else if (key == KEY_DOWN) target = before + 1;
  else if (key == KEY_HOME) target = 0;
  else if (key == KEY_END) target = item_count() - 1;
  else return false;
  // The target is clamped to the list, so Down on the last of 5 items stays on item 4.
  if (item_count() > 0) set_current_item(std::min(std::max(target, 0), item_count() - 1));
  return true;
}
} // namespace ui
