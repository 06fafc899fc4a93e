// Orientation and in-circle tests whose signs are exact for any double inputs:
// a floating-point estimate with an error bound, and exact expansion
// arithmetic when the bound cannot certify the sign (adaptive precision).
// Needs IEEE double arithmetic with round-to-nearest and no contraction of
// products into fused multiply-adds.
#ifndef QUORVANE_EXACTPREDICATES_HPP
#define QUORVANE_EXACTPREDICATES_HPP

#include "base/mydefs.hpp"

// Sets epsilon (2^-53), the splitter (2^27 + 1) and the error bounds.
void init_exact_predicates();

// Positive when a, b, c turn counter-clockwise, negative when clockwise, zero
// when they are collinear.
F64 orientation_test(const F64* a, const F64* b, const F64* c);

// Positive when d lies inside the circle through the counter-clockwise a, b,
// c, negative outside, zero on it.
F64 incircle_test(const F64* a, const F64* b, const F64* c, const F64* d);

// The constants that init_exact_predicates computed.
struct ExactPredicateConstants
{
  F64 epsilon, splitter, resulterrbound;
  F64 ccwerrboundA, ccwerrboundB, ccwerrboundC;
  F64 o3derrboundA, o3derrboundB, o3derrboundC;
  F64 iccerrboundA, iccerrboundB, iccerrboundC;
  F64 isperrboundA, isperrboundB, isperrboundC;
};
const ExactPredicateConstants& get_exact_predicate_constants();

#endif
