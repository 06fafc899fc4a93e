#include "tools/sylvagrid/canopylayers.hpp"

#include "input/lasreader_pipeon.hpp"
#include "layers/lasreader_lay.hpp"
#include "layers/layheader.hpp"

#include <cstdio>

LASreader* canopy_open_input(LASreadOpener& opener, const CanopyOptions& o)
{
  // -pipe_on passes on the points with their layers
  opener.set_layers_follow(o.ilay);
  // a raster's passes query the area of its grid, which the first pass has
  // unless it finds the box first; plots and layers query areas of their own
  if (o.ilay) opener.set_stored_replays(LAS_STORED_REPLAYS_LAYERED);
  else if (o.plots.kind != CANOPY_PLOTS_NONE) opener.set_stored_replays(LAS_STORED_REPLAYS_OTHER_AREAS);
  else opener.set_stored_replays(LAS_STORED_REPLAYS_FIRST_AREA_KNOWN_BOX);
  LASreader* reader = opener.open(nullptr, TRUE);
  if (reader == nullptr || !o.ilay) return reader;
  reader = lasreader_lay_wrap(reader, opener.get_file_name(), o.ilay_dir.empty() ? nullptr : o.ilay_dir.c_str(), o.ilay_count);
  return opener.wrap_pipe_on(reader);
}

BOOL canopy_reopen_input(LASreadOpener& opener, const CanopyOptions& o, LASreader*& reader)
{
  // layers under the pipe-on reader: the layered reader is made anew, and
  // the pipe-on reader (which passes on the first pass only) stays
  LASreaderPipeOn* piped = dynamic_cast<LASreaderPipeOn*>(reader);
  if (piped && piped->get_inner() && piped->get_inner()->has_layers())
  {
    LASreader* layered = piped->release_inner();
    const BOOL ok = canopy_reopen_input(opener, o, layered);
    piped->put_back(layered);
    return ok;
  }

  // an input without a name is standard input, which cannot be opened again:
  // only a stored input replays its points. So is a FIFO.
  if (opener.get_file_name_count() == 0 && !opener.is_stored())
  {
    print_canopy_stdin_passes_error();
    return FALSE;
  }
  if (!opener.is_stored() && LASreadOpener::is_read_once_file(opener.get_file_name()))
  {
    print_canopy_read_once_error(opener.get_file_name());
    return FALSE;
  }
  if (reader->has_layers())
  {
    const std::string lay = lay_file_name_for(opener.get_file_name(), o.ilay_dir.empty() ? nullptr : o.ilay_dir.c_str());
    if (LASreadOpener::is_read_once_file(lay.c_str()))
    {
      print_canopy_layer_file_read_once_error(lay.c_str());
      return FALSE;
    }
    LASreader* inner = lasreader_lay_unwrap(reader);
    reader = inner;
    if (inner == nullptr || !opener.reopen(inner, TRUE))
    {
      fprintf(stderr, "ERROR: could not re-open modified lasreader\n");
      return FALSE;
    }
    reader = lasreader_lay_wrap(inner, opener.get_file_name(), o.ilay_dir.empty() ? nullptr : o.ilay_dir.c_str(), o.ilay_count, TRUE);
    return TRUE;
  }
  if (!opener.reopen(reader, TRUE))
  {
    fprintf(stderr, "ERROR: could not re-open lasreader\n");
    return FALSE;
  }
  return TRUE;
}
