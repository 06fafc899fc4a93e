// What the transform operation families share: the value rules (store,
// clamp16, clamp8, round, classify), the generic operation that most rows
// build, the parser state the rows see, and the tables of the families.
#ifndef QUORVANE_LASOPERATION_COMMON_HPP
#define QUORVANE_LASOPERATION_COMMON_HPP

#include "filter/lastransform.hpp"
#include "base/lasoptiontable.hpp"
#include "filter/lascriterion_common.hpp"
#include "filter/lasattributevalue.hpp"

#include "core/laspoint.hpp"

#include <cfloat>
#include <vector>

class OpSimple;
typedef void (*OpApply)(OpSimple& op, LASpoint* point);
typedef void (*OpSetup)(OpSimple& op);
// How an operation moves a box (see LASoperation::transform_box).
typedef BOOL (*OpBox)(const OpSimple& op, F64 min[3], F64 max[3], U32* axes);
// The amounts of a translation (see LASoperation::translation).
typedef U32 (*OpTranslation)(const OpSimple& op, F64 t[3]);
// The box of an operation that moves coordinates in a way that only the
// points tell.
BOOL box_of_points_only(const OpSimple& op, F64 min[3], F64 max[3], U32* axes);

// What a row of the generic operation needs: the operation's name, how its
// option text prints the arguments, its bits, the per-point effect and an
// optional setup that precomputes from the arguments.
//
// Command codes, one per argument in order ('-' skips an argument):
//   'L' lf "%lf"   'g' lf "%g"   'G' f "%g"   'F' f "%f"   'd' d "%d"
//   'D' u "%d"     'u' u "%u"
struct OpSpec
{
  const char* name = nullptr;
  const char* suffix = "";     // written right after the name ("copy_attribute_into_" "R")
  const char* command = "";
  U32 bits = 0;
  OpApply apply = nullptr;
  OpSetup setup = nullptr;
  OpBox box = nullptr;         // none: the operation moves no coordinate
  OpTranslation translation = nullptr;   // none: no translation
};

struct TransformParser : OptionParserState
{
  typedef OpSpec Payload;
  const Payload* payload = nullptr;
  LAStransform* transform = nullptr;

  OptionResult add(LASoperation* operation)
  {
    if (operation) transform->add_operation(operation);
    return OPTION_DONE;
  }
};

typedef OptionRow<TransformParser> TransformRow;

// The generic operation: the arguments as read, a few precomputed values,
// the transform's registers.
class OpSimple : public LASoperation
{
public:
  OpSimple(const OpSpec& spec, const OptionArgs& args, F64* registers);
  const char* name() const override { return spec.name; }
  I32 get_command(std::string& s) const override;
  U32 decompress_selective() const override { return spec.bits; }
  void transform(LASpoint* point) override { spec.apply(*this, point); }
  BOOL transform_box(F64 min[3], F64 max[3], U32* axes) const override
  {
    if (spec.box) return spec.box(*this, min, max, axes);
    *axes = 0;
    return TRUE;
  }
  U32 translation(F64 t[3]) const override { return spec.translation ? spec.translation(*this, t) : 0; }

  OpSpec spec;
  int n;
  F64 lf[OptionArgs::MAX];
  F32 f[OptionArgs::MAX];
  I32 d[OptionArgs::MAX];
  U32 u[OptionArgs::MAX];
  F64 pre[8] = {0, 0, 0, 0, 0, 0, 0, 0};   // precomputed by the setup
  F64* registers;
};

namespace opcommon
{
// Rule store: (v - offset) / scale, plus 0.5 when v >= offset and minus 0.5
// otherwise, truncated to 64 bits; the low 32 bits are kept and a result
// outside the I32 range counts one overflow (when counted).
inline I32 store(F64 v, F64 offset, F64 scale, I64* overflow)
{
  F64 q = (v - offset) / scale;
  q = (v >= offset) ? q + 0.5 : q - 0.5;
  const I64 n = lasattr::truncate_to_I64(q);
  if (overflow && (n < (I64)I32_MIN || n > (I64)I32_MAX)) (*overflow)++;
  return (I32)(U32)(U64)n;
}
inline void store_x(LASpoint* p, F64 v, I64* overflow) { p->X = store(v, p->quantizer->x_offset, p->quantizer->x_scale_factor, overflow); }
inline void store_y(LASpoint* p, F64 v, I64* overflow) { p->Y = store(v, p->quantizer->y_offset, p->quantizer->y_scale_factor, overflow); }
inline void store_z(LASpoint* p, F64 v, I64* overflow) { p->Z = store(v, p->quantizer->z_offset, p->quantizer->z_scale_factor, overflow); }

// Rule clamp16 / clamp8: not above 0 (or not a number) gives 0, at or above
// the maximum the maximum, otherwise truncated.
inline U16 clamp16(F64 v) { return !(v > 0.0) ? 0 : (v >= 65535.0 ? 65535 : (U16)v); }
inline U8 clamp8(F64 v) { return !(v > 0.0) ? 0 : (v >= 255.0 ? 255 : (U8)v); }

// Rule round: half away from zero, truncated to 64 bits (NaN and values out
// of range give I64_MIN).
inline I64 round_to_I64(F64 v) { return lasattr::truncate_to_I64(v >= 0.0 ? v + 0.5 : v - 0.5); }

// Rule classify: the extended class and the 5-bit legacy class (0 for
// classes above 31); the legacy flags stay.
inline void classify(LASpoint* p, U32 c)
{
  p->extended_classification = (U8)c;
  p->set_classification(c < 32 ? (U8)c : 0);
}

// The class of a point: the extended class of a LAS 1.4 point, the 5-bit
// legacy class otherwise.
inline U32 point_class(const LASpoint* p)
{
  return p->get_extended_point_type() ? p->extended_classification : p->get_classification();
}

// F64 to F32 without undefined behaviour for values beyond the F32 range.
inline F32 to_F32(F64 v)
{
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return (F32)v;
}

// Refuses file names that a double-quoted option text could not carry.
BOOL check_file_name(const char* keyword, const char* name);
} // namespace opcommon

// A row of the generic operation.
TransformRow op_row(const char* keywords, const char* scans, const char* desc, const char* words,
                    const char* name, const char* command, U32 bits, OpApply apply);
// A row with its own handler.
TransformRow op_special(const char* keywords, const char* scans, const char* desc, const char* words,
                        OptionResult (*run)(TransformParser&, OptionArgs&));
// Sets the setup of a generic row.
inline TransformRow with_setup(TransformRow row, OpSetup setup)
{
  row.payload.setup = setup;
  return row;
}

// Sets how a generic row moves a box.
inline TransformRow with_box(TransformRow row, OpBox box)
{
  row.payload.box = box;
  return row;
}

// The tables of the operation families.
std::vector<TransformRow> transform_rows_coordinates();
std::vector<TransformRow> transform_rows_fields();
std::vector<TransformRow> transform_rows_colour();

// The operation that sets the point source ID (used by set_point_source).
LASoperation* new_set_point_source(U16 value);

#endif
