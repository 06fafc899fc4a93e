#include "core/lascoordinateshift.hpp"

#include <algorithm>
#include <cmath>

void LAScoordinateShift::start(const std::vector<std::array<F64, 3>>& translations, U32 axes)
{
  this->translations = translations;
  this->axes = axes & 7u;
  active = TRUE;
  planned = FALSE;
}

void LAScoordinateShift::stop()
{
  active = FALSE;
  planned = FALSE;
  translations.clear();
}

BOOL LAScoordinateShift::quanta(F64 s, F64 o, F64 t, I64* k, I64* lo, I64* hi)
{
  // scales, offsets and translations far from underflow and overflow
  const F64 big = ldexp(1.0, 500), tiny = ldexp(1.0, -500);
  if (!(s >= tiny && s <= big && fabs(o) <= big && fabs(t) <= big)) return FALSE;
  const F64 u = ldexp(1.0, -53);
  const F64 tau = t / s;
  if (!(fabs(tau) < 4294967296.0)) return FALSE;
  const F64 nearest = std::round(tau);
  // every intermediate result is at most M; the five roundings before the
  // truncation move q by at most 5 M u / s in all, the bound takes 32 (and
  // the rounding of t / s itself, and what an underflow could lose)
  const F64 M = 1.01 * (s * 2147483648.0 + fabs(o) + fabs(t));
  const F64 error = 32.0 * M * u / s + 4.0 * fabs(tau) * u + ldexp(1.0, -1000);
  // the distance of t/s from the nearest half-integer, less the error, must
  // leave room for the rounding of q +- 0.5 (at most 2^-21 below 2^32)
  const F64 margin = 0.5 - fabs(tau - nearest);
  if (!(margin - error > ldexp(1.0, -19))) return FALSE;
  *k = (I64)nearest;
  // the integers whose result fits 32 bits (others count an overflow)
  *lo = std::max<I64>(I32_MIN, (I64)I32_MIN - *k);
  *hi = std::min<I64>(I32_MAX, (I64)I32_MAX - *k);
  return *lo <= *hi;
}

void LAScoordinateShift::plan(const LASquantizer* q)
{
  memcpy(planned_for, &q->x_scale_factor, sizeof(planned_for));
  moved = 0;
  const F64 scale_of[3] = {q->x_scale_factor, q->y_scale_factor, q->z_scale_factor};
  const F64 offset_of[3] = {q->x_offset, q->y_offset, q->z_offset};
  for (U32 a = 0; a < 3; a++)
  {
    k[a] = 0;
    I64 from = I32_MIN, to = I32_MAX;
    if (axes & (1u << a))
    {
      // the integers that every translation in turn moves by its quanta,
      // counted in the integers handed to the first
      for (const std::array<F64, 3>& t : translations)
      {
        I64 n, first, last;
        if (!quanta(scale_of[a], offset_of[a], t[a], &n, &first, &last))
        {
          from = 1;
          to = 0;
          break;
        }
        from = std::max(from, first - k[a]);
        to = std::min(to, last - k[a]);
        k[a] += n;
      }
    }
    // an empty range: no integer at all (beyond the 32 bits)
    lo[a] = (from <= to) ? from : (I64)1 << 40;
    span[a] = (from <= to) ? (U64)(to - from) : 0;
    if (k[a] != 0 || lo[a] != I32_MIN || span[a] != (U64)U32_MAX) moved |= 1u << a;
  }
  planned = TRUE;
}
