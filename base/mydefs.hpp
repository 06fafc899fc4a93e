// Fixed-width types and small numeric helpers shared by every library of the suite.
#ifndef QUORVANE_MYDEFS_HPP
#define QUORVANE_MYDEFS_HPP

#include <cstdint>
#include <cinttypes>
#include <cmath>
#include <climits>
#include <limits>

typedef int8_t   I8;
typedef uint8_t  U8;
typedef int16_t  I16;
typedef uint16_t U16;
typedef int32_t  I32;
typedef uint32_t U32;
typedef int64_t  I64;
typedef uint64_t U64;
typedef float    F32;
typedef double   F64;
typedef int      BOOL;
typedef char     CHAR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define U8_MIN  ((U8)0)
#define U8_MAX  ((U8)0xFF)
#define U8_MAX_MINUS_ONE ((U8)0xFE)
#define I8_MIN  ((I8)0x80)
#define I8_MAX  ((I8)0x7F)
#define U16_MIN ((U16)0)
#define U16_MAX ((U16)0xFFFF)
#define I16_MIN ((I16)0x8000)
#define I16_MAX ((I16)0x7FFF)
#define U32_MIN ((U32)0)
#define U32_MAX ((U32)0xFFFFFFFF)
#define I32_MIN ((I32)0x80000000)
#define I32_MAX ((I32)0x7FFFFFFF)
#define I64_MIN ((I64)INT64_MIN)
#define I64_MAX ((I64)INT64_MAX)
#define U64_MAX ((U64)UINT64_MAX)

#define F32_MAX  (+2.0e+37f)
#define F32_MIN  (-2.0e+37f)
#define F64_MAX  (+2.0e+307)
#define F64_MIN  (-2.0e+307)

// Rounding "half away from zero": the one rounding rule of the suite for
// quantizing coordinates and other values (0.5 -> 1, -0.5 -> -1, -2.5 -> -3).
inline F64 round_half_away(F64 value)
{
  return (value >= 0.0) ? std::floor(value + 0.5) : std::ceil(value - 0.5);
}

// Range-checked conversions of a double to narrower integers. A value outside
// the target range is clamped, and *in_range (when given) is set to FALSE;
// a NaN becomes 0. Plain casts of out-of-range doubles are undefined behaviour.
template <typename T>
inline T checked_cast_from_double(F64 value, BOOL* in_range = nullptr)
{
  const F64 lo = (F64)std::numeric_limits<T>::min();
  const F64 hi = (F64)std::numeric_limits<T>::max();
  if (!(value == value)) { if (in_range) *in_range = FALSE; return (T)0; }
  if (value < lo) { if (in_range) *in_range = FALSE; return std::numeric_limits<T>::min(); }
  if (value >= hi + 1.0) { if (in_range) *in_range = FALSE; return std::numeric_limits<T>::max(); }
  if (in_range) *in_range = TRUE;
  return (T)value;
}

// Quantize: (value) rounded half away from zero into an I32. Values outside the
// I32 range keep their low 32 bits (wrap-around), formed through a 64-bit integer,
// the behaviour the overflow warnings of the readers announce.
inline I32 I32_QUANTIZE_WRAP(F64 value)
{
  const F64 r = round_half_away(value);
  const I64 i = checked_cast_from_double<I64>(r);
  return (I32)(U32)(U64)i;
}

// Rounding half away from zero into an integer type with clamping.
inline I32 I32_QUANTIZE(F64 value) { return checked_cast_from_double<I32>(round_half_away(value)); }
inline U32 U32_QUANTIZE(F64 value) { return checked_cast_from_double<U32>(round_half_away(value)); }
inline I64 I64_QUANTIZE(F64 value) { return checked_cast_from_double<I64>(round_half_away(value)); }
inline I16 I16_QUANTIZE(F64 value) { return checked_cast_from_double<I16>(round_half_away(value)); }
inline U16 U16_QUANTIZE(F64 value) { return checked_cast_from_double<U16>(round_half_away(value)); }
inline I8  I8_QUANTIZE(F64 value)  { return checked_cast_from_double<I8>(round_half_away(value)); }
inline U8  U8_QUANTIZE(F64 value)  { return checked_cast_from_double<U8>(round_half_away(value)); }

// Clamping of integer values to narrower ranges.
#define U8_CLAMP(n)  (((n) <= U8_MIN) ? U8_MIN : (((n) >= U8_MAX) ? U8_MAX : ((U8)(n))))
#define I8_CLAMP(n)  (((n) <= I8_MIN) ? I8_MIN : (((n) >= I8_MAX) ? I8_MAX : ((I8)(n))))
#define U16_CLAMP(n) (((n) <= U16_MIN) ? U16_MIN : (((n) >= U16_MAX) ? U16_MAX : ((U16)(n))))
#define I16_CLAMP(n) (((n) <= I16_MIN) ? I16_MIN : (((n) >= I16_MAX) ? I16_MAX : ((I16)(n))))
#define U32_CLAMP(n) (((n) <= U32_MIN) ? U32_MIN : (((n) >= U32_MAX) ? U32_MAX : ((U32)(n))))
#define I32_CLAMP(n) (((n) <= I32_MIN) ? I32_MIN : (((n) >= I32_MAX) ? I32_MAX : ((I32)(n))))


#endif
