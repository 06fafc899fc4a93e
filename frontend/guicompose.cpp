#include "frontend/guicompose.hpp"

#include "frontend/guifiles.hpp"
#include "input/lasreadopener.hpp"
#include "platform/fileidentity.hpp"
#include "platform/platform.hpp"
#include "toolsupport/multicore.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string gui_number(F64 value, int digits)
{
  char text[64];
  for (int d = digits; d <= 17; d++)
  {
    snprintf(text, sizeof(text), "%.*g", d, value);
    if (strtod(text, nullptr) == value || value != value) break;
  }
  return text;
}

std::string gui_number_f32(F32 value, int digits)
{
  char text[64];
  for (int d = digits; d <= 9; d++)
  {
    snprintf(text, sizeof(text), "%.*g", d, (F64)value);
    if (strtof(text, nullptr) == value || value != value) break;
  }
  return text;
}

void GuiClipBox::normalize()
{
  if (ll_x > ur_x) std::swap(ll_x, ur_x);
  if (ll_y > ur_y) std::swap(ll_y, ur_y);
}

void GuiClipBox::square()
{
  ur_x = ll_x + tile_size;
  ur_y = ll_y + tile_size;
}

GuiEntryPanel::GuiEntryPanel(std::vector<OptionList> lists) : lists(std::move(lists))
{
  choice.assign(this->lists.size(), 0);
}

void GuiEntryPanel::choose(I32 list, I32 entry)
{
  if (list < 0 || list >= (I32)lists.size()) return;
  if (entry < 0 || entry > (I32)lists[(size_t)list].names.size()) entry = 0;
  for (size_t i = 0; i < choice.size(); i++) choice[i] = 0;
  choice[(size_t)list] = entry;
  const OptionList& l = lists[(size_t)list];
  add_enabled = entry != 0;
  value_enabled = entry != 0 && (l.first_without_value == 0 || entry < l.first_without_value);
}

BOOL GuiEntryPanel::add()
{
  BOOL added = FALSE;
  for (size_t i = 0; i < lists.size(); i++)
  {
    const I32 entry = choice[i];
    if (entry == 0) continue;
    if (entries.size() >= (size_t)MAX_ENTRIES)
    {
      fprintf(stderr, "WARNING: no more than %d entries ...\n", MAX_ENTRIES);
      break;
    }
    const OptionList& l = lists[i];
    std::string text = l.names[(size_t)entry - 1];
    if (l.first_without_value == 0 || entry < l.first_without_value) text += " " + gui_number(value, 6);
    entries.push_back(text);
    added = TRUE;
    break;
  }
  for (size_t i = 0; i < choice.size(); i++) choice[i] = 0;
  value_enabled = FALSE;
  add_enabled = FALSE;
  return added;
}

void GuiEntryPanel::click(I32 line)
{
  if (line < 0 || line >= (I32)entries.size())
  {
    marked = -1;
    return;
  }
  if (line == marked)
  {
    entries.erase(entries.begin() + line);
    marked = -1;
  }
  else
  {
    marked = line;
  }
}

GuiEntryPanel GuiEntryPanel::filter_panel()
{
  return GuiEntryPanel({
    {{"drop_x_below", "drop_x_above", "drop_y_below", "drop_y_above", "drop_z_below", "drop_z_above"}, 0},
    {{"keep_classification", "drop_classification", "keep_return", "drop_return", "first_only", "last_only", "keep_single",
      "keep_double", "keep_triple", "keep_quadruple", "keep_quintuple", "drop_single", "drop_double", "drop_triple",
      "drop_quadruple", "drop_quintuple", "keep_withheld", "keep_synthetic", "keep_keypoint", "drop_withheld", "drop_synthetic",
      "drop_keypoint"},
     5},
    {{"keep_intensity_above", "keep_intensity_below", "drop_intensity_above", "drop_intensity_below", "drop_scan_angle_above",
      "drop_scan_angle_below", "keep_user_data", "drop_user_data", "drop_user_data_below", "drop_user_data_above",
      "keep_point_source", "drop_point_source", "drop_point_source_below", "drop_point_source_above", "keep_gps_time_above",
      "keep_gps_time_below", "drop_gps_time_above", "drop_gps_time_below", "keep_every_nth", "keep_random_fraction",
      "thin_with_grid"},
     0},
  });
}

GuiEntryPanel GuiEntryPanel::transform_panel()
{
  return GuiEntryPanel({
    {{"translate_x", "translate_y", "translate_z", "scale_x", "scale_y", "scale_z", "clamp_z_above", "clamp_z_below"}, 0},
    {{"scale_intensity", "translate_intensity", "clamp_intensity_above", "clamp_intensity_below", "scale_scan_angle",
      "translate_scan_angle", "translate_gps_time", "set_classification", "set_user_data", "set_point_source", "scale_rgb_up"},
     11},
  });
}

BOOL GuiState::all_files() const
{
  return selection_mode == 1 && files && files->count() > 1;
}

std::string GuiState::job_list_name() const
{
  return "file_list." + std::to_string(pid) + ".txt";
}

std::string GuiState::job_list_folder() const
{
  if (!job_list_directory.empty()) return job_list_directory;
  return start_directory.empty() ? std::string(".") : start_directory;
}

std::string GuiState::job_list_path() const
{
  const std::string path = job_list_folder() + "/" + job_list_name();
  if (path.size() < PATH_MAX || !job_list_directory.empty()) return path;
  return run_file_name(job_list_name());
}

void gui_append_verbose(const GuiState& state, GuiCommand& command)
{
  if (state.verbose) command.push_back("-v");
}

static BOOL is_text_input(const GuiState& state, I32 index)
{
  return state.opener && state.opener->get_file_format((U32)index) == LAS_READ_OPENER_FORMAT_TXT;
}

std::string GuiState::full_file_name(const std::string& name) const
{
  return platform::full_file_name(name, start_directory);
}

std::string GuiState::run_file_name(const std::string& name) const
{
  const std::string full = full_file_name(name);
  // the run names its outputs after its inputs, in their folder: the full
  // name serves where every name of that folder fits after it
  const size_t folder = full.rfind('/');
  if (folder != std::string::npos && folder + 1 + NAME_MAX < PATH_MAX) return full;
  return platform::full_file_name(name, ".");
}

// A file in the job list's folder opened, or removed, through the folder: the
// folder's name and the file's name each fit the system's path limit where
// the two joined may not (a start directory just under PATH_MAX bytes), and
// the file is the one in that folder wherever the window is.
static int open_in_job_list_folder(const GuiState& state, const std::string& name, int flags)
{
  const int folder = open(state.job_list_folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  const int fd = openat(folder, name.c_str(), flags, 0644);
  const int error = errno;
  close(folder);
  errno = error;
  return fd;
}

static void remove_in_job_list_folder(const GuiState& state, const std::string& name)
{
  const int folder = open(state.job_list_folder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  unlinkat(folder, name.c_str(), 0);
  close(folder);
}

// A name shortened in the middle to at most 'limit' bytes ("..." in place of
// what is left out), cut between UTF-8 characters.
static std::string shortened_in_the_middle(const std::string& name, size_t limit)
{
  if (name.size() <= limit) return name;
  const auto continuation = [&](size_t i) { return i < name.size() && (name[i] & 0xC0) == 0x80; };
  size_t head = (limit - 3) / 2;
  size_t tail = name.size() - (limit - 3 - head);
  while (head > 0 && continuation(head)) head--;
  while (continuation(tail)) tail++;
  return name.substr(0, head) + "..." + name.substr(tail);
}

// Refuses the run for a loaded file whose name cannot be handed to it in the
// job list or the command ('where'): the error on standard error, and for the
// START window the reason and the remedy, with the file's name shortened in
// the middle so that they stay in view.
static void refuse_name(GuiState& state, const std::string& name, const char* where, const char* reason, const char* shown_reason)
{
  fprintf(stderr, "ERROR: cannot put file name '%s' into the %s (%s). remove it from the loaded files or rename it\n", name.c_str(), where,
          reason);
  std::string shown = GuiFiles::gui_file_basename(name.c_str());
  for (char& c : shown)
    if (c == '\n' || c == '\r' || c == '\t') c = '?';
  state.refusal = "cannot run: the name of file '" + shortened_in_the_middle(shown, 60) + "' cannot be put into the " + where + " (" +
                  shown_reason + "): remove it from the loaded files or rename it";
}

// A loaded file's name as the run's input expansion finds this file only (a
// name or wildcard that matches no file is matched as a pattern): wildcard
// characters escaped. Empty, with the run refused, when that cannot be done.
static std::string literal_input_name(GuiState& state, const std::string& name, const char* where)
{
  const std::string literal = platform::literal_wildcard(name);
  if (literal.empty())
    refuse_name(state, name, where, "a file named as it with '\\' before each wildcard character would be read instead",
                "a file of its name with escaped wildcards exists");
  return literal;
}

// Writes the job list: the full name of every listed file, so that the run
// reads back exactly the loaded files (a full name begins with '/', never
// with the "ID," of a list line), each with its wildcard characters escaped
// so that the name matches no other file when the file has gone. FALSE (with
// the message) when it cannot be written, or when a name cannot be listed:
// the run is then refused.
static BOOL write_job_list(GuiState& state, BOOL* text)
{
  GuiFiles& files = *state.files;
  // a fresh file that is no link: the start directory may be shared
  remove_in_job_list_folder(state, state.job_list_name());
  std::vector<I32> listed;
  for (I32 i = 0; i < files.count(); i++)
  {
    LASfile& f = files.files[(size_t)i];
    f.listed = FALSE;
    if (state.clip.active && !files.overlaps(i, state.clip.ll_x, state.clip.ll_y, state.clip.ur_x, state.clip.ur_y)) continue;
    listed.push_back(i);
  }
  // one name a line, read back without blanks at its end: a name that
  // cannot be read back so refuses the run before any list is written
  std::vector<std::string> lines;
  for (I32 i : listed)
  {
    const std::string name = state.run_file_name(files.files[(size_t)i].file_name);
    if (!name_fits_list_of_files(name.c_str(), FALSE))
    {
      refuse_name(state, name, "job list", "a line break or a blank at its end", "line break or blank at its end");
      return FALSE;
    }
    lines.push_back(literal_input_name(state, name, "job list"));
    if (lines.back().empty()) return FALSE;
  }
  const int fd = open_in_job_list_folder(state, state.job_list_name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (file == nullptr)
  {
    if (fd >= 0) close(fd);
    fprintf(stderr, "ERROR: cannot open 'file_list.%d.txt'\n", state.pid);
    return FALSE;
  }
  BOOL ok = TRUE;
  for (size_t k = 0; k < listed.size(); k++)
  {
    if (fprintf(file, "%s\n", lines[k].c_str()) < 0) ok = FALSE;
    files.files[(size_t)listed[k]].listed = TRUE;
    if (is_text_input(state, listed[k])) *text = TRUE;
  }
  if (fclose(file) != 0) ok = FALSE;
  if (!ok) fprintf(stderr, "ERROR: cannot write 'file_list.%d.txt'\n", state.pid);
  if (listed.empty()) fprintf(stderr, "WARNING: no file overlaps the clip area\n");
  return ok;
}

void gui_append_input(GuiState& state, GuiCommand& command, BOOL merged, BOOL cores)
{
  state.refusal.clear();
  if (state.files == nullptr || state.files->count() == 0) return;
  GuiFiles& files = *state.files;
  BOOL text = FALSE;
  if (state.all_files())
  {
    command.push_back("-lof");
    command.push_back(state.job_list_directory.empty() ? state.job_list_name() : state.job_list_path());
    if (merged || state.merge)
    {
      command.push_back("-merged");
    }
    else if (cores && state.jobs_rollout && state.jobs_rollout_enabled && state.jobs > 1)
    {
      command.push_back("-cores");
      command.push_back(std::to_string(state.jobs));
    }
    // the composed text keeps -lof when the list cannot be written
    if (!write_job_list(state, &text)) return;
  }
  else
  {
    if (!files.has_selection()) return;
    // a name with wildcard characters goes in full, with them escaped
    const std::string& name = files.files[(size_t)files.selected].file_name;
    const std::string literal = platform::has_wildcards(name) ? literal_input_name(state, state.run_file_name(name), "command") : name;
    command.push_back("-i");
    if (literal.empty()) return;
    command.push_back(literal);
    text = is_text_input(state, files.selected);
    if (state.clip.active && !files.overlaps(files.selected, state.clip.ll_x, state.clip.ll_y, state.clip.ur_x, state.clip.ur_y))
      fprintf(stderr, "WARNING: selected file does not overlap the clip area\n");
  }
  if (text)
  {
    if (!state.parse_string.empty())
    {
      command.push_back("-iparse");
      command.push_back(state.parse_string);
    }
    if (state.skip_lines != 0)
    {
      command.push_back("-iskip");
      command.push_back(std::to_string(state.skip_lines));
    }
  }
}

// An entry "name value ..." as "-name", "value", ...
static void append_entry(GuiCommand& command, const std::string& entry)
{
  size_t start = 0;
  BOOL first = TRUE;
  while (start < entry.size())
  {
    size_t end = entry.find(' ', start);
    if (end == std::string::npos) end = entry.size();
    if (end > start) command.push_back((first ? "-" : "") + entry.substr(start, end - start));
    first = FALSE;
    start = end + 1;
  }
}

void gui_append_filter_transform_clip(const GuiState& state, GuiCommand& command, BOOL filters, BOOL transforms, BOOL clip)
{
  if (filters)
    for (const std::string& e : state.filter.entries) append_entry(command, e);
  if (transforms)
    for (const std::string& e : state.transform.entries) append_entry(command, e);
  if (clip && state.clip.active)
  {
    if (state.clip.square_tile)
    {
      command.insert(command.end(), {"-inside_tile", gui_number(state.clip.ll_x, 10), gui_number(state.clip.ll_y, 10),
                                     gui_number(state.clip.tile_size, 10)});
    }
    else
    {
      command.insert(command.end(), {"-inside", gui_number(state.clip.ll_x, 10), gui_number(state.clip.ll_y, 10),
                                     gui_number(state.clip.ur_x, 10), gui_number(state.clip.ur_y, 10)});
    }
  }
}

void gui_append_output(const GuiState& state, GuiCommand& command, const char* extension, BOOL merged, BOOL no_format)
{
  if (!state.output_directory.empty())
  {
    command.push_back("-odir");
    command.push_back(state.output_directory);
  }
  if (!state.output_appendix.empty())
  {
    command.push_back("-odix");
    command.push_back(state.output_appendix);
  }
  const I32 count = state.files ? state.files->count() : 0;
  const std::string& name = state.output_file_name;
  // one output with a name: the name carries the format; without a name the
  // tool names the output after its input, in the chosen format below
  if (!name.empty() && (state.selection_mode == 0 || count < 2 || merged || state.merge))
  {
    command.push_back("-o");
    if (extension == nullptr)
    {
      command.push_back(name);
      return;
    }
    std::string stem = name;
    const size_t n = stem.size();
    if (n >= 4 && stem[n - 4] == '.' && stem[n - 3] != '.' && stem[n - 2] != '.' && stem[n - 1] != '.') stem.resize(n - 4);
    command.push_back(stem + "." + extension);
    return;
  }
  if (extension && !no_format) command.push_back(std::string("-o") + extension);
}

GuiCommand gui_compose_view(GuiState& state, I32 sample_points)
{
  GuiCommand command = {"peekpoint"};
  gui_append_verbose(state, command);
  gui_append_input(state, command, FALSE, TRUE);
  gui_append_filter_transform_clip(state, command, TRUE, TRUE, TRUE);
  if (sample_points != 5000000)
  {
    command.push_back("-points");
    command.push_back(std::to_string(sample_points));
  }
  return command;
}

void gui_remove_job_list(const GuiState& state)
{
  remove_in_job_list_folder(state, state.job_list_name());
}

std::string gui_copy_job_list(const GuiState& state)
{
  std::string content;
  const int in = open_in_job_list_folder(state, state.job_list_name(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  BOOL ok = in >= 0;
  for (char buffer[65536]; ok;)
  {
    const ssize_t n = read(in, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = FALSE;
    if (n <= 0) break;
    content.append(buffer, (size_t)n);
  }
  if (in >= 0) close(in);
  if (!ok)
  {
    fprintf(stderr, "WARNING: cannot read '%s' to copy it for the copied command\n", state.job_list_name().c_str());
    return std::string();
  }
  // the first free number: copies of earlier sessions (the same process id
  // once again) stay as they are
  const std::string folder = state.job_list_folder();
  static unsigned next = 1;
  for (unsigned tries = 0; tries < 100000; tries++, next++)
  {
    const std::string name = "file_list." + std::to_string(state.pid) + "." + std::to_string(next) + ".txt";
    const int fd = open_in_job_list_folder(state, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    size_t written = 0;
    while (written < content.size())
    {
      const ssize_t n = write(fd, content.data() + written, content.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += (size_t)n;
    }
    if (close(fd) != 0 || written < content.size())
    {
      remove_in_job_list_folder(state, name);
      break;
    }
    next++;
    // a copy in the start directory whose full name would not fit the path
    // limit is named from there: the copied command enters it first
    const std::string full = state.full_file_name(folder + "/" + name);
    if (full.size() >= PATH_MAX && state.job_list_directory.empty()) return state.run_file_name(name);
    return full;
  }
  fprintf(stderr, "WARNING: cannot write a copy of '%s' for the copied command\n", state.job_list_name().c_str());
  return std::string();
}

std::string gui_command_text(const GuiCommand& command)
{
  std::string text;
  for (size_t i = 0; i < command.size(); i++)
  {
    const std::string& w = command[i];
    if (i) text += ' ';
    if (!w.empty() && w.find_first_of(" \t\n\r\"\\") == std::string::npos)
    {
      text += w;
      continue;
    }
    text += '"';
    for (char c : w)
    {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text;
}

GuiCommand gui_split_command(const std::string& text)
{
  GuiCommand words;
  std::string word;
  BOOL in_word = FALSE;
  BOOL quoted = FALSE;
  for (size_t i = 0; i < text.size(); i++)
  {
    const char c = text[i];
    if (c == '"')
    {
      quoted = !quoted;
      in_word = TRUE;
    }
    else if (quoted && c == '\\' && i + 1 < text.size())
    {
      word += text[++i];
    }
    else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
    {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = FALSE;
    }
    else
    {
      word += c;
      in_word = TRUE;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// Characters a POSIX shell takes as they are wherever they stand in a word.
static bool shell_safe(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c != '\0' && strchr("_@%+=:,./-", c));
}

// The first word names the command: there a word with '=' would be read as
// an assignment and a reserved word as the start of a compound command.
static bool shell_bare_word(const std::string& word, bool command_name)
{
  if (word.empty()) return false;
  for (char c : word)
    if (!shell_safe(c)) return false;
  if (!command_name) return true;
  if (word.find('=') != std::string::npos) return false;
  static const char* const reserved[] = {"case", "do", "done", "elif", "else", "esac", "fi", "for", "function",
                                         "if", "in", "select", "then", "time", "until", "while"};
  for (const char* r : reserved)
    if (word == r) return false;
  return true;
}

std::string gui_shell_command_text(const GuiCommand& command)
{
  std::string text;
  for (size_t i = 0; i < command.size(); i++)
  {
    const std::string& w = command[i];
    if (i) text += ' ';
    if (shell_bare_word(w, i == 0))
    {
      text += w;
      continue;
    }
    text += '\'';
    for (char c : w)
    {
      if (c == '\'') text += "'\\''";
      else text += c;
    }
    text += '\'';
  }
  return text;
}

std::string gui_shell_change_folder_text(const std::string& folder)
{
  const std::vector<std::string> steps = platform::folder_steps(folder);
  if (steps.size() == 1) return gui_shell_command_text({"cd", folder});
  std::string text;
  for (const std::string& step : steps) text += (text.empty() ? "" : " && ") + gui_shell_command_text({"cd", "-P", step});
  return text;
}
