// The naming of output files, shared by the write openers of points and of
// rasters: an output name given whole (-o), an output directory (-odir), a
// file name appendix (-odix), characters cut from the end of the name (-ocut),
// names derived from input names, and what happens when a derived name is
// the input's own name.
//
// The two openers name their outputs by slightly different rules (which
// characters separate folders, whether a lone "/" is a directory, the order
// of cut and appendix, how a name is derived from an input). Each rule set is
// one named constant below; the collision rule is a policy of its own that
// the caller passes.
#ifndef QUORVANE_OUTPUTNAMING_HPP
#define QUORVANE_OUTPUTNAMING_HPP

#include "base/mydefs.hpp"

#include <string>

// What a derived name that names its input file becomes.
enum OutputCollision
{
  // the name is refused: an error message, no name, FALSE. The same file
  // counts as well when it is spelled differently.
  OUTPUT_COLLISION_REFUSE,
  // the name becomes "temp.<extension>" after a warning. Only the same text
  // counts.
  OUTPUT_COLLISION_RENAME_TO_TEMP
};

// How a name is derived from an input name.
enum OutputDerivation
{
  // the input's stem (cut inside the file part), the appendix or "_1" when
  // neither appendix, directory nor cut is set, then "." and the extension
  OUTPUT_DERIVE_FROM_STEM,
  // the input's name cut, with the appendices added and its extension
  // replaced (or one added) as a given name would be treated
  OUTPUT_DERIVE_FROM_WHOLE_NAME
};

struct OutputNamingRules
{
  const char* separators;        // the characters that end a folder part
  I32 dot_search_end;            // an extension's '.' or a separator is looked for down to this index
  I32 folder_search_end;         // the separator before a file part is looked for down to this index
  BOOL keep_root_directory;      // "-odir /" stays "/" (else the separator is dropped as any trailing one)
  BOOL join_directory_as_given;  // directory + "/" + file part always (else "" is the current
                                 // folder and a directory ending in a separator gets none more)
  BOOL cut_last_and_once;        // a given name gets its appendix before the cut, and a name
                                 // the cut produced is not cut again (else cut, then appendix)
  OutputDerivation derivation;
};

// point outputs: POSIX folders only, cut before appendix, "_1" names
extern const OutputNamingRules POINT_OUTPUT_NAMING;
// raster outputs: '/' and '\' separate folders, the cut applies once and last
extern const OutputNamingRules RASTER_OUTPUT_NAMING;

class OutputNaming
{
public:
  explicit OutputNaming(const OutputNamingRules& rules) : rules(rules) {}

  // NULL when not set.
  const char* get_file_name() const { return has_file_name ? file_name.c_str() : nullptr; }
  const char* get_directory() const { return has_directory ? directory.c_str() : nullptr; }
  const char* get_appendix() const { return has_appendix ? appendix.c_str() : nullptr; }
  U32 get_cut() const { return cut; }

  // A given output name (-o): stored, then put in the directory and given the
  // appendix and the cut that are set. NULL clears it. FALSE when the cut
  // leaves no name (see cut_characters).
  BOOL set_file_name(const char* name);
  // The name exactly as given (NULL clears it).
  void replace_file_name(const char* name);
  // The directory without a trailing separator; a set file name moves into
  // it. Warns about a quote or ';' in it. FALSE when it is no existing
  // folder (an empty directory and a drive letter "X:" pass).
  BOOL set_directory(const char* directory);
  void set_appendix(const char* appendix);
  // FALSE when the cut leaves the current name no name (see cut_characters).
  BOOL set_cut(U32 cut);
  // Whether the appendix goes into names (it does unless the output uses it
  // for something else, as a table does for the name of its column).
  void set_appendix_in_names(BOOL in_names) { appendix_in_names = in_names; }
  // A refused cut without its error message, for a caller that only looks
  // at the names a run may write and leaves the refusal to the run.
  void set_quiet(BOOL quiet) { this->quiet = quiet; }
  BOOL is_quiet() const { return quiet; }
  // While options are parsed, a name that a cut left with nothing in front of
  // its extension waits for an appendix given later (cut, then appendix);
  // release_refusals refuses it when none came (FALSE after the message, the
  // name cleared). Outside, the setters refuse it at once. hold_refusals
  // (FALSE) ends the wait without a look at the name.
  void hold_refusals(BOOL hold);
  BOOL release_refusals();

  // The steps of naming on the current file name; without an argument the
  // stored directory, appendix or cut.
  void add_directory(const char* directory = nullptr);
  void add_appendix(const char* appendix = nullptr);
  // A cut never reaches into the folder. One that removes every character
  // of the file part in front of its extension leaves no name (such as
  // ".asc"): an error message, the name cleared, FALSE. Where the appendix
  // follows the cut (point outputs), the appendix takes the stem's place and
  // only a name that is still empty once made is refused.
  // Where the appendix is the last step (point outputs), an appendix that
  // ends in a folder separator ("sub/") leaves the file part of the name
  // nothing in front of its extension ("gsub/.las"): such a name is refused
  // as one the cut left empty, with a message that names the appendix.
  BOOL cut_characters(U32 cut = 0);

  // The index of the '.' before the extension of a name's file part (a
  // '.' that starts the file part is none), or -1.
  I32 extension_dot(const char* name) const;
  // The index of the separator before a name's file part (the last folder
  // separator of the rules, at or above folder_search_end), or -1.
  I32 last_separator(const std::string& name) const;

  // The name derived from an input name by OUTPUT_DERIVE_FROM_STEM, without
  // a look at collisions; "output.<extension>" for no input. Empty, after an
  // error message, when the cut leaves no name of the input's stem.
  std::string derived_from_stem(const char* input_name, const char* extension) const;

  // Derives the output name of an input and stores it. extra_appendix is
  // added after the stored one; no_cut leaves the cut out
  // (OUTPUT_DERIVE_FROM_WHOLE_NAME only). An extension "nil" keeps the
  // first three characters of the input's extension. A name that names the
  // input is handled by the collision policy unless force is set; FALSE when
  // it was refused, or when the cut leaves no name.
  BOOL make_file_name(const char* input_name, const char* extension, BOOL force, OutputCollision collision,
                      const char* extra_appendix = nullptr, BOOL no_cut = FALSE);

  // The warning that a generated name equal to its input became 'changed_to'.
  static void warn_renamed_to_temp(const char* input_name, const char* changed_to);

private:
  BOOL derive_from_whole_name(const char* input_name, const char* extension, const char* extra_appendix, BOOL no_cut);
  BOOL settle_collision(const char* input_name, const char* extension, BOOL force, OutputCollision collision);
  // The error of a cut of n characters that leaves nothing of 'name'.
  void refuse_cut(U32 n, const std::string& name) const;
  // The error of an appendix that leaves 'name' no file name.
  void refuse_appendix(const std::string& appendix, const std::string& name) const;
  // The cut alone; FALSE when it is refused at once (the cut is the last step).
  BOOL cut_in_place(U32 n);
  // Refuses a name that a cut or an appendix left with nothing in front of
  // its extension (unless refusals are held).
  BOOL settle_cut();
  // the index of the last '.' or separator at or above dot_search_end, or -1
  I32 last_dot_or_separator(const std::string& name) const;
  // Whether the file part of a name (after its folders) has something in
  // front of its extension.
  BOOL has_stem(const std::string& name) const;

  const OutputNamingRules& rules;
  std::string file_name;
  std::string directory;
  std::string appendix;
  BOOL has_file_name = FALSE;
  BOOL has_directory = FALSE;
  BOOL has_appendix = FALSE;
  U32 cut = 0;
  BOOL appendix_in_names = TRUE;
  BOOL quiet = FALSE;
  // the last name the cut produced (cut_last_and_once)
  std::string cut_result;
  // the cut removed the whole stem and no appendix has taken its place yet
  // (or the appendix left the file name itself only its extension): the name
  // before that cut and the cut, for the message
  BOOL emptied_by_cut = FALSE;
  // the cut has been applied to the current name (its appendix follows)
  BOOL cut_applied = FALSE;
  std::string emptied_name;
  U32 emptied_cut = 0;
  // without a cut: the appendix left the file name only its extension; the
  // name before the appendix and the appendix, for the message
  BOOL emptied_by_appendix = FALSE;
  std::string appended_to;
  std::string emptying_appendix;
  BOOL holding_refusals = FALSE;
};

#endif
