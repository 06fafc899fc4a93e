#include "lasindex.hpp"

#include "lasinterval.hpp"
#include "lasquadtree.hpp"

#include "base/bytestreamin.hpp"
#include "core/lasreader.hpp"

#include <cstring>

LASindex::LASindex()
  : start(0), end(0), full(0), total(0), cells(0), spatial(nullptr), interval(nullptr), interval_open(FALSE), last_p_count(-1)
{
}

LASindex::~LASindex()
{
  delete spatial;
  delete interval;
}

std::string LASindex::get_lax_file_name(const char* point_file_name)
{
  std::string name(point_file_name ? point_file_name : "");
  const size_t n = name.size();
  if (name.find(".las") != std::string::npos || name.find(".tnx") != std::string::npos)
  {
    if (n >= 4 && name.compare(n - 4, 4, ".tnx") == 0) name.replace(n - 3, 3, "lax");
    else if (n) name[n - 1] = 'x';
  }
  else if (name.find(".LAS") != std::string::npos || name.find(".TNX") != std::string::npos)
  {
    if (n >= 4 && name.compare(n - 4, 4, ".TNX") == 0) name.replace(n - 3, 3, "LAX");
    else if (n) name[n - 1] = 'X';
  }
  else if (n >= 3)
  {
    name.replace(n - 3, 3, "lax");
  }
  else
  {
    name.clear(); // too short to carry an extension: no LAX file
  }
  return name;
}

BOOL LASindex::read(const char* point_file_name)
{
  if (point_file_name == nullptr) return FALSE;
  const std::string lax_name = get_lax_file_name(point_file_name);
  if (lax_name.empty()) return FALSE;
  FILE* file = fopen(lax_name.c_str(), "rb");
  if (file == nullptr) return FALSE;
  BOOL ok = read(file);
  if (!ok) fprintf(stderr, "ERROR (LASindex): cannot read '%s'\n", lax_name.c_str());
  fclose(file);
  return ok;
}

BOOL LASindex::read(FILE* file)
{
  if (file == nullptr) return FALSE;
  ByteStreamInFileLE stream(file);
  return read(&stream);
}

const LASindexRecordReader* LASindexRecordReaderLAX::get()
{
  static const LASindexRecordReaderLAX reader;
  return &reader;
}

void LASindexRecordReaderLAX::read_index(ByteStreamIn* stream, LASreader* reader) const
{
  LASindex* index = new LASindex();
  if (index->read(stream))
  {
    reader->set_index(index);
  }
  else
  {
    delete index;
    reader->set_index(nullptr);
  }
}

BOOL LASindex::read(ByteStreamIn* stream)
{
  delete spatial;
  spatial = nullptr;
  delete interval;
  interval = nullptr;
  interval_open = FALSE;
  if (stream == nullptr) return FALSE;

  char signature[4];
  try { stream->get_bytes((U8*)signature, 4); } catch (...)
  {
    fprintf(stderr, "ERROR (LASindex): reading signature\n");
    return FALSE;
  }
  if (strncmp(signature, "LASX", 4) != 0)
  {
    fprintf(stderr, "ERROR (LASindex): wrong signature %.4s instead of 'LASX'\n", signature);
    return FALSE;
  }
  U32 version;
  try { stream->get_32bits_le((U8*)&version); } catch (...)
  {
    fprintf(stderr, "ERROR (LASindex): reading version\n");
    return FALSE;
  }
  spatial = new LASquadtree();
  if (!spatial->read(stream))
  {
    fprintf(stderr, "ERROR (LASindex): cannot read LASspatial (LASquadtree)\n");
    return FALSE;
  }
  interval = new LASinterval(1000);
  if (!interval->read(stream))
  {
    fprintf(stderr, "ERROR (LASindex): reading LASinterval\n");
    return FALSE;
  }
  // the quadtree becomes adaptive: it learns which cells hold points and
  // which lie above them. Cell indices outside the tree are refused.
  const U32 max_cell_index = spatial->get_max_cell_index();
  interval->begin_cells();
  while (interval->next_cell())
  {
    if (interval->index < 0 || (U32)interval->index >= max_cell_index)
    {
      fprintf(stderr, "ERROR (LASindex): cell index %d is outside the quadtree of %u levels\n", interval->index, spatial->levels);
      return FALSE;
    }
    spatial->register_leaf_cell((U32)interval->index);
  }
  return TRUE;
}

// An index without any cell holds no point: its quadtree has no adaptive
// bits, and a descent to the deepest level of a tree of 15 levels would list
// a billion cells for nothing.
BOOL LASindex::can_answer()
{
  cells = 0;
  if (spatial == nullptr || interval == nullptr) return FALSE;
  if (interval->get_number_cells() == 0)
  {
    interval->merge_marked_cells(FALSE); // no runs: forget those of an earlier query
    return FALSE;
  }
  return TRUE;
}

BOOL LASindex::merge_intervals()
{
  if (spatial->get_intersected_cells())
  {
    U32 used_cells = 0;
    while (spatial->has_more_cells())
    {
      if (interval->get_cell(spatial->current_cell))
      {
        interval->mark_current_cell();
        used_cells++;
      }
    }
    if (used_cells)
    {
      BOOL r = interval->merge_marked_cells(FALSE);
      full = interval->full;
      total = interval->total;
      interval->clear_marked_cells();
      return r;
    }
  }
  interval->merge_marked_cells(FALSE); // no runs: forget those of an earlier query
  return FALSE;
}

BOOL LASindex::intersect_rectangle(const F64 r_min_x, const F64 r_min_y, const F64 r_max_x, const F64 r_max_y)
{
  interval_open = FALSE;
  if (!can_answer()) return FALSE;
  cells = spatial->intersect_rectangle(r_min_x, r_min_y, r_max_x, r_max_y);
  if (cells) return merge_intervals();
  interval->merge_marked_cells(FALSE); // no runs: forget those of an earlier query
  return FALSE;
}

BOOL LASindex::intersect_tile(const F32 ll_x, const F32 ll_y, const F32 size)
{
  interval_open = FALSE;
  if (!can_answer()) return FALSE;
  cells = spatial->intersect_tile(ll_x, ll_y, size);
  if (cells) return merge_intervals();
  interval->merge_marked_cells(FALSE); // no runs: forget those of an earlier query
  return FALSE;
}

BOOL LASindex::intersect_circle(const F64 center_x, const F64 center_y, const F64 radius)
{
  interval_open = FALSE;
  if (!can_answer()) return FALSE;
  cells = spatial->intersect_circle(center_x, center_y, radius);
  if (cells) return merge_intervals();
  interval->merge_marked_cells(FALSE); // no runs: forget those of an earlier query
  return FALSE;
}

BOOL LASindex::has_intervals()
{
  if (interval && interval->next_merged_interval())
  {
    start = interval->start;
    end = interval->end;
    full = interval->full;
    interval_open = TRUE;
    return TRUE;
  }
  interval_open = FALSE;
  return FALSE;
}

// Each run is read from start to end inclusive, with one seek per run. The
// runs come from a file that may not match the point file (a stale or
// damaged LAX file), so every way out of a run is guarded: runs past the
// reader's points are cut or skipped, a reader that cannot seek reads on
// from where it stands, and a read that brings no progress ends the run.
BOOL LASindex::seek_next(LASreader* reader)
{
  for (;;)
  {
    if (!interval_open)
    {
      if (!has_intervals()) return FALSE;
      if (reader->npoints > 0)
      {
        if ((I64)start >= reader->npoints)
        {
          interval_open = FALSE;
          continue;
        }
        if ((I64)end >= reader->npoints) end = (U32)(reader->npoints - 1);
      }
      if (!reader->seek((I64)start) && reader->p_count > (I64)end)
      {
        interval_open = FALSE;
        continue;
      }
    }
    else if (reader->p_count == last_p_count || reader->p_count > (I64)end)
    {
      // the last read failed, or the reader moved past the run: on to the next run
      interval_open = FALSE;
      continue;
    }
    if (reader->p_count >= (I64)end) interval_open = FALSE; // the point about to be read is the run's last
    last_p_count = reader->p_count;
    return TRUE;
  }
}
