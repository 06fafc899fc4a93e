// The toolkit's file browser: a list of the current directory's folders and
// of the files that pass its extension filter. A click marks an entry, a
// second click on the marked entry (or Enter) opens it: a folder becomes the
// process's current directory and is listed, a file becomes the chosen file
// and the callback is called.
#ifndef QUORVANE_FRONTEND_UI_UIFILEBROWSER_HPP
#define QUORVANE_FRONTEND_UI_UIFILEBROWSER_HPP

#include "frontend/ui/uiwidgets.hpp"

#include <string>
#include <vector>

namespace ui
{
// Which files a browser lists: a file is listed when the part of its name
// from its last '.' equals one of the extensions exactly (letter case
// counts); with no extension every file is listed. The extension "." alone
// lists folders only. Folders are always listed.
class ExtensionFilter
{
public:
  void clear() { extensions.clear(); }
  void add(const std::string& extension) { extensions.push_back(extension); }
  const std::vector<std::string>& get() const { return extensions; }
  bool lists_file(const std::string& name) const;

private:
  std::vector<std::string> extensions;
};

class FileBrowser : public List
{
public:
  FileBrowser(Control* parent, int id = -1, Callback callback = nullptr);

  ExtensionFilter& filter() { return extension_filter; }
  // Lists the current directory again (after a change of filter or directory).
  void list_directory();
  // Makes 'directory' the process's current directory and lists it; false
  // when it cannot be entered.
  bool change_directory(const std::string& directory);
  // The name (without folder) of the file chosen last.
  const std::string& get_file() const { return file; }
  // The entries as listed: folders end in '/'.
  std::vector<std::string> entries() const;
  // Opens the entry 'index' as a second click does.
  void open_entry(int index);
  // Opens the entry with this text ("tile.las", "data/", "../").
  bool open_entry(const std::string& text);

  bool mouse_down(int button, int x, int y) override;
  bool key(int key) override;

private:
  ExtensionFilter extension_filter;
  std::string file;
};
} // namespace ui

#endif
