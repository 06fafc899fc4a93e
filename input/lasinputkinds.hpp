// The kinds of point input, in one table: the reader class of each kind (in
// the words of the messages), what it reads, whether a LAX file beside the
// input is used, the format code it reports, and the name parts that select
// it. A name selects the first row one of whose parts it contains anywhere;
// a name that selects no row is read as text.
#ifndef QUORVANE_LASINPUTKINDS_HPP
#define QUORVANE_LASINPUTKINDS_HPP

#include "input/lasreadopener.hpp"

struct LASinputKind
{
  LASreadOpenerKind kind;
  I32 format;               // the code of LASreadOpener::get_file_format; 0 for none
  const char* reader;       // "lasreaderlas"
  const char* description;  // "LAS"
  BOOL has_index;           // a LAX file beside the input is used
  const char* lower;        // ".las"; nullptr: chosen by no name
  const char* upper;        // ".LAS"
};

// The rows, in the order names are matched, ended by a row whose reader is nullptr.
extern const LASinputKind las_input_kinds[];

// The row that a name selects, or nullptr (the name is read as text).
const LASinputKind* las_input_kind_by_name(const char* name);

// The first row of a kind (its reader, description and index use).
const LASinputKind& las_input_kind(LASreadOpenerKind kind);

#endif
