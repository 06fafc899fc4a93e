// The stored reader: keeps every point of the first pass over the reader it
// wraps in memory, as a compressed LAS file, and serves every later pass from
// that memory file. The way to read standard input twice.
//
// What the memory file keeps depends on the rules and on the replays:
// - the points the first pass delivers, after the filter and the transform
//   of the inner reader (replays apply no rules): when the filter keeps no
//   state from point to point and there is no transform (a replay's area
//   query then selects the same points among them as among the points as
//   read), or when every replay queries the first pass's area (a replay
//   then delivers what the first pass did);
// - else the points as read (inside the area query of the first pass): the
//   stored reader applies the filter and the transform itself to every pass,
//   first and replayed, as a reader opened once more would: a replay with
//   another area query (a plot of a list) selects by the coordinates as
//   read, and the filter and transform start from the state the opener
//   rewound them to.
// Over a buffered reader (own and buffer points filtered apart) and over
// merged files whose transform sets each file's point source, the inner
// reader always keeps the rules and the memory file what they delivered.
#ifndef QUORVANE_LASREADER_STORED_HPP
#define QUORVANE_LASREADER_STORED_HPP

#include "input/lasreader_merged.hpp"

class LASreaderLAS;
class LASwriterLAS;
class ByteStreamOutArrayLE;
class ByteStreamInArrayLE;

class LASreaderStored : public LASreaderInner
{
public:
  // the first allocation of the memory file is at most this large; it grows as needed
  static constexpr I64 MAX_INITIAL_ALLOCATION = 64 * 1024 * 1024;

  LASreaderStored();
  ~LASreaderStored() override;

  // Takes the inner reader (from now on, also when open fails) and its header over.
  BOOL open(LASreader* lasreader, LASstoredReplays replays = LAS_STORED_REPLAYS_OTHER_AREAS);
  // Replays the stored points from the start.
  BOOL reopen();

  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;
  BOOL inside_tile(const F32 ll_x, const F32 ll_y, const F32 size) override;
  BOOL inside_circle(const F64 center_x, const F64 center_y, const F64 radius) override;
  BOOL inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y) override;

protected:
  void adopt_filter(LASfilter* filter, LASfilterStage* stage) override;
  void adopt_transform(LAStransform* transform, LAStransformStage* stage) override;
  // FALSE while the header box of the input does not hold its points (a LAS
  // box no point can reach, the first point's box of text or PLY read
  // without a populate pass); the first pass finds their extent, which the
  // memory file keeps.
  BOOL has_exact_box_as_read() const override { return box_exact; }
  // with rules_kept the stored reader transforms the replayed points itself
  const LAStransformStage* own_transform_stage() const override { return rule_transform; }

private:
  void close_writer();
  // Whether the query is the first pass's (which every stored point lies in).
  BOOL is_first_area(U32 kind, F32 ll_x, F32 ll_y, F32 size, F64 cx, F64 cy, F64 r, F64 min_x, F64 min_y, F64 max_x, F64 max_y) const;
  // Whether a replay of the points the rules delivered is under way.
  BOOL replays_delivered_points() const;

  LASwriterLAS* laswriter;           // owned during the first pass
  ByteStreamOutArrayLE* streamout;   // owned: the memory file being written
  ByteStreamInArrayLE* streamin;     // owned: the memory file being replayed
  U8* data;                          // owned (C allocator): the memory file's bytes once stored
  I64 data_size;
  BOOL box_exact;
  // the area query of the first pass, which every point of the memory file
  // lies in: a replay reports it (and its box) until another query is given
  U32 stored_area_kind = 0;
  F32 stored_tile[3] = {0, 0, 0};
  F64 stored_circle[3] = {0, 0, 0};
  F64 stored_rect[4] = {0, 0, 0, 0};
  // the memory file holds the points that the inner reader's filter and
  // transform delivered (which replays apply no more)
  BOOL delivered_kept = FALSE;
  LASfilterStage* rule_filter = nullptr;         // borrowed, with rules_kept
  LAStransformStage* rule_transform = nullptr;   // borrowed, with rules_kept
};

#endif
