#include "input/lasreader_stored.hpp"

#include "input/lasreader_merged.hpp"

#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"
#include "core/lasreader_las.hpp"
#include "core/laswriter_las.hpp"
#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"
#include "input/lasreader_buffered.hpp"

#include <cinttypes>
#include <cstdlib>

namespace
{
// Hands the writer the memory stream without giving it away: the writer
// deletes the stream it writes to, and the stored reader keeps the memory.
class BorrowedStreamOut : public ByteStreamOut
{
public:
  explicit BorrowedStreamOut(ByteStreamOut* s) : s(s) {}
  BOOL put_byte(U8 byte) override { return s->put_byte(byte); }
  BOOL put_bytes(const U8* bytes, U32 num_bytes) override { return s->put_bytes(bytes, num_bytes); }
  BOOL put_16bits_le(const U8* bytes) override { return s->put_16bits_le(bytes); }
  BOOL put_32bits_le(const U8* bytes) override { return s->put_32bits_le(bytes); }
  BOOL put_64bits_le(const U8* bytes) override { return s->put_64bits_le(bytes); }
  BOOL put_16bits_be(const U8* bytes) override { return s->put_16bits_be(bytes); }
  BOOL put_32bits_be(const U8* bytes) override { return s->put_32bits_be(bytes); }
  BOOL put_64bits_be(const U8* bytes) override { return s->put_64bits_be(bytes); }
  BOOL is_seekable() const override { return s->is_seekable(); }
  I64 tell() const override { return s->tell(); }
  BOOL seek(const I64 position) override { return s->seek(position); }
  BOOL seek_end() override { return s->seek_end(); }

private:
  ByteStreamOut* s;
};
} // namespace

LASreaderStored::LASreaderStored()
  : laswriter(nullptr), streamout(nullptr), streamin(nullptr), data(nullptr), data_size(0), box_exact(TRUE)
{
}

LASreaderStored::~LASreaderStored()
{
  if (rule_transform) rule_transform->report_overflows();
  if (lasreader || laswriter) close(TRUE);
  delete lasreader;
  delete laswriter;
  delete streamin;
  delete streamout;
  free(data);
}

BOOL LASreaderStored::open(LASreader* inner, LASstoredReplays replays)
{
  // the filter and the transform move from the inner reader here, unless the
  // memory file keeps the points they deliver
  LASfilter* f = nullptr;
  LAStransform* t = nullptr;
  // The header copied here is not followed afterwards: a box that the inner
  // reader only finds while reading (text or PLY without a populate pass,
  // whose box at open is the first point's) counts as unknown until the
  // first pass has read every point, whatever the format.
  const BOOL inner_box_exact = inner && inner->has_exact_bounding_box();
  const LASreaderMerged* merged = dynamic_cast<const LASreaderMerged*>(inner);
  rules_kept = inner && dynamic_cast<const LASreaderBuffered*>(inner) == nullptr &&
               !(merged && merged->sets_point_source() && inner->get_transform());
  delivered_kept = FALSE;
  if (rules_kept && replays != LAS_STORED_REPLAYS_LAYERED && (inner->get_filter() || inner->get_transform()))
  {
    // every pass delivers the same points from the points the rules
    // delivered as from the points as read (see the header)
    const LASfilter* rule = inner->get_filter();
    const BOOL stateless = (rule == nullptr || !rule->keeps_state()) && inner->get_transform() == nullptr;
    const BOOL first_area = replays == LAS_STORED_REPLAYS_FIRST_AREA ||
                            (replays == LAS_STORED_REPLAYS_FIRST_AREA_KNOWN_BOX && inner_box_exact);
    if (stateless || first_area)
    {
      rules_kept = FALSE;
      delivered_kept = TRUE;
    }
  }
  if (rules_kept)
  {
    f = inner->get_filter();
    t = inner->get_transform();
    if (f) inner->set_filter(nullptr);
    if (t) inner->set_transform(nullptr);
  }
  if (!take_over(inner)) return FALSE;
  if (f) set_filter(f);
  if (t) set_transform(t);
  box_exact = inner_box_exact;

  // the announced count is outside input: it only sizes the first allocation
  const I64 announced = header.get_number_of_point_records();
  I64 alloc = (announced > 0 && announced < MAX_INITIAL_ALLOCATION / 2) ? 2 * announced : MAX_INITIAL_ALLOCATION;
  if (announced == 0) alloc = 4096;
  delete streamout;
  streamout = new ByteStreamOutArrayLE(alloc);

  delete laswriter;
  laswriter = new LASwriterLAS();
  // the layered compressor for LAS 1.4 points, the chunked one for the others
  const U32 compressor = (point.num_items && point.items[0].type == LASitem::POINT14) ? 3 : 2;
  if (!laswriter->open(new BorrowedStreamOut(streamout), &header, compressor, 0, 50000))
  {
    delete laswriter;
    laswriter = nullptr;
    fprintf(stderr, "ERROR: opening laswriterlas to streamoutarray\n");
    return FALSE;
  }
  // the memory file keeps what the first pass delivers, which a filter or an
  // area query makes fewer than the input announces; its counts are patched
  // when the pass ends
  laswriter->set_count_estimated(TRUE);
  npoints = announced;
  p_count = 0;
  return TRUE;
}

void LASreaderStored::close_writer()
{
  if (laswriter == nullptr) return;
  if (laswriter->close(TRUE) == 0) fprintf(stderr, "ERROR: storing the points in memory failed\n");
  delete laswriter;
  laswriter = nullptr;
}

void LASreaderStored::adopt_filter(LASfilter* f, LASfilterStage* stage)
{
  if (!rules_kept)
  {
    LASreaderInner::adopt_filter(f, stage);
    return;
  }
  filter = f;
  rule_filter = stage;
}

void LASreaderStored::adopt_transform(LAStransform* t, LAStransformStage* stage)
{
  if (!rules_kept)
  {
    LASreaderInner::adopt_transform(t, stage);
    return;
  }
  transform = t;
  rule_transform = stage;
}

BOOL LASreaderStored::read_point_default()
{
  if (lasreader)
  {
    while (lasreader->read_point())
    {
      copy_wrapped_point(point, lasreader->point);
      if (laswriter && !laswriter->write_point(&point))
      {
        fprintf(stderr, "ERROR: storing point %" PRId64 " in memory failed\n", p_count);
        close_writer();
      }
      p_count++;
      if (rule_filter && rule_filter->filter(&point)) continue;
      if (rule_transform) rule_transform->transform(&point);
      return TRUE;
    }
    // read to its end, the inner reader knows its count (maybe estimated at open)
    npoints = lasreader->npoints;
    if (laswriter)
    {
      stored_area_kind = lasreader->get_area_kind();
      stored_tile[0] = lasreader->get_t_ll_x(); stored_tile[1] = lasreader->get_t_ll_y(); stored_tile[2] = lasreader->get_t_size();
      stored_circle[0] = lasreader->get_c_center_x(); stored_circle[1] = lasreader->get_c_center_y(); stored_circle[2] = lasreader->get_c_radius();
      stored_rect[0] = lasreader->get_r_min_x(); stored_rect[1] = lasreader->get_r_min_y();
      stored_rect[2] = lasreader->get_r_max_x(); stored_rect[3] = lasreader->get_r_max_y();
    }
    if (!box_exact && lasreader->has_exact_bounding_box() && lasreader->get_area_kind() == 0)
    {
      // the extent of the points replaces the box none of them could have,
      // here and in the memory file
      const LASheader& h = lasreader->header;
      header.min_x = h.min_x; header.min_y = h.min_y; header.min_z = h.min_z;
      header.max_x = h.max_x; header.max_y = h.max_y; header.max_z = h.max_z;
      box_exact = TRUE;
      if (laswriter) laswriter->update_header(&header, FALSE);
    }
    lasreader->close(TRUE);
    delete lasreader;
    lasreader = nullptr;
  }
  close_writer();
  point.zero();
  return FALSE;
}

void LASreaderStored::close(BOOL close_stream)
{
  if (lasreader)
  {
    lasreader->close(close_stream);
    delete lasreader;
    lasreader = nullptr;
  }
  close_writer();
}

BOOL LASreaderStored::reopen()
{
  if (streamin)
  {
    streamin->seek(0);
  }
  else
  {
    if (streamout == nullptr)
    {
      fprintf(stderr, "ERROR: no streamoutarray\n");
      return FALSE;
    }
    if (streamout->get_size() == 0)
    {
      fprintf(stderr, "ERROR: nothing stored in streamoutarray\n");
      return FALSE;
    }
    data_size = streamout->get_size();
    data = streamout->take_data();
    streamin = new ByteStreamInArrayLE(data, data_size);
  }
  delete lasreader;
  LASreaderLAS* las = new LASreaderLAS();
  las->set_delete_stream(FALSE);
  lasreader = las;
  if (!las->open(streamin, FALSE, 0xFFFFFFFF))
  {
    delete lasreader;
    lasreader = nullptr;
    fprintf(stderr, "ERROR: opening lasreaderlas from streaminarray\n");
    return FALSE;
  }
  box_exact = las->has_exact_bounding_box();
  take_over_header(header, lasreader->header);
  if (!setup_point_for_header(point, header)) return FALSE;
  // the area query given since waits for the replay; the filter and the
  // transform stay here (unless the inner reader kept them: then the replay
  // applies none but those given since, as a layered reader on top gives its
  // rules back)
  if (delivered_kept)
  {
    // the memory file holds what the rules delivered inside the first pass's
    // area: the replay applies no rule, nor that area once more (the
    // transform may have moved points out of it)
    filter = nullptr;
    transform = nullptr;
    if (held && is_first_area(area_kind, tile_ll_x, tile_ll_y, tile_size, circle_center_x, circle_center_y, circle_radius, rect_min_x,
                              rect_min_y, rect_max_x, rect_max_y))
      held = FALSE;
  }
  const BOOL area_given = held;
  pass_held_rules_on();
  if (!area_given && stored_area_kind)
  {
    // the memory file holds only points inside the first pass's query, and
    // its header that query's box: the replay reports that query (which it
    // need not apply), so that its box is read as the query's
    area_kind = stored_area_kind;
    tile_ll_x = stored_tile[0]; tile_ll_y = stored_tile[1]; tile_size = stored_tile[2];
    circle_center_x = stored_circle[0]; circle_center_y = stored_circle[1]; circle_radius = stored_circle[2];
    rect_min_x = stored_rect[0]; rect_min_y = stored_rect[1]; rect_max_x = stored_rect[2]; rect_max_y = stored_rect[3];
  }
  npoints = header.get_number_of_point_records();
  p_count = 0;
  return TRUE;
}

BOOL LASreaderStored::is_first_area(U32 kind, F32 ll_x, F32 ll_y, F32 size, F64 cx, F64 cy, F64 r, F64 min_x, F64 min_y, F64 max_x,
                                    F64 max_y) const
{
  if (kind != stored_area_kind) return FALSE;
  if (kind == 1) return ll_x == stored_tile[0] && ll_y == stored_tile[1] && size == stored_tile[2];
  if (kind == 2) return cx == stored_circle[0] && cy == stored_circle[1] && r == stored_circle[2];
  if (kind == 3) return min_x == stored_rect[0] && min_y == stored_rect[1] && max_x == stored_rect[2] && max_y == stored_rect[3];
  return TRUE;
}

BOOL LASreaderStored::replays_delivered_points() const
{
  return delivered_kept && streamin != nullptr && lasreader != nullptr;
}

// During a replay of the points the rules delivered, the first pass's area
// query is reported, not applied once more (see reopen).
BOOL LASreaderStored::inside_tile(const F32 ll_x, const F32 ll_y, const F32 size)
{
  if (!replays_delivered_points() || !is_first_area(1, ll_x, ll_y, size, 0, 0, 0, 0, 0, 0, 0))
    return LASreaderInner::inside_tile(ll_x, ll_y, size);
  area_kind = 1;
  tile_ll_x = ll_x;
  tile_ll_y = ll_y;
  tile_size = size;
  return TRUE;
}

BOOL LASreaderStored::inside_circle(const F64 center_x, const F64 center_y, const F64 radius)
{
  if (!replays_delivered_points() || !is_first_area(2, 0, 0, 0, center_x, center_y, radius, 0, 0, 0, 0))
    return LASreaderInner::inside_circle(center_x, center_y, radius);
  area_kind = 2;
  circle_center_x = center_x;
  circle_center_y = center_y;
  circle_radius = radius;
  return TRUE;
}

BOOL LASreaderStored::inside_rectangle(const F64 min_x, const F64 min_y, const F64 max_x, const F64 max_y)
{
  if (!replays_delivered_points() || !is_first_area(3, 0, 0, 0, 0, 0, 0, min_x, min_y, max_x, max_y))
    return LASreaderInner::inside_rectangle(min_x, min_y, max_x, max_y);
  area_kind = 3;
  rect_min_x = min_x;
  rect_min_y = min_y;
  rect_max_x = max_x;
  rect_max_y = max_y;
  return TRUE;
}
