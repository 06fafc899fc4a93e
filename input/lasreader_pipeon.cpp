#include "input/lasreader_pipeon.hpp"

#include "input/lasreader_merged.hpp"

#include "core/laswriter_las.hpp"

#include <cinttypes>

LASreaderPipeOn::LASreaderPipeOn() : laswriter(nullptr)
{
}

LASreaderPipeOn::~LASreaderPipeOn()
{
  // an output stopped early still ends as a complete file of the points passed on
  close_writer();
  if (lasreader)
  {
    lasreader->close(TRUE);
    delete lasreader;
    lasreader = nullptr;
  }
}

BOOL LASreaderPipeOn::open(LASreader* inner, FILE* output)
{
  if (!take_over(inner)) return FALSE;

  // A text or PLY input read without populating announces no points: the
  // consumer would read nothing.
  const I32 format = lasreader->get_format();
  if (header.get_number_of_point_records() == 0 && (format == 6 || format == 8))
  {
    fprintf(stderr, "ERROR: the point count of the input is not known in advance. use '-populate' with '-pipe_on'\n");
    return FALSE;
  }

  delete laswriter;
  laswriter = new LASwriterLAS();
  if (!laswriter->open(output, &header, 0, 0, 50000))
  {
    delete laswriter;
    laswriter = nullptr;
    fprintf(stderr, "ERROR: opening laswriterlas to stdout\n");
    return FALSE;
  }
  npoints = header.get_number_of_point_records();
  p_count = 0;
  return TRUE;
}

// Ends the output; the count is patched when the output can seek.
BOOL LASreaderPipeOn::close_writer()
{
  if (laswriter == nullptr) return TRUE;
  const BOOL ok = laswriter->close(TRUE) > 0;
  delete laswriter;
  laswriter = nullptr;
  return ok;
}

BOOL LASreaderPipeOn::read_point_default()
{
  if (lasreader && lasreader->read_point())
  {
    copy_wrapped_point(point, lasreader->point);
    if (laswriter && !laswriter->write_point(&point))
    {
      fprintf(stderr, "ERROR: writing point %" PRId64 " to stdout failed. no more points are passed on\n", p_count);
      close_writer();
    }
    p_count++;
    return TRUE;
  }
  if (laswriter && !close_writer()) fprintf(stderr, "ERROR: the points passed on to stdout are incomplete\n");
  point.zero();
  return FALSE;
}

void LASreaderPipeOn::close(BOOL close_stream)
{
  if (lasreader) lasreader->close(close_stream);
}
