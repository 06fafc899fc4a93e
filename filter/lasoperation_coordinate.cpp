// Operations on the coordinates: scaled (translate, scale, rotate, Helmert,
// affine, clamp, switch, values into z) and raw integer (translate, random
// offsets, clamp).
#include "filter/lasoperation_common.hpp"
#include "compression/decompressselective.hpp"
#include "filter/lasrandom.hpp"

#include <cmath>
#include <cstdio>

using namespace opcommon;
using namespace critcommon;

namespace
{
// Short aliases keep each apply lambda of the table on one line. O is a non-const reference, so an
// apply can add to the operation's own overflow count while it stores.
typedef OpSimple& O;
typedef LASpoint* Q;

// These are pi/180 and pi/648000. They turn the degree angles of the rotations, and the arc-second
// angles of the Helmert and affine operations, into the radians that cos and sin take.
const F64 DEG_TO_RAD = 0.017453292519943295;
const F64 ARCSEC_TO_RAD = 4.84813681109536e-6;

// A box moved by a map of one coordinate that keeps or reverses the order
// of the points, given at the two bounds.
BOOL move_axis(F64 min[3], F64 max[3], U32 axis, F64 at_min, F64 at_max, U32* axes)
{
  // The smaller mapped bound becomes the minimum, so a map that reverses order still leaves min <=
  // max. For example, scaling [1,3] by -2 gives at_min -2 and at_max -6, which becomes min -6 and
  // max -2. The axis bit tells the caller which axes were moved, and the constant TRUE lets
  // callers chain calls with &&.
  min[axis] = at_min <= at_max ? at_min : at_max;
  max[axis] = at_min <= at_max ? at_max : at_min;
  *axes |= 1u << axis;
  return TRUE;
}

BOOL box_translate(U32 axis, F64 offset, F64 min[3], F64 max[3], U32* axes)
{
  // Both bounds shift by the same amount; for example, [10,20] with offset -5 becomes [5,15].
  return move_axis(min, max, axis, min[axis] + offset, max[axis] + offset, axes);
}

BOOL box_scale(U32 axis, F64 scale, F64 min[3], F64 max[3], U32* axes)
{
  // A scale of 0 collapses the axis to [0,0], and a negative scale is reordered by move_axis.
  return move_axis(min, max, axis, min[axis] * scale, max[axis] * scale, axes);
}

// z below 'below' becomes 'below', z above 'above' becomes 'above' (either
// may be absent): the order of the points is kept where below <= above
BOOL box_clamp_z(F64 below, F64 above, F64 min[3], F64 max[3], U32* axes)
{
  // When below > above, or either is NaN, no box is given. The apply lets a z below 'below' jump
  // past 'above', so the order of the points is not kept. The one-sided rows pass INFINITY or
  // -INFINITY for the absent bound, so for those rows only a NaN argument fails here.
  if (!(below <= above)) return FALSE;
  // The test order matches the apply: below first, then above. For example, below 10 and above 20
  // turn the box z [5,15] into [10,15].
  const auto clamp = [below, above](F64 z) { return z < below ? below : (z > above ? above : z); };
  return move_axis(min, max, 2, clamp(min[2]), clamp(max[2]), axes);
}

void apply_translate_xyz(O o, Q q)
{
  // Each coordinate is read through the quantizer before anything is written. Each result goes
  // back through the store rule, which adds any value outside the I32 range to this operation's
  // overflow count.
  const F64 x = q->get_x(), y = q->get_y(), z = q->get_z();
  store_x(q, x + o.lf[0], &o.overflow);
  store_y(q, y + o.lf[1], &o.overflow);
  store_z(q, z + o.lf[2], &o.overflow);
}

U32 translation_xyz(const OpSimple& o, F64 t[3])
{
  for (U32 a = 0; a < 3; a++) t[a] = o.lf[a];
  // 7 has bits 0, 1 and 2 set: all three amounts in t were written.
  return 7;
}

template <U32 AXIS>
U32 translation_of_axis(const OpSimple& o, F64 t[3])
{
  // Only t[AXIS] is written from the single argument, and the other entries are left as they were.
  // The returned bit, for example 2 for y, names that axis alone.
  t[AXIS] = o.lf[0];
  return 1u << AXIS;
}

// A translation moves the box by its amount on every axis it writes.
BOOL box_of_translation(const OpSimple& o, F64 min[3], F64 max[3], U32* axes)
{
  // The entries start at zero, so any axis that the translation does not write stays defined.
  F64 t[3] = {0.0, 0.0, 0.0};
  // This relies on spec.translation being set. translation_row sets it together with this box, and
  // so does the 3-parameter Helmert spec.
  const U32 written = o.spec.translation(o, t);
  for (U32 a = 0; a < 3; a++)
    if (written & (1u << a)) box_translate(a, t[a], min, max, axes);
  return TRUE;
}

// A row of a translation: its amounts, and the box they move.
TransformRow translation_row(TransformRow row, OpTranslation translation)
{
  row.payload.translation = translation;
  row.payload.box = box_of_translation;
  return row;
}

// rotations: pre[0] = cos, pre[1] = sin of the angle in degrees
void setup_rotation(OpSimple& o)
{
  // cos and sin are computed once per operation here, not once per point. pre[0] and pre[1] are
  // read by the rotate_xy, rotate_xz and rotate_yz applies.
  o.pre[0] = cos(o.lf[0] * DEG_TO_RAD);
  o.pre[1] = sin(o.lf[0] * DEG_TO_RAD);
}

BOOL refuse_zero_angle(OptionArgs& a, int k, const char* names)
{
  // This is called once per argument index k. Only the first argument, the angle, can be refused,
  // and only when it is exactly 0; the centre arguments pass with any value.
  if (k != 0 || a.lf[0] != 0.0) return TRUE;
  fprintf(stderr, "ERROR: '%s' needs 3 arguments: %s but %g is no valid angle\n", a.kw(), names, a.lf[0]);
  return FALSE;
}

// A seven-parameter Helmert transformation in the position-vector
// convention with small angles (rotations in arc seconds, scale in ppm).
class OpHelmert : public LASoperation
{
public:
  // v must hold at least 7 values. p[0..2] are the shifts, p[3..5] are rotations converted to
  // radians, and p[6] is ppm turned into a factor; for example, p[6] = 2 gives m = 1.000002.
  explicit OpHelmert(const F64* v)
  {
    for (int k = 0; k < 7; k++) p[k] = v[k];
    rx = p[3] * ARCSEC_TO_RAD;
    ry = p[4] * ARCSEC_TO_RAD;
    rz = p[5] * ARCSEC_TO_RAD;
    m = 1.0 + p[6] * 0.000001;
  }
  const char* name() const override { return "transform_helmert"; }
  // Appends to s and returns the count of characters appended. The seven values are comma
  // separated with no spaces, in the form that helmert reads back.
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    s += "-transform_helmert ";
    for (int k = 0; k < 7; k++)
    {
      if (k) s += ",";
      s += optscan::format_F64("%lf", p[k]);
    }
    s += " ";
    return (I32)(s.size() - old);
  }
  // each point moves by its own coordinates (or at random)
  BOOL transform_box(F64*, F64*, U32*) const override { return FALSE; }
  // z is read and written by every transform, so the z layer has to be decompressed.
  U32 decompress_selective() const override { return DECOMPRESS_SELECTIVE_Z; }
  void transform(LASpoint* q) override
  {
    // All three values are read before any store, because each new coordinate depends on the old
    // x, y and z. Reading after store_x would feed the new x into y and z.
    const F64 x = q->get_x(), y = q->get_y(), z = q->get_z();
    // This is the small-angle rotation matrix, scaled by m and then shifted by p[0..2].
    store_x(q, m * (x - rz * y + ry * z) + p[0], &overflow);
    store_y(q, m * (rz * x + y - rx * z) + p[1], &overflow);
    store_z(q, m * (-ry * x + rx * y + z) + p[2], &overflow);
  }

private:
  F64 p[7];
  F64 rx, ry, rz, m;
};

// x' = k (x cos r + y sin r) + tx, y' = k (y cos r - x sin r) + ty, r in arc seconds.
class OpAffine : public LASoperation
{
public:
  // p[0] is the scale k, p[1] the angle in arc seconds, and p[2] and p[3] the shifts tx and ty.
  // Only cos and sin of the angle are kept for the points.
  explicit OpAffine(const F64* v)
  {
    for (int k = 0; k < 4; k++) p[k] = v[k];
    c = cos(p[1] * ARCSEC_TO_RAD);
    s = sin(p[1] * ARCSEC_TO_RAD);
  }
  const char* name() const override { return "transform_affine"; }
  I32 get_command(std::string& out) const override
  {
    size_t old = out.size();
    out += "-transform_affine ";
    for (int k = 0; k < 4; k++)
    {
      if (k) out += ",";
      out += optscan::format_F64("%lf", p[k]);
    }
    out += " ";
    return (I32)(out.size() - old);
  }
  // each point moves by its own coordinates (or at random)
  BOOL transform_box(F64*, F64*, U32*) const override { return FALSE; }
  void transform(LASpoint* q) override
  {
    // Both values are read before storing, because the new y uses the old x.
    const F64 x = q->get_x(), y = q->get_y();
    store_x(q, p[0] * (x * c + y * s) + p[2], &overflow);
    store_y(q, p[0] * (y * c - x * s) + p[3], &overflow);
  }

private:
  F64 p[4];
  F64 c, s;
};

// Random raw offsets in x and y: before each point the generator is seeded
// with the previous draw; reset starts the sequence again.
class OpRandomXY : public LASoperation
{
public:
  OpRandomXY(I32 max_x, I32 max_y) : max_x(max_x), max_y(max_y) {}
  const char* name() const override { return "translate_raw_xy_at_random"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    optscan::append_printf(s, "-%s %d %d ", name(), max_x, max_y);
    return (I32)(s.size() - old);
  }
  // each point moves by its own coordinates (or at random)
  BOOL transform_box(F64*, F64*, U32*) const override { return FALSE; }
  void transform(LASpoint* p) override
  {
    // The draw becomes the state that the next point's draw starts from.
    const U32 r = LASrandom::next(state);
    state = r;
    // (r >> 3) % (2*max_x + 1) lies in 0..2*max_x, and subtracting max_x gives -max_x..+max_x. For
    // example, max_x = 2 gives a modulus of 5 and offsets -2..2, while max_x = 0 gives offset 0.
    // The sum is done in U32 so that it wraps instead of overflowing.
    p->X = (I32)((U32)p->X + ((r >> 3) % (U32)(2 * max_x + 1)) - (U32)max_x);
    p->Y = (I32)((U32)p->Y + ((r >> 6) % (U32)(2 * max_y + 1)) - (U32)max_y);
  }
  // leaves the overflow count alone
  void reset() override { state = 0; }

private:
  I32 max_x, max_y;
  // Starting at 0 matches reset, so a fresh operation and a reset one draw the same sequence.
  U32 state = 0;
};

// "-transform_helmert dx,dy,dz[,rx,ry,rz,m]": 3 numbers make a translation
OptionResult helmert(TransformParser& p, OptionArgs& a)
{
  // There are eight slots, so an eighth parameter makes count 8 and is refused: exactly 3 or 7
  // parameters are taken. sscanf stops at the first mismatch, so "1,2" gives count 2 and an error.
  F64 v[8];
  const int count = sscanf(a.text[0], "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  if (count == 3)
  {
    // Three parameters build the same generic translate_xyz operation as the -translate_xyz row,
    // and its option text prints as -translate_xyz. It shares the transform's registers.
    OptionArgs t;
    t.n = 3;
    for (int k = 0; k < 3; k++) t.lf[k] = v[k];
    OpSpec spec;
    spec.name = "translate_xyz";
    spec.command = "LLL";
    spec.bits = DECOMPRESS_SELECTIVE_Z;
    spec.translation = translation_xyz;
    spec.box = box_of_translation;
    spec.apply = apply_translate_xyz;
    return p.add(new OpSimple(spec, t, p.transform->registers));
  }
  if (count == 7) return p.add(new OpHelmert(v));
  fprintf(stderr, "ERROR: '%s' needs 3 or 7 comma separated parameters as argument\n", a.kw());
  return OPTION_FAILED;
}

OptionResult affine(TransformParser& p, OptionArgs& a)
{
  // The fifth slot detects an extra parameter, so only exactly 4 pass.
  F64 v[5];
  const int count = sscanf(a.text[0], "%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3], &v[4]);
  if (count != 4)
  {
    fprintf(stderr, "ERROR: '%s' needs 4 comma separated parameters as argument\n", a.kw());
    return OPTION_FAILED;
  }
  return p.add(new OpAffine(v));
}

// Only offsets whose range the 12 and 9 bits of a draw can cover are taken,
// so that the offsets are spread evenly between -max and +max.
BOOL check_random_maxima(OptionArgs& a)
{
  // 2*2047 + 1 = 4095 fits in the 12 bits above bit 3 that the x offset takes from a draw. 2*255 +
  // 1 = 511 fits in 9 bits. Negative maxima are refused too.
  if (a.d[0] < 0 || a.d[0] > 2047)
  {
    fprintf(stderr, "ERROR: '%s' needs a max_raw_offset_x between 0 and 2047 but %d is out of range\n", a.kw(), a.d[0]);
    return FALSE;
  }
  if (a.d[1] < 0 || a.d[1] > 255)
  {
    fprintf(stderr, "ERROR: '%s' needs a max_raw_offset_y between 0 and 255 but %d is out of range\n", a.kw(), a.d[1]);
    return FALSE;
  }
  return TRUE;
}

TransformRow op(const char* keywords, const char* scans, const char* desc, const char* words, const char* name, const char* command, U32 bits, OpApply apply)
{
  // This is a shorter name for op_row that keeps the rows of the table narrow.
  return op_row(keywords, scans, desc, words, name, command, bits, apply);
}
} // namespace

std::vector<TransformRow> transform_rows_coordinates()
{
  // Each row names its keyword, its scan codes, the help texts, the operation name, its print
  // codes, the layers to decompress, and its per-point effect. Box and translation hooks are added
  // around a row by with_box, with_setup and translation_row.
  std::vector<TransformRow> rows = {
    // scaled coordinates (stored with the rule store, overflows counted)
    translation_row(op("-translate_x", "F", "1 argument: offset", "number", "translate_x", "L", 0, [](O o, Q q) { store_x(q, q->get_x() + o.lf[0], &o.overflow); }),
                    translation_of_axis<0>),
    translation_row(op("-translate_y", "F", "1 argument: offset", "number", "translate_y", "L", 0, [](O o, Q q) { store_y(q, q->get_y() + o.lf[0], &o.overflow); }),
                    translation_of_axis<1>),
    translation_row(op("-translate_z", "F", "1 argument: offset", "number", "translate_z", "L", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) { store_z(q, q->get_z() + o.lf[0], &o.overflow); }),
                    translation_of_axis<2>),
    translation_row(op("-translate_xyz", "FFF", "3 arguments: offset_x offset_y offset_z", "number", "translate_xyz", "LLL", DECOMPRESS_SELECTIVE_Z, apply_translate_xyz),
                    translation_xyz),
    with_box(op("-translate_then_scale_x", "FF", "2 arguments: offset scale", "number", "translate_then_scale_x", "LL", 0, [](O o, Q q) { store_x(q, (q->get_x() + o.lf[0]) * o.lf[1], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) -> BOOL { return box_translate(0, o.lf[0], lo, hi, axes) && box_scale(0, o.lf[1], lo, hi, axes); }),
    with_box(op("-translate_then_scale_y", "FF", "2 arguments: offset scale", "number", "translate_then_scale_y", "LL", 0, [](O o, Q q) { store_y(q, (q->get_y() + o.lf[0]) * o.lf[1], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) -> BOOL { return box_translate(1, o.lf[0], lo, hi, axes) && box_scale(1, o.lf[1], lo, hi, axes); }),
    with_box(op("-translate_then_scale_z", "FF", "2 arguments: offset scale", "number", "translate_then_scale_z", "LL", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) { store_z(q, (q->get_z() + o.lf[0]) * o.lf[1], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) -> BOOL { return box_translate(2, o.lf[0], lo, hi, axes) && box_scale(2, o.lf[1], lo, hi, axes); }),
    with_box(op("-scale_x", "F", "1 argument: scale", "number", "scale_x", "L", 0, [](O o, Q q) { store_x(q, q->get_x() * o.lf[0], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) { return box_scale(0, o.lf[0], lo, hi, axes); }).invalid_desc("1 argument: scale_x"),
    with_box(op("-scale_y", "F", "1 argument: scale", "number", "scale_y", "L", 0, [](O o, Q q) { store_y(q, q->get_y() * o.lf[0], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) { return box_scale(1, o.lf[0], lo, hi, axes); }).invalid_desc("1 argument: scale_y"),
    with_box(op("-scale_z", "F", "1 argument: scale", "number", "scale_z", "L", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) { store_z(q, q->get_z() * o.lf[0], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) { return box_scale(2, o.lf[0], lo, hi, axes); }).invalid_desc("1 argument: scale_z"),
    with_box(op("-scale_xyz", "FFF", "3 arguments: scale_x scale_y scale_z", "number", "scale_xyz", "LLL", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) {
      // All three values are read first. Then each axis is scaled and stored, with its overflows
      // counted.
      const F64 x = q->get_x(), y = q->get_y(), z = q->get_z();
      store_x(q, x * o.lf[0], &o.overflow); store_y(q, y * o.lf[1], &o.overflow); store_z(q, z * o.lf[2], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) {
      // Each axis is scaled by its own factor. The results can be ignored because box_scale always
      // returns TRUE.
      for (U32 a = 0; a < 3; a++) box_scale(a, o.lf[a], lo, hi, axes);
      return TRUE; }),
    with_setup(op("-rotate_xy", "FFF", "3 arguments: angle rot_center_x rot_center_y", nullptr, "rotate_xy", "LLL", 0, [](O o, Q q) {
      // u and v are the offsets from the centre, rotated counter-clockwise. For example, an angle
      // of 90 with the centre at (0,0) moves (1,0) to about (0,1); it is not exact, because cos of
      // pi/2 is not exactly 0 in F64.
      const F64 u = q->get_x() - o.lf[1], v = q->get_y() - o.lf[2];
      store_x(q, o.lf[1] + u * o.pre[0] - v * o.pre[1], &o.overflow);
      store_y(q, o.lf[2] + v * o.pre[0] + u * o.pre[1], &o.overflow); }), setup_rotation)
      .checked_each([](OptionArgs& a, int k) { return refuse_zero_angle(a, k, "angle rot_center_x rot_center_y"); }),
    with_setup(op("-rotate_xz", "FFF", "3 arguments: angle rot_center_x rot_center_z", nullptr, "rotate_xz", "LLL", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) {
      // The rotation is the same as rotate_xy, with z in the place of y.
      const F64 u = q->get_x() - o.lf[1], v = q->get_z() - o.lf[2];
      store_x(q, o.lf[1] + u * o.pre[0] - v * o.pre[1], &o.overflow);
      store_z(q, o.lf[2] + v * o.pre[0] + u * o.pre[1], &o.overflow); }), setup_rotation)
      .checked_each([](OptionArgs& a, int k) { return refuse_zero_angle(a, k, "angle rot_center_x rot_center_z"); }),
    with_setup(op("-rotate_yz", "FFF", "3 arguments: angle rot_center_y rot_center_z", nullptr, "rotate_yz", "LLL", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) {
      // The rotation is the same as rotate_xy, with y and z in the place of x and y.
      const F64 u = q->get_y() - o.lf[1], v = q->get_z() - o.lf[2];
      store_y(q, o.lf[1] + u * o.pre[0] - v * o.pre[1], &o.overflow);
      store_z(q, o.lf[2] + v * o.pre[0] + u * o.pre[1], &o.overflow); }), setup_rotation)
      .checked_each([](OptionArgs& a, int k) { return refuse_zero_angle(a, k, "angle rot_center_y rot_center_z"); }),
    op_special("-transform_helmert", "s", "1 argument: 3 or 7 comma separated parameters", nullptr, helmert),
    op_special("-transform_affine", "s", "1 argument: 4 comma separated parameters", nullptr, affine),
    with_box(op("-clamp_z", "FF", "2 arguments: below above", "below value|above value", "clamp_z", "LL", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) {
      // below is tested first. With below > above, a z under 'below' becomes 'below', even though
      // that is above 'above'.
      const F64 z = q->get_z();
      if (z < o.lf[0]) store_z(q, o.lf[0], &o.overflow);
      else if (z > o.lf[1]) store_z(q, o.lf[1], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) { return box_clamp_z(o.lf[0], o.lf[1], lo, hi, axes); }),
    with_box(op("-clamp_z_below", "F", "1 argument: below", "below value", "clamp_z_below", "L", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) { if (q->get_z() < o.lf[0]) store_z(q, o.lf[0], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) { return box_clamp_z(o.lf[0], INFINITY, lo, hi, axes); }),
    with_box(op("-clamp_z_above", "F", "1 argument: above", "above value", "clamp_z_above", "L", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) { if (q->get_z() > o.lf[0]) store_z(q, o.lf[0], &o.overflow); }),
             [](const OpSimple& o, F64* lo, F64* hi, U32* axes) { return box_clamp_z(-INFINITY, o.lf[0], lo, hi, axes); }),
    op("-switch_x_y", "", nullptr, nullptr, "switch_x_y", "", 0, [](O, Q q) { const I32 t = q->X; q->X = q->Y; q->Y = t; }),
    op("-switch_x_z", "", nullptr, nullptr, "switch_x_z", "", DECOMPRESS_SELECTIVE_Z, [](O, Q q) { const I32 t = q->X; q->X = q->Z; q->Z = t; }),
    op("-switch_y_z", "", nullptr, nullptr, "switch_y_z", "", DECOMPRESS_SELECTIVE_Z, [](O, Q q) { const I32 t = q->Y; q->Y = q->Z; q->Z = t; }),
    op("-copy_attribute_into_x", "u", "1 argument: index of attribute", "index", "copy_attribute_into_x", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES, [](O o, Q q) { store_x(q, lasattr::value(q, o.u[0]), &o.overflow); }),
    op("-copy_attribute_into_y", "u", "1 argument: index of attribute", "index", "copy_attribute_into_y", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES, [](O o, Q q) { store_y(q, lasattr::value(q, o.u[0]), &o.overflow); }),
    op("-copy_attribute_into_z", "u", "1 argument: index of attribute", "index", "copy_attribute_into_z", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES, [](O o, Q q) { store_z(q, lasattr::value(q, o.u[0]), &o.overflow); }),
    op("-add_attribute_to_z", "u", "1 argument: index of attribute", "index", "add_attribute_to_z", "u", (DECOMPRESS_SELECTIVE_EXTRA_BYTES | DECOMPRESS_SELECTIVE_Z), [](O o, Q q) { store_z(q, q->get_z() + lasattr::value(q, o.u[0]), nullptr); }),
    op("-add_scaled_attribute_to_z", "uf", "2 arguments: index scale", "index|scale", "add_scaled_attribute_to_z", "uF", (DECOMPRESS_SELECTIVE_EXTRA_BYTES | DECOMPRESS_SELECTIVE_Z), [](O o, Q q) {
      // The scale is kept as F32 in f[1], as the "uF" command prints it. Overflows here are not
      // counted, because the overflow pointer is null.
      store_z(q, q->get_z() + lasattr::value(q, o.u[0]) * o.f[1], nullptr); })
      .checked([](OptionArgs& a) {
        // A scale of exactly 0 is refused; any other value, negative ones included, is taken.
        if (a.f[1] != 0.0f) return TRUE;
        fprintf(stderr, "ERROR: '%s' needs 2 arguments: index scale but '%g' is no valid scale\n", a.kw(), (F64)a.f[1]);
        return FALSE; }),
    op("-copy_intensity_into_z", "", nullptr, nullptr, "copy_intensity_into_z", "", DECOMPRESS_SELECTIVE_INTENSITY, [](O o, Q q) { store_z(q, q->intensity, &o.overflow); }),
    op("-copy_user_data_into_z", "", nullptr, nullptr, "copy_user_data_into_z", "", DECOMPRESS_SELECTIVE_USER_DATA, [](O o, Q q) { store_z(q, q->user_data, &o.overflow); }),

    // raw integer coordinates (additions wrap around in 32 bits)
    op("-translate_raw_x", "d", "1 argument: raw_offset", nullptr, "translate_raw_x", "d", 0, [](O o, Q q) { q->X = (I32)((U32)q->X + (U32)o.d[0]); }),
    op("-translate_raw_y", "d", "1 argument: raw_offset", nullptr, "translate_raw_y", "d", 0, [](O o, Q q) { q->Y = (I32)((U32)q->Y + (U32)o.d[0]); }),
    op("-translate_raw_z", "d", "1 argument: raw_offset", nullptr, "translate_raw_z", "d", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) { q->Z = (I32)((U32)q->Z + (U32)o.d[0]); }),
    op("-translate_raw_xyz", "ddd", "3 arguments: raw_offset_x raw_offset_y raw_offset_z", nullptr, "translate_raw_xyz", "ddd", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) {
      // Each addition is done in U32, so a sum beyond the I32 range wraps modulo 2^32; for
      // example, I32_MAX + 1 becomes I32_MIN.
      q->X = (I32)((U32)q->X + (U32)o.d[0]); q->Y = (I32)((U32)q->Y + (U32)o.d[1]); q->Z = (I32)((U32)q->Z + (U32)o.d[2]); }),
    op_special("-translate_raw_xy_at_random", "dd", "2 arguments: max_raw_offset_x max_raw_offset_y", nullptr,
               [](TransformParser& p, OptionArgs& a) { return p.add(new OpRandomXY(a.d[0], a.d[1])); })
      .checked(check_random_maxima),
    op("-clamp_raw_z", "dd", "2 arguments: below above", "below value|above value", "clamp_raw_z", "dd", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) {
      // The comparison is signed on the raw integers, and below is tested first, just as in
      // clamp_z. No store rule is used and nothing is counted.
      if (q->Z < o.d[0]) q->Z = o.d[0];
      else if (q->Z > o.d[1]) q->Z = o.d[1]; }),
  };
  // every other operation of this family moves each point by its own values
  // (rotations, switched or copied coordinates, raw integers that wrap)
  for (TransformRow& row : rows)
    if (row.payload.box == nullptr) row.payload.box = box_of_points_only;
  // The fill runs after every with_box and translation_row, so it reaches only the rows that set
  // no box of their own.
  return rows;
}
