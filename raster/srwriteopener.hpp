// The raster output options of a tool: output name, directory, appendix, cut,
// format, nodata value, side-file switches, tiling, compression quality and
// the XYZ separator. Parses them from the command line, writes them back for
// child processes, derives output names from input names and opens the
// writer of the chosen format.
#ifndef QUORVANE_SRWRITEOPENER_HPP
#define QUORVANE_SRWRITEOPENER_HPP

#include "base/mydefs.hpp"
#include "base/outputnaming.hpp"

#include <string>
#include <vector>

class SRwriter;
class SRwriter_csv;
class GeoProjectionConverter;

class SRwriteOpener
{
public:
  SRwriteOpener();
  ~SRwriteOpener();

  // Takes the raster output options from argv and blanks them. FALSE after
  // printing an "ERROR: " message at the first bad option.
  BOOL parse(int argc, char* argv[]);
  void usage() const;
  // Every keyword of the option table, in the order of its rows (for the
  // references that document every option a program accepts).
  static std::vector<std::string> option_keywords();
  // The options as command-line text, each followed by a blank; with_names
  // adds the switches, directory, name, appendix, cut and format.
  std::string unparse(BOOL with_names) const;
  // The same appended to the text in buffer (buffer_size bytes in all);
  // returns the number of characters appended, or -1 (buffer unchanged) when
  // they do not fit.
  I32 unparse(char* buffer, I32 buffer_size, BOOL with_names) const;
  // The options for the argument vector of a child process, each value one
  // word as it is. With with_names, the name that the command line gave is
  // handed on as its naming options were given (-o, -odir, -odix, -ocut in
  // their order), so that the child makes the same name and keeps the
  // directory, appendix and cut for its tiles; without a name the directory,
  // appendix and cut; the format's switch last.
  std::vector<std::string> unparse_words(BOOL with_names) const;
  BOOL active() const { return naming.get_file_name() != nullptr || tiling_base_name != nullptr; }

  const char* get_file_name() const { return naming.get_file_name(); }
  const char* get_appendix() const { return naming.get_appendix(); }
  const char* get_directory() const { return naming.get_directory(); }
  const char* get_format() const { return format; }
  I32 get_nodata() const { return nodata; }
  BOOL get_nodata_set() const { return nodata_set; }
  BOOL get_kml() const { return kml; }
  BOOL get_world_file() const { return world_file; }
  I32 get_compression_quality() const { return compression_quality; }
  const char* get_separator() const { return separator; }
  U32 get_cut() const { return naming.get_cut(); }
  const char* get_tiling_base_name() const { return tiling_base_name; }
  I32 get_tile_size() const { return tile_size; }
  BOOL get_force() const { return force; }

  // NULL clears the name (and starts a new CSV file for the next CSV writer).
  // The name's extension chooses the format; FALSE (nothing changed) for a
  // name of an unknown format, FALSE (no name) when the cut leaves none.
  BOOL set_file_name(const char* file_name);
  BOOL set_directory(const char* directory);
  void set_appendix(const char* appendix);
  // FALSE (no name) when the cut leaves the file name set no name.
  BOOL set_cut(U32 cut);
  void set_format(const char* format);
  void set_force(BOOL force) { this->force = force; }
  // No message for a cut that leaves no name (an opener that only plans names).
  void set_quiet_naming(BOOL quiet) { naming.set_quiet(quiet); }
  void set_kml(BOOL kml) { this->kml = kml; }
  void set_world_file(BOOL world_file) { this->world_file = world_file; }
  void set_nodata(I32 nodata);
  void set_geoprojection_converter(GeoProjectionConverter* converter) { geoprojectionconverter = converter; }
  void set_tiling(const char* base_name, I32 tile_size);
  void set_compression_quality(I32 quality) { compression_quality = quality; }
  void set_separator(const char* separator);
  // The folder of the temporary files of spilling cell buffers (the input
  // option -temp_files); without one they lie beside the output.
  void set_temp_directory(const char* directory);
  const char* get_temp_directory() const { return temp_directory; }

  // FALSE (no name) when the cut leaves no name.
  BOOL make_file_name(const char* input_name, const char* appendix = nullptr, BOOL no_cut = FALSE);
  // The base name of an input whose rasters each add their own appendix:
  // derived as make_file_name derives it, with the comparison against the
  // input left to name_raster, which sees the name that is written.
  BOOL make_base_name(const char* input_name, const char* appendix = nullptr, BOOL no_cut = FALSE);
  // Names one raster of a base name: the base with the raster's appendix.
  // When input_name is given (a base derived from it) and that name is the
  // input's own, it becomes "temp.<format>" with the appendix (unless -oforce
  // is set), after a warning when 'warn'. FALSE, after the message, when the
  // base is no raster name or the cut leaves no name: the run cannot go on
  // (the warning that names the input comes before a refused temporary name,
  // whatever 'warn' says).
  BOOL name_raster(const char* base_name, const char* appendix, const char* input_name, BOOL warn = TRUE);
  // The side files (header, world file, projection file, KML overlay) that a
  // raster of this format and these settings may write beside 'raster_name'.
  std::vector<std::string> side_file_names(const char* raster_name) const;
  // Removes a raster that could not be finished together with the side files
  // the run created or overwrote for it ('written_side_files'), and a side
  // file of its name from an earlier run only where this raster would have
  // written that very file (its format and settings, the projection) and no
  // other raster of that name in the folder uses it (a .prj beside a raster
  // of another format): such a file would describe no raster. Only regular
  // files go, never a file the run reads.
  void remove_unfinished_raster(const char* raster_name, const std::vector<std::string>& written_side_files) const;
  // TRUE when every raster of one input goes into one file (a table).
  BOOL shared_file() const;
  void add_directory(const char* directory = nullptr);
  void add_appendix(const char* appendix = nullptr);
  BOOL cut_characters(U32 cut = 0);

  // A configured writer of the format for the current file name (or a tiled
  // writer); it belongs to the caller. NULL after printing the reason.
  SRwriter* open();

private:
  SRwriter* open_writer();
  // The side files beside 'raster_name': with 'written_only' those a raster
  // of these settings writes, else also those it may write with a projection.
  std::vector<std::string> side_names(const char* raster_name, BOOL written_only) const;
  // the table of output formats opens the writers with these settings
  friend struct SRoutputFormat;
  friend struct SRoptionParser;
  SRwriteOpener(const SRwriteOpener&) = delete;
  SRwriteOpener& operator=(const SRwriteOpener&) = delete;

  // the output name, directory, appendix and cut; a name the cut produced is
  // not cut a second time when it is handed back (as the canopy tool does for
  // every metric of an -o name)
  OutputNaming naming{RASTER_OUTPUT_NAMING};
  char* format = nullptr;
  BOOL force = FALSE;
  BOOL kml = TRUE;
  BOOL world_file = TRUE;
  I32 nodata = -9999;
  BOOL nodata_set = FALSE;
  GeoProjectionConverter* geoprojectionconverter = nullptr;
  char* tiling_base_name = nullptr;
  I32 tile_size = 0;
  I32 compression_quality = -1;
  char* separator = nullptr;
  char* temp_directory = nullptr;
  SRwriter_csv* last_csv_writer = nullptr;
  // the naming options of the command line as given, and the name they made
  std::vector<std::string> given_naming;
  std::string given_name;
};

#endif
