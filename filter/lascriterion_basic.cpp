// The stateless keep/drop criteria and their keyword rows: coordinates, raw
// coordinates, return numbering, classifications and flags, scan direction
// and scanner channel, scan angle, intensity, user data, point source ID,
// GPS time, colour channels, wave packet, extra-bytes attributes and the
// combinations filter_and / filter_or.
//
// LAS 1.4 points (extended_point_type not 0) are tested on their extended
// return numbers and extended classification: the legacy fields of such a
// point are derived (capped at 7 returns, class 0 for classes above 31) and
// would match the wrong points.
#include "filter/lascriterion_common.hpp"
#include "compression/decompressselective.hpp"
#include "filter/lasfilterparser.hpp"
#include "filter/lasattributevalue.hpp"

#include "core/laspoint.hpp"

#include <algorithm>
#include <cstring>

using namespace critcommon;

namespace
{
// ---------------------------------------------------------------------------
// field getters

F64 g_x(const LASpoint* p, I64) { return p->get_x(); }
F64 g_y(const LASpoint* p, I64) { return p->get_y(); }
F64 g_z(const LASpoint* p, I64) { return p->get_z(); }
F64 g_X(const LASpoint* p, I64) { return p->X; }
F64 g_Y(const LASpoint* p, I64) { return p->Y; }
F64 g_Z(const LASpoint* p, I64) { return p->Z; }
F64 g_intensity(const LASpoint* p, I64) { return p->intensity; }
F64 g_user_data(const LASpoint* p, I64) { return p->user_data; }
F64 g_point_source(const LASpoint* p, I64) { return p->point_source_ID; }
F64 g_scan_angle(const LASpoint* p, I64) { return p->scan_angle_rank; }
F64 g_gps_time(const LASpoint* p, I64) { return p->gps_time; }
// aux selects the channel 0..3; the RGB rows pass the index of the matched channel name.
F64 g_rgb(const LASpoint* p, I64 channel) { return p->rgb[channel]; }
// Computed in signed I32 so negative greenness survives: R 100, G 200, B 50 gives 250, while R
// 200, G 50, B 100 gives -200.
F64 g_greenness(const LASpoint* p, I64) { return (F64)(2 * (I32)p->rgb[1] - (I32)p->rgb[0] - (I32)p->rgb[2]); }
F64 g_wavepacket(const LASpoint* p, I64) { return p->wave_packet[0]; }
// A missing attribute reads as 0, so criteria on a missing attribute compare 0 against their
// bounds.
F64 g_attribute(const LASpoint* p, I64 index) { return lasattr::value(p, index); }
F64 g_scanner_channel(const LASpoint* p, I64) { return p->get_extended_scanner_channel(); }
F64 g_scan_direction(const LASpoint* p, I64) { return p->get_scan_direction_flag(); }

// NDVI variants: (nir - red) / (nir + red) with the given channel as NIR,
// or (red - green) / (red + green) from colour infrared, or with intensity.
enum { NDVI_NIR = 3, NDVI_GREEN = 1, NDVI_BLUE = 2, NDVI_FROM_CIR = 4, NDVI_INTENSITY = 5 };
// variant picks the channels. A plain channel index 1..3 takes that RGB channel as NIR with red as
// rgb[0]; the two larger values select the colour-infrared and intensity cases.
F64 g_ndvi(const LASpoint* p, I64 variant)
{
  I32 nir, red;
  switch (variant)
  {
  // In colour-infrared data the red channel holds NIR and the green channel holds red.
  case NDVI_FROM_CIR: nir = p->rgb[0]; red = p->rgb[1]; break;
  case NDVI_INTENSITY: nir = p->intensity; red = p->rgb[0]; break;
  default: nir = p->rgb[variant]; red = p->rgb[0]; break;
  }
  // Both channels at 0 give 0/0, a NaN, which the NDVI rows compare with OUT_INCL_NAN. Since
  // neither term is negative, a zero sum arises only then. Example: nir 300 and red 100 give 200 /
  // 400 = 0.5.
  return (F64)(nir - red) / (F64)(nir + red);
}

// ---------------------------------------------------------------------------
// criteria

// Compares one field with one or two bounds.
class CritCompare : public LAScriterion
{
public:
  // Holds a getter, a test and one or two bounds. aux is passed to the getter (channel, NDVI
  // variant or attribute index) and written into the command when aux_first is set; suffix is
  // appended to the keyword. bits names the point parts the getter needs decoded.
  CritCompare(const char* name, Getter get, Test test, F64 a, F64 b, int count, ParamKind kind, U32 bits, I64 aux = 0, const char* suffix = "")
    : nm(name), suffix(suffix), get(get), test(test), a(a), b(b), count(count), kind(kind), bits(bits), aux(aux) {}
  const char* name() const override { return nm; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    // The command text is "-name" plus suffix, then the parameters in the format kind gives, so
    // the text parses back through the same row.
    s += "-"; s += nm; s += suffix; s += " ";
    // Attribute options take the attribute index before the bounds, hence the index goes first.
    if (aux_first) append_param(s, P_U, (F64)aux);
    append_param(s, kind, a);
    if (count == 2) append_param(s, kind, b);
    return (I32)(s.size() - old);
  }
  U32 decompress_selective() const override { return bits; }
  // A TRUE result drops the point.
  BOOL filter(const LASpoint* point) override
  {
    // Points without GPS time are never dropped by a GPS-time criterion, whatever the bounds.
    if (gps_only && !point->have_gps_time) return FALSE;
    return compare(test, get(point, aux), a, b);
  }
  BOOL gps_only = FALSE;
  BOOL aux_first = FALSE;   // the option text starts with the attribute index ("%u")

private:
  const char* nm;
  const char* suffix;
  Getter get;
  Test test;
  F64 a, b;
  int count;
  ParamKind kind;
  U32 bits;
  I64 aux;
};

// Single-bound criterion; b is unused and count 1 keeps it out of the command text.
LAScriterion* cmp1(const char* name, Getter g, Test t, F64 a, ParamKind k, U32 bits, I64 aux = 0)
{
  return new CritCompare(name, g, t, a, 0.0, 1, k, bits, aux);
}
LAScriterion* cmp2(const char* name, Getter g, Test t, F64 a, F64 b, ParamKind k, U32 bits, I64 aux = 0, const char* suffix = "")
{
  return new CritCompare(name, g, t, a, b, 2, k, bits, aux, suffix);
}
// the same with the two bounds put in order
LAScriterion* cmp2o(const char* name, Getter g, Test t, F64 a, F64 b, ParamKind k, U32 bits, I64 aux = 0, const char* suffix = "")
{
  // Bounds given in either order are stored ascending: "-keep_scan_angle 10 -10" becomes -10..10,
  // and the command text then writes -10 10.
  if (a > b) { F64 h = a; a = b; b = h; }
  return new CritCompare(name, g, t, a, b, 2, k, bits, aux, suffix);
}
// index becomes aux, so the getter looks up that attribute and the command text starts with it.
// Extra bytes must be decoded for the value to exist.
LAScriterion* attr(const char* name, Test t, I64 index, F64 a, F64 b, int count)
{
  CritCompare* c = new CritCompare(name, g_attribute, t, a, b, count, P_LF, DECOMPRESS_SELECTIVE_EXTRA_BYTES, index);
  c->aux_first = TRUE;
  return c;
}
LAScriterion* gps1(const char* name, Test t, F64 a)
{
  CritCompare* c = new CritCompare(name, g_gps_time, t, a, 0.0, 1, P_LF, DECOMPRESS_SELECTIVE_GPS_TIME);
  c->gps_only = TRUE;
  return c;
}
LAScriterion* gps2(const char* name, Test t, F64 a, F64 b)
{
  CritCompare* c = new CritCompare(name, g_gps_time, t, a, b, 2, P_LF, DECOMPRESS_SELECTIVE_GPS_TIME);
  c->gps_only = TRUE;
  return c;
}

// Half-open boxes in two or three dimensions, scaled or raw.
class CritBox : public LAScriterion
{
public:
  // Drops by membership in a box whose lower bounds are inclusive and upper bounds exclusive. A
  // keep box drops outside, a drop box drops inside. raw compares the integer X, Y, Z; otherwise
  // the scaled coordinates are used.
  CritBox(const char* name, BOOL keep, BOOL raw, int dims, const F64* min, const F64* max)
    : nm(name), keep(keep), raw(raw), dims(dims)
  {
    // Axes beyond dims get zero bounds, which filter never reads since it loops only over dims.
    for (int k = 0; k < 3; k++) { lo[k] = (k < dims) ? min[k] : 0.0; hi[k] = (k < dims) ? max[k] : 0.0; }
  }
  const char* name() const override { return nm; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    s += "-"; s += nm; s += " ";
    for (int k = 0; k < dims; k++) append_param(s, raw ? P_D : P_LF, lo[k]);
    for (int k = 0; k < dims; k++) append_param(s, raw ? P_D : P_LF, hi[k]);
    return (I32)(s.size() - old);
  }
  // Only the three-dimensional box reads Z, so only it asks for Z to be decoded.
  U32 decompress_selective() const override { return dims == 3 ? DECOMPRESS_SELECTIVE_Z : 0; }
  BOOL filter(const LASpoint* p) override
  {
    F64 v[3];
    if (raw) { v[0] = p->X; v[1] = p->Y; v[2] = p->Z; }
    else { v[0] = p->get_x(); v[1] = p->get_y(); v[2] = (dims == 3) ? p->get_z() : 0.0; }
    BOOL inside = TRUE;
    // Half-open per axis: "-keep_xy 0 0 10 10" keeps x = 0 but drops x = 10.
    for (int k = 0; k < dims; k++) inside = inside && (lo[k] <= v[k] && v[k] < hi[k]);
    return keep ? !inside : inside;
  }

private:
  const char* nm;
  BOOL keep, raw;
  int dims;
  F64 lo[3], hi[3];
};

// A square tile with its lower left corner and size kept in F32.
class CritTile : public LAScriterion
{
public:
  // The upper right corner is summed in F32, so the bounds compared against the F64 coordinates
  // carry float rounding. The tile is half-open like the boxes: x = llx is kept, x = llx + size is
  // dropped.
  CritTile(F32 llx, F32 lly, F32 size) : ll_x(llx), ll_y(lly), tile_size(size), ur_x(llx + size), ur_y(lly + size) {}
  const char* name() const override { return "keep_tile"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    s += "-keep_tile ";
    append_param(s, P_G32, ll_x);
    append_param(s, P_G32, ll_y);
    append_param(s, P_G32, tile_size);
    return (I32)(s.size() - old);
  }
  BOOL filter(const LASpoint* p) override
  {
    const F64 x = p->get_x(), y = p->get_y();
    return !(ll_x <= x && x < ur_x && ll_y <= y && y < ur_y);
  }

private:
  F32 ll_x, ll_y, tile_size, ur_x, ur_y;
};

class CritCircle : public LAScriterion
{
public:
  // The squared radius is computed once, so filter needs no square root.
  CritCircle(F64 cx, F64 cy, F64 r) : center_x(cx), center_y(cy), radius(r), radius_squared(r * r) {}
  const char* name() const override { return "keep_circle"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    s += "-keep_circle ";
    append_param(s, P_LF, center_x);
    append_param(s, P_LF, center_y);
    append_param(s, P_LF, radius);
    return (I32)(s.size() - old);
  }
  BOOL filter(const LASpoint* p) override
  {
    const F64 dx = center_x - p->get_x(), dy = center_y - p->get_y();
    // Points on the circle itself are dropped along with those outside it.
    return dx * dx + dy * dy >= radius_squared;
  }

private:
  F64 center_x, center_y, radius, radius_squared;
};

// Return numbering tests on (r, n).
typedef BOOL (*ReturnTest)(I32 r, I32 n);
class CritReturns : public LAScriterion
{
public:
  CritReturns(const char* name, ReturnTest test) : nm(name), test(test) {}
  const char* name() const override { return nm; }
  // return_number and number_of_returns take the extended fields for LAS 1.4 points. The test
  // returns TRUE to drop.
  BOOL filter(const LASpoint* p) override { return test(return_number(p), number_of_returns(p)); }

private:
  const char* nm;
  ReturnTest test;
};

// n differs from (keep) / equals (drop) a count. The counts 1 to 5 have
// names of their own; any other count writes itself back with the keyword
// that takes a count.
class CritNumberOfReturns : public LAScriterion
{
public:
  CritNumberOfReturns(BOOL keep, U32 count) : keep(keep), count(count) {}
  const char* name() const override
  {
    static const char* keep_names[6] = {"keep_number_of_returns", "keep_single", "keep_double", "keep_triple", "keep_quadruple", "keep_quintuple"};
    static const char* drop_names[6] = {"drop_number_of_returns", "drop_single", "drop_double", "drop_triple", "drop_quadruple", "drop_quintuple"};
    // Counts outside 1..5 fall back to the generic keyword, whose command carries the count.
    const U32 k = (count >= 1 && count <= 5) ? count : 0;
    return keep ? keep_names[k] : drop_names[k];
  }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    if (count >= 1 && count <= 5) optscan::append_printf(s, "-%s ", name());
    else optscan::append_printf(s, "-%s %u ", name(), count);
    return (I32)(s.size() - old);
  }
  BOOL filter(const LASpoint* p) override
  {
    // With keep, a point drops unless its number of returns equals the count. With drop, only an
    // equal point drops.
    const BOOL equal = ((U32)number_of_returns(p) == count);
    return keep ? !equal : equal;
  }

private:
  BOOL keep;
  U32 count;
};

// Classification and return-number sets. A keep criterion stores the
// complement of the user's set, so both kinds drop when the point's bit is
// set in the stored mask.
class CritClassMask : public LAScriterion
{
public:
  // drop_mask always holds the classes to drop: a keep criterion receives the complement of its
  // set.
  CritClassMask(BOOL keep, U32 drop_mask) : keep(keep), drop_mask(drop_mask) {}
  const char* name() const override { return keep ? "keep_classification_mask" : "drop_classification_mask"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    // The user's set is rebuilt from the stored mask so the command lists the classes as they were
    // given.
    const U32 set = keep ? ~drop_mask : drop_mask;
    if (set == 0)
    {
      // an empty set has no list form that parses again
      optscan::append_printf(s, "-%s 0 ", name());
    }
    else
    {
      s += keep ? "-keep_class " : "-drop_class ";
      // Each set bit becomes one class number, ascending; classes 2 and 6 write "-keep_class 2 6".
      for (U32 c = 0; c < 32; c++)
        if (set & (1u << c)) optscan::append_printf(s, "%u ", c);
    }
    return (I32)(s.size() - old);
  }
  // The explicit mask form, which never merges into a criterion before it.
  void write_mask(std::string& s) const { optscan::append_printf(s, "-%s %u ", name(), keep ? ~drop_mask : drop_mask); }
  U32 decompress_selective() const override { return DECOMPRESS_SELECTIVE_CLASSIFICATION; }
  BOOL filter(const LASpoint* p) override
  {
    // LAS 1.4 points are tested on the 8-bit extended classification, because their legacy field
    // cannot show classes above 31.
    if (p->get_extended_point_type())
    {
      const U32 c = p->extended_classification;
      // Class 40 is in no user set: a keep criterion drops it and a drop criterion keeps it.
      if (c >= 32) return keep;   // outside every 5-bit set
      return (drop_mask >> c) & 1;
    }
    return (drop_mask >> p->get_classification()) & 1;
  }
  BOOL keep;
  U32 drop_mask;
};

class CritReturnMask : public LAScriterion
{
public:
  // Return numbers run 0..15, so only the low 16 bits of the mask are ever consulted or written.
  CritReturnMask(BOOL keep, U32 drop_mask) : keep(keep), drop_mask(drop_mask & 0xFFFF) {}
  const char* name() const override { return keep ? "keep_return_mask" : "drop_return_mask"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    const U32 set = (keep ? ~drop_mask : drop_mask) & 0xFFFF;
    if (set == 0)
    {
      optscan::append_printf(s, "-%s 0 ", name());
    }
    else
    {
      s += keep ? "-keep_return " : "-drop_return ";
      for (U32 r = 0; r < 16; r++)
        if (set & (1u << r)) optscan::append_printf(s, "%u ", r);
    }
    return (I32)(s.size() - old);
  }
  void write_mask(std::string& s) const { optscan::append_printf(s, "-%s %u ", name(), (keep ? ~drop_mask : drop_mask) & 0xFFFF); }
  // Bit r of the stored mask says whether return number r drops.
  BOOL filter(const LASpoint* p) override { return (drop_mask >> return_number(p)) & 1; }
  BOOL keep;
  U32 drop_mask;
};

class CritExtendedClassMask : public LAScriterion
{
public:
  // words[0] covers classes 0..31 up to words[7] for 224..255.
  explicit CritExtendedClassMask(const U32 words[8]) { memcpy(mask, words, sizeof(mask)); }
  const char* name() const override { return "drop_extended_classification_mask"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    // The words go out highest first, mask7 to mask0, in the same order as the option's arguments.
    optscan::append_printf(s, "-%s %u %u %u %u %u %u %u %u ", name(), mask[7], mask[6], mask[5], mask[4], mask[3], mask[2], mask[1], mask[0]);
    return (I32)(s.size() - old);
  }
  U32 decompress_selective() const override { return DECOMPRESS_SELECTIVE_CLASSIFICATION; }
  BOOL filter(const LASpoint* p) override
  {
    const U32 c = p->extended_classification;
    // c >> 5 picks the word and c & 31 the bit; class 40 is bit 8 of word 1.
    return (mask[c >> 5] >> (c & 31)) & 1;
  }

private:
  U32 mask[8];
};

// Flag tests.
typedef BOOL (*FlagTest)(const LASpoint* p);
class CritFlag : public LAScriterion
{
public:
  CritFlag(const char* name, FlagTest test) : nm(name), test(test) {}
  const char* name() const override { return nm; }
  U32 decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  BOOL filter(const LASpoint* p) override { return test(p); }

private:
  const char* nm;
  FlagTest test;
};

// The overlap flag is bit 3 of the extended classification flags.
BOOL overlap(const LASpoint* p) { return (p->get_extended_classification_flags() >> 3) & 1; }

// filter_and drops when both parts drop (asking the second only when the
// first drops); filter_or drops when either drops (asking the second only
// when the first keeps). The parts belong to the combination, which passes
// reset and rewind on to them.
class CritCombine : public LAScriterion
{
public:
  // Takes ownership of both parts; the destructor deletes them.
  CritCombine(BOOL is_and, LAScriterion* first, LAScriterion* second) : is_and(is_and), first(first), second(second) {}
  ~CritCombine() override { delete first; delete second; }
  const char* name() const override { return is_and ? "filter_and" : "filter_or"; }
  I32 get_command(std::string& s) const override
  {
    const char* last_name = nullptr;
    return write(s, &last_name);
  }
  // The parts' texts, then the keyword; last_name follows the criterion
  // that parsing the text so far appends last (see write_criterion_command).
  I32 write(std::string& s, const char** last_name) const
  {
    size_t old = s.size();
    // Written in postfix order: first part, second part, then the keyword. Parsing the text
    // rebuilds the parts before the keyword combines them.
    write_criterion_command(first, s, last_name);
    write_criterion_command(second, s, last_name);
    s += "-"; s += name(); s += " ";
    *last_name = name();
    return (I32)(s.size() - old);
  }
  // Either part may be asked, so the parts a combination needs decoded are the union of both.
  U32 decompress_selective() const override { return first->decompress_selective() | second->decompress_selective(); }
  BOOL filter(const LASpoint* p) override
  {
    // With filter_and the second part is consulted only when the first would drop, and the point
    // drops only if both do. With filter_or the second is consulted only when the first keeps.
    if (is_and) return first->filter(p) ? second->filter(p) : FALSE;
    return first->filter(p) ? TRUE : second->filter(p);
  }
  void reset() override { first->reset(); second->reset(); }
  void rewind() override { first->rewind(); second->rewind(); }
  // Both state queries are true if either part reports true, since the parts' state lives inside
  // the combination.
  BOOL counts_across_inputs() const override { return first->counts_across_inputs() || second->counts_across_inputs(); }
  BOOL keeps_state() const override { return first->keeps_state() || second->keeps_state(); }

private:
  BOOL is_and;
  LAScriterion* first;
  LAScriterion* second;
};

// ---------------------------------------------------------------------------
// rows

typedef OptionResult (*Run)(FilterParser&, OptionArgs&);
// keywords may list several aliases separated by spaces. scans gives one letter per argument; desc
// is the argument text used in error messages.
FilterRow R(const char* keywords, const char* scans, const char* desc, Run run)
{
  return option_row<FilterParser>(keywords, scans, desc, run);
}
// Rows without a scan string take no fixed arguments; their handler reads the command line itself
// or needs nothing.
FilterRow R(const char* keywords, Run run) { return option_row<FilterParser>(keywords, "", nullptr, run); }

// Merges a new class or return set into the criterion before it when that
// one bears the same name (the united set), then appends.
template <class Mask>
OptionResult add_mask(FilterParser& p, Mask* fresh)
{
  // Merging looks only at the most recently appended criterion, so a list merges only into a
  // same-named criterion directly before it.
  LASfilter* f = p.filter;
  if (f->num_criteria > 0 && strcmp(f->criteria[f->num_criteria - 1]->name(), fresh->name()) == 0)
  {
    // The names matched, but the cast decides: if the criterion before has a different type
    // despite its name, the new one is appended unmerged.
    Mask* last = dynamic_cast<Mask*>(f->criteria[f->num_criteria - 1]);
    if (last)
    {
      // keep: the union of the keep sets is the AND of the stored complements
      fresh->drop_mask = fresh->keep ? (fresh->drop_mask & last->drop_mask) : (fresh->drop_mask | last->drop_mask);
      // The earlier criterion is taken out and deleted, and the merged one takes its place at the
      // end.
      delete f->take_last_criterion();
    }
  }
  return p.add(fresh);
}

// List options: reads the values, then checks each against the limit.
BOOL read_checked_list(FilterParser& p, OptionArgs& a, const char* missing, const char* invalid, char first, char next,
                       U32 limit, const char* range_fmt, BOOL range_with_keyword, std::vector<U32>& values)
{
  // All values are read first. The first one above limit prints the error and fails the whole
  // option, so no criterion is added for a partly bad list.
  if (!p.read_list(a, missing, invalid, first, next, values)) return FALSE;
  for (U32 v : values)
  {
    if (v > limit)
    {
      // Range messages have two layouts: the keyword followed by the bad value, or the bad value
      // followed by the limit.
      if (range_with_keyword) fprintf(stderr, range_fmt, a.kw(), v);
      else fprintf(stderr, range_fmt, v, limit);
      return FALSE;
    }
  }
  return TRUE;
}

// The "%.0s" in the drop message consumes the keyword argument without printing it, so the fixed
// text names the option instead.
OptionResult class_list(FilterParser& p, OptionArgs& a, BOOL keep)
{
  std::vector<U32> values;
  BOOL ok = keep
    ? read_checked_list(p, a, "ERROR: '%s' needs at least 1 argument: classification\n",
                        "ERROR: '%s' needs at least 1 argument: classification but '%s' is no valid classification\n", 'u', 'u', 31,
                        "ERROR: '%s' needs arguments between 0 and 31 but '%u' is out of range\n", TRUE, values)
    : read_checked_list(p, a, "ERROR: '%s' needs at least 1 argument: classification\n",
                        "ERROR: '%.0s-drop_classification' needs at least 1 argument: classification but '%s' is no valid classification\n", 'u', 'u', 31,
                        "ERROR: cannot drop classification %u because it is larger than 31\n", FALSE, values);
  if (!ok) return OPTION_FAILED;
  U32 set = 0;
  // Each listed class sets its bit, so classes 2 and 6 give 0x44. Duplicate values set the same
  // bit and have no further effect.
  for (U32 v : values) set |= (1u << v);
  return add_mask(p, new CritClassMask(keep, keep ? ~set : set));
}

OptionResult return_list(FilterParser& p, OptionArgs& a, BOOL keep)
{
  std::vector<U32> values;
  BOOL ok = keep
    ? read_checked_list(p, a, "ERROR: '%s' needs at least 1 argument: return_number\n",
                        "ERROR: '%.0s-keep_return' needs at least 1 argument: return_number but '%s' is no valid return_number\n", 'u', 'u', 15,
                        "ERROR: cannot keep return_number %u because it is larger than 15\n", FALSE, values)
    : read_checked_list(p, a, "ERROR: '%s' needs at least 1 argument: return_number\n",
                        "ERROR: '%.0s-drop_return' needs at least 1 argument: return_number but '%s' is no valid return_number\n", 'u', 'u', 15,
                        "ERROR: cannot drop return_number %u because it is larger than 15\n", FALSE, values);
  if (!ok) return OPTION_FAILED;
  U32 set = 0;
  for (U32 v : values) set |= (1u << v);
  return add_mask(p, new CritReturnMask(keep, keep ? ~set : set));
}

// No criterion is created here. The classes accumulate in the parser's 256-bit keep or drop
// arrays, so repeated options add to the same sets.
OptionResult extended_list(FilterParser& p, OptionArgs& a, BOOL keep)
{
  std::vector<U32> values;
  BOOL ok = keep
    ? read_checked_list(p, a, "ERROR: '%s' needs at least a argument: classification\n",
                        "ERROR: '%.0s-keep_extended_classification' needs at least 1 argument: classification but '%s' is no valid classification\n", 'u', 'u', 255,
                        "ERROR: cannot keep extended classification %u because it is larger than 255\n", FALSE, values)
    : read_checked_list(p, a, "ERROR: '%s' needs at least 1 argument: classification\n",
                        "ERROR: '%.0s-drop_extended_classification' needs at least 1 argument: classification but '%s' is no valid classification\n", 'u', 'u', 255,
                        "ERROR: cannot drop extended classification %u because it is larger than 255\n", FALSE, values);
  if (!ok) return OPTION_FAILED;
  U32* set = keep ? p.keep_extended : p.drop_extended;
  // v >> 5 picks one of the eight words and v & 31 the bit: class 200 sets bit 8 of word 6.
  for (U32 v : values) set[v >> 5] |= (1u << (v & 31));
  return OPTION_DONE;
}

// Prints fmt with the value and the limit and fails when the value exceeds the limit.
BOOL check_max(U32 value, U32 limit, const char* fmt)
{
  if (value <= limit) return TRUE;
  fprintf(stderr, fmt, value, limit);
  return FALSE;
}

// Each test returns TRUE to drop a return r of n. r_first drops every return after the first.
// r_first_of_many also keeps single returns.
BOOL r_first(I32 r, I32) { return r > 1; }
BOOL r_first_of_many(I32 r, I32 n) { return n == 1 || r > 1; }
BOOL r_last(I32 r, I32 n) { return r < n; }
BOOL r_last_of_many(I32 r, I32 n) { return r == 1 || r < n; }
// Keeps returns strictly between first and last: of 4 returns, 2 and 3 are kept.
BOOL r_middle(I32 r, I32 n) { return r == 1 || r >= n; }
// Keeps only the second-to-last return. With 4 returns that is return 3; a single return has none
// and is dropped.
BOOL r_second_last(I32 r, I32 n) { return !(n >= 2 && r == n - 1); }
BOOL r_drop_first(I32 r, I32) { return r == 1; }
BOOL r_drop_first_of_many(I32 r, I32 n) { return n >= 2 && r == 1; }
BOOL r_drop_last(I32 r, I32 n) { return r >= n; }
BOOL r_drop_last_of_many(I32 r, I32 n) { return n >= 2 && r >= n; }
BOOL r_drop_middle(I32 r, I32 n) { return r > 1 && r < n; }
// Drops the second-to-last return and nothing else; with fewer than 2 returns nothing drops.
BOOL r_drop_second_last(I32 r, I32 n) { return n >= 2 && r == n - 1; }

// "-keep_RGB_" / "-drop_RGB_" followed by a channel name, read before the name is compared
OptionResult rgb_channel(FilterParser& p, OptionArgs& a, BOOL keep)
{
  // The channel's position is the index into rgb, with NIR at 3.
  static const char* channels[4] = {"red", "green", "blue", "nir"};
  // "-keep_RGB_" and "-drop_RGB_" have the same length, so one offset finds the channel name for
  // both prefix rows.
  const char* suffix = a.kw() + strlen("-keep_RGB_");
  for (int c = 0; c < 4; c++)
  {
    if (strcmp(suffix, channels[c]) == 0)
    {
      static const char* suffixes[4] = {"_red", "_green", "_blue", "_nir"};
      // The matched index becomes aux and its suffix is written back into the command. NIR needs
      // the NIR part decoded besides RGB.
      return p.add(cmp2o(keep ? "keep_RGB" : "drop_RGB", g_rgb, keep ? OUT_INCL : IN_INCL, a.d[0], a.d[1], P_D,
                         c == 3 ? (DECOMPRESS_SELECTIVE_NIR | DECOMPRESS_SELECTIVE_RGB) : DECOMPRESS_SELECTIVE_RGB, c, suffixes[c]));
    }
  }
  // An unknown channel name leaves the keyword to other rows.
  return OPTION_NOT_MINE;
}

// "-keep_NDVI" followed by a variant, read before the variant is compared
OptionResult ndvi_variant(FilterParser& p, OptionArgs& a)
{
  // After "-keep_NDVI" an empty suffix means the plain form, with rgb[3] as NIR. The other
  // suffixes select the variants, each keeping its suffix or keyword for the command text.
  const char* suffix = a.kw() + strlen("-keep_NDVI");
  // The bounds are scanned as F32 and written back with P_G32, so the command reproduces them at
  // that precision.
  const F32 lo = a.f[0], hi = a.f[1];
  if (strcmp(suffix, "") == 0) return p.add(cmp2o("keep_NDVI", g_ndvi, OUT_INCL_NAN, lo, hi, P_G32, (DECOMPRESS_SELECTIVE_NIR | DECOMPRESS_SELECTIVE_RGB), NDVI_NIR, ""));
  if (strcmp(suffix, "_green_is_NIR") == 0) return p.add(cmp2o("keep_NDVI", g_ndvi, OUT_INCL_NAN, lo, hi, P_G32, DECOMPRESS_SELECTIVE_RGB, NDVI_GREEN, "_green_is_NIR"));
  if (strcmp(suffix, "_blue_is_NIR") == 0) return p.add(cmp2o("keep_NDVI", g_ndvi, OUT_INCL_NAN, lo, hi, P_G32, DECOMPRESS_SELECTIVE_RGB, NDVI_BLUE, "_blue_is_NIR"));
  if (strcmp(suffix, "_from_CIR") == 0) return p.add(cmp2o("keep_NDVI_from_CIR", g_ndvi, OUT_INCL_NAN, lo, hi, P_G32, DECOMPRESS_SELECTIVE_RGB, NDVI_FROM_CIR));
  if (strcmp(suffix, "_intensity_is_NIR") == 0) return p.add(cmp2o("keep_NDVI_intensity_is_NIR", g_ndvi, OUT_INCL_NAN, lo, hi, P_G32, (DECOMPRESS_SELECTIVE_RGB | DECOMPRESS_SELECTIVE_INTENSITY), NDVI_INTENSITY));
  return OPTION_NOT_MINE;
}

// "-keep_point_source" with several IDs keeps any of them: one criterion per
// ID, each further one combined with the ones before by filter_and.
OptionResult keep_point_source(FilterParser& p, OptionArgs& a)
{
  // Each ID becomes one criterion that drops points not carrying that ID.
  std::vector<U32> ids;
  if (!read_checked_list(p, a, "ERROR: '%s' needs at least 1 argument: ID\n",
                         "ERROR: '%s' needs at least 1 argument: ID but '%s' is no valid ID\n", 'u', 'd', 65535,
                         "ERROR: cannot keep_point_source ID %u because it is larger than %u\n", FALSE, ids))
    return OPTION_FAILED;
  for (size_t k = 0; k < ids.size(); k++)
  {
    p.add(cmp1("keep_point_source", g_point_source, NE, ids[k], P_D, DECOMPRESS_SELECTIVE_POINT_SOURCE));
    // From the second ID on, the new criterion is combined with the criterion before it by
    // filter_and, so a point drops only when it differs from every ID. IDs 5, 7, 9 build ((≠5 and
    // ≠7) and ≠9).
    if (k > 0 && p.combine(TRUE, a.kw()) != OPTION_DONE) return OPTION_FAILED;
  }
  return OPTION_DONE;
}

OptionResult drop_point_source(FilterParser& p, OptionArgs& a)
{
  std::vector<U32> ids;
  if (!read_checked_list(p, a, "ERROR: '%s' needs at least 1 argument: ID\n",
                         "ERROR: '%.0s-drop_point_source' needs at least 1 argument: ID but '%s' is no valid ID\n", 'u', 'u', 65535,
                         "ERROR: cannot drop_point_source ID %u because it is larger than %u\n", FALSE, ids))
    return OPTION_FAILED;
  // One equality criterion per ID, each dropping points with its own ID.
  for (U32 id : ids) p.add(cmp1("drop_point_source", g_point_source, EQ, id, P_D, DECOMPRESS_SELECTIVE_POINT_SOURCE));
  return OPTION_DONE;
}

OptionResult drop_user_data(FilterParser& p, OptionArgs& a)
{
  std::vector<U32> values;
  if (!read_checked_list(p, a, "ERROR: '%s' needs at least 1 argument: value\n",
                         "ERROR: '%.0s-drop_user_data' needs at least 1 argument: value but '%s' is no valid value\n", 'u', 'u', 255,
                         "ERROR: cannot drop user data %u because it is larger than 255\n", FALSE, values))
    return OPTION_FAILED;
  for (U32 v : values) p.add(cmp1("drop_user_data", g_user_data, EQ, v, P_D, DECOMPRESS_SELECTIVE_USER_DATA));
  return OPTION_DONE;
}

// the missing / invalid texts of "-drop_extended_classification_mask"
const char* const EXT_MASK_DESC = "8 arguments: mask7 mask6 mask5 mask4 mask3 mask2 mask1 mask0";
// The "%s" fields take the keyword, the bad argument text and the option name in turn.
const char* const EXT_MASK_INVALID = "ERROR: '%s' needs 8 arguments: mask7 mask6 mask5 mask4 mask3 mask2 mask1 mask0\n       but '%s' is a bad argument for %s\n";

const char* const ATTR_KEEP_INVALID = "ERROR: '%s' needs 2 arguments: min max but '%s' is no valid value\n";
const char* const ATTR_DROP_INVALID = "ERROR: '%s' needs 2 arguments: index value '%s' is no valid value\n";
} // namespace

// A class or return list in an option text merges into the criterion that
// parsing appended just before it when that one bears the same name. Two
// such criteria next to each other exist only when the second came from an
// explicit mask option, so the second is written in that form again: the
// text then rebuilds two criteria rather than one with the united set.
I32 write_criterion_command(const LAScriterion* criterion, std::string& s, const char** last_name)
{
  // Writes the text of one criterion and updates last_name to the criterion that the text appends
  // last.
  const size_t old = s.size();
  // A combination writes its parts and its own keyword recursively through the same rule.
  if (const CritCombine* combination = dynamic_cast<const CritCombine*>(criterion))
  {
    combination->write(s, last_name);
    return (I32)(s.size() - old);
  }
  // Only a criterion written right after a same-named one takes the mask form. Written as a list,
  // it would merge into its predecessor when parsed.
  const BOOL follows_namesake = (*last_name != nullptr) && strcmp(*last_name, criterion->name()) == 0;
  const CritClassMask* classes = dynamic_cast<const CritClassMask*>(criterion);
  const CritReturnMask* returns = dynamic_cast<const CritReturnMask*>(criterion);
  if (follows_namesake && classes) classes->write_mask(s);
  else if (follows_namesake && returns) returns->write_mask(s);
  else criterion->get_command(s);
  *last_name = criterion->name();
  return (I32)(s.size() - old);
}

// Both factories pass ownership of first and second to the combination.
LAScriterion* new_filter_and(LAScriterion* first, LAScriterion* second)
{
  return new CritCombine(TRUE, first, second);
}
LAScriterion* new_filter_or(LAScriterion* first, LAScriterion* second)
{
  return new CritCombine(FALSE, first, second);
}
LAScriterion* new_drop_extended_classification_mask(const U32 mask[8])
{
  return new CritExtendedClassMask(mask);
}

std::vector<FilterRow> filter_rows_basic()
{
  typedef FilterParser& P;
  typedef OptionArgs& A;
  // Scan letters as the lambdas read them: F into a.lf, f into a.f, d into a.d, u into a.u, and a
  // through atoi into a.d. checked rows reject values after scanning; invalid replaces the message
  // for unreadable arguments.
  return {
    // scaled coordinates
    R("-keep_x", "FF", "2 arguments: min_x max_x", [](P p, A a) { return p.add(cmp2("keep_x", g_x, OUT_HALF, a.lf[0], a.lf[1], P_LF, 0)); }),
    R("-drop_x", "FF", "2 arguments: min_x max_x", [](P p, A a) { return p.add(cmp2("drop_x", g_x, IN_HALF, a.lf[0], a.lf[1], P_LF, 0)); }),
    R("-keep_y", "FF", "2 arguments: min_y max_y", [](P p, A a) { return p.add(cmp2("keep_y", g_y, OUT_HALF, a.lf[0], a.lf[1], P_LF, 0)); }),
    R("-drop_y", "FF", "2 arguments: min_y max_y", [](P p, A a) { return p.add(cmp2("drop_y", g_y, IN_HALF, a.lf[0], a.lf[1], P_LF, 0)); }),
    R("-keep_z", "FF", "2 arguments: min_z max_z", [](P p, A a) { return p.add(cmp2("keep_z", g_z, OUT_HALF, a.lf[0], a.lf[1], P_LF, DECOMPRESS_SELECTIVE_Z)); }),
    R("-drop_z", "FF", "2 arguments: min_z max_z", [](P p, A a) { return p.add(cmp2("drop_z", g_z, IN_HALF, a.lf[0], a.lf[1], P_LF, DECOMPRESS_SELECTIVE_Z)); }),
    R("-drop_x_below", "F", "1 argument: min_x", [](P p, A a) { return p.add(cmp1("drop_x_below", g_x, BELOW, a.lf[0], P_LF, 0)); }),
    R("-drop_x_above", "F", "1 argument: max_x", [](P p, A a) { return p.add(cmp1("drop_x_above", g_x, AT_OR_ABOVE, a.lf[0], P_LF, 0)); }),
    R("-drop_y_below", "F", "1 argument: min_y", [](P p, A a) { return p.add(cmp1("drop_y_below", g_y, BELOW, a.lf[0], P_LF, 0)); }),
    R("-drop_y_above", "F", "1 argument: max_y", [](P p, A a) { return p.add(cmp1("drop_y_above", g_y, AT_OR_ABOVE, a.lf[0], P_LF, 0)); }),
    R("-drop_z_below -keep_z_above", "F", "1 argument: min_z", [](P p, A a) { return p.add(cmp1("drop_z_below", g_z, BELOW, a.lf[0], P_LF, DECOMPRESS_SELECTIVE_Z)); }),
    R("-drop_z_above -keep_z_below", "F", "1 argument: max_z", [](P p, A a) { return p.add(cmp1("drop_z_above", g_z, AT_OR_ABOVE, a.lf[0], P_LF, DECOMPRESS_SELECTIVE_Z)); }),
    R("-keep_xy", "FFFF", "4 arguments: min_x min_y max_x max_y", [](P p, A a) { return p.add(new CritBox("keep_xy", TRUE, FALSE, 2, &a.lf[0], &a.lf[2])); }),
    R("-drop_xy", "FFFF", "4 arguments: min_x min_y max_x max_y", [](P p, A a) { return p.add(new CritBox("drop_xy", FALSE, FALSE, 2, &a.lf[0], &a.lf[2])); }),
    R("-keep_xyz", "FFFFFF", "6 arguments: min_x min_y min_z max_x max_y max_z", [](P p, A a) { return p.add(new CritBox("keep_xyz", TRUE, FALSE, 3, &a.lf[0], &a.lf[3])); }),
    R("-drop_xyz", "FFFFFF", "6 arguments: min_x min_y min_z max_x max_y max_z", [](P p, A a) { return p.add(new CritBox("drop_xyz", FALSE, FALSE, 3, &a.lf[0], &a.lf[3])); }),
    R("-keep_tile", "fff", "3 arguments: llx lly size", [](P p, A a) { return p.add(new CritTile(a.f[0], a.f[1], a.f[2])); }),
    R("-keep_circle", "FFF", "3 arguments: center_x center_y radius", [](P p, A a) { return p.add(new CritCircle(a.lf[0], a.lf[1], a.lf[2])); }),

    // raw integer coordinates
    R("-keep_X", "dd", "2 arguments: min_X max_X", [](P p, A a) { return p.add(cmp2("keep_X", g_X, OUT_HALF, a.d[0], a.d[1], P_D, 0)); }),
    R("-drop_X", "dd", "2 arguments: min_X max_X", [](P p, A a) { return p.add(cmp2("drop_X", g_X, IN_HALF, a.d[0], a.d[1], P_D, 0)); }),
    R("-keep_Y", "dd", "2 arguments: min_Y max_Y", [](P p, A a) { return p.add(cmp2("keep_Y", g_Y, OUT_HALF, a.d[0], a.d[1], P_D, 0)); }),
    R("-drop_Y", "dd", "2 arguments: min_Y max_Y", [](P p, A a) { return p.add(cmp2("drop_Y", g_Y, IN_HALF, a.d[0], a.d[1], P_D, 0)); }),
    R("-keep_Z", "dd", "2 arguments: min_Z max_Z", [](P p, A a) { return p.add(cmp2("keep_Z", g_Z, OUT_HALF, a.d[0], a.d[1], P_D, DECOMPRESS_SELECTIVE_Z)); }),
    R("-drop_Z", "dd", "2 arguments: min_Z max_Z", [](P p, A a) { return p.add(cmp2("drop_Z", g_Z, IN_HALF, a.d[0], a.d[1], P_D, DECOMPRESS_SELECTIVE_Z)); }),
    R("-drop_X_below", "d", "1 argument: min_X", [](P p, A a) { return p.add(cmp1("drop_X_below", g_X, BELOW, a.d[0], P_D, 0)); }),
    R("-drop_X_above", "d", "1 argument: max_X", [](P p, A a) { return p.add(cmp1("drop_X_above", g_X, AT_OR_ABOVE, a.d[0], P_D, 0)); }),
    R("-drop_Y_below", "d", "1 argument: min_Y", [](P p, A a) { return p.add(cmp1("drop_Y_below", g_Y, BELOW, a.d[0], P_D, 0)); }),
    R("-drop_Y_above", "d", "1 argument: max_Y", [](P p, A a) { return p.add(cmp1("drop_Y_above", g_Y, AT_OR_ABOVE, a.d[0], P_D, 0)); }),
    R("-drop_Z_below -keep_Z_above", "d", "1 argument: min_Z", [](P p, A a) { return p.add(cmp1("drop_Z_below", g_Z, BELOW, a.d[0], P_D, DECOMPRESS_SELECTIVE_Z)); }),
    R("-drop_Z_above -keep_Z_below", "d", "1 argument: max_Z", [](P p, A a) { return p.add(cmp1("drop_Z_above", g_Z, AT_OR_ABOVE, a.d[0], P_D, DECOMPRESS_SELECTIVE_Z)); }),
    R("-keep_XY", "dddd", "4 arguments: min_X min_Y max_X max_Y", [](P p, A a) {
      // The raw box reads its integer bounds as min X, min Y, then max X, max Y.
      const F64 lo[2] = {(F64)a.d[0], (F64)a.d[1]}, hi[2] = {(F64)a.d[2], (F64)a.d[3]};
      return p.add(new CritBox("keep_XY", TRUE, TRUE, 2, lo, hi)); }),

    // return numbering
    R("-keep_first -first_only", [](P p, A) { return p.add(new CritReturns("keep_first", r_first)); }),
    R("-keep_first_of_many", [](P p, A) { return p.add(new CritReturns("keep_first_of_many", r_first_of_many)); }),
    R("-keep_last -last_only", [](P p, A) { return p.add(new CritReturns("keep_last", r_last)); }),
    R("-keep_last_of_many", [](P p, A) { return p.add(new CritReturns("keep_last_of_many", r_last_of_many)); }),
    R("-keep_middle", [](P p, A) { return p.add(new CritReturns("keep_middle", r_middle)); }),
    R("-keep_second_last", [](P p, A) { return p.add(new CritReturns("keep_second_last", r_second_last)); }),
    R("-drop_first", [](P p, A) { return p.add(new CritReturns("drop_first", r_drop_first)); }),
    R("-drop_first_of_many", [](P p, A) { return p.add(new CritReturns("drop_first_of_many", r_drop_first_of_many)); }),
    R("-drop_last", [](P p, A) { return p.add(new CritReturns("drop_last", r_drop_last)); }),
    R("-drop_last_of_many", [](P p, A) { return p.add(new CritReturns("drop_last_of_many", r_drop_last_of_many)); }),
    R("-drop_middle", [](P p, A) { return p.add(new CritReturns("drop_middle", r_drop_middle)); }),
    R("-drop_second_last", [](P p, A) { return p.add(new CritReturns("drop_second_last", r_drop_second_last)); }),
    R("-keep_single", [](P p, A) { return p.add(new CritNumberOfReturns(TRUE, 1)); }),
    R("-keep_double", [](P p, A) { return p.add(new CritNumberOfReturns(TRUE, 2)); }),
    R("-keep_triple", [](P p, A) { return p.add(new CritNumberOfReturns(TRUE, 3)); }),
    R("-keep_quadruple", [](P p, A) { return p.add(new CritNumberOfReturns(TRUE, 4)); }),
    R("-keep_quintuple", [](P p, A) { return p.add(new CritNumberOfReturns(TRUE, 5)); }),
    R("-drop_single", [](P p, A) { return p.add(new CritNumberOfReturns(FALSE, 1)); }),
    R("-drop_double", [](P p, A) { return p.add(new CritNumberOfReturns(FALSE, 2)); }),
    R("-drop_triple", [](P p, A) { return p.add(new CritNumberOfReturns(FALSE, 3)); }),
    R("-drop_quadruple", [](P p, A) { return p.add(new CritNumberOfReturns(FALSE, 4)); }),
    R("-drop_quintuple", [](P p, A) { return p.add(new CritNumberOfReturns(FALSE, 5)); }),
    R("-keep_number_of_returns", "u", "1 argument: count", [](P p, A a) { return p.add(new CritNumberOfReturns(TRUE, a.u[0])); }),
    R("-drop_number_of_returns", "u", "1 argument: number of returns", [](P p, A a) { return p.add(new CritNumberOfReturns(FALSE, a.u[0])); })
      .invalid("ERROR: '%s' needs 1 argument: number of returns but '%s' is no valid value\n")
      .checked([](A a) { if (a.u[0] <= 15) return TRUE; fprintf(stderr, "ERROR: '%s' needs 1 argument: number of returns but '%u' is no valid value\n", a.kw(), a.u[0]); return FALSE; }),
    R("-keep_return", [](P p, A a) { return return_list(p, a, TRUE); }),
    R("-drop_return", [](P p, A a) { return return_list(p, a, FALSE); }),
    R("-keep_return_mask", "u", "1 argument: return_mask", [](P p, A a) { return p.add(new CritReturnMask(TRUE, ~a.u[0])); })
      .checked([](A a) { if (a.u[0] <= 65535) return TRUE; fprintf(stderr, "ERROR: '%s' needs a return_mask between 0 and %u but return_mask is %u\n", a.kw(), 65535u, a.u[0]); return FALSE; }),
    R("-drop_return_mask", "u", "1 argument: return_mask", [](P p, A a) { return p.add(new CritReturnMask(FALSE, a.u[0])); })
      .checked([](A a) { if (a.u[0] <= 65535) return TRUE; fprintf(stderr, "ERROR: '%s' needs a return_mask between 0 and %u but return_mask is %u\n", a.kw(), 65535u, a.u[0]); return FALSE; }),

    // classifications and flags
    R("-keep_class -keep_classification", [](P p, A a) { return class_list(p, a, TRUE); }),
    R("-drop_class -drop_classification", [](P p, A a) { return class_list(p, a, FALSE); }),
    R("-keep_classification_mask", "u", "1 argument: mask", [](P p, A a) { return p.add(new CritClassMask(TRUE, ~a.u[0])); })
      .invalid("ERROR: '%s' needs at least 1 argument: mask but '%s' is no valid mask\n"),
    R("-drop_classification_mask", "u", "1 argument: mask", [](P p, A a) { return p.add(new CritClassMask(FALSE, a.u[0])); })
      .invalid("ERROR: '%s' needs at least 1 argument: mask but '%s' is no valid mask\n"),
    R("-keep_extended_class -keep_extended_classification", [](P p, A a) { return extended_list(p, a, TRUE); }),
    R("-drop_extended_class -drop_extended_classification", [](P p, A a) { return extended_list(p, a, FALSE); }),
    R("-drop_extended_classification_mask", "uuuuuuuu", EXT_MASK_DESC, [](P p, A a) {
      // The first argument is mask7, so argument w lands in word 7 - w. The option replaces all
      // eight drop words rather than adding to them.
      for (int w = 0; w < 8; w++) p.drop_extended[7 - w] = a.u[w];
      return OPTION_DONE; }).invalid(EXT_MASK_INVALID),
    R("-keep_synthetic", [](P p, A) { return p.add(new CritFlag("keep_synthetic", [](const LASpoint* q) { return (BOOL)(q->get_synthetic_flag() == 0); })); }),
    R("-keep_keypoint", [](P p, A) { return p.add(new CritFlag("keep_keypoint", [](const LASpoint* q) { return (BOOL)(q->get_keypoint_flag() == 0); })); }),
    R("-keep_withheld", [](P p, A) { return p.add(new CritFlag("keep_withheld", [](const LASpoint* q) { return (BOOL)(q->get_withheld_flag() == 0); })); }),
    R("-keep_overlap", [](P p, A) { return p.add(new CritFlag("keep_overlap", [](const LASpoint* q) { return (BOOL)!overlap(q); })); }),
    R("-keep_edge_of_flight_line", [](P p, A) { return p.add(new CritFlag("keep_edge_of_flight_line", [](const LASpoint* q) { return (BOOL)(q->get_edge_of_flight_line() == 0); })); }),
    R("-drop_synthetic", [](P p, A) { return p.add(new CritFlag("drop_synthetic", [](const LASpoint* q) { return (BOOL)(q->get_synthetic_flag() == 1); })); }),
    R("-drop_keypoint", [](P p, A) { return p.add(new CritFlag("drop_keypoint", [](const LASpoint* q) { return (BOOL)(q->get_keypoint_flag() == 1); })); }),
    R("-drop_withheld", [](P p, A) { return p.add(new CritFlag("drop_withheld", [](const LASpoint* q) { return (BOOL)(q->get_withheld_flag() == 1); })); }),
    R("-drop_overlap", [](P p, A) { return p.add(new CritFlag("drop_overlap", overlap)); }),

    // scan direction and scanner channel
    R("-drop_scan_direction", "u", "1 argument: scan direction", [](P p, A a) { return p.add(cmp1("drop_scan_direction", g_scan_direction, EQ, a.u[0], P_D, DECOMPRESS_SELECTIVE_FLAGS)); })
      .invalid("ERROR: '%s' needs 1 argument: scan direction but '%s' is no valid value\n")
      .checked([](A a) { if (a.u[0] <= 1) return TRUE; fprintf(stderr, "ERROR: '%s' needs 1 argument: scan direction but '%u' is no valid value\n", a.kw(), a.u[0]); return FALSE; }),
    R("-keep_scanner_channel", "d", "1 argument: number", [](P p, A a) { return p.add(cmp1("keep_scanner_channel", g_scanner_channel, NE, a.d[0], P_D, 0)); })
      .checked([](A a) { if (a.d[0] >= 0 && a.d[0] <= 3) return TRUE; fprintf(stderr, "ERROR: '%s' needs 1 argument: number between 0 and 3 so '%s' is not valid\n", a.kw(), a.text[0]); return FALSE; }),
    R("-drop_scanner_channel", "u", "1 argument: number", [](P p, A a) { return p.add(cmp1("drop_scanner_channel", g_scanner_channel, EQ, a.u[0], P_D, 0)); })
      .invalid("ERROR: '%s' needs 1 argument channel but '%s' is no valid value\n")
      .checked([](A a) { if (a.u[0] <= 3) return TRUE; fprintf(stderr, "ERROR: %u is no valid value for '%s'\n", a.u[0], a.kw()); return FALSE; }),

    // scan angle (whole degrees of the legacy field)
    R("-keep_scan_angle -keep_scan_angle_between", "dd", "2 arguments: min max", [](P p, A a) { return p.add(cmp2o("keep_scan_angle", g_scan_angle, OUT_INCL, a.d[0], a.d[1], P_D, DECOMPRESS_SELECTIVE_SCAN_ANGLE)); }),
    // the range -max..max of a whole-number field; the negated I32 minimum is
    // kept as the I32 maximum, which keeps the same points and reads back as
    // itself from the option text ("-keep_scan_angle" takes "%d")
    R("-drop_abs_scan_angle_above", "d", "1 argument: max", [](P p, A a) {
      // This reuses the keep_scan_angle criterion on -max..max. For max 20 the kept range is
      // -20..20. For max I32_MIN the negation exceeds I32_MAX and is clamped, and cmp2o orders the
      // bounds.
      return p.add(cmp2o("keep_scan_angle", g_scan_angle, OUT_INCL, std::min(-(F64)a.d[0], (F64)I32_MAX), a.d[0], P_D, DECOMPRESS_SELECTIVE_SCAN_ANGLE)); }),
    R("-drop_scan_angle_below", "d", "1 argument: min", [](P p, A a) { return p.add(cmp1("drop_scan_angle_below", g_scan_angle, BELOW, a.d[0], P_D, DECOMPRESS_SELECTIVE_SCAN_ANGLE)); }),
    R("-drop_scan_angle_above", "d", "1 argument: max", [](P p, A a) { return p.add(cmp1("drop_scan_angle_above", g_scan_angle, ABOVE, a.d[0], P_D, DECOMPRESS_SELECTIVE_SCAN_ANGLE)); }),
    R("-drop_scan_angle_between", "dd", "2 arguments: min max", [](P p, A a) { return p.add(cmp2o("drop_scan_angle_between", g_scan_angle, IN_INCL, a.d[0], a.d[1], P_D, DECOMPRESS_SELECTIVE_SCAN_ANGLE)); }),
    // no absolute angle lies below 0 or below a negative minimum: nothing to drop
    R("-drop_abs_scan_angle_below", "d", "1 argument: min", [](P p, A a) {
      if (a.d[0] <= 0) return OPTION_DONE;
      // Whole-degree angles with absolute value below min are exactly 1 - min .. min - 1; min 5
      // drops -4..4.
      return p.add(cmp2o("drop_scan_angle_between", g_scan_angle, IN_INCL, 1.0 - a.d[0], a.d[0] - 1.0, P_D, DECOMPRESS_SELECTIVE_SCAN_ANGLE)); }),

    // intensity
    R("-keep_intensity", "uu", "2 arguments: min max", [](P p, A a) { return p.add(cmp2("keep_intensity", g_intensity, OUT_INCL, a.u[0], a.u[1], P_D, DECOMPRESS_SELECTIVE_INTENSITY)); })
      .checked([](A a) { return (BOOL)(check_max(a.u[0], 65535, "ERROR: cannot keep intensity because min of %u is larger than %u\n")
                                && check_max(a.u[1], 65535, "ERROR: cannot keep intensity because max of %u is larger than %u\n")); }),
    R("-keep_intensity_above", "u", "1 argument: max", [](P p, A a) { return p.add(cmp1("keep_intensity_above", g_intensity, AT_OR_BELOW, a.u[0], P_D, DECOMPRESS_SELECTIVE_INTENSITY)); })
      .checked([](A a) { return (BOOL)(check_max(a.u[0], 65535, "ERROR: cannot keep intensity above max of %u because it is larger than %u\n")); }),
    R("-keep_intensity_below", "u", "1 argument: min", [](P p, A a) { return p.add(cmp1("keep_intensity_below", g_intensity, AT_OR_ABOVE, a.u[0], P_D, DECOMPRESS_SELECTIVE_INTENSITY)); })
      .checked([](A a) { return (BOOL)(check_max(a.u[0], 65535, "ERROR: cannot keep intensity below min of %u because it is larger than %u\n")); }),
    R("-drop_intensity_below", "d", "1 argument: min", [](P p, A a) { return p.add(cmp1("drop_intensity_below", g_intensity, BELOW, a.d[0], P_D, DECOMPRESS_SELECTIVE_INTENSITY)); }),
    R("-drop_intensity_above", "d", "1 argument: max", [](P p, A a) { return p.add(cmp1("drop_intensity_above", g_intensity, ABOVE, a.d[0], P_D, DECOMPRESS_SELECTIVE_INTENSITY)); }),
    R("-drop_intensity_between", "dd", "2 arguments: min max", [](P p, A a) { return p.add(cmp2("drop_intensity_between", g_intensity, IN_INCL, a.d[0], a.d[1], P_D, DECOMPRESS_SELECTIVE_INTENSITY)); }),

    // user data (the keep values keep their low eight bits)
    R("-keep_user_data", "d", "1 argument: value", [](P p, A a) { return p.add(cmp1("keep_user_data", g_user_data, NE, (U8)a.d[0], P_D, DECOMPRESS_SELECTIVE_USER_DATA)); }),
    R("-keep_user_data_below", "d", "1 argument: value", [](P p, A a) { return p.add(cmp1("keep_user_data_below", g_user_data, AT_OR_ABOVE, (U8)a.d[0], P_D, DECOMPRESS_SELECTIVE_USER_DATA)); }),
    R("-keep_user_data_above", "d", "1 argument: value", [](P p, A a) { return p.add(cmp1("keep_user_data_above", g_user_data, AT_OR_BELOW, (U8)a.d[0], P_D, DECOMPRESS_SELECTIVE_USER_DATA)); }),
    R("-keep_user_data_between", "dd", "2 arguments: min max", [](P p, A a) { return p.add(cmp2("keep_user_data_between", g_user_data, OUT_INCL, (U8)a.d[0], (U8)a.d[1], P_D, DECOMPRESS_SELECTIVE_USER_DATA)); }),
    R("-drop_user_data", drop_user_data),
    R("-drop_user_data_below", "u", "1 argument: below", [](P p, A a) { return p.add(cmp1("drop_user_data_below", g_user_data, BELOW, a.u[0], P_D, DECOMPRESS_SELECTIVE_USER_DATA)); })
      .invalid("ERROR: '%s' needs 1 argument: below but '%s' is no valid value\n")
      .checked([](A a) { if (a.u[0] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot drop user data below %u because it is larger than 255\n", a.u[0]); return FALSE; }),
    R("-drop_user_data_above", "u", "1 argument: above", [](P p, A a) { return p.add(cmp1("drop_user_data_above", g_user_data, ABOVE, a.u[0], P_D, DECOMPRESS_SELECTIVE_USER_DATA)); })
      .invalid("ERROR: '%s' needs 1 argument: above but '%s' is no valid value\n")
      .checked([](A a) { if (a.u[0] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot drop user data above %u because it is larger than 255\n", a.u[0]); return FALSE; }),
    R("-drop_user_data_between", "uu", "2 arguments: min max", [](P p, A a) { return p.add(cmp2("drop_user_data_between", g_user_data, IN_INCL, a.u[0], a.u[1], P_D, DECOMPRESS_SELECTIVE_USER_DATA)); })
      .checked_each([](A a, int k) {
        // k is the argument's position: 0 checks min, 1 checks max, each with its own message.
        if (a.u[k] <= 255) return TRUE;
        fprintf(stderr, k == 0 ? "ERROR: cannot drop user data between min and max because min of %u is larger than 255\n"
                               : "ERROR: cannot drop user data between min and max because max of %u is larger than 255\n", a.u[k]);
        return FALSE; }),

    // point source ID
    R("-keep_point_source", keep_point_source),
    R("-keep_point_source_between", "uu", "2 arguments: min_ID max_ID", [](P p, A a) { return p.add(cmp2("keep_point_source_between", g_point_source, OUT_INCL, a.u[0], a.u[1], P_D, DECOMPRESS_SELECTIVE_POINT_SOURCE)); })
      .checked([](A a) { return (BOOL)(check_max(a.u[0], 65535, "ERROR: cannot keep point source because min_ID of %u is larger than %u\n")
                                && check_max(a.u[1], 65535, "ERROR: cannot keep point source because max_ID of %u is larger than %u\n")); }),
    R("-drop_point_source", drop_point_source),
    R("-drop_point_source_below", "u", "1 argument: min_ID", [](P p, A a) { return p.add(cmp1("drop_point_source_below", g_point_source, BELOW, a.u[0], P_D, DECOMPRESS_SELECTIVE_POINT_SOURCE)); })
      .invalid("ERROR: '%s' needs 1 argument: min_ID max_ID but '%s' is no valid min_ID\n")
      .checked([](A a) { return (BOOL)(check_max(a.u[0], 65535, "ERROR: cannot drop point source below min_ID of %u because it is larger than %u\n")); }),
    R("-drop_point_source_above", "u", "1 argument: max_ID", [](P p, A a) { return p.add(cmp1("drop_point_source_above", g_point_source, ABOVE, a.u[0], P_D, DECOMPRESS_SELECTIVE_POINT_SOURCE)); })
      .checked([](A a) { return (BOOL)(check_max(a.u[0], 65535, "ERROR: cannot drop point source above max_ID of %u because it is larger than %u\n")); }),
    R("-drop_point_source_between", "ud", "2 arguments: min_ID max_ID", [](P p, A a) { return p.add(cmp2("drop_point_source_between", g_point_source, IN_INCL, a.u[0], a.d[1], P_D, DECOMPRESS_SELECTIVE_POINT_SOURCE)); })
      .checked([](A a) { return (BOOL)(check_max(a.u[0], 65535, "ERROR: cannot drop point source because min_ID of %u is larger than %u\n")
                                && check_max((U32)a.d[1], 65535, "ERROR: cannot drop point source because max_ID of %u is larger than %u\n")); }),

    // GPS time (points without GPS time are never dropped)
    R("-keep_gps_time -keep_gpstime -keep_gps_time_between -keep_gpstime_between", "FF", "2 arguments: start end", [](P p, A a) { return p.add(gps2("keep_gps_time", OUT_INCL, a.lf[0], a.lf[1])); }),
    R("-keep_gps_time_above -keep_gpstime_above", "F", "1 argument: time", [](P p, A a) { return p.add(gps1("drop_gps_time_below", BELOW, a.lf[0])); }),
    R("-keep_gps_time_below -keep_gpstime_below", "F", "1 argument: time", [](P p, A a) { return p.add(gps1("drop_gps_time_above", ABOVE, a.lf[0])); }),
    R("-drop_gps_time_below -drop_gpstime_below", "F", "1 argument: min_gps_time", [](P p, A a) { return p.add(gps1("drop_gps_time_below", BELOW, a.lf[0])); }),
    R("-drop_gps_time_above -drop_gpstime_above", "F", "1 argument: max_gps_time", [](P p, A a) { return p.add(gps1("drop_gps_time_above", ABOVE, a.lf[0])); }),
    R("-drop_gps_time_between -drop_gpstime_between", "FF", "2 arguments: min max", [](P p, A a) { return p.add(gps2("drop_gps_time_between", IN_INCL, a.lf[0], a.lf[1])); }),

    // colour channels
    R("-keep_RGB_greenness", "dd", "2 arguments: min max", [](P p, A a) { return p.add(cmp2o("keep_RGB_greenness", g_greenness, OUT_INCL, a.d[0], a.d[1], P_D, DECOMPRESS_SELECTIVE_RGB)); }),
    R("-keep_RGB_", "dd", "2 arguments: min max", [](P p, A a) { return rgb_channel(p, a, TRUE); }).as_prefix(),
    R("-drop_RGB_", "dd", "2 arguments: min max", [](P p, A a) { return rgb_channel(p, a, FALSE); }).as_prefix(),
    R("-keep_NDVI", "ff", "2 arguments: min max", ndvi_variant).as_prefix(),

    // wave packet (atoi: any text is accepted)
    R("-keep_wavepacket", "a", "1 argument: index", [](P p, A a) { return p.add(cmp1("keep_wavepacket", g_wavepacket, NE, a.d[0], P_U, DECOMPRESS_SELECTIVE_WAVEPACKET)); }),
    R("-drop_wavepacket", "a", "1 argument: index", [](P p, A a) { return p.add(cmp1("drop_wavepacket", g_wavepacket, EQ, a.d[0], P_U, DECOMPRESS_SELECTIVE_WAVEPACKET)); }),

    // extra-bytes attributes (a negative index of the keep forms reads as a missing attribute)
    R("-keep_attribute_below", "dF", "2 arguments: index value", [](P p, A a) { return p.add(attr("keep_attribute_below", AT_OR_ABOVE, a.d[0], a.lf[1], 0.0, 1)); })
      .invalid(ATTR_KEEP_INVALID, 1),
    R("-keep_attribute_above", "dF", "2 arguments: index value", [](P p, A a) { return p.add(attr("keep_attribute_above", AT_OR_BELOW, a.d[0], a.lf[1], 0.0, 1)); })
      .invalid(ATTR_KEEP_INVALID, 1),
    R("-keep_attribute_between", "dFF", "3 arguments: index min max", [](P p, A a) { return p.add(attr("keep_attribute_between", OUT_INCL, a.d[0], a.lf[1], a.lf[2], 2)); }),
    R("-drop_attribute_below", "uF", "2 arguments: index value", [](P p, A a) { return p.add(attr("drop_attribute_below", BELOW, a.u[0], a.lf[1], 0.0, 1)); })
      .invalid(ATTR_DROP_INVALID, 1),
    R("-drop_attribute_above", "uF", "2 arguments: index value", [](P p, A a) { return p.add(attr("drop_attribute_above", ABOVE, a.u[0], a.lf[1], 0.0, 1)); })
      .invalid(ATTR_DROP_INVALID, 1),
    R("-drop_attribute_between", "uFF", "3 arguments: index below above", [](P p, A a) { return p.add(attr("drop_attribute_between", IN_INCL, a.u[0], a.lf[1], a.lf[2], 2)); }),

    // combinations
    R("-filter_and", [](P p, A a) { return p.combine(TRUE, a.kw()); }),
    R("-filter_or", [](P p, A a) { return p.combine(FALSE, a.kw()); }),
  };
}
