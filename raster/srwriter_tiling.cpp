#include "raster/srwriter_tiling.hpp"
#include "raster/srwriteopener.hpp"
#include "platform/runinputs.hpp"
#include "platform/runoutputs.hpp"

#include "platform/fileidentity.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>

SRwriter_tiling::SRwriter_tiling()
{
  base_name = strdup("tiling");
}

SRwriter_tiling::~SRwriter_tiling()
{
  release();
  free(base_name);
}

void SRwriter_tiling::release()
{
  for (auto& tile : tiles) delete tile.second;
  tiles.clear();
  started = FALSE;
  last_index = -1;
  last_tile = nullptr;
}

BOOL SRwriter_tiling::open(SRwriteOpener* opener)
{
  if (opener == nullptr)
  {
    fprintf(stderr, "ERROR: no srwriteopener specified\n");
    return FALSE;
  }
  if (opener->get_format() == nullptr)
  {
    fprintf(stderr, "ERROR: no output format specified\n");
    return FALSE;
  }
  this->opener = opener;
  return TRUE;
}

void SRwriter_tiling::set_base_name(const char* name)
{
  free(base_name);
  base_name = strdup(name ? name : "tiling");
}

BOOL SRwriter_tiling::write_header()
{
  compute_upper_right();
  release();
  if (nrows <= 0 || ncols <= 0)
  {
    fprintf(stderr, "ERROR: nrows = %d and ncols = %d not supported by SRwriter_tiling\n", nrows, ncols);
    return FALSE;
  }
  tile_size = tile_size_for(tile_size);
  if (tile_size > MAX_TILE_SIZE)
  {
    fprintf(stderr, "ERROR: tile size %d not supported by SRwriter_tiling\n", tile_size);
    return FALSE;
  }
  ntiles_x = (I32)(((I64)ncols + tile_size - 1) / tile_size);
  ntiles_y = (I32)(((I64)nrows + tile_size - 1) / tile_size);
  started = TRUE;
  r_count = 0;
  clipped = 0;
  return tiles_may_be_written();
}

// A tile is opened on its first cell, so a tile that would replace a file the
// run reads, or one it has written, would be refused only once the tiles in
// front of it are written. Every tile of the raster (and its side files) is
// looked at here instead, before the first is opened; a tile left empty would
// not be written, but which ones stay empty shows only with the cells. Only
// the tiles that may meet a file of the run or one another need a look: any
// other is a new name of its own.
BOOL SRwriter_tiling::tiles_may_be_written()
{
  std::vector<std::string> paths = platform::noted_input_paths();
  const std::vector<std::string> written = platform::run_output_paths();
  paths.insert(paths.end(), written.begin(), written.end());
  std::vector<I64> checked;
  if (!tiles_to_check(opener, base_name, ntiles_x, ntiles_y, paths, &checked)) return FALSE;
  std::set<std::string> seen;
  for (I64 tile : checked)
  {
    std::vector<std::string> names;
    if (!tile_file_names(opener, base_name, (I32)(tile % ntiles_x), (I32)(tile / ntiles_x), &names)) return FALSE;
    for (const std::string& name : names)
    {
      if (platform::output_replaces_input(name.c_str())) return FALSE;
      const std::string written_as = platform::run_output_written_as(name.c_str());
      if (!written_as.empty())
      {
        fprintf(stderr, "ERROR: output '%s' would replace '%s', which this run has already written.\n", name.c_str(), written_as.c_str());
        return FALSE;
      }
      const std::string identity = platform::output_identity(name.c_str());
      if (!identity.empty() && !seen.insert(identity).second)
      {
        fprintf(stderr, "ERROR: two tiles would both be written to '%s'.\n", name.c_str());
        return FALSE;
      }
    }
  }
  // the opener holds the name of the last tile, as after a look at each
  return opener->set_file_name(tile_name(ntiles_x - 1, ntiles_y - 1).c_str());
}

BOOL SRwriter_tiling::tile_file_names(SRwriteOpener* opener, const char* base, I32 a, I32 b, std::vector<std::string>* names)
{
  names->clear();
  if (!opener->set_file_name(tile_name(base, a, b, opener->get_format()).c_str())) return FALSE;
  names->push_back(opener->get_file_name());
  for (const std::string& side : opener->side_file_names(opener->get_file_name())) names->push_back(side);
  return TRUE;
}

namespace
{
// The folder of a file name ("" for none) and its last part.
void split_file_name(const std::string& name, std::string* folder, std::string* file)
{
  const size_t slash = name.find_last_of('/');
  *folder = (slash == std::string::npos) ? std::string() : name.substr(0, slash + 1);
  *file = (slash == std::string::npos) ? name : name.substr(slash + 1);
}

// "_%03d" of a number read from the front of 'text' (digits as that format
// writes them: at least three, no leading zero beyond them): the number, or
// -1. 'end' gets the length read.
I64 tile_number(const std::string& text, size_t begin, size_t length)
{
  if (length < 3 || length > 10 || begin + length > text.size()) return -1;
  I64 value = 0;
  for (size_t i = begin; i < begin + length; i++)
  {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  if (length > 3 && text[begin] == '0') return -1;
  return value;
}
} // namespace

BOOL SRwriter_tiling::tiles_to_check(SRwriteOpener* opener, const char* base, I32 ntiles_x, I32 ntiles_y,
                                     const std::vector<std::string>& paths, std::vector<I64>* tiles)
{
  tiles->clear();
  if (ntiles_x <= 0 || ntiles_y <= 0) return TRUE;
  // the files of tile (0, 0) give the folder, the part in front of the tile
  // numbers and what follows them in each file; tile (1, 2) shows that the
  // numbers stand in every name in full
  std::vector<std::string> first, other;
  if (!tile_file_names(opener, base, 0, 0, &first)) return FALSE;
  if (!tile_file_names(opener, base, 1, 2, &other)) return FALSE;
  std::string folder, file;
  split_file_name(first[0], &folder, &file);
  std::string front;
  std::vector<std::string> backs;
  BOOL whole_numbers = FALSE;
  for (size_t at = file.rfind("_000_000"); at != std::string::npos && !whole_numbers; at = at ? file.rfind("_000_000", at - 1) : std::string::npos)
  {
    front = file.substr(0, at);
    backs.clear();
    whole_numbers = (first.size() == other.size());
    for (size_t i = 0; i < first.size() && whole_numbers; i++)
    {
      const std::string head = folder + front + "_000_000";
      if (first[i].compare(0, head.size(), head) != 0)
      {
        whole_numbers = FALSE;
        break;
      }
      backs.push_back(first[i].substr(head.size()));
      whole_numbers = (other[i] == folder + front + "_001_002" + backs.back());
    }
  }
  if (!whole_numbers)
  {
    // a cut into the numbers: names repeat from a few tiles on, and the
    // check stops at the first repeated one
    std::set<std::string> names;
    std::vector<std::string> files;
    for (I64 tile = 0; tile < (I64)ntiles_x * ntiles_y; tile++)
    {
      if (!tile_file_names(opener, base, (I32)(tile % ntiles_x), (I32)(tile / ntiles_x), &files)) return FALSE;
      tiles->push_back(tile);
      BOOL repeated = FALSE;
      for (const std::string& name : files) repeated = !names.insert(name).second || repeated;
      if (repeated) break;
    }
    return TRUE;
  }
  // the tile of a file name in the tiles' folder, -1 for none
  auto tile_of = [&](const std::string& name) -> I64 {
    if (name.size() < front.size() + 8 || name.compare(0, front.size(), front) != 0 || name[front.size()] != '_') return -1;
    const size_t a_begin = front.size() + 1;
    size_t a_end = a_begin;
    while (a_end < name.size() && name[a_end] >= '0' && name[a_end] <= '9') a_end++;
    // the column's digits end at the first '_'; the row's may run into what follows
    if (a_end >= name.size() || name[a_end] != '_') return -1;
    const I64 a = tile_number(name, a_begin, a_end - a_begin);
    if (a < 0 || a >= ntiles_x) return -1;
    for (const std::string& back : backs)
    {
      if (name.size() < a_end + 1 + back.size()) continue;
      const size_t b_length = name.size() - a_end - 1 - back.size();
      if (name.compare(name.size() - back.size(), back.size(), back) != 0) continue;
      const I64 b = tile_number(name, a_end + 1, b_length);
      if (b >= 0 && b < ntiles_y) return a + (I64)ntiles_x * b;
    }
    return -1;
  };
  // the folder of the tiles as an open reaches it
  const std::string absolute = platform::absolute_file_path(first[0].c_str());
  const std::string absolute_folder = absolute.substr(0, absolute.find_last_of('/') + 1);
  // the tile of an absolute path in the tiles' folder, -1 for none
  auto tile_of_path = [&](const std::string& path) -> I64 {
    if (path.size() <= absolute_folder.size() || path.compare(0, absolute_folder.size(), absolute_folder) != 0) return -1;
    if (path.find('/', absolute_folder.size()) != std::string::npos) return -1;
    return tile_of(path.substr(absolute_folder.size()));
  };
  // the files in the tiles' folder; a symbolic link named like a tile is
  // also the tile whose name it leads to (a dangling link there writes that
  // tile's file). A folder that cannot be listed (one that can be written
  // but not read) hides which files are there: every tile is looked at.
  const char* listed = folder.empty() ? "." : folder.c_str();
  BOOL every_tile = FALSE;
  errno = 0;
  if (DIR* dir = opendir(listed))
  {
    while (true)
    {
      errno = 0;
      struct dirent* entry = readdir(dir);
      if (entry == nullptr)
      {
        every_tile = (errno != 0);
        break;
      }
      const I64 tile = tile_of(entry->d_name);
      if (tile < 0) continue;
      tiles->push_back(tile);
      struct stat st;
      const std::string name = folder + entry->d_name;
      if ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      {
        const I64 target = tile_of_path(platform::opened_file_path(name.c_str()));
        if (target >= 0) tiles->push_back(target);
      }
    }
    closedir(dir);
  }
  else
  {
    // a folder that is not there holds no file (each tile's open fails)
    every_tile = (errno != ENOENT && errno != ENOTDIR);
  }
  if (every_tile)
  {
    tiles->clear();
    for (I64 tile = 0; tile < (I64)ntiles_x * ntiles_y; tile++) tiles->push_back(tile);
    return TRUE;
  }
  // the paths of files the run has (a tile that does not exist is its path)
  for (const std::string& path : paths)
  {
    const I64 tile = tile_of_path(path);
    if (tile >= 0) tiles->push_back(tile);
  }
  std::sort(tiles->begin(), tiles->end());
  tiles->erase(std::unique(tiles->begin(), tiles->end()), tiles->end());
  return TRUE;
}

namespace
{
// The names of the tiles whose column and row numbers have a given count of
// digits: the files of one such tile, and for each character of each file
// the digit of the numbers it shows (column digits first, then the row's),
// -1 for a character that is the same in every such tile.
struct TileNamePattern
{
  int digits_a = 0;
  int digits_b = 0;
  std::vector<std::string> names;
  std::vector<std::vector<int>> digit_at;
};

// The number of 'digits' ones, with a two in place 'two_at' (none for -1):
// at most 2,111,111,111, a column or row number like any other.
I32 sample_number(int digits, int two_at)
{
  I64 value = 0;
  for (int i = 0; i < digits; i++) value = value * 10 + (i == two_at ? 2 : 1);
  return (I32)value;
}

// The smallest number of 'digits' digits below 'limit' that has the known
// digits of 'known' ('?' for one the name does not show), as "%03d" writes
// it: TRUE when there is one.
BOOL number_possible(const char* known, int digits, I64 limit)
{
  if (digits > 3 && known[0] == '0') return FALSE;
  I64 value = 0;
  for (int i = 0; i < digits; i++)
  {
    const int digit = known[i] != '?' ? known[i] - '0' : (i == 0 && digits > 3 ? 1 : 0);
    value = value * 10 + digit;
  }
  return value < limit;
}
} // namespace

BOOL SRwriter_tiling::existing_tile_files(SRwriteOpener* opener, const char* base, I32 max_x, I32 max_y,
                                          const std::function<bool(const std::string&)>& pick, std::vector<std::string>* names)
{
  names->clear();
  std::vector<std::string> first;
  if (max_x <= 0 || max_y <= 0) return TRUE;
  if (!tile_file_names(opener, base, 0, 0, &first)) return FALSE;
  // "%03d" writes a number below 2^31 with 3 to 10 digits; each count of
  // digits of the column and of the row gives names of one length, whose
  // characters that show a digit are found by changing one digit at a time
  std::vector<TileNamePattern> patterns;
  for (int digits_a = 3; digits_a <= 10; digits_a++)
  {
    for (int digits_b = 3; digits_b <= 10; digits_b++)
    {
      TileNamePattern pattern;
      pattern.digits_a = digits_a;
      pattern.digits_b = digits_b;
      if (!tile_file_names(opener, base, sample_number(digits_a, -1), sample_number(digits_b, -1), &pattern.names)) return FALSE;
      BOOL regular = TRUE;
      for (const std::string& name : pattern.names) pattern.digit_at.push_back(std::vector<int>(name.size(), -1));
      std::vector<std::string> changed;
      for (int digit = 0; digit < digits_a + digits_b && regular; digit++)
      {
        const I32 a = sample_number(digits_a, digit < digits_a ? digit : -1);
        const I32 b = sample_number(digits_b, digit < digits_a ? -1 : digit - digits_a);
        if (!tile_file_names(opener, base, a, b, &changed)) return FALSE;
        regular = (changed.size() == pattern.names.size());
        for (size_t k = 0; k < changed.size() && regular; k++)
        {
          const std::string& name = pattern.names[k];
          regular = (changed[k].size() == name.size());
          for (size_t at = 0; at < name.size() && regular; at++)
          {
            if (changed[k][at] == name[at]) continue;
            // one character shows one digit, and shows it as it is
            regular = (pattern.digit_at[k][at] < 0 && name[at] == '1' && changed[k][at] == '2');
            pattern.digit_at[k][at] = digit;
          }
        }
      }
      // a naming that moves characters around with the digits matches no
      // name here (the tile names write each digit in place)
      if (regular) patterns.push_back(pattern);
    }
  }
  // the tile's folders: each name of a tile may lie in a folder of its own
  std::vector<std::string> folders;
  for (const std::string& name : first)
  {
    std::string folder, file;
    split_file_name(name, &folder, &file);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  auto tile_file = [&](const std::string& name) -> BOOL {
    std::vector<char> known;
    for (const TileNamePattern& pattern : patterns)
    {
      for (size_t k = 0; k < pattern.names.size(); k++)
      {
        const std::string& like = pattern.names[k];
        if (name.size() != like.size()) continue;
        known.assign((size_t)(pattern.digits_a + pattern.digits_b), '?');
        BOOL same = TRUE;
        for (size_t at = 0; at < name.size() && same; at++)
        {
          const int digit = pattern.digit_at[k][at];
          if (digit < 0) same = (name[at] == like[at]);
          else if ((same = (name[at] >= '0' && name[at] <= '9'))) known[(size_t)digit] = name[at];
        }
        if (same && number_possible(known.data(), pattern.digits_a, max_x) &&
            number_possible(known.data() + pattern.digits_a, pattern.digits_b, max_y))
          return TRUE;
      }
    }
    return FALSE;
  };
  for (const std::string& folder : folders)
  {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) continue;
    while (struct dirent* entry = readdir(dir))
    {
      const std::string name = folder + entry->d_name;
      if (tile_file(name) && pick(name)) names->push_back(name);
    }
    closedir(dir);
  }
  return TRUE;
}

std::string SRwriter_tiling::tile_name(const char* base, I32 a, I32 b, const char* format)
{
  char suffix[64];
  snprintf(suffix, sizeof(suffix), "_%03d_%03d.", a, b);
  return std::string(base) + suffix + format;
}

std::string SRwriter_tiling::tile_name(I32 a, I32 b) const
{
  return tile_name(base_name, a, b, opener->get_format());
}

// The cells of tile (a, b), gathered from its first cell on. The tile's
// file is opened only when the raster closes, one tile after the other, and
// the cells wait in a simple buffer: a bit stream in memory, spilled into a
// temporary file once it grows, whose descriptor the spill files of all tiles
// share with a few others. The descriptors of a tiling run thus stay the same
// however many tiles it writes, and the order in which cells come (row by row
// or as points finish them) does not matter.
SRbufferSimple* SRwriter_tiling::tile(I32 a, I32 b)
{
  const I64 index = a + (I64)ntiles_x * b;
  if (index == last_index) return last_tile;
  SRbufferSimple*& buffer = tiles[index];
  if (buffer == nullptr)
  {
    // the spill file lies in the temporary folder, else beside the tile
    const std::string name = tile_name(a, b);
    opener->set_file_name(name.c_str());
    std::string spill = opener->get_file_name() ? opener->get_file_name() : name;
    const size_t dot = spill.find_last_of("./\\");
    if (dot != std::string::npos && spill[dot] == '.') spill.erase(dot);
    if (opener->get_temp_directory())
    {
      const size_t slash = spill.find_last_of("/\\");
      spill = std::string(opener->get_temp_directory()) + "/" + ((slash == std::string::npos) ? spill : spill.substr(slash + 1));
    }
    buffer = new SRbufferSimple();
    buffer->set_file_name((spill + ".tmp").c_str());
    if (!buffer->init(tile_size, tile_size, 32, is_unsigned))
    {
      fprintf(stderr, "ERROR: cannot write header of tile '%s'\n", opener->get_file_name() ? opener->get_file_name() : name.c_str());
      exit(1);
    }
    buffer->keep_cells();
  }
  last_index = index;
  last_tile = buffer;
  return buffer;
}

// Opens the file of tile (a, b) and writes its cells: NULL after the
// message when it cannot be opened or its header cannot be written.
SRwriter* SRwriter_tiling::open_tile(I32 a, I32 b, SRbufferSimple* buffer)
{
  const std::string name = tile_name(a, b);
  opener->set_file_name(name.c_str());
  SRwriter* writer = opener->open();
  if (writer == nullptr)
  {
    delete buffer;
    return nullptr;
  }
  writer->set_nrows(tile_size);
  writer->set_ncols(tile_size);
  if (nbits > 0) writer->set_nbits(nbits);
  if (nbands > 0) writer->set_nbands(nbands);
  writer->set_step(stepx, stepy);
  writer->set_lower_left(llx + (F64)a * tile_size * stepx, lly + (F64)b * tile_size * stepy);
  // every tile keeps the values' scale, offset and signedness
  writer->set_scale(scale);
  writer->set_offset(offset);
  writer->set_unsigned(is_unsigned);
  // the writer takes the cells gathered for it
  writer->set_buffer(buffer);
  if (!writer->write_header())
  {
    fprintf(stderr, "ERROR: cannot write header of tile '%s'\n", writer->file_name ? writer->file_name : name.c_str());
    delete writer;
    return nullptr;
  }
  return writer;
}

void SRwriter_tiling::set(I32 row, I32 col, I32 value)
{
  if (!started) return;  // before write_header
  if (row < 0 || row >= nrows || col < 0 || col >= ncols)
  {
    clipped++;
    return;
  }
  const I32 k = nrows - 1 - row;
  tile(col / tile_size, k / tile_size)->set(tile_size - 1 - (k % tile_size), col % tile_size, value);
}

// Cells written in raster order go through the tile's buffer as well: tiles
// on the raster's northern edge start below their first row.
void SRwriter_tiling::write_raster(I32 value)
{
  if (!started) return;
  const I32 r = (I32)(r_count / ncols);
  const I32 c = (I32)(r_count % ncols);
  set(r, c, value);
  r_count++;
}

void SRwriter_tiling::write_nodata()
{
  if (!started) return;
  const I32 r = (I32)(r_count / ncols);
  const I32 c = (I32)(r_count % ncols);
  const I32 k = nrows - 1 - r;
  tile(c / tile_size, k / tile_size);
  r_count++;
}

BOOL SRwriter_tiling::close(BOOL close_file, BOOL remove_empty)
{
  BOOL ok = TRUE;
  I64 unclipped = 0;
  for (auto& tile : tiles)
  {
    SRbufferSimple* buffer = tile.second;
    if (buffer == nullptr) continue;
    tile.second = nullptr;
    unclipped += buffer->unclipped;
    SRwriter* writer = open_tile((I32)(tile.first % ntiles_x), (I32)(tile.first / ntiles_x), buffer);
    if (writer && writer->close(close_file, remove_empty))
    {
      delete writer;
      continue;
    }
    // the tile is unfinished: it goes with every side file of its name (also
    // those its writer made before the failure), and the run ends here; the
    // tiles written before stay whole, the cells of the others are dropped
    std::vector<std::string> sides;
    if (writer) sides = writer->get_side_files();
    delete writer;
    const std::string name = opener->get_file_name() ? opener->get_file_name() : "";
    opener->remove_unfinished_raster(name.c_str(), sides);
    ok = FALSE;
    break;
  }
  release();
  if (clipped > 0) fprintf(stderr, "there were %" PRId64 " clipped rasters (and %" PRId64 " unclipped ones)\n", clipped, unclipped);
  if (r_count > 0)
  {
    const I64 ncells = (I64)nrows * ncols;
    if (r_count != ncells)
    {
      fprintf(stderr, "WARNING: r_count is %" PRId64 " but nrows (%d) * ncols (%d) is %" PRId64 "\n", r_count, nrows, ncols, ncells);
    }
    r_count = -1;
  }
  return ok;
}
