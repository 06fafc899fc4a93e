// Small text helpers of the geo library: bounded description and name
// copies, and the reading of the comma-separated geodetic tables.
#ifndef QUORVANE_GEOUTIL_HPP
#define QUORVANE_GEOUTIL_HPP

#include "base/mydefs.hpp"

#include <cstdio>

// Writes a formatted one-line text into an optional description buffer of
// GEO_DESCRIPTION_SIZE bytes.
void geo_describe(CHAR* description, const CHAR* format, ...) __attribute__((format(printf, 2, 3)));
// Copies text into a fixed field of size bytes, cut to size - 1 characters.
void geo_copy_bounded(CHAR* field, size_t size, const CHAR* text);

// Reads the next line (at most 2047 bytes; longer lines come in pieces) of a
// table into buffer[2048]; FALSE at the end of the file.
BOOL geo_csv_read_line(FILE* file, CHAR* buffer);
// TRUE when the line begins with the code as a decimal integer directly followed by a comma.
BOOL geo_csv_line_has_code(const CHAR* line, I32 code);
// Finds the line of a code; TRUE with the line in buffer[2048].
BOOL geo_csv_find_code(FILE* file, I32 code, CHAR* buffer);
// The name column (column 2) of a line: quoted (commas allowed) or plain. Copies
// at most size - 1 characters into name and returns the position just after
// the column's closing comma (or the end of the line).
const CHAR* geo_csv_name(const CHAR* line, CHAR* name, size_t size);
// Position of the text after the n-th comma counted from position p (n >= 1),
// NULL when the line has fewer commas.
const CHAR* geo_csv_skip_columns(const CHAR* p, I32 n);

#endif
