#include "base/outputnaming.hpp"
#include "platform/platform.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

const OutputNamingRules POINT_OUTPUT_NAMING = {
    "/",    // separators
    1,      // dot_search_end
    0,      // folder_search_end
    FALSE,  // keep_root_directory
    FALSE,  // join_directory_as_given: an empty -odir is the current folder, never the root
    FALSE,  // cut_last_and_once
    OUTPUT_DERIVE_FROM_STEM,
};

const OutputNamingRules RASTER_OUTPUT_NAMING = {
    "/\\",  // separators
    0,      // dot_search_end
    1,      // folder_search_end
    TRUE,   // keep_root_directory
    FALSE,  // join_directory_as_given
    TRUE,   // cut_last_and_once
    OUTPUT_DERIVE_FROM_WHOLE_NAME,
};

namespace
{
// a directory given with a trailing separator loses it, whichever kind it is
bool is_trailing_separator(char c) { return c == '/' || c == '\\'; }

// Standard input has an empty name: its outputs are named as those of no
// input, from the base "output" (which the appendices of a tool's outputs
// then extend).
const char* named_input(const char* input_name) { return (input_name && input_name[0]) ? input_name : nullptr; }
} // namespace

I32 OutputNaming::last_dot_or_separator(const std::string& name) const
{
  for (I32 i = (I32)name.size() - 1; i >= rules.dot_search_end; i--)
    if (name[i] == '.' || strchr(rules.separators, name[i])) return i;
  return -1;
}

I32 OutputNaming::last_separator(const std::string& name) const
{
  for (I32 i = (I32)name.size() - 1; i >= rules.folder_search_end; i--)
    if (strchr(rules.separators, name[i])) return i;
  return -1;
}

I32 OutputNaming::extension_dot(const char* name) const
{
  const I32 sep = last_separator(name);
  const char* d = strrchr(name + sep + 1, '.');
  if (d == nullptr) return -1;
  const I32 i = (I32)(d - name);
  return (i > 0 && i > sep + 1) ? i : -1;
}

void OutputNaming::replace_file_name(const char* name)
{
  has_file_name = (name != nullptr);
  file_name = name ? name : "";
  emptied_by_cut = FALSE;
  cut_applied = FALSE;
  emptied_by_appendix = FALSE;
}

BOOL OutputNaming::has_stem(const std::string& name) const
{
  const std::string part = name.substr((size_t)(last_separator(name) + 1));
  return !part.empty() && part.rfind('.') != 0;
}

BOOL OutputNaming::set_file_name(const char* name)
{
  replace_file_name(name);
  if (name == nullptr) return TRUE;
  if (has_directory) add_directory();
  if (rules.cut_last_and_once)
  {
    if (has_appendix) add_appendix();
    if (cut && cut_result != file_name && !cut_characters()) return FALSE;
  }
  else
  {
    // the name is made once the appendix follows the cut
    if (cut && !cut_in_place(cut)) return FALSE;
    if (has_appendix) add_appendix();
    return settle_cut();
  }
  return TRUE;
}

BOOL OutputNaming::set_directory(const char* dir)
{
  has_directory = FALSE;
  directory.clear();
  if (dir == nullptr) return TRUE;
  if (strchr(dir, ';') || strchr(dir, '"'))
  {
    fprintf(stderr, "WARNING: specified '-odir' seems to contain a substring '\\\"' such\n");
    fprintf(stderr, "         as -odir \"D:\\\" or -odir \"..\\tiles\\\". this command will\n");
    fprintf(stderr, "         probably fail. please use -odir \"D:\" or -odir \"..\\tiles\"\n");
    fprintf(stderr, "         instead.\n");
  }
  std::string stripped = dir;
  const char last = stripped.empty() ? '\0' : stripped.back();
  const size_t shortest = rules.keep_root_directory ? 1 : 0;
  if (stripped.size() > shortest && is_trailing_separator(last)) stripped.pop_back();
  directory = stripped;
  has_directory = TRUE;
  if (has_file_name) add_directory();
  if (dir[0] == '\0') return TRUE;
  return last == ':' || platform::is_directory(stripped.c_str());
}

void OutputNaming::set_appendix(const char* app)
{
  has_appendix = (app != nullptr);
  appendix = app ? app : "";
  if (app == nullptr || !has_file_name) return;
  add_appendix();
  // outside the options the name is made at once
  settle_cut();
}

BOOL OutputNaming::set_cut(U32 n)
{
  cut = n;
  return (cut && has_file_name) ? cut_characters() : TRUE;
}

void OutputNaming::add_directory(const char* dir)
{
  if (dir == nullptr) dir = get_directory();
  if (!has_file_name || dir == nullptr) return;
  const std::string part = file_name.substr((size_t)(last_separator(file_name) + 1));
  if (rules.join_directory_as_given)
  {
    file_name = std::string(dir) + "/" + part;
  }
  else if (dir[0] != '\0')  // an empty directory is the current one
  {
    const BOOL ends_in_separator = strchr(rules.separators, dir[strlen(dir) - 1]) != nullptr;
    file_name = std::string(dir) + (ends_in_separator ? "" : "/") + part;
  }
  else
  {
    file_name = part;
  }
}

void OutputNaming::add_appendix(const char* app)
{
  if (app == nullptr) app = get_appendix();
  if (!has_file_name || app == nullptr || !appendix_in_names) return;
  const std::string text = app;  // may be the stored appendix itself
  const std::string before = file_name;
  if (emptied_by_cut)
  {
    // the appendix takes the place of the stem the cut removed, in front of the extension
    const size_t separator = file_name.find_last_of(rules.separators);
    file_name.insert((separator == std::string::npos) ? 0 : separator + 1, text);
  }
  else
  {
    const I32 at = last_dot_or_separator(file_name);
    if (at >= 0 && file_name[at] == '.') file_name.insert((size_t)at, text);
    else file_name += text;
  }
  // where the appendix follows the cut, the name is made now: its file name
  // itself (an appendix may hold folders) needs something in front of the
  // extension
  if (rules.cut_last_and_once) return;
  if (cut_applied)
  {
    emptied_by_cut = !has_stem(file_name);
  }
  else
  {
    // a name given without a stem stays the user's; one the appendix emptied is none
    emptied_by_appendix = has_stem(before) && !has_stem(file_name);
    appended_to = before;
    emptying_appendix = text;
  }
}

void OutputNaming::refuse_cut(U32 n, const std::string& name) const
{
  if (!quiet) fprintf(stderr, "ERROR: cutting %u characters from '%s' leaves no file name\n", n, name.c_str());
}

void OutputNaming::refuse_appendix(const std::string& app, const std::string& name) const
{
  if (!quiet) fprintf(stderr, "ERROR: appending '%s' to '%s' leaves no file name\n", app.c_str(), name.c_str());
}

BOOL OutputNaming::cut_characters(U32 n)
{
  if (n == 0) n = cut;
  if (!has_file_name || n == 0) return TRUE;
  return cut_in_place(n) && settle_cut();
}

BOOL OutputNaming::cut_in_place(U32 n)
{
  // a stem the cut removed already has nothing more to lose
  if (emptied_by_cut) return TRUE;
  // the name and the cut for the message, should the name be left without one
  emptied_name = file_name;
  emptied_cut = n;
  cut_applied = TRUE;
  const I32 at = last_dot_or_separator(file_name);
  const BOOL extension = (at >= 0 && file_name[at] == '.');
  // the file part begins after the last folder separator anywhere in the name
  const size_t separator = file_name.find_last_of(rules.separators);
  const size_t start = (separator == std::string::npos) ? 0 : separator + 1;
  const size_t stem_end = extension ? (size_t)at : file_name.size();
  if (stem_end <= start || (size_t)n >= stem_end - start)
  {
    if (rules.cut_last_and_once)
    {
      // the cut is the last step: the name is made, and it is none
      refuse_cut(n, file_name);
      replace_file_name(nullptr);
      return FALSE;
    }
    // an appendix may still fill the place of the stem (cut, then appendix)
    emptied_by_cut = TRUE;
    if (stem_end > start) file_name.erase(start, stem_end - start);
    return TRUE;
  }
  // the characters in front of the extension, or the last ones of a name without one
  file_name.erase(stem_end - n, n);
  cut_result = file_name;
  return TRUE;
}

BOOL OutputNaming::settle_cut()
{
  if ((!emptied_by_cut && !emptied_by_appendix) || holding_refusals) return TRUE;
  if (emptied_by_cut) refuse_cut(emptied_cut, emptied_name);
  else refuse_appendix(emptying_appendix, appended_to);
  replace_file_name(nullptr);
  return FALSE;
}

void OutputNaming::hold_refusals(BOOL hold)
{
  holding_refusals = hold;
}

BOOL OutputNaming::release_refusals()
{
  holding_refusals = FALSE;
  return settle_cut();
}

std::string OutputNaming::derived_from_stem(const char* input_name, const char* extension) const
{
  input_name = named_input(input_name);
  if (input_name == nullptr)
  {
    const std::string name = std::string("output.") + extension;
    if (!has_directory || directory.empty()) return name;
    return directory + "/" + name;
  }
  // the stem ends at the extension's '.' of the file part; a name without one keeps it all
  const I32 len = (I32)strlen(input_name);
  const I32 sep = last_separator(input_name);
  I32 p = extension_dot(input_name);
  if (p < 0) p = len;
  // the cut never reaches into the folder; the appendix follows it
  if (cut) p = ((I64)cut >= (I64)(p - (sep + 1))) ? sep + 1 : p - (I32)cut;
  const char* insert = has_appendix ? appendix.c_str() : ((!has_directory && cut == 0) ? "_1" : "");
  std::string name = std::string(input_name, (size_t)p) + insert + "." + extension;
  if (!has_stem(name))
  {
    // nothing is left in front of the extension of the file name itself
    if (cut) refuse_cut(cut, input_name);
    else refuse_appendix(insert, input_name);
    return "";
  }
  if (has_directory)
  {
    // an empty directory is the current folder, never the root
    const std::string part = name.substr((size_t)(last_separator(name) + 1));
    name = directory.empty() ? part : directory + "/" + part;
  }
  return name;
}

BOOL OutputNaming::derive_from_whole_name(const char* input_name, const char* extension, const char* extra_appendix, BOOL no_cut)
{
  if (input_name)
  {
    replace_file_name(input_name);
    if (cut && !no_cut && !cut_characters()) return FALSE;
    if (has_appendix) add_appendix();
    if (extra_appendix) add_appendix(extra_appendix);
  }
  else
  {
    replace_file_name("output.xxx");
  }
  // the extension becomes the given one; a name without one gets it
  const I32 at = last_dot_or_separator(file_name);
  if (at > 0 && file_name[at] == '.')
  {
    if (strcmp(extension, "nil") == 0) file_name = file_name.substr(0, std::min(file_name.size(), (size_t)at + 4));
    else file_name = file_name.substr(0, (size_t)at + 1) + extension;
  }
  else
  {
    file_name += std::string(".") + extension;
  }
  if (has_directory) add_directory();
  return TRUE;
}

BOOL OutputNaming::settle_collision(const char* input_name, const char* extension, BOOL force, OutputCollision collision)
{
  if (input_name == nullptr || force) return TRUE;
  if (collision == OUTPUT_COLLISION_REFUSE)
  {
    if (file_name != input_name && !platform::same_file(file_name.c_str(), input_name)) return TRUE;
    // no advice to force it: the run refuses to write over any file it reads
    fprintf(stderr, "ERROR: generated output name '%s'\n", file_name.c_str());
    fprintf(stderr, "       names the input file '%s'.\n", input_name);
    replace_file_name(nullptr);
    return FALSE;
  }
  if (file_name != input_name) return TRUE;
  file_name = std::string("temp.") + extension;
  warn_renamed_to_temp(input_name, file_name.c_str());
  return TRUE;
}

void OutputNaming::warn_renamed_to_temp(const char* input_name, const char* changed_to)
{
  fprintf(stderr, "WARNING: generated output name '%s'\n", input_name);
  fprintf(stderr, "         identical to input name. changed to '%s'.\n", changed_to);
  fprintf(stderr, "         you can override this safety measure with '-oforce'.\n");
}

BOOL OutputNaming::make_file_name(const char* input_name, const char* extension, BOOL force, OutputCollision collision,
                                  const char* extra_appendix, BOOL no_cut)
{
  input_name = named_input(input_name);
  if (rules.derivation == OUTPUT_DERIVE_FROM_STEM)
  {
    const std::string name = derived_from_stem(input_name, extension);
    replace_file_name(name.empty() ? nullptr : name.c_str());
    if (name.empty()) return FALSE;
  }
  else if (!derive_from_whole_name(input_name, extension, extra_appendix, no_cut))
  {
    return FALSE;
  }
  return settle_collision(input_name, extension, force, collision);
}
