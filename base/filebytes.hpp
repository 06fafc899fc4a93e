// Reading fixed-width values of a given byte order from C streams (plain
// files or the pipes of decompressors), for the readers of foreign formats
// that read their files without a byte stream. Every function returns FALSE
// when the stream ends before the value is complete.
#ifndef QUORVANE_FILEBYTES_HPP
#define QUORVANE_FILEBYTES_HPP

#include "base/mydefs.hpp"

#include <cstdio>
#include <cstring>

inline U32 decode_u32_le(const U8* b) { return (U32)b[0] | ((U32)b[1] << 8) | ((U32)b[2] << 16) | ((U32)b[3] << 24); }
inline U32 decode_u32_be(const U8* b) { return ((U32)b[0] << 24) | ((U32)b[1] << 16) | ((U32)b[2] << 8) | (U32)b[3]; }
inline U32 swap_u32(U32 v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

inline BOOL read_file_bytes(FILE* file, void* data, size_t size) { return fread(data, 1, size, file) == size; }

// Reads an unsigned integer of size bytes (at most 8), least significant byte
// first, or most significant first when big_endian.
inline BOOL read_file_uint(FILE* file, int size, BOOL big_endian, U64* value)
{
  U8 b[8];
  if (size > 8 || !read_file_bytes(file, b, (size_t)size)) return FALSE;
  U64 v = 0;
  for (int i = 0; i < size; i++) v |= (U64)b[big_endian ? size - 1 - i : i] << (8 * i);
  *value = v;
  return TRUE;
}

inline BOOL read_file_i16_le(FILE* file, I16* value)
{
  U64 v;
  return read_file_uint(file, 2, FALSE, &v) ? (*value = (I16)(U16)v, TRUE) : FALSE;
}

inline BOOL read_file_i32_le(FILE* file, I32* value)
{
  U64 v;
  return read_file_uint(file, 4, FALSE, &v) ? (*value = (I32)(U32)v, TRUE) : FALSE;
}

inline BOOL read_file_i32_be(FILE* file, I32* value)
{
  U64 v;
  return read_file_uint(file, 4, TRUE, &v) ? (*value = (I32)(U32)v, TRUE) : FALSE;
}

inline BOOL read_file_f32_le(FILE* file, F32* value)
{
  U64 v;
  if (!read_file_uint(file, 4, FALSE, &v)) return FALSE;
  const U32 u = (U32)v;
  memcpy(value, &u, 4);
  return TRUE;
}

inline BOOL read_file_f64_le(FILE* file, F64* value)
{
  U64 v;
  if (!read_file_uint(file, 8, FALSE, &v)) return FALSE;
  memcpy(value, &v, 8);
  return TRUE;
}

// Skips bytes of a stream that may be a pipe.
inline BOOL skip_file_bytes(FILE* file, I64 count)
{
  U8 scratch[4096];
  while (count > 0)
  {
    const size_t n = (size_t)((count < (I64)sizeof(scratch)) ? count : (I64)sizeof(scratch));
    if (!read_file_bytes(file, scratch, n)) return FALSE;
    count -= (I64)n;
  }
  return TRUE;
}

#endif
