// Operations on the point fields: intensity, scan angle, classification,
// flags and returns, user data, point source ID and GPS time.
#include "filter/lasoperation_common.hpp"
#include "compression/decompressselective.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace opcommon;
using namespace critcommon;

namespace
{
// Short aliases used by the lambdas in the row table below: O is the operation holding the parsed
// arguments, Q the point being changed and A the arguments seen by the checks.
typedef OpSimple& O;
typedef LASpoint* Q;
typedef OptionArgs& A;

// The F32 factor between degrees and the units (0.006 degree) of the LAS 1.4
// scan angle, and its inverse.
const F32 ANGLE_TO_UNITS = 166.666672f;
const F32 UNITS_TO_ANGLE = 0.006f;

// Converts degrees to LAS 1.4 scan angle units, rounding to nearest and saturating at the I16
// limits: 15 degrees gives 15 * 166.666672 = 2500.00008, which rounds to 2500; 200 degrees gives
// 33333, which saturates to 32767.
I16 angle_units(F32 degrees)
{
  // The product is formed in F32 and only then widened, so the rounding sees the F32 result.
  const I64 n = round_to_I64((F64)(degrees * ANGLE_TO_UNITS));
  // Saturating rather than casting keeps an out-of-range value at the nearest extreme instead of
  // letting it wrap to the opposite sign.
  return (I16)(n < I16_MIN ? I16_MIN : (n > I16_MAX ? I16_MAX : n));
}

// Saturates to the I8 range -128..127: 130 gives 127, -200 gives -128, 5 stays 5.
I8 clamp_rank(I64 n) { return (I8)(n < -128 ? -128 : (n > 127 ? 127 : n)); }

// The legacy scan angle rank derived from the LAS 1.4 angle, as a reader derives it.
I8 rank_from_units(I16 units) { return clamp_rank(round_to_I64((F64)((F32)units * UNITS_TO_ANGLE))); }

// Changes the scan angle in degrees: the legacy rank of a legacy point; the
// extended angle of a LAS 1.4 point (and its derived rank), which is what a
// LAS 1.4 record stores.
template <typename F>
void change_scan_angle(Q q, F change)
{
  // A nonzero extended point type means the extended angle is read and written, and the rank only
  // follows it.
  if (q->get_extended_point_type())
  {
    // Example with a translate of +5: 2500 units become 15 degrees, the change gives 20,
    // angle_units makes 3333, and the rank is rounded from 3333 * 0.006 = 19.998 to 20.
    const F32 degrees = (F32)q->extended_scan_angle * UNITS_TO_ANGLE;
    // The result saturates in angle_units, so a large scale factor pins the angle at the I16 limit
    // instead of wrapping it.
    q->extended_scan_angle = angle_units(change(degrees));
    // Rederived after every change so the legacy rank never disagrees with the stored extended
    // angle.
    q->scan_angle_rank = rank_from_units(q->extended_scan_angle);
  }
  else
  {
    // A legacy rank already counts whole degrees, so the change works on it directly and the
    // result is rounded and saturated into I8: a rank of 100 scaled by 2 becomes 127.
    q->scan_angle_rank = clamp_rank(round_to_I64((F64)change((F32)q->scan_angle_rank)));
  }
}

// A value map read from a text file: one entry per possible value, each its
// own index until a line "from to" (both within the range) replaces it.
class OpMap : public LASoperation
{
public:
  // Selects which point field transform reads and writes, and with it the size of the table.
  enum Field { INTENSITY, POINT_SOURCE, USER_DATA };
  // The whole table is built here, so transform only has to index it; the file is opened again
  // after map_row has already checked that it opens.
  OpMap(const char* name, Field field, const char* file_name) : nm(name), field(field), file_name(file_name)
  {
    // One entry per value of the field's type, 256 for the 8-bit user data and 65536 for the
    // 16-bit intensity and point source ID, so every stored value is a valid index.
    const U32 size = (field == USER_DATA) ? 256 : 65536;
    table.resize(size);
    // Starts as the identity, so any value the file does not mention passes through unchanged.
    for (U32 v = 0; v < size; v++) table[v] = (U16)v;
    FILE* file = fopen(file_name, "r");
    // A file that cannot be opened leaves the identity table, so the operation then changes
    // nothing.
    if (file == nullptr) return;
    char line[128];
    // Each call reads at most 127 characters; a longer line arrives in pieces and each piece is
    // parsed on its own.
    while (fgets(line, sizeof(line), file))
    {
      unsigned int from, to;
      // Lines that do not start with two unsigned numbers, or that name a value outside the table,
      // are skipped, and a repeated from value keeps the later line. For user data, "3 7" maps 3
      // to 7 while "3 300" is ignored.
      if (sscanf(line, "%u %u", &from, &to) == 2 && from < size && to < size) table[from] = (U16)to;
    }
    fclose(file);
  }
  // Returns the stored pointer, not a copy, so the string given at construction must outlive the
  // operation; map_row passes string literals.
  const char* name() const override { return nm; }
  I32 get_command(std::string& s) const override
  {
    // The length before appending is kept so the return value counts only the characters added
    // here.
    size_t old = s.size();
    s += "-"; s += nm; s += " ";
    // The file name is quoted in the command text, while get_words below hands it over unquoted.
    s += optscan::quoted(file_name.c_str());
    s += " ";
    return (I32)(s.size() - old);
  }
  void get_words(std::vector<std::string>& words) const override
  {
    // The keyword and the file name go in as two separate words.
    words.insert(words.end(), {std::string("-") + nm, file_name});
  }
  // Requests only the one field that transform reads, so a selective reader need not decode the
  // others.
  U32 decompress_selective() const override { return field == INTENSITY ? DECOMPRESS_SELECTIVE_INTENSITY : (field == POINT_SOURCE ? DECOMPRESS_SELECTIVE_POINT_SOURCE : DECOMPRESS_SELECTIVE_USER_DATA); }
  // Exposes the map file name to callers that ask which file an operation reads.
  const char* read_file_name() const override { return file_name.c_str(); }
  void transform(LASpoint* p) override
  {
    // Each case reads and writes the same field; the U8 cast for user data loses nothing because
    // that table only holds values below 256.
    switch (field)
    {
    case INTENSITY: p->intensity = table[p->intensity]; break;
    case POINT_SOURCE: p->point_source_ID = table[p->point_source_ID]; break;
    case USER_DATA: p->user_data = (U8)table[p->user_data]; break;
    }
  }

private:
  // Name used for both the keyword and the command text; held as a pointer and not owned.
  const char* nm;
  Field field;
  // Kept in a std::string so the name stays valid after the option text it came from is gone.
  std::string file_name;
  // Replacement value for each possible field value, indexed by the old value.
  std::vector<U16> table;
};

// Shared by the three map keywords: validates the file argument, checks that the file opens, then
// hands a new OpMap to the parser. Returns OPTION_FAILED on either failure and otherwise whatever
// p.add returns.
OptionResult map_row(TransformParser& p, A a, const char* name, OpMap::Field field, const char* cannot_open)
{
  // A rejected file name stops the option before any file is touched.
  if (!check_file_name(a.kw(), a.text[0])) return OPTION_FAILED;
  FILE* file = fopen(a.text[0], "r");
  if (file == nullptr)
  {
    // The message format takes the keyword first and the file name second.
    fprintf(stderr, cannot_open, a.kw(), a.text[0]);
    return OPTION_FAILED;
  }
  // Closed again at once; the OpMap constructor opens the file itself to read the map.
  fclose(file);
  return p.add(new OpMap(name, field, a.text[0]));
}

// range checks with the value and the limit
BOOL limit(U32 value, U32 max, const char* fmt)
{
  // A value equal to max passes, so limit(65535, 65535, ...) succeeds while 65536 prints the
  // message with both numbers and fails.
  if (value <= max) return TRUE;
  fprintf(stderr, fmt, value, max);
  return FALSE;
}

// Shared missing-argument message for rows whose single value cannot be left out.
const char* const NEED_VALUE = "ERROR: '%s' need 1 argument: value\n";

// a flag row: value 0 or 1
TransformRow flag(const char* keywords, const char* name, OpApply apply)
{
  // Each flag row scans one unsigned value, needs no decompressed field and reports NEED_VALUE
  // when the value is absent.
  return op_row(keywords, "u", "1 argument: value", "flag", name, "D", 0, apply).missing(NEED_VALUE);
}

BOOL check_flag(A a, const char* what)
{
  // Only 0 and 1 pass; the apply lambdas still test the value for nonzero rather than shifting it
  // in as a bit.
  if (a.u[0] <= 1) return TRUE;
  fprintf(stderr, "ERROR: cannot set %s because value %u is larger than 1\n", what, a.u[0]);
  return FALSE;
}

TransformRow op(const char* keywords, const char* scans, const char* desc, const char* words, const char* name, const char* command, U32 bits, OpApply apply)
{
  // Forwards to op_row unchanged, keeping each row of the table below on fewer characters.
  return op_row(keywords, scans, desc, words, name, command, bits, apply);
}

// Sets or clears one bit of the extended classification flags, leaving the other bits alone: flags
// 0x1 with bit 2 and value 1 become 0x5, and value 0 turns 0x5 back into 0x1.
void set_flag_bit(Q q, int bit, U32 value)
{
  // Reading the current flags first is what preserves the bits that are not being changed.
  U8 flags = q->get_extended_classification_flags();
  flags = value ? (U8)(flags | (1u << bit)) : (U8)(flags & ~(1u << bit));
  q->set_extended_classification_flags(flags);
}
} // namespace

// Creates the same operation as the -set_point_source row directly, without going through the
// option parser.
LASoperation* new_set_point_source(U16 value)
{
  // A one-argument set filled as the parser would fill it, since the apply lambda reads u[0].
  OptionArgs a;
  a.n = 1;
  // A U16 parameter cannot exceed 65535, so the range check of the keyword row is not needed here.
  a.u[0] = value;
  OpSpec spec;
  spec.name = "set_point_source";
  spec.command = "D";
  spec.apply = [](O o, Q q) { q->point_source_ID = (U16)o.u[0]; };
  return new OpSimple(spec, a, nullptr);
}

// Each row couples one or more space-separated keywords with the argument letters to scan, usage
// text, command letters, the decompress bits the operation needs and the lambda applied to each
// point; .checked adds a test of the parsed arguments that prints an error and returns FALSE, and
// .missing sets the message for an absent argument.
std::vector<TransformRow> transform_rows_fields()
{
  // The map keywords use op_special and build an OpMap through map_row. The RGB-to-intensity row
  // weights the channels 0.2989, 0.587 and 0.114 and adds 0.5 to round, so R = G = B = 1000 gives
  // 999.9 + 0.5, stored as 1000. Copying user data into classification only classifies a legacy
  // point when the value is below 32, the same limit the intensity copy applies to its low byte.
  return {
    // intensity
    op("-set_intensity", "u", "1 argument: value", "value", "set_intensity", "D", 0, [](O o, Q q) { q->intensity = (U16)o.u[0]; })
      .checked([](A a) { return limit(a.u[0], 65535, "ERROR: cannot set intensity because value of %u is larger than %u\n"); }),
    op("-scale_intensity", "f", "1 argument: scale", "number", "scale_intensity", "G", DECOMPRESS_SELECTIVE_INTENSITY, [](O o, Q q) { q->intensity = clamp16((F32)q->intensity * o.f[0]); }),
    op("-translate_intensity", "f", "1 argument: offset", "offset", "translate_intensity", "G", DECOMPRESS_SELECTIVE_INTENSITY, [](O o, Q q) { q->intensity = clamp16((F32)q->intensity + o.f[0]); }),
    op("-translate_then_scale_intensity", "ff", "2 arguments: offset scale", "offset|scale", "translate_then_scale_intensity", "GG", DECOMPRESS_SELECTIVE_INTENSITY,
       [](O o, Q q) { q->intensity = clamp16(((F32)q->intensity + o.f[0]) * o.f[1]); }),
    op("-clamp_intensity", "uu", "2 arguments: below above", "below value|above value", "clamp_intensity", "uu", DECOMPRESS_SELECTIVE_INTENSITY, [](O o, Q q) {
      // Only one bound is applied per point: with below 10 and above 200, an intensity of 250
      // becomes 200, 5 becomes 10, and 100 stays.
      if (q->intensity > o.u[1]) q->intensity = (U16)o.u[1];
      else if (q->intensity < o.u[0]) q->intensity = (U16)o.u[0]; })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 65535, "ERROR: cannot clamp intensity because below value of %u is larger than %u\n")
                                       && limit(a.u[1], 65535, "ERROR: cannot clamp intensity because above value of %u is larger than %u\n")); }),
    op("-clamp_intensity_below", "u", "1 argument: below", "below value", "clamp_intensity_below", "u", DECOMPRESS_SELECTIVE_INTENSITY, [](O o, Q q) { if (q->intensity < o.u[0]) q->intensity = (U16)o.u[0]; })
      .checked([](A a) { return limit(a.u[0], 65535, "ERROR: cannot clamp intensity because below value of %u is larger than %u\n"); }),
    op("-clamp_intensity_above", "u", "1 argument: above", "above value", "clamp_intensity_above", "u", DECOMPRESS_SELECTIVE_INTENSITY, [](O o, Q q) { if (q->intensity > o.u[0]) q->intensity = (U16)o.u[0]; })
      .checked([](A a) { return limit(a.u[0], 65535, "ERROR: cannot clamp intensity because above value of %u is larger than %u\n"); }),
    op_special("-map_intensity", "s", "1 argument: map_file_name.txt", nullptr, [](TransformParser& p, A a) {
      // Same map_row path as the other map keywords, here with the 65536-entry intensity table.
      return map_row(p, a, "map_intensity", OpMap::INTENSITY, "ERROR: '%s' needs text file with map but '%s' cannot be opened\n"); }),
    op("-copy_attribute_into_intensity", "u", "1 argument: index of attribute", "index", "copy_attribute_into_intensity", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES,
       [](O o, Q q) { q->intensity = clamp16(lasattr::value(q, o.u[0])); }),
    op("-bin_gps_time_into_intensity", "F", "1 argument: bin_size", "bin_size", "bin_gps_time_into_intensity", "L", DECOMPRESS_SELECTIVE_GPS_TIME,
       [](O o, Q q) { q->intensity = (U16)(U64)round_to_I64(q->gps_time / o.lf[0]); })
      .checked([](A a) { if (a.lf[0] > 0.0) return TRUE; fprintf(stderr, "ERROR: %g is no valid bin_size for '%s'\n", a.lf[0], a.kw()); return FALSE; }),
    op("-copy_RGB_into_intensity", "", nullptr, nullptr, "copy_RGB_into_intensity", "", DECOMPRESS_SELECTIVE_RGB,
       [](O, Q q) { q->intensity = (U16)(0.2989 * q->rgb[0] + 0.587 * q->rgb[1] + 0.114 * q->rgb[2] + 0.5); }),
    op("-copy_R_into_intensity", "", nullptr, nullptr, "copy_R_into_intensity", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) { q->intensity = q->rgb[0]; }),
    op("-copy_G_into_intensity", "", nullptr, nullptr, "copy_G_into_intensity", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) { q->intensity = q->rgb[1]; }),
    op("-copy_B_into_intensity", "", nullptr, nullptr, "copy_B_into_intensity", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) { q->intensity = q->rgb[2]; }),
    op("-copy_NIR_into_intensity", "", nullptr, nullptr, "copy_NIR_into_intensity", "", DECOMPRESS_SELECTIVE_NIR, [](O, Q q) { q->intensity = q->rgb[3]; }),

    // scan angle
    op("-set_scan_angle", "f", "1 argument: value", "value", "set_scan_angle", "G", 0, [](O o, Q q) {
      // A LAS 1.4 point gets the value in units with the rank derived from it; a legacy point gets
      // a rounded whole-degree rank.
      if (q->get_extended_point_type())
      {
        // The check below limits the value to -180..180, which gives -30000..30000 units, inside
        // I16: 45 degrees becomes 7500 units.
        q->extended_scan_angle = (I16)(U16)(U64)round_to_I64((F64)(o.f[0] * ANGLE_TO_UNITS));
        // Keeps the legacy rank consistent with the new extended angle, as in change_scan_angle.
        q->scan_angle_rank = rank_from_units(q->extended_scan_angle);
      }
      else
      {
        // Rounded to whole degrees and saturated into I8: 12.6 becomes 13 and 150 becomes 127.
        q->scan_angle_rank = clamp_rank(round_to_I64(o.f[0]));
      } }).missing(NEED_VALUE)
      .checked([](A a) {
        // Written as a negated comparison so that a NaN argument also fails here.
        if (!(a.f[0] >= -180.0f)) { fprintf(stderr, "ERROR: cannot set scan angle because value %g is smaller than -180\n", (F64)a.f[0]); return FALSE; }
        if (a.f[0] > 180.0f) { fprintf(stderr, "ERROR: cannot set scan angle rank because value %g is larger than 180\n", (F64)a.f[0]); return FALSE; }
        // Both bounds are inclusive, so exactly -180 and 180 are accepted.
        return TRUE; }),
    op("-scale_scan_angle", "f", "1 argument: scale", "number", "scale_scan_angle", "G", DECOMPRESS_SELECTIVE_SCAN_ANGLE,
       [](O o, Q q) { change_scan_angle(q, [&](F32 a) { return a * o.f[0]; }); }),
    op("-translate_scan_angle", "f", "1 argument: offset", "offset", "translate_scan_angle", "G", DECOMPRESS_SELECTIVE_SCAN_ANGLE,
       [](O o, Q q) { change_scan_angle(q, [&](F32 a) { return a + o.f[0]; }); }),
    op("-translate_then_scale_scan_angle", "ff", "2 arguments: offset scale", "offset|scale", "translate_then_scale_scan_angle", "GG", DECOMPRESS_SELECTIVE_SCAN_ANGLE,
       [](O o, Q q) { change_scan_angle(q, [&](F32 a) { return (a + o.f[0]) * o.f[1]; }); }),

    // classification
    op("-set_classification -set_extended_classification", "u", "1 argument: classification", "classification", "set_classification", "D", 0,
       [](O o, Q q) { classify(q, o.u[0]); })
      .checked([](A a) { if (a.u[0] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot set classification because classification of %u is larger than 255\n", a.u[0]); return FALSE; }),
    op("-change_classification_from_to -change_extended_classification_from_to", "uu", "2 arguments: from_value to_value", "from_value|to_value",
       "change_classification_from_to", "DD", DECOMPRESS_SELECTIVE_CLASSIFICATION, [](O o, Q q) {
      // a class below 32 is compared with the legacy class of a legacy point
      const U32 c = (o.u[0] < 32) ? point_class(q) : q->extended_classification;
      // Only a matching point is reclassified, so from 2 to 6 leaves every point not of class 2
      // untouched; from values of 32 to 255 are compared with the extended classification of any
      // point.
      if (c == o.u[0]) classify(q, o.u[1]); })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 255, "ERROR: cannot change classification because from_value %u is larger than %u\n")
                                       && limit(a.u[1], 255, "ERROR: cannot change classification because to_value %u is larger than %u\n")); }),
    op("-move_ancient_to_extended_classification", "", nullptr, nullptr, "move_ancient_to_extended_classification", "", (DECOMPRESS_SELECTIVE_FLAGS | DECOMPRESS_SELECTIVE_CLASSIFICATION), [](O, Q q) {
      // Acts only when one of the three top bits of the classification byte is set; every other
      // point is left as it is.
      if (q->classification_byte & 0xE0)
      {
        // The whole byte, its flag bits included, becomes the extended class: a byte of 0x45 gives
        // extended class 69.
        q->extended_classification = q->classification_byte;
        // Cleared so the moved value is not held in both fields.
        q->classification_byte = 0;
        // Keeps only bit 3 of the extended flags, the bit that set_overlap_flag writes, and clears
        // the rest.
        q->set_extended_classification_flags(q->get_extended_classification_flags() & 0x8);
      } }),
    op("-classify_z_below_as", "Fu", "2 arguments: z_value classification", "z_value|classification", "classify_z_below_as", "LD", DECOMPRESS_SELECTIVE_Z,
       [](O o, Q q) { if (q->get_z() < o.lf[0]) classify(q, o.u[1]); })
      .checked([](A a) { if (a.u[1] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot classify z_value because classification of %u is larger than 255\n", a.u[1]); return FALSE; }),
    op("-classify_z_above_as", "Fu", "2 arguments: z_value classification", "z_value|classification", "classify_z_above_as", "LD", DECOMPRESS_SELECTIVE_Z,
       [](O o, Q q) { if (q->get_z() > o.lf[0]) classify(q, o.u[1]); })
      .checked([](A a) { if (a.u[1] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot classify z_value because classification of %u is larger than 255\n", a.u[1]); return FALSE; }),
    op("-classify_z_between_as", "FFu", "3 arguments: z_min z_max classification", nullptr, "classify_z_between_as", "LLD", DECOMPRESS_SELECTIVE_Z,
       [](O o, Q q) { const F64 z = q->get_z(); if (o.lf[0] <= z && z <= o.lf[1]) classify(q, o.u[2]); })
      .checked([](A a) { if (a.u[2] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot classify z_value because classification of %u is larger than 255\n", a.u[2]); return FALSE; }),
    op("-classify_intensity_below_as", "uu", "2 arguments: value classification", "value|classification", "classify_intensity_below_as", "DD", DECOMPRESS_SELECTIVE_INTENSITY,
       [](O o, Q q) { if (q->intensity < o.u[0]) classify(q, o.u[1]); })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 65535, "ERROR: cannot classify intensity because value of %u is larger than %u\n")
                                       && limit(a.u[1], 255, "ERROR: cannot classify intensity because classification of %u is larger than 255\n")); }),
    op("-classify_intensity_above_as", "uu", "2 arguments: value classification", "value|classification", "classify_intensity_above_as", "DD", DECOMPRESS_SELECTIVE_INTENSITY,
       [](O o, Q q) { if (q->intensity > o.u[0]) classify(q, o.u[1]); })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 65535, "ERROR: cannot classify intensity because value of %u is larger than %u\n")
                                       && limit(a.u[1], 255, "ERROR: cannot classify intensity because classification of %u is larger than 255\n")); }),
    op("-classify_intensity_between_as", "uuu", "3 arguments: min_value max_value classification", nullptr, "classify_intensity_between_as", "DDD", DECOMPRESS_SELECTIVE_INTENSITY,
       [](O o, Q q) { if (o.u[0] <= q->intensity && q->intensity <= o.u[1]) classify(q, o.u[2]); })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 65535, "ERROR: cannot classify intensity because min_value of %u is larger than %u\n")
                                       && limit(a.u[1], 65535, "ERROR: cannot classify intensity because max_value of %u is larger than %u\n")
                                       && limit(a.u[2], 255, "ERROR: cannot classify intensity because classification of %u is larger than 255\n")); }),
    op("-classify_attribute_below_as", "uFu", "3 arguments: attribute_index value classification", nullptr, "classify_attribute_below_as", "DLD", DECOMPRESS_SELECTIVE_EXTRA_BYTES,
       [](O o, Q q) { if (lasattr::value(q, o.u[0]) < o.lf[1]) classify(q, o.u[2]); })
      .checked([](A a) { if (a.u[2] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot classify attribute below because classification of %u is larger than 255\n", a.u[2]); return FALSE; }),
    op("-classify_attribute_above_as", "uFu", "3 arguments: attribute_index value classification", nullptr, "classify_attribute_above_as", "DLD", DECOMPRESS_SELECTIVE_EXTRA_BYTES,
       [](O o, Q q) { if (lasattr::value(q, o.u[0]) > o.lf[1]) classify(q, o.u[2]); })
      .checked([](A a) { if (a.u[2] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot classify attribute above because classification of %u is larger than 255\n", a.u[2]); return FALSE; }),
    op("-classify_attribute_between_as", "uFFu", "4 arguments: attribute_index min max classification", nullptr, "classify_attribute_between_as", "DLLD", DECOMPRESS_SELECTIVE_EXTRA_BYTES,
       [](O o, Q q) { const F64 v = lasattr::value(q, o.u[0]); if (o.lf[1] <= v && v <= o.lf[2]) classify(q, o.u[3]); })
      .checked([](A a) { if (a.u[3] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot classify attribute between because classification of %u is larger than 255\n", a.u[3]); return FALSE; }),
    op("-copy_user_data_into_classification", "", nullptr, nullptr, "copy_user_data_into_classification", "", DECOMPRESS_SELECTIVE_USER_DATA,
       [](O, Q q) { if (q->get_extended_point_type() || q->user_data < 32) classify(q, q->user_data); }),
    op("-copy_intensity_into_classification", "", nullptr, nullptr, "copy_intensity_into_classification", "", DECOMPRESS_SELECTIVE_INTENSITY,
       [](O, Q q) { const U32 c = q->intensity & 0xFF; if (c < 32) classify(q, c); }),

    // flags, scanner channel, returns
    flag("-set_withheld_flag", "set_withheld_flag", [](O o, Q q) { q->set_withheld_flag(o.u[0] ? 1 : 0); set_flag_bit(q, 2, o.u[0]); })
      .checked([](A a) { return check_flag(a, "withheld flag"); }),
    flag("-set_synthetic_flag", "set_synthetic_flag", [](O o, Q q) { q->set_synthetic_flag(o.u[0] ? 1 : 0); set_flag_bit(q, 0, o.u[0]); })
      .checked([](A a) { return check_flag(a, "synthetic flag"); }),
    flag("-set_keypoint_flag", "set_keypoint_flag", [](O o, Q q) { q->set_keypoint_flag(o.u[0] ? 1 : 0); set_flag_bit(q, 1, o.u[0]); })
      .checked([](A a) { return check_flag(a, "keypoint flag"); }),
    flag("-set_overlap_flag -set_extended_overlap_flag", "set_overlap_flag", [](O o, Q q) { set_flag_bit(q, 3, o.u[0]); })
      .checked([](A a) { return check_flag(a, "overlap flag"); }),
    flag("-set_scan_direction_flag", "set_scan_direction_flag", [](O o, Q q) { q->set_scan_direction_flag(o.u[0] ? 1 : 0); })
      .checked([](A a) { return check_flag(a, "scan direction flag"); }),
    flag("-set_edge_of_flight_line", "set_edge_of_flight_line", [](O o, Q q) { q->set_edge_of_flight_line(o.u[0] ? 1 : 0); })
      .checked([](A a) { return check_flag(a, "edge of flight line"); }),
    op("-set_scanner_channel -set_extended_scanner_channel", "u", "1 argument: value", "value", "set_scanner_channel", "D", 0,
       [](O o, Q q) { q->set_extended_scanner_channel((U8)o.u[0]); }).missing(NEED_VALUE)
      .checked([](A a) { if (a.u[0] <= 3) return TRUE; fprintf(stderr, "ERROR: cannot set scanner channel because value %u is larger than 3\n", a.u[0]); return FALSE; }),
    op("-copy_user_data_into_scanner_channel", "", nullptr, nullptr, "copy_user_data_into_scanner_channel", "", DECOMPRESS_SELECTIVE_USER_DATA,
       [](O, Q q) { q->set_extended_scanner_channel(q->user_data & 3); }),
    op("-set_return_number", "u", "1 argument: return_number", nullptr, "set_return_number", "D", 0, [](O o, Q q) { q->set_return_number((U8)o.u[0]); })
      .checked([](A a) { if (a.u[0] <= 7) return TRUE; fprintf(stderr, "ERROR: cannot set return_number because %u is larger than 7\n", a.u[0]); return FALSE; }),
    op("-set_extended_return_number", "u", "1 argument: extended_return_number", nullptr, "set_extended_return_number", "D", 0,
       [](O o, Q q) { q->set_extended_return_number((U8)o.u[0]); })
      .checked([](A a) { if (a.u[0] <= 15) return TRUE; fprintf(stderr, "ERROR: cannot set extended_return_number because %u is larger than 15\n", a.u[0]); return FALSE; }),
    op("-set_number_of_returns", "u", "1 argument: number_of_returns", nullptr, "set_number_of_returns", "D", 0, [](O o, Q q) { q->set_number_of_returns((U8)o.u[0]); })
      .checked([](A a) { if (a.u[0] <= 7) return TRUE; fprintf(stderr, "ERROR: cannot set number_of_returns because %u is larger than 7\n", a.u[0]); return FALSE; }),
    op("-set_extended_number_of_returns", "u", "1 argument: extended_number_of_returns", "extended_return_number", "set_extended_number_of_returns", "D", 0,
       [](O o, Q q) { q->set_extended_number_of_returns((U8)o.u[0]); })
      .checked([](A a) { if (a.u[0] <= 15) return TRUE; fprintf(stderr, "ERROR: cannot set extended_number_of_returns because %u is larger than 15\n", a.u[0]); return FALSE; }),
    op("-change_return_number_from_to", "uu", "2 arguments: from_value to_value", "from_value|to_value", "change_return_number_from_to", "DD", 0,
       [](O o, Q q) { if (q->get_return_number() == o.u[0]) q->set_return_number((U8)o.u[1]); })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 7, "ERROR: cannot change return_number because from_value %u is larger than %u\n")
                                       && limit(a.u[1], 7, "ERROR: cannot change return_number because to_value %u is larger than %u\n")); }),
    op("-change_extended_return_number_from_to", "uu", "2 arguments: from_value to_value", "from_value|to_value", "change_extended_return_number_from_to", "DD", 0,
       [](O o, Q q) { if (q->get_extended_return_number() == o.u[0]) q->set_extended_return_number((U8)o.u[1]); })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 15, "ERROR: cannot change extended_return_number because from_value %u is larger than %u\n")
                                       && limit(a.u[1], 15, "ERROR: cannot change extended_return_number because to_value %u is larger than %u\n")); }),
    op("-change_number_of_returns_from_to", "uu", "2 arguments: from_value to_value", "from_value|to_value", "change_number_of_returns_from_to", "DD", 0,
       [](O o, Q q) { if (q->get_number_of_returns() == o.u[0]) q->set_number_of_returns((U8)o.u[1]); })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 7, "ERROR: cannot change number_of_returns because from_value %u is larger than %u\n")
                                       && limit(a.u[1], 7, "ERROR: cannot change number_of_returns because to_value %u is larger than %u\n")); }),
    op("-change_extended_number_of_returns_from_to", "uu", "2 arguments: from_value to_value", "from_value|to_value", "change_extended_number_of_returns_from_to", "DD", 0,
       [](O o, Q q) { if (q->get_extended_number_of_returns() == o.u[0]) q->set_extended_number_of_returns((U8)o.u[1]); })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 15, "ERROR: cannot change extended_number_of_returns because from_value %u is larger than %u\n")
                                       && limit(a.u[1], 15, "ERROR: cannot change extended_number_of_returns because to_value %u is larger than %u\n")); }),
    // a LAS 1.4 record stores its extended return fields: they are repaired too
    op("-repair_zero_returns", "", nullptr, nullptr, "repair_zero_returns", "", 0, [](O, Q q) {
      // Each field is raised from 0 to 1 on its own; nonzero values are kept as they are.
      if (q->get_number_of_returns() == 0) q->set_number_of_returns(1);
      if (q->get_return_number() == 0) q->set_return_number(1);
      // Legacy points skip this block; only their legacy fields are repaired above.
      if (q->get_extended_point_type())
      {
        if (q->get_extended_number_of_returns() == 0) q->set_extended_number_of_returns(1);
        if (q->get_extended_return_number() == 0) q->set_extended_return_number(1);
      } }),

    // user data
    op("-set_user_data", "u", "1 argument: value", "value", "set_user_data", "D", 0, [](O o, Q q) { q->user_data = (U8)o.u[0]; }).missing(NEED_VALUE)
      .checked([](A a) { if (a.u[0] <= 255) return TRUE; fprintf(stderr, "ERROR: cannot set user data because value %u is larger than %d\n", a.u[0], 255); return FALSE; }),
    op("-scale_user_data", "f", "1 argument: scale", "number", "scale_user_data", "G", DECOMPRESS_SELECTIVE_USER_DATA, [](O o, Q q) { q->user_data = clamp8((F32)q->user_data * o.f[0]); }),
    op("-change_user_data_from_to", "uu", "2 arguments: from_value to_value", "from_value|to_value", "change_user_data_from_to", "DD", DECOMPRESS_SELECTIVE_USER_DATA,
       [](O o, Q q) { if (q->user_data == o.u[0]) q->user_data = (U8)o.u[1]; })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 255, "ERROR: cannot change user_data because from_value %u is larger than %u\n")
                                       && limit(a.u[1], 255, "ERROR: cannot change user_data because to_value %u is larger than %u\n")); }),
    op_special("-map_user_data", "s", "1 argument: map_file_name.txt", nullptr, [](TransformParser& p, A a) {
      // Same map_row path, here with the 256-entry user data table.
      return map_row(p, a, "map_user_data", OpMap::USER_DATA, "ERROR: cannot '%s' needs text file with map but '%s' cannot be opened\n"); }),
    op("-copy_attribute_into_user_data", "u", "1 argument: index of attribute", "index", "copy_attribute_into_user_data", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES,
       [](O o, Q q) { q->user_data = clamp8(lasattr::value(q, o.u[0])); }),
    op("-add_scaled_attribute_to_user_data", "uf", "2 arguments: index scale", "index|scale", "add_scaled_attribute_to_user_data", "uF", (DECOMPRESS_SELECTIVE_EXTRA_BYTES | DECOMPRESS_SELECTIVE_USER_DATA), [](O o, Q q) {
      // The scaled attribute is added to the current user data in F64: user data 10, attribute 4.2
      // and scale 2 give 18.4.
      const F64 v = q->user_data + lasattr::value(q, o.u[0]) * o.f[1];
      // Negative sums give 0; other sums are rounded half up by adding 0.5 and truncating, so 18.4
      // becomes 18 and 18.5 becomes 19.
      q->user_data = (v < 0.0) ? 0 : (U8)(U64)lasattr::truncate_to_I64(v + 0.5); }),
    op("-copy_scanner_channel_into_user_data", "", nullptr, nullptr, "copy_scanner_channel_into_user_data", "", 0,
       [](O, Q q) { q->user_data = q->get_extended_scanner_channel(); }),
    op("-copy_classification_into_user_data", "", nullptr, nullptr, "copy_classification_into_user_data", "", DECOMPRESS_SELECTIVE_CLASSIFICATION,
       [](O, Q q) { q->user_data = q->get_classification() ? q->get_classification() : q->extended_classification; }),

    // point source ID
    op("-set_point_source", "u", "1 argument: value", "value", "set_point_source", "D", 0, [](O o, Q q) { q->point_source_ID = (U16)o.u[0]; })
      .missing("ERROR: '%s' need 1 argument: psid\n")
      .checked([](A a) { if (a.u[0] <= 65535) return TRUE; fprintf(stderr, "ERROR: cannot set point source ID because value %u is larger than %d\n", a.u[0], 65535); return FALSE; }),
    op("-change_point_source_from_to", "uu", "2 arguments: from_value to_value", "from_value|to_value", "change_point_source_from_to", "DD", DECOMPRESS_SELECTIVE_POINT_SOURCE,
       [](O o, Q q) { if (q->point_source_ID == o.u[0]) q->point_source_ID = (U16)o.u[1]; })
      .checked([](A a) { return (BOOL)(limit(a.u[0], 65535, "ERROR: cannot change point_source_ID because from_value %u is larger than %u\n")
                                       && limit(a.u[1], 65535, "ERROR: cannot change point_source_ID because to_value %u is larger than %u\n")); }),
    op_special("-map_point_source", "s", "1 argument: map_file_name.txt", nullptr, [](TransformParser& p, A a) {
      // Same map_row path, here with the 65536-entry point source table.
      return map_row(p, a, "map_point_source", OpMap::POINT_SOURCE, "ERROR: '%s' needs text file with map but '%s' cannot be opened\n"); }),
    op("-copy_user_data_into_point_source", "", nullptr, nullptr, "copy_user_data_into_point_source", "", DECOMPRESS_SELECTIVE_USER_DATA, [](O, Q q) { q->point_source_ID = q->user_data; }),
    op("-copy_scanner_channel_into_point_source", "", nullptr, nullptr, "copy_scanner_channel_into_point_source", "", 0,
       [](O, Q q) { q->point_source_ID = q->get_extended_scanner_channel(); }),
    op("-copy_attribute_into_point_source", "u", "1 argument: index of attribute", "index", "copy_attribute_into_point_source", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES,
       [](O o, Q q) { q->point_source_ID = clamp16(lasattr::value(q, o.u[0])); }),
    op("-copy_classification_into_point_source", "", nullptr, nullptr, "copy_classification_into_point_source", "", DECOMPRESS_SELECTIVE_CLASSIFICATION,
       [](O, Q q) { q->point_source_ID = q->get_classification() ? q->get_classification() : q->extended_classification; }),
    op("-merge_scanner_channel_into_point_source", "", nullptr, nullptr, "merge_scanner_channel_into_point_source", "", DECOMPRESS_SELECTIVE_POINT_SOURCE,
       [](O, Q q) { q->point_source_ID = (U16)((q->point_source_ID << 2) + q->get_extended_scanner_channel()); }),
    op("-split_scanner_channel_from_point_source", "", nullptr, nullptr, "split_scanner_channel_from_point_source", "", DECOMPRESS_SELECTIVE_POINT_SOURCE, [](O, Q q) {
      // Undoes merge_scanner_channel_into_point_source: the low two bits become the channel, so a
      // point source of 21 (binary 10101) gives channel 1.
      q->set_extended_scanner_channel(q->point_source_ID & 3);
      // The remaining bits shift back down, so 21 becomes 5; merging 5 with channel 1 gives 5 * 4
      // + 1 = 21 again.
      q->point_source_ID = (U16)(q->point_source_ID >> 2); }),
    // sizes above 2^31 - 1 would be negative I32 divisors (-1 traps on INT_MIN)
    op("-bin_Z_into_point_source", "u", "1 argument: bin_size", "bin_size", "bin_Z_into_point_source", "D", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) {
      // Integer division of the stored integer Z, not the scaled get_z value, truncating toward
      // zero: Z 12345 with bin 100 gives 123, and Z -50 gives 0.
      const I32 b = q->Z / (I32)o.u[0];
      // Saturated into the U16 range, so every negative bin collapses to 0 and very high ones to
      // 65535.
      q->point_source_ID = (U16)(b <= 0 ? 0 : (b >= 65535 ? 65535 : b)); })
      .checked([](A a) { if (a.u[0] != 0 && a.u[0] <= 2147483647u) return TRUE; fprintf(stderr, "ERROR: %u is no valid bin_size for '%s'\n", a.u[0], a.kw()); return FALSE; }),
    op("-bin_abs_scan_angle_into_point_source", "f", "1 argument: bin_size", "bin_size", "bin_abs_scan_angle_into_point_source", "G", DECOMPRESS_SELECTIVE_SCAN_ANGLE, [](O o, Q q) {
      // The bin is based on the absolute angle in degrees, so angles of the same size on either
      // side fall into the same bin.
      F32 angle;
      // The extended angle is made absolute as I32 before scaling, so -32768 units become 32768
      // without overflowing I16, then count 0.006 degrees each.
      if (q->get_extended_point_type()) angle = (F32)std::abs((I32)q->extended_scan_angle) * UNITS_TO_ANGLE;
      else angle = (F32)std::abs((I32)q->scan_angle_rank);
      // Divided by the bin size, which the check keeps positive, and passed through clamp16 into
      // the point source ID.
      q->point_source_ID = clamp16(angle / o.f[0]); })
      .checked([](A a) { if (a.f[0] > 0.0f) return TRUE; fprintf(stderr, "ERROR: %f is no valid bin_size for '%s'\n", (F64)a.f[0], a.kw()); return FALSE; }),
    op("-bin_gps_time_into_point_source", "F", "1 argument: bin_size", "bin_size", "bin_gps_time_into_point_source", "L", DECOMPRESS_SELECTIVE_GPS_TIME,
       [](O o, Q q) { q->point_source_ID = (U16)(U64)round_to_I64(q->gps_time / o.lf[0]); })
      .checked([](A a) { if (a.lf[0] > 0.0) return TRUE; fprintf(stderr, "ERROR: %g is no valid bin_size for '%s'\n", a.lf[0], a.kw()); return FALSE; }),

    // GPS time
    op("-set_gps_time", "F", "1 argument: gps_time", "gps_time", "set_gps_time", "L", 0, [](O o, Q q) { q->gps_time = o.lf[0]; }),
    op("-translate_gps_time", "F", "1 argument: offset", "offset", "translate_gps_time", "L", DECOMPRESS_SELECTIVE_GPS_TIME, [](O o, Q q) { q->gps_time += o.lf[0]; }),
    with_setup(op("-week_to_adjusted", "u", "1 argument: week", "week", "week_to_adjusted", "u", DECOMPRESS_SELECTIVE_GPS_TIME, [](O o, Q q) { q->gps_time += o.pre[0]; }),
               [](O o) { o.pre[0] = (F64)((I64)o.u[0] * 604800 - 1000000000); }),
    // the week bracket in 64 bits: correct beyond week 3550 too
    op("-adjusted_to_week", "", nullptr, nullptr, "adjusted_to_week", "", DECOMPRESS_SELECTIVE_GPS_TIME, [](O, Q q) {
      // Inverse of week_to_adjusted, whose setup computes week * 604800 - 1e9 once, in I64, into
      // pre[0]. The week is trunc((gps_time + 1e9) / 604800) written as a multiply and an add:
      // 1.6534391534391535e-6 is 1/604800 and 1653.4391534391534 is 1e9/604800, 604800 being the
      // seconds in a week. An adjusted time of 0 gives week 1653.
      const I64 w = lasattr::truncate_to_I64(q->gps_time * 1.6534391534391535e-6 + 1653.4391534391534);
      // The bound keeps w * 604800 in the next line well within I64: 1e12 weeks is about 6.05e17
      // seconds.
      if (w <= -1000000000000LL || w >= 1000000000000LL) return;   // not a time of any week
      // Subtracts the same offset that week_to_adjusted adds for week w, leaving seconds into that
      // week: 0 becomes 0 - (1653 * 604800 - 1e9) = 265600.
      q->gps_time = q->gps_time - (F64)(w * 604800 - 1000000000); }),
  };
}
