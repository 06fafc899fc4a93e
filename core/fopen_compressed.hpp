// Opening packed inputs: a name ending in ".gz", ".zip", ".7z" or ".rar" is
// unpacked on the fly by an external decompressor (gzip, unzip, 7z, unrar)
// that writes into a pipe; the caller reads the pipe through a private C
// stream. The process's own standard input and output are never touched.
#ifndef QUORVANE_FOPEN_COMPRESSED_HPP
#define QUORVANE_FOPEN_COMPRESSED_HPP

#include "base/mydefs.hpp"
#include <cstdio>

// Opens file_name for reading (mode "r" or "rb"). For the four packed endings
// (case-sensitive) *piped is set to true, also when the route fails; for any
// other name the file is opened plainly and *piped is set to false. Returns
// NULL on failure: a mode that does not begin with 'r' for a packed name, a
// missing .gz file, a pipe that cannot be made, or a decompressor that cannot
// be started ("ERROR: cannot start '%s'"). An archive (".zip", ".7z", ".rar")
// that is not a regular file (a FIFO) is copied into a temporary file first,
// since its decompressor seeks in it (platform::copy_into_temporary_file, which
// ends the program when the folder of temporary files cannot take the copy).
FILE* fopen_compressed(const char* file_name, const char* mode, bool* piped);
FILE* fopen_compressed(const char* file_name, const char* mode, BOOL* piped);

// Closes a stream returned by fopen_compressed. For a piped stream it reads
// what the decompressor still writes, closes the pipe, waits for the
// decompressor and reports a non-zero exit status as an ERROR. Returns TRUE
// when the stream closed cleanly and the decompressor (if any) succeeded.
// Streams that fopen_compressed did not pipe are simply closed.
BOOL close_piped(FILE* file);

// TRUE when file is a pipe stream of fopen_compressed that is still open.
BOOL is_piped(FILE* file);

#endif
