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

inline BOOL read_file_i16_le(FILE* file, I16* value)
{
  U8 b[2];
  if (!read_file_bytes(file, b, 2)) return FALSE;
  *value = (I16)(U16)(b[0] | (b[1] << 8));
  return TRUE;
}

inline BOOL read_file_i32_le(FILE* file, I32* value)
{
  U8 b[4];
  if (!read_file_bytes(file, b, 4)) return FALSE;
  *value = (I32)decode_u32_le(b);
  return TRUE;
}

inline BOOL read_file_i32_be(FILE* file, I32* value)
{
  U8 b[4];
  if (!read_file_bytes(file, b, 4)) return FALSE;
  *value = (I32)decode_u32_be(b);
  return TRUE;
}

inline BOOL read_file_f32_le(FILE* file, F32* value)
{
  U8 b[4];
  if (!read_file_bytes(file, b, 4)) return FALSE;
  const U32 u = decode_u32_le(b);
  memcpy(value, &u, 4);
  return TRUE;
}

inline BOOL read_file_f64_le(FILE* file, F64* value)
{
  U8 b[8];
  if (!read_file_bytes(file, b, 8)) return FALSE;
  const U64 u = (U64)decode_u32_le(b) | ((U64)decode_u32_le(b + 4) << 32);
  memcpy(value, &u, 8);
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
