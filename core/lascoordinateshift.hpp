// The integers of a translation: where every operation of a transform
// translates x, y or z by a fixed amount, the rule that stores a coordinate
// turns most points' translation into adding a fixed number of quanta to
// the stored integer. The bound below proves, for the points' scale and
// offset on an axis, that every integer of a range comes out of the
// operations' arithmetic as itself plus that number: those points are moved
// by one addition, bit for bit what the arithmetic gives, and the others
// (beyond the range, or every point where no such number is proven: a
// translation by half a quantum) take the arithmetic.
//
// The arithmetic of a translation by t under scale s > 0 and offset o: with
// fl() the rounding of one operation, p = fl(s X), v = fl(p + o),
// w = fl(v + t), d = fl(w - o), q = fl(d / s), then q + 0.5 truncated where
// w >= o, q - 0.5 truncated otherwise. Each fl() errs by at most u = 2^-53
// of its result, and every result is at most M = |s| 2^31 + |o| + |t| (to a
// hair), so |q - (X + t/s)| <= E with E a small multiple of M u / s. Where
// t/s lies at least E plus a margin away from a half-integer, k is its
// nearest integer and the truncation gives X + k on either branch (the
// branch follows the sign of q, and X + k has that sign).
#ifndef QUORVANE_LASCOORDINATESHIFT_HPP
#define QUORVANE_LASCOORDINATESHIFT_HPP

#include "base/mydefs.hpp"
#include "core/laspoint.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

class LAScoordinateShift
{
public:
  // Shifts the points from now on for translations in this order (x, y, z
  // each; an axis a translation leaves alone translates by 0 there) and the
  // axes any of them writes.
  void start(const std::vector<std::array<F64, 3>>& translations, U32 axes);
  // Shifts no point from now on.
  void stop();

  // Adds the proven number of quanta to every axis written; FALSE (and the
  // point as it was) where an integer lies outside the range proven for it,
  // and for every point while stopped.
  inline BOOL shift(LASpoint* point)
  {
    if (!active) return FALSE;
    if (!planned || !same_quantizer(point->quantizer)) plan(point->quantizer);
    return shift_integers(&point->X, &point->Y, &point->Z);
  }

  // Whether it shifts at all: every operation a translation.
  BOOL is_active() const { return active; }
  // Plans for points with the quantizer's scales and offsets; FALSE while
  // stopped. A copy planned so shifts the integers of such points without
  // changing (several threads may share it).
  BOOL plan_for(const LASquantizer* quantizer)
  {
    if (!active) return FALSE;
    plan(quantizer);
    return TRUE;
  }
  // The integers of a point with the quantizer planned for: FALSE (and the
  // integers as they were) where one lies outside the range proven for it.
  inline BOOL shift_integers(I32* X, I32* Y, I32* Z) const
  {
    // (an integer below lo wraps to far above the span; an axis that every
    // integer keeps is not looked at)
    if (((moved & 1u) && (U64)((I64)*X - lo[0]) > span[0]) || ((moved & 2u) && (U64)((I64)*Y - lo[1]) > span[1]) ||
        ((moved & 4u) && (U64)((I64)*Z - lo[2]) > span[2]))
      return FALSE;
    if (moved & 1u) *X = (I32)(*X + k[0]);
    if (moved & 2u) *Y = (I32)(*Y + k[1]);
    if (moved & 4u) *Z = (I32)(*Z + k[2]);
    return TRUE;
  }

  // The number of quanta and the range of integers proven for one
  // translation by t under scale s and offset o; FALSE where none is proven.
  static BOOL quanta(F64 s, F64 o, F64 t, I64* k, I64* lo, I64* hi);

private:
  inline BOOL same_quantizer(const LASquantizer* q) const
  {
    return memcmp(&q->x_scale_factor, planned_for, sizeof(planned_for)) == 0;
  }
  // The numbers of quanta and the ranges for the quantizer's scales and
  // offsets, each axis through every translation in turn.
  void plan(const LASquantizer* q);

  std::vector<std::array<F64, 3>> translations;
  U32 axes = 0;
  BOOL active = FALSE;
  BOOL planned = FALSE;
  // the bits of the three scales and three offsets planned for (the same
  // bits only: 0.0 and -0.0 divide differently)
  U64 planned_for[6] = {0, 0, 0, 0, 0, 0};
  // per axis: the integers from lo to lo + span move by k (an axis no
  // operation writes: every integer by 0; an axis without a proof: none);
  // moved: the axes where that is not every integer by 0
  U32 moved = 0;
  I64 lo[3] = {0, 0, 0};
  U64 span[3] = {0, 0, 0};
  I64 k[3] = {0, 0, 0};
};

// the scales and offsets are compared as one run of bytes
static_assert(offsetof(LASquantizer, y_scale_factor) == offsetof(LASquantizer, x_scale_factor) + sizeof(F64) &&
                  offsetof(LASquantizer, z_scale_factor) == offsetof(LASquantizer, x_scale_factor) + 2 * sizeof(F64) &&
                  offsetof(LASquantizer, x_offset) == offsetof(LASquantizer, x_scale_factor) + 3 * sizeof(F64) &&
                  offsetof(LASquantizer, y_offset) == offsetof(LASquantizer, x_scale_factor) + 4 * sizeof(F64) &&
                  offsetof(LASquantizer, z_offset) == offsetof(LASquantizer, x_scale_factor) + 5 * sizeof(F64),
              "LASquantizer holds its scales and offsets in a row");

#endif
