// Small pieces shared by the criterion families: comparisons, parameter
// formatting for option texts, and the return numbers of a point.
#ifndef QUORVANE_LASCRITERION_COMMON_HPP
#define QUORVANE_LASCRITERION_COMMON_HPP

#include "core/laspoint.hpp"
#include "base/lasoptionscan.hpp"

#include <string>

namespace critcommon
{
typedef F64 (*Getter)(const LASpoint* point, I64 aux);

// When a criterion drops the point, for a value v and the bounds a, b.
enum Test
{
  BELOW,         // v < a
  AT_OR_ABOVE,   // v >= a
  ABOVE,         // v > a
  AT_OR_BELOW,   // v <= a
  OUT_HALF,      // not (a <= v < b)
  IN_HALF,       // a <= v < b
  OUT_INCL,      // v < a or v > b
  OUT_INCL_NAN,  // not (a <= v <= b): also drops a value that is not a number
  IN_INCL,       // a <= v <= b
  NE,            // v != a
  EQ             // v == a
};

inline BOOL compare(Test test, F64 v, F64 a, F64 b)
{
  switch (test)
  {
  case BELOW: return v < a;
  case AT_OR_ABOVE: return v >= a;
  case ABOVE: return v > a;
  case AT_OR_BELOW: return v <= a;
  case OUT_HALF: return !(a <= v && v < b);
  case IN_HALF: return a <= v && v < b;
  case OUT_INCL: return v < a || v > b;
  case OUT_INCL_NAN: return !(a <= v && v <= b);
  case IN_INCL: return a <= v && v <= b;
  case NE: return v != a;
  case EQ: return v == a;
  }
  return FALSE;
}

// How a parameter is printed in an option text (each followed by a blank):
// P_LF "%lf" of an F64, P_G64 "%g" of an F64, P_G32 "%g" of an F32,
// P_F32 "%f" of an F32 (the floating kinds fall back to full precision when
// the text would not give the value back), P_D "%d", P_U "%u".
enum ParamKind { P_LF, P_G64, P_G32, P_F32, P_D, P_U };

inline void append_param(std::string& s, ParamKind kind, F64 v)
{
  switch (kind)
  {
  case P_LF: s += optscan::format_F64("%lf", v); break;
  case P_G64: s += optscan::format_F64("%g", v); break;
  case P_G32: s += optscan::format_F32("%g", (F32)v); break;
  case P_F32: s += optscan::format_F32("%f", (F32)v); break;
  // "%d" of the 32 bits stored (a "%u" value above 2^31 - 1 prints negative)
  case P_D: optscan::append_printf(s, "%d", (I32)(U32)(U64)(I64)v); break;
  case P_U: optscan::append_printf(s, "%u", (U32)(I64)v); break;
  }
  s += ' ';
}

// The return number and number of returns: the extended fields of a LAS 1.4
// point, the 3-bit legacy fields otherwise.
inline I32 return_number(const LASpoint* p)
{
  return p->get_extended_point_type() ? p->get_extended_return_number() : p->get_return_number();
}
inline I32 number_of_returns(const LASpoint* p)
{
  return p->get_extended_point_type() ? p->get_extended_number_of_returns() : p->get_number_of_returns();
}
} // namespace critcommon

#endif
