/*
 * Computes the signs of the orientation and in-circle determinants exactly. An expansion is a sum
 * of doubles that do not overlap, stored smallest first. The helpers build exact sums, differences
 * and products of such expansions from error-free two-term operations. Each public test first
 * forms a plain floating-point estimate and compares it with an error bound built from the shared
 * constants in k. Only when the bound cannot certify the sign does it rebuild the determinant as
 * an expansion. The constants are computed on first use, guarded by initialised, before any bound
 * is read.
 */
#include "vector/exactpredicates.hpp"

#include <cmath>
#include <vector>

namespace
{
// Filled by init_exact_predicates and read by split and the tests; every public entry point checks
// initialised before reading it.
ExactPredicateConstants k;
BOOL initialised = FALSE;

// The routines below return at least one component (a single 0.0 for zero), so e[0] and back() can
// be read.
typedef std::vector<F64> Expansion; // nonoverlapping components, smallest magnitude first

// x + y = a + b exactly, x the rounded sum
inline void two_sum(F64 a, F64 b, F64& x, F64& y)
{
  // bvirt and avirt recover the parts of b and a actually held in x; their residues add up to the
  // rounding error y, whatever the magnitudes of a and b.
  x = a + b;
  const F64 bvirt = x - a;
  const F64 avirt = x - bvirt;
  const F64 bround = b - bvirt;
  const F64 around = a - avirt;
  y = around + bround;
}

inline void fast_two_sum(F64 a, F64 b, F64& x, F64& y)
{
  // Cheaper form of two_sum, exact only when |a| is at least |b|.
  x = a + b;
  const F64 bvirt = x - a;
  y = b - bvirt;
}

inline void two_diff(F64 a, F64 b, F64& x, F64& y)
{
  // Same scheme as two_sum with b negated: x is the rounded a - b and y its error.
  x = a - b;
  const F64 bvirt = a - x;
  const F64 avirt = x + bvirt;
  const F64 bround = bvirt - b;
  const F64 around = a - avirt;
  y = around + bround;
}

inline void split(F64 a, F64& hi, F64& lo)
{
  // With the splitter 2^27 + 1, hi keeps the upper half of a's significant bits and lo the rest,
  // so every product of halves in two_product is exact.
  const F64 c = k.splitter * a;
  const F64 abig = c - a;
  hi = c - abig;
  lo = a - hi;
}

// x + y = a * b exactly
inline void two_product(F64 a, F64 b, F64& x, F64& y)
{
  x = a * b;
  F64 ahi, alo, bhi, blo;
  split(a, ahi, alo);
  split(b, bhi, blo);
  // err1 to err3 remove the exact partial products from x one by one, leaving in y the part of a *
  // b that rounding dropped.
  const F64 err1 = x - (ahi * bhi);
  const F64 err2 = err1 - (alo * bhi);
  const F64 err3 = err2 - (ahi * blo);
  y = (alo * blo) - err3;
}

// e + b, zero components eliminated
Expansion grow_expansion(const Expansion& e, F64 b)
{
  Expansion h;
  h.reserve(e.size() + 1);
  // q carries the running sum upward while each step's rounding error is emitted below it, which
  // keeps the smallest-first order.
  F64 q = b;
  for (F64 component : e)
  {
    F64 sum, err;
    two_sum(q, component, sum, err);
    q = sum;
    if (err != 0.0) h.push_back(err);
  }
  // An exact zero is kept as a single 0.0 rather than an empty expansion.
  if (q != 0.0 || h.empty()) h.push_back(q);
  return h;
}

Expansion sum(const Expansion& e, const Expansion& f)
{
  Expansion h = e;
  // Adds f one component at a time, so the cost grows with the product of the two lengths.
  for (F64 component : f) h = grow_expansion(h, component);
  return h;
}

Expansion negate(Expansion e)
{
  for (F64& component : e) component = -component;
  return e;
}

// e * b, zero components eliminated
Expansion scale_expansion(const Expansion& e, F64 b)
{
  Expansion h;
  h.reserve(2 * e.size());
  F64 q, hh;
  // e must not be empty. Each later component's product is added to the carry q, emitting up to
  // two error terms per step.
  two_product(e[0], b, q, hh);
  if (hh != 0.0) h.push_back(hh);
  for (size_t i = 1; i < e.size(); i++)
  {
    F64 product1, product0, s;
    two_product(e[i], b, product1, product0);
    two_sum(q, product0, s, hh);
    if (hh != 0.0) h.push_back(hh);
    fast_two_sum(product1, s, q, hh);
    if (hh != 0.0) h.push_back(hh);
  }
  if (q != 0.0 || h.empty()) h.push_back(q);
  return h;
}

Expansion product(const Expansion& e, const Expansion& f)
{
  // Starts from an exact zero, so an f with only zero components gives {0.0}.
  Expansion h(1, 0.0);
  for (F64 component : f)
    if (component != 0.0) h = sum(h, scale_expansion(e, component));
  return h;
}

Expansion difference(F64 a, F64 b)
{
  F64 x, y;
  two_diff(a, b, x, y);
  // The error y comes before the rounded difference x. Example: difference(1.0, 1.0) gives {0.0}.
  return (y != 0.0) ? Expansion{y, x} : Expansion{x};
}

// The largest component carries the sign of the whole expansion.
F64 most_significant(const Expansion& e)
{
  return e.back();
}

// (ax - cx)(by - cy) - (ay - cy)(bx - cx), built exactly from exact differences.
F64 orientation_exact(const F64* a, const F64* b, const F64* c)
{
  const Expansion acx = difference(a[0], c[0]), bcy = difference(b[1], c[1]);
  const Expansion acy = difference(a[1], c[1]), bcx = difference(b[0], c[0]);
  return most_significant(sum(product(acx, bcy), negate(product(acy, bcx))));
}

// Expands the determinant of the differences and their lifts along the lift column: each point's
// lift multiplies the 2x2 minor of the other two points.
F64 incircle_exact(const F64* a, const F64* b, const F64* c, const F64* d)
{
  const Expansion adx = difference(a[0], d[0]), ady = difference(a[1], d[1]);
  const Expansion bdx = difference(b[0], d[0]), bdy = difference(b[1], d[1]);
  const Expansion cdx = difference(c[0], d[0]), cdy = difference(c[1], d[1]);
  const Expansion bc = sum(product(bdx, cdy), negate(product(cdx, bdy)));
  const Expansion ca = sum(product(cdx, ady), negate(product(adx, cdy)));
  const Expansion ab = sum(product(adx, bdy), negate(product(bdx, ady)));
  const Expansion alift = sum(product(adx, adx), product(ady, ady));
  const Expansion blift = sum(product(bdx, bdx), product(bdy, bdy));
  const Expansion clift = sum(product(cdx, cdx), product(cdy, cdy));
  return most_significant(sum(sum(product(alift, bc), product(blift, ca)), product(clift, ab)));
}
} // namespace

void init_exact_predicates()
{
  const F64 half = 0.5;
  F64 epsilon = 1.0, splitter = 1.0, check = 1.0, lastcheck;
  BOOL every_other = TRUE;
  // halve epsilon until 1 + epsilon rounds to 1; the splitter doubles on
  // every other step and ends as 2^ceil(p/2) + 1
  do
  {
    // lastcheck ends the loop when 1 + epsilon stops changing without ever reaching 1.
    lastcheck = check;
    epsilon *= half;
    if (every_other) splitter *= 2.0;
    every_other = !every_other;
    check = 1.0 + epsilon;
  } while ((check != 1.0) && (check != lastcheck));
  splitter += 1.0;
  k.epsilon = epsilon;
  k.splitter = splitter;
  // Each bound is a small multiple of epsilon; the C bounds scale with epsilon squared.
  k.resulterrbound = (3.0 + 8.0 * epsilon) * epsilon;
  k.ccwerrboundA = (3.0 + 16.0 * epsilon) * epsilon;
  k.ccwerrboundB = (2.0 + 12.0 * epsilon) * epsilon;
  k.ccwerrboundC = (9.0 + 64.0 * epsilon) * epsilon * epsilon;
  k.o3derrboundA = (7.0 + 56.0 * epsilon) * epsilon;
  k.o3derrboundB = (3.0 + 28.0 * epsilon) * epsilon;
  k.o3derrboundC = (26.0 + 288.0 * epsilon) * epsilon * epsilon;
  k.iccerrboundA = (10.0 + 96.0 * epsilon) * epsilon;
  k.iccerrboundB = (4.0 + 48.0 * epsilon) * epsilon;
  k.iccerrboundC = (44.0 + 576.0 * epsilon) * epsilon * epsilon;
  k.isperrboundA = (16.0 + 224.0 * epsilon) * epsilon;
  k.isperrboundB = (5.0 + 72.0 * epsilon) * epsilon;
  k.isperrboundC = (71.0 + 1408.0 * epsilon) * epsilon * epsilon;
  initialised = TRUE;
}

const ExactPredicateConstants& get_exact_predicate_constants()
{
  // Computes the constants on first use.
  if (!initialised) init_exact_predicates();
  return k;
}

F64 orientation_test(const F64* a, const F64* b, const F64* c)
{
  if (!initialised) init_exact_predicates();
  const F64 detleft = (a[0] - c[0]) * (b[1] - c[1]);
  const F64 detright = (a[1] - c[1]) * (b[0] - c[0]);
  const F64 det = detleft - detright;
  F64 detsum;
  // When detleft and detright differ in sign, or detleft is zero, the subtraction cannot cancel,
  // so the rounded det already has the right sign.
  if (detleft > 0.0)
  {
    if (detright <= 0.0) return det;
    detsum = detleft + detright;
  }
  else if (detleft < 0.0)
  {
    if (detright >= 0.0) return det;
    detsum = -detleft - detright;
  }
  else
  {
    return det;
  }
  // detsum is |detleft| + |detright|. Example: detleft 3 and detright 1 give det 2, detsum 4 and
  // errbound near 12 * 2^-53, so det is returned at once.
  const F64 errbound = k.ccwerrboundA * detsum;
  if ((det >= errbound) || (-det >= errbound)) return det;
  // Only nearly collinear points reach the exact expansion.
  return orientation_exact(a, b, c);
}

F64 incircle_test(const F64* a, const F64* b, const F64* c, const F64* d)
{
  if (!initialised) init_exact_predicates();
  const F64 adx = a[0] - d[0], bdx = b[0] - d[0], cdx = c[0] - d[0];
  const F64 ady = a[1] - d[1], bdy = b[1] - d[1], cdy = c[1] - d[1];
  const F64 bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const F64 alift = adx * adx + ady * ady;
  const F64 cdxady = cdx * ady, adxcdy = adx * cdy;
  const F64 blift = bdx * bdx + bdy * bdy;
  const F64 adxbdy = adx * bdy, bdxady = bdx * ady;
  const F64 clift = cdx * cdx + cdy * cdy;
  // det is expanded along the lift column; the permanent sums the same terms in absolute value,
  // which scales the error bound.
  const F64 det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  const F64 permanent = (fabs(bdxcdy) + fabs(cdxbdy)) * alift + (fabs(cdxady) + fabs(adxcdy)) * blift +
                        (fabs(adxbdy) + fabs(bdxady)) * clift;
  const F64 errbound = k.iccerrboundA * permanent;
  if ((det > errbound) || (-det > errbound)) return det;
  return incircle_exact(a, b, c, d);
}
