// The point write opener: where and how a tool writes points. This holds the
// output options, derives output names and tells the output format; option
// parsing and the opening of writers live here as well.
#ifndef QUORVANE_LASWRITEOPENER_HPP
#define QUORVANE_LASWRITEOPENER_HPP

#include "base/mydefs.hpp"
#include "base/outputnaming.hpp"

#include <string>
#include <vector>

class LASheader;
class LASwriter;

class LASwriteOpener
{
public:
  LASwriteOpener();
  ~LASwriteOpener();
  LASwriteOpener(const LASwriteOpener&) = delete;
  LASwriteOpener& operator=(const LASwriteOpener&) = delete;

  // Consumes the output options of a command line, blanking each option and
  // its argument. FALSE after a message for a missing argument, an invalid
  // directory or a cut that leaves the output name no name; "-h" prints the usage and returns TRUE at once.
  BOOL parse(int argc, char* argv[]);
  void usage() const;
  // Every keyword of the option table, in the order of its rows (for the
  // references that document every option a program accepts).
  static std::vector<std::string> option_keywords();

  // Naming setters; strings are copied, NULL clears. The appendix follows
  // the cut: a name with nothing in front of its extension once it is made
  // (a cut of every character of the stem, and no appendix) is refused: FALSE
  // after an error message, and no output name is set. While the options are
  // parsed, an appendix given after the cut still counts.
  BOOL set_file_name(const char* file_name);
  BOOL set_directory(const char* directory);
  void set_appendix(const char* appendix);
  BOOL set_cut(U32 cut);
  BOOL set_format(I32 format);
  void set_force(BOOL force) { this->force = force; }
  void set_native(BOOL native) { this->native = native; }
  void set_chunk_size(U32 chunk_size) { this->chunk_size = chunk_size; }
  void set_parse_string(const char* parse_string);
  void set_separator(const char* separator);
  void set_scale_rgb(F32 scale_rgb) { this->scale_rgb = scale_rgb; }
  void set_io_obuffer_size(U32 size) { io_obuffer_size = size; }
  // The header given to open announces the points of the input, but fewer
  // may be written (a filter, an area or layers drop some). Standard output
  // whose header cannot be completed at the end (a pipe, a descriptor opened
  // for appending) then gets a LAS header that announces no points.
  void set_count_estimated(BOOL count_estimated) { this->count_estimated = count_estimated; }
  // The header given to open holds a bounding box estimated before the
  // points are read (see LASreaderInner::box_learned_while_reading). A LAS
  // output on standard output whose header cannot be completed at the end is
  // then held whole and written at the close, its header completed as on a
  // file (the box and counts of the points written). Temporary files for
  // that go into temp_folder (empty: the system's folder).
  void set_box_estimated(BOOL box_estimated, const std::string& temp_folder = std::string())
  {
    this->box_estimated = box_estimated;
    this->temp_folder = temp_folder;
  }

  // Derives the output name of one input file: the input's name with "_1",
  // the appendix or the cut before the format's extension (the cut first,
  // then the appendix), in the output directory when one is set. A result
  // that names the input file itself (by text, or the same file by device and
  // inode) is refused unless forced, and so is a name with nothing in front
  // of its extension: FALSE after an error message, and no output name is set.
  BOOL make_file_name(const char* input_name);
  // The name make_file_name derives for an input, without the test against
  // the input's own name and without changing the opener; empty, after the
  // error message, when the cut leaves no name.
  std::string derived_file_name(const char* input_name) const;

  // TRUE when there is somewhere to write: a file name, standard output or nothing.
  BOOL active() const;

  // Creates and opens the writer of the stored format on the output: nothing
  // (-nil), else the file, else standard output. NULL after a message when
  // that fails. The caller closes and deletes the writer; the header must stay
  // alive until then.
  LASwriter* open(const LASheader* header);

  // Read-only view used by the tools and the multi-core runner.
  const char* get_directory() const { return naming.get_directory(); }
  const char* get_file_name() const { return naming.get_file_name(); }
  const char* get_appendix() const { return naming.get_appendix(); }
  U32 get_cut() const { return naming.get_cut(); }
  // The format the output is written in: the stored code when a format option
  // set it or there is no file name, else the code of the file name's
  // extension (the same rule by which set_file_name sets the stored code).
  I32 get_format() const;
  const char* get_format_name() const;

  // The format code of a file name's extension: the text after a '.' among the
  // last four characters of its file part; -1 when there is no such '.'.
  I32 format_of_name(const char* file_name) const;
  // The extension text of a format code ("las", "las", "tnx", "bin", "qi", "wrl", "txt").
  static const char* format_extension(I32 format);

  U32 io_obuffer_size;
  BOOL opts;
  BOOL optx;
  char* parse_string;
  char* separator;
  F32 scale_rgb;
  I32 format;
  BOOL specified;
  BOOL force;
  BOOL native;
  U32 chunk_size;
  BOOL use_stdout;
  BOOL use_nil;

private:
  BOOL count_estimated;
  BOOL box_estimated;
  std::string temp_folder;

  LASwriter* open_writer(const LASheader* header);

  // the output name, directory, appendix and cut
  OutputNaming naming;
};

#endif
