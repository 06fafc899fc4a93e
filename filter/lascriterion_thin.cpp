// The criteria whose answer depends on the points before them: every n-th
// point, a random fraction, one point per grid cell, one pulse or one point
// per time slice, and the points where the scan direction changes.
#include "filter/lascriterion_common.hpp"
#include "compression/decompressselective.hpp"
#include "filter/lasfilterparser.hpp"
#include "filter/lasrandom.hpp"

#include "core/laspoint.hpp"

#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <array>
#include <vector>

using namespace critcommon;

namespace
{
// floor(q) as an I64; NaN and values beyond +-2^62 are clamped to the ends
// of that range so that every point gets a defined cell.
I64 floor_to_I64(F64 q)
{
  const F64 limit = 4611686018427387904.0;  // 2^62
  if (!(q == q)) return -(I64)4611686018427387904LL;
  if (q <= -limit) return -(I64)4611686018427387904LL;
  if (q >= limit) return (I64)4611686018427387904LL;
  return (I64)std::floor(q);
}

// Keeps (or drops) the n-th, 2n-th, ... point that reaches it. The count runs
// on across inputs; reset remembers where it stood so that rewind can start
// a second pass over the same input from there.
class CritEveryNth : public LAScriterion
{
public:
  CritEveryNth(BOOL keep, U32 every) : keep(keep), every(every) {}
  const char* name() const override { return keep ? "keep_every_nth" : "drop_every_nth"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    optscan::append_printf(s, "-%s %u ", name(), every);
    return (I32)(s.size() - old);
  }
  BOOL filter(const LASpoint*) override
  {
    BOOL nth;
    if (counter == every) { counter = 1; nth = TRUE; }
    else { counter++; nth = FALSE; }
    return keep ? !nth : nth;
  }
  void reset() override { counter_at_reset = counter; }
  BOOL keeps_state() const override { return TRUE; }
  void rewind() override { counter = counter_at_reset; }
  BOOL counts_across_inputs() const override { return TRUE; }

private:
  BOOL keep;
  U32 every;
  U32 counter = 1;
  U32 counter_at_reset = 1;
};

// Keeps a point when its draw r satisfies r * c <= fraction, c the F32 value
// nearest to 1/32767, the product in F64. The generator is reseeded with the
// last draw before every point.
class CritRandomFraction : public LAScriterion
{
public:
  CritRandomFraction(F32 fraction, U32 seed) : seed(seed), state(seed), fraction(fraction) {}
  const char* name() const override { return "keep_random_fraction"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    s += "-keep_random_fraction ";
    append_param(s, P_G32, fraction);
    if (seed != 0) optscan::append_printf(s, "%u ", seed);
    return (I32)(s.size() - old);
  }
  BOOL filter(const LASpoint*) override
  {
    static const F64 c = (F64)(F32)(1.0 / 32767.0);
    state = LASrandom::next(state);
    return (F64)state * c > (F64)fraction;
  }
  void reset() override { state = seed; }
  BOOL keeps_state() const override { return TRUE; }

private:
  U32 seed;
  U32 state;
  F32 fraction;
};

// Keeps the first point in every cell (floor(x / s), floor(y / s)) of a grid
// with the F32 spacing s. One bit per cell, in square tiles of 64 x 64 cells
// that are created when a point first falls into them: memory follows the
// cells the points touch, so a stray point far from the others costs one
// tile rather than every row and column between them.
class CritThinWithGrid : public LAScriterion
{
public:
  explicit CritThinWithGrid(F32 spacing) : grid_spacing(spacing) {}
  const char* name() const override { return "thin_with_grid"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    s += "-thin_with_grid ";
    append_param(s, P_G32, grid_spacing);
    return (I32)(s.size() - old);
  }
  BOOL filter(const LASpoint* p) override
  {
    const F64 spacing = (F64)grid_spacing;
    const I64 row = floor_to_I64(p->get_y() / spacing);
    const I64 col = floor_to_I64(p->get_x() / spacing);
    // floor division into the tile and the cell in it
    const TileKey key = {row >> TILE_SHIFT, col >> TILE_SHIFT};
    if (!(last_tile && key == last_key))
    {
      last_tile = &tiles[key];   // a new tile starts with all bits clear
      last_key = key;
    }
    const U32 r = (U32)((U64)row & (TILE_SIZE - 1));
    const U32 c = (U32)((U64)col & (TILE_SIZE - 1));
    U64& bits = (*last_tile)[r];
    const U64 bit = (U64)1 << c;
    if (bits & bit) return TRUE;
    bits |= bit;
    return FALSE;
  }
  void reset() override
  {
    std::unordered_map<TileKey, Tile, TileHash>().swap(tiles);
    last_tile = nullptr;
  }
  BOOL keeps_state() const override { return TRUE; }

private:
  static const int TILE_SHIFT = 6;
  static const U64 TILE_SIZE = (U64)1 << TILE_SHIFT;
  typedef std::array<U64, TILE_SIZE> Tile;   // one 64-bit word per row of the tile
  struct TileKey
  {
    I64 row;
    I64 col;
    bool operator==(const TileKey& o) const { return row == o.row && col == o.col; }
  };
  struct TileHash
  {
    size_t operator()(const TileKey& k) const
    {
      U64 h = (U64)k.row * 0x9E3779B97F4A7C15ull;
      h ^= (U64)k.col + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
      return (size_t)h;
    }
  };
  F32 grid_spacing;
  std::unordered_map<TileKey, Tile, TileHash> tiles;
  // the tile of the previous point (neighbouring points mostly share one);
  // elements of an unordered_map keep their address when it grows
  Tile* last_tile = nullptr;
  TileKey last_key = {0, 0};
};

// Keeps all points of the first pulse (one GPS time) of every time slice.
class CritThinPulsesWithTime : public LAScriterion
{
public:
  explicit CritThinPulsesWithTime(F64 spacing) : time_spacing(spacing) {}
  const char* name() const override { return "thin_pulses_with_time"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    s += "-thin_pulses_with_time ";
    append_param(s, P_LF, time_spacing);
    return (I32)(s.size() - old);
  }
  U32 decompress_selective() const override { return DECOMPRESS_SELECTIVE_GPS_TIME; }
  BOOL filter(const LASpoint* p) override
  {
    const I64 slice = floor_to_I64(p->gps_time / time_spacing);
    auto it = times.find(slice);
    if (it == times.end())
    {
      times.emplace(slice, p->gps_time);
      return FALSE;
    }
    return it->second != p->gps_time;
  }
  void reset() override { times.clear(); }
  BOOL keeps_state() const override { return TRUE; }

private:
  F64 time_spacing;
  std::map<I64, F64> times;
};

// Keeps the first point of every time slice.
class CritThinPointsWithTime : public LAScriterion
{
public:
  explicit CritThinPointsWithTime(F64 spacing) : time_spacing(spacing) {}
  const char* name() const override { return "thin_points_with_time"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    s += "-thin_points_with_time ";
    append_param(s, P_LF, time_spacing);
    return (I32)(s.size() - old);
  }
  U32 decompress_selective() const override { return DECOMPRESS_SELECTIVE_GPS_TIME; }
  BOOL filter(const LASpoint* p) override
  {
    return !slices.insert(floor_to_I64(p->gps_time / time_spacing)).second;
  }
  void reset() override { slices.clear(); }
  BOOL keeps_state() const override { return TRUE; }

private:
  F64 time_spacing;
  std::set<I64> slices;
};

// Keeps each point whose scan direction flag differs from the one of the
// point before it; the first point is always dropped.
class CritScanDirectionChange : public LAScriterion
{
public:
  const char* name() const override { return "keep_scan_direction_change"; }
  U32 decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  BOOL filter(const LASpoint* p) override
  {
    const I32 f = p->get_scan_direction_flag();
    if (f == previous_flag) return TRUE;
    const I32 old = previous_flag;
    previous_flag = f;
    return old == -1;
  }
  void reset() override { previous_flag = -1; }
  BOOL keeps_state() const override { return TRUE; }

private:
  I32 previous_flag = -1;
};

typedef OptionResult (*Run)(FilterParser&, OptionArgs&);
FilterRow R(const char* keywords, const char* scans, const char* desc, Run run)
{
  return option_row<FilterParser>(keywords, scans, desc, run);
}

BOOL check_nth(OptionArgs& a)
{
  if (a.u[0] != 0) return TRUE;
  fprintf(stderr, "ERROR: %u is no valid nth for '%s'\n", a.u[0], a.kw());
  return FALSE;
}

BOOL check_time_spacing(OptionArgs& a)
{
  if (a.lf[0] > 0.0) return TRUE;
  fprintf(stderr, "ERROR: '%s' needs 1 argument: time spacing but '%g' is no valid value\n", a.kw(), a.lf[0]);
  return FALSE;
}

const char* const TIME_MISSING = "ERROR: '%s' needs 1 argument: time spacing\n";
const char* const TIME_INVALID = "ERROR: '%s' needs 1 argument: time spacing but '%s' is no valid value\n";
} // namespace

std::vector<FilterRow> filter_rows_thin()
{
  typedef FilterParser& P;
  typedef OptionArgs& A;
  return {
    R("-keep_every_nth", "u", "1 argument: nth", [](P p, A a) { return p.add(new CritEveryNth(TRUE, a.u[0])); })
      .checked(check_nth),
    R("-drop_every_nth", "u", "1 argument: nth", [](P p, A a) { return p.add(new CritEveryNth(FALSE, a.u[0])); })
      .invalid("ERROR: '%s' needs 1 argument nth but '%s' is no valid nth\n").checked(check_nth),
    // an optional seed follows when the next argument starts with a digit
    R("-keep_random_fraction", "f", "1 argument: fraction", [](P p, A a) {
      U32 seed = 0;
      if (p.i + 2 < p.argc && optscan::starts_with_digit(p.argv[p.i + 2]))
      {
        optscan::scan_U32(p.argv[p.i + 2], &seed);
        p.extra = 1;
      }
      return p.add(new CritRandomFraction(a.f[0], seed)); })
      .invalid("ERROR: '%s' needs at least 1 argument: fraction [seed] but '%s' is no valid fraction\n"),
    R("-thin_with_grid", "f", "1 argument: grid spacing", [](P p, A a) { return p.add(new CritThinWithGrid(a.f[0])); })
      .invalid("ERROR: '%s' needs 1 argument: grid spacing but '%s' is no valid value\n")
      .checked([](A a) {
        if (a.f[0] > 0.0f) return TRUE;
        fprintf(stderr, "ERROR: '%s' needs 1 argument: grid spacing but '%g' is no valid value\n", a.kw(), (F64)a.f[0]);
        return FALSE; }),
    R("-thin_pulses_with_time -thin_with_time", "F", "1 argument: time spacing", [](P p, A a) { return p.add(new CritThinPulsesWithTime(a.lf[0])); })
      .missing(TIME_MISSING).invalid(TIME_INVALID).checked(check_time_spacing),
    R("-thin_points_with_time", "F", "1 argument: time spacing", [](P p, A a) { return p.add(new CritThinPointsWithTime(a.lf[0])); })
      .missing(TIME_MISSING).invalid(TIME_INVALID).checked(check_time_spacing),
    R("-keep_scan_direction_change", "", nullptr, [](P p, A) { return p.add(new CritScanDirectionChange()); }),
  };
}
