/*
 * Writes a LAY file: a header, then the records of layers that each replace a field, add an
 * attribute, or filter or transform points. Layers are queued by replace_field, add_attribute,
 * filter_points and transform_points, all refused once open ran. open creates the file with its
 * header or appends to an existing one, puts the reader's own filter and transform in front and
 * initializes every layer. write_point passes each point through the layers in order. close
 * finishes them, patches the layer count and removes a file it created when anything failed.
 */
#include "output/laswriter_lay.hpp"

#include "filter/lasfilter.hpp"
#include "filter/lastransform.hpp"
#include "layers/laslayer_compressed.hpp"
#include "layers/laslayer_raw.hpp"
#include "layers/lasreader_lay.hpp"
#include "layers/layheader.hpp"
#include "platform/platform.hpp"
#include "platform/outputguard.hpp"
#include "platform/runoutputs.hpp"
#include "platform/unfinishedoutputs.hpp"

#include <cinttypes>
#include <cstring>

// The header is kept writable because update_header copies into it, and the layers built with the
// same pointer see those values.
LASwriterLAY::LASwriterLAY(const LASheader* header)
  : header(const_cast<LASheader*>(header)), file(nullptr), stream(nullptr), existing_layers(0), layers_start(0), opened(FALSE), created(FALSE)
{
}

LASwriterLAY::~LASwriterLAY()
{
  // A writer dropped while open is closed, which finishes its layers and patches the count.
  if (stream) close(TRUE);
  // Layers that were queued but never went through close are owned and deleted here.
  for (LASlayer* layer : layers) delete layer;
  layers.clear();
}

BOOL LASwriterLAY::set_layer_directory(const char* directory)
{
  // NULL or empty clears the directory, so open passes nullptr and the name is derived without a
  // directory.
  layer_directory = directory ? directory : "";
  return TRUE;
}

BOOL LASwriterLAY::add_layer(LASlayer* layer)
{
  // This takes ownership: close or the destructor deletes the layer. The order of adding is the
  // order in which points pass through the layers.
  layers.push_back(layer);
  return TRUE;
}

BOOL LASwriterLAY::replace_field(const char* field, U32 mask, const char* description, U32 n, const F64* params)
{
  // Every layer must be queued before open, which writes a new file's layer count and initializes
  // the layers.
  if (opened)
  {
    fprintf(stderr, "ERROR: cannot call replace_field() after open()\n");
    return FALSE;
  }
  if (field == nullptr) field = "";
  LASlayer* layer = nullptr;
  U32 ignore_first = 0;
  if (strcmp(field, "classification") == 0)
  {
    // params[0] is the number of classes and must be a whole number no larger than n-1, so
    // params[1..count] lie within the array. For example, {2, 3, 5, 1} gives classes 3 and 5 and
    // the allow flag 1.
    const F64 k = (n > 0) ? params[0] : 0.0;
    if (!(k >= 0.0 && k <= (F64)(n - 1)) || k != (F64)(U32)k)
    {
      fprintf(stderr, "ERROR: changing field 'classification' needs the number of classes and the classes\n");
      return FALSE;
    }
    const U32 count = (U32)k;
    std::vector<U32> list(count);
    for (U32 i = 0; i < count; i++)
    {
      const F64 v = params[1 + i];
      if (!(v >= 0.0 && v <= 255.0))
      {
        fprintf(stderr, "ERROR: classification[%u] of %u outside valid range\n", i, checked_cast_from_double<U32>(v));
        return FALSE;
      }
      list[i] = (U32)v;
    }
    // An optional flag follows the classes, and ignore rules start after it at count + 2. In the
    // example that is 4, which equals n, so there are no rules.
    const BOOL allow = (n > count + 1) ? (params[count + 1] != 0.0) : FALSE;
    LASlayerReplaceClassificationCompressed* l = new LASlayerReplaceClassificationCompressed(header, mask, description);
    if (!l->set_classifications(count, list.data(), allow))
    {
      delete l;
      return FALSE;
    }
    layer = l;
    ignore_first = count + 2;
  }
  else if (strcmp(field, "user_data") == 0)
  {
    LASlayerReplaceUserDataCompressed* l = new LASlayerReplaceUserDataCompressed(header, mask, description);
    // The range defaults to 0..255. Both ends are checked as doubles before the cast to U8, so 300
    // is refused instead of wrapping.
    const F64 lo = (n > 0) ? params[0] : 0.0, hi = (n > 1) ? params[1] : 255.0;
    if (!(lo >= 0.0 && lo <= 255.0 && hi >= 0.0 && hi <= 255.0) || !l->set_range((U8)lo, (U8)hi))
    {
      // Only an out-of-range pair gets a message from this method; a refusal by set_range gets
      // none here.
      if (!(lo >= 0.0 && lo <= 255.0 && hi >= 0.0 && hi <= 255.0)) fprintf(stderr, "ERROR: user data range %g to %g outside valid range\n", lo, hi);
      delete l;
      return FALSE;
    }
    layer = l;
    ignore_first = 2;
  }
  else if (strcmp(field, "intensity") == 0)
  {
    LASlayerReplaceIntensityCompressed* l = new LASlayerReplaceIntensityCompressed(header, mask, description);
    // Two flags, where a nonzero parameter means TRUE and a missing one means FALSE; ignore rules
    // follow from index 2.
    const BOOL high = (n > 0) && params[0] != 0.0, low = (n > 1) && params[1] != 0.0;
    if (!l->set_zero_bytes(high, low))
    {
      delete l;
      return FALSE;
    }
    layer = l;
    ignore_first = 2;
  }
  else if (strcmp(field, "Z") == 0)
  {
    layer = new LASlayerReplaceZCompressed(header, mask, description);
    // Every parameter is consumed, so a Z layer takes no ignore rules (the same holds for the
    // extended attributes below).
    ignore_first = n;
  }
  else if (strcmp(field, "withheld_flag") == 0) layer = new LASlayerReplaceWithheldFlagCompressed(header, mask, description);
  else if (strcmp(field, "synthetic_flag") == 0) layer = new LASlayerReplaceSyntheticFlagCompressed(header, mask, description);
  else if (strcmp(field, "keypoint_flag") == 0) layer = new LASlayerReplaceKeypointFlagCompressed(header, mask, description);
  else if (strcmp(field, "overlap_flag") == 0) layer = new LASlayerReplaceOverlapFlagCompressed(header, mask, description);
  else if (strcmp(field, "extended LAS 1.4 attributes") == 0)
  {
    layer = new LASlayerReplaceExtendedCompressed(header, mask, description);
    ignore_first = n;
  }
  else
  {
    fprintf(stderr, "ERROR: changing field '%s' not supported.\n", field);
    return FALSE;
  }
  // Parameters from ignore_first up to n become ignore rules. The four flag layers keep
  // ignore_first at 0, so all their parameters are rules. On a conversion failure the layer, never
  // added, is deleted.
  if (ignore_first < n && !layer->ignore.set_from_doubles(ignore_first, n, params))
  {
    fprintf(stderr, "ERROR: ignore rules of layer replace '%s' do not convert\n", field);
    delete layer;
    return FALSE;
  }
  return add_layer(layer);
}

BOOL LASwriterLAY::add_attribute(const char* name, U32 mask, const char* description, U32 n, const F64* params)
{
  if (opened)
  {
    fprintf(stderr, "ERROR: cannot call add_attribute() after open()\n");
    return FALSE;
  }
  if (name == nullptr) name = "";
  // There are three leading flags (high, low, zero), and a missing one is FALSE; ignore rules
  // start at index 3.
  const BOOL high = (n > 0) && params[0] != 0.0, low = (n > 1) && params[1] != 0.0, zero = (n > 2) && params[2] != 0.0;
  LASlayer* layer = nullptr;
  if (strcmp(name, "RGB") == 0)
  {
    LASlayerAddRGBCompressed* l = new LASlayerAddRGBCompressed(header, mask, description);
    if (!l->set_zero_bytes(high, low, zero)) { delete l; return FALSE; }
    layer = l;
  }
  else if (strcmp(name, "NIR") == 0)
  {
    LASlayerAddNIRCompressed* l = new LASlayerAddNIRCompressed(header, mask, description);
    if (!l->set_zero_bytes(high, low, zero)) { delete l; return FALSE; }
    layer = l;
  }
  else
  {
    fprintf(stderr, "ERROR: adding attribute '%s' not supported.\n", name);
    return FALSE;
  }
  if (n > 3 && !layer->ignore.set_from_doubles(3, n, params))
  {
    fprintf(stderr, "ERROR: ignore rules of layer add '%s' do not convert\n", name);
    delete layer;
    return FALSE;
  }
  return add_layer(layer);
}

BOOL LASwriterLAY::filter_points(const char* command, U32 mask, const char* description)
{
  if (opened)
  {
    fprintf(stderr, "ERROR: cannot call filter_points() after open()\n");
    return FALSE;
  }
  return add_layer(new LASlayerFilter(header, command, mask, description));
}

BOOL LASwriterLAY::transform_points(const char* command, U32 mask, const char* description)
{
  if (opened)
  {
    fprintf(stderr, "ERROR: cannot call transform_points() after open()\n");
    return FALSE;
  }
  return add_layer(new LASlayerTransform(header, command, mask, description));
}

BOOL LASwriterLAY::open(const char* name, LASreader* reader, BOOL update_existing, BOOL buffer_first_layer, U32 io_buffer_size)
{
  if (reader == nullptr)
  {
    fprintf(stderr, "ERROR: LASreader pointer is zero\n");
    return FALSE;
  }
  if (name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return FALSE;
  }
  // a filter and a transform of the reader come first, so that the layers
  // after them see the points they saw when written
  std::vector<LASlayer*> front;
  LASfilter* filter = reader->get_filter();
  if (filter && filter->num_criteria > 0)
  {
    const std::string command = filter->get_command();
    front.push_back(new LASlayerFilter(header, command.c_str(), 0, command.c_str()));
  }
  LAStransform* transform = reader->get_transform();
  if (transform && transform->num_operations > 0)
  {
    const std::string command = transform->get_command();
    front.push_back(new LASlayerTransform(header, command.c_str(), 0, command.c_str()));
  }
  // These go before the queued layers, filter ahead of transform, with mask 0 and the command text
  // as description.
  layers.insert(layers.begin(), front.begin(), front.end());

  // An empty result means no layer file name could be derived.
  file_name = lay_file_name_for(name, layer_directory.empty() ? nullptr : layer_directory.c_str());
  if (file_name.empty())
  {
    fprintf(stderr, "ERROR: cannot open file '%s'\n", name);
    return FALSE;
  }
  BOOL existing = FALSE;
  if (update_existing)
  {
    // rb+ keeps the bytes so that layers can be appended; a missing file falls through to creating
    // one.
    file = fopen(file_name.c_str(), "rb+");
    existing = (file != nullptr);
    // a layer file is written once a run, also when it is updated in place
    // (claimed before anything is written to it)
    if (existing) platform::claim_run_output(file_name.c_str());
  }
  if (file == nullptr)
  {
    // a file that is not updated in place never replaces a file the run
    // reads nor one it has written; it is noted before the open creates or
    // truncates it: a signal from here on until close removes it
    platform::guard_output(file_name.c_str());
    file = fopen(file_name.c_str(), "wb+");
  }
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name.c_str());
    // Only a new file's name reaches here, so this undoes the guard taken before the wb+ open.
    platform::forget_output(file_name.c_str());
    return FALSE;
  }
  // A refused buffer size only warns; the stream still works with the default buffering.
  if (setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0)
    fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", io_buffer_size);
  stream = new ByteStreamInOut(file);
  opened = TRUE;
  // Only a file this open created is removed on failure; an existing one keeps its bytes.
  created = !existing;

  if (existing)
  {
    stream->seek(0);
    LASreaderLAY* layered = reader->has_layers() ? dynamic_cast<LASreaderLAY*>(reader) : nullptr;
    // The check runs against the header of the reader's inner point file when the reader is
    // layered, else against the reader's own header.
    const LASheader* las = (layered && layered->get_inner()) ? &layered->get_inner()->header : &reader->header;
    LAYheader lay;
    if (!lay.read_and_check(stream->as_in(), las, LAYheader::CHECK_EXISTING))
    {
      fprintf(stderr, "ERROR: checking LAY header(s)\n");
      abandon();
      return FALSE;
    }
    if (layered)
    {
      existing_layers = layered->get_loaded();
      // New records start after the last layer the reader loaded, and layers after it are not
      // counted. With none loaded, writing starts right after the LAY header just read.
      const I64 end = existing_layers ? layered->get_layer_end(existing_layers - 1) : stream->tell();
      stream->seek(end);
    }
    else
    {
      existing_layers = lay.num_layers;
      // Without a layered reader, the header's layer count stands and new layers go at the end of
      // the file.
      stream->as_out()->seek_end();
    }
  }
  else
  {
    LAYheader lay;
    // A new file's header announces the queued layers; close writes the final count anyway.
    lay.num_layers = (U32)layers.size();
    if (!lay.write(stream->as_out(), header))
    {
      abandon();
      return FALSE;
    }
  }
  // This marks where the new layers' records start; close reports the bytes from here to the end.
  layers_start = stream->tell();
  quantizer = *header;
  npoints = header->get_number_of_point_records();
  p_count = 0;
  // the layers that buffer their records first: until the one layer that
  // writes straight into the file starts, a failure leaves the file as it was
  const size_t direct = buffer_first_layer ? layers.size() : 0;
  for (size_t k = 0; k < layers.size(); k++)
  {
    // Initialization runs 1, 2, ..., last, then 0, so with 3 layers the order is 1, 2, 0. Layer 0
    // gets the stream when buffer_first_layer is FALSE (direct 0). When it is TRUE, direct equals
    // the size, no index matches and every layer buffers.
    const size_t i = (k + 1) % layers.size();
    if (!layers[i]->init_writing(i == direct ? stream->as_out() : nullptr))
    {
      fprintf(stderr, "ERROR: initializing layer %u of %u\n", (U32)i, (U32)layers.size());
      abandon();
      return FALSE;
    }
  }
  return TRUE;
}

void LASwriterLAY::abandon()
{
  // no layer was finished and no count patched: an existing file keeps its
  // bytes, a file this open created goes away
  delete stream;
  stream = nullptr;
  if (file) fclose(file);
  file = nullptr;
  if (created && !file_name.empty()) platform::remove_regular_file(file_name.c_str());
  created = FALSE;
}

BOOL LASwriterLAY::write_point(const LASpoint* point)
{
  // The point is counted before the layers, so a point that a layer deletes or fails on still
  // counts toward the check at close.
  p_count++;
  for (LASlayer* layer : layers)
  {
    if (!layer->write_point(point)) return FALSE;
    // A layer that deletes the point keeps it from every later layer.
    if (layer->deletes_point()) break;
  }
  return TRUE;
}

BOOL LASwriterLAY::update_header(const LASheader* h, BOOL, BOOL)
{
  if (h == nullptr)
  {
    fprintf(stderr, "ERROR: header pointer is zero\n");
    return FALSE;
  }
  // Fields are copied one by one into the shared header, so the layers holding that header see the
  // final values.
  header->file_source_ID = h->file_source_ID;
  header->global_encoding = h->global_encoding;
  header->version_major = h->version_major;
  header->version_minor = h->version_minor;
  memcpy(header->system_identifier, h->system_identifier, 32);
  memcpy(header->generating_software, h->generating_software, 32);
  header->file_creation_day = h->file_creation_day;
  header->file_creation_year = h->file_creation_year;
  header->header_size = h->header_size;
  header->offset_to_point_data = h->offset_to_point_data;
  header->number_of_variable_length_records = h->number_of_variable_length_records;
  header->point_data_format = h->point_data_format;
  header->point_data_record_length = h->point_data_record_length;
  header->x_scale_factor = h->x_scale_factor; header->y_scale_factor = h->y_scale_factor; header->z_scale_factor = h->z_scale_factor;
  header->x_offset = h->x_offset; header->y_offset = h->y_offset; header->z_offset = h->z_offset;
  header->number_of_point_records = h->number_of_point_records;
  memcpy(header->number_of_points_by_return, h->number_of_points_by_return, sizeof(header->number_of_points_by_return));
  header->max_x = h->max_x; header->min_x = h->min_x;
  header->max_y = h->max_y; header->min_y = h->min_y;
  header->max_z = h->max_z; header->min_z = h->min_z;
  npoints = h->get_number_of_point_records();
  // A nonzero waveform start is cleared with a warning and is never copied from h; a zero one
  // leaves the held value as it was.
  if (h->version_minor > 2 && h->start_of_waveform_data_packet_record != 0)
  {
    fprintf(stderr, "WARNING: header->start_of_waveform_data_packet_record is %" PRId64 ". setting it to 0 ...\n", (I64)h->start_of_waveform_data_packet_record);
    header->start_of_waveform_data_packet_record = 0;
  }
  if (h->version_minor > 3)
  {
    header->start_of_first_extended_variable_length_record = h->start_of_first_extended_variable_length_record;
    header->number_of_extended_variable_length_records = h->number_of_extended_variable_length_records;
    // Extended counts prefer nonzero legacy values, so 1000 in number_of_point_records wins over
    // the extended field. Returns 6 to 15 exist only in the extended array.
    header->extended_number_of_point_records = h->number_of_point_records ? h->number_of_point_records : h->extended_number_of_point_records;
    for (int i = 0; i < 5; i++)
      header->extended_number_of_points_by_return[i] = h->number_of_points_by_return[i] ? h->number_of_points_by_return[i] : h->extended_number_of_points_by_return[i];
    for (int i = 5; i < 15; i++) header->extended_number_of_points_by_return[i] = h->extended_number_of_points_by_return[i];
  }
  return TRUE;
}

I64 LASwriterLAY::close(BOOL)
{
  if (stream == nullptr) return 0;
  BOOL ok = TRUE;
  // A count mismatch only warns, and the layers are finished anyway.
  if (p_count != npoints)
    fprintf(stderr, "WARNING: written %" PRId64 " points but expected %" PRId64 " points\n", p_count, npoints);
  const U32 count = (U32)layers.size();
  for (U32 i = 0; i < count; i++)
  {
    // After the first layer that fails, the remaining layers are deleted without being finished.
    if (ok && !layers[i]->done_writing(stream->as_out()))
    {
      fprintf(stderr, "ERROR: closing layer %u of %u\n", i + 1, count);
      ok = FALSE;
    }
    delete layers[i];
  }
  layers.clear();
  I64 written = 0;
  if (ok)
  {
    // The count at its fixed position becomes the kept layers plus the new ones, so 2 existing and
    // 1 new gives 3.
    const U32 num_layers = existing_layers + count;
    if (!stream->seek(LAY_NUM_LAYERS_POSITION) || !stream->as_out()->put_32bits_le((const U8*)&num_layers))
    {
      fprintf(stderr, "ERROR: writing num_layers_after\n");
      ok = FALSE;
    }
    stream->as_out()->seek_end();
    // This counts the bytes of the new layers only, from layers_start to the end.
    written = stream->tell() - layers_start;
  }
  delete stream;
  stream = nullptr;
  if (fclose(file) != 0 && ok)
  {
    fprintf(stderr, "ERROR: writing num_layers_after\n");
    ok = FALSE;
  }
  file = nullptr;
  // a layer file this writer created and could not finish is no layer file
  if (!ok) remove_created_file();
  // The name is forgotten on success and failure alike, whether it was guarded or claimed.
  platform::forget_output(file_name.c_str());
  npoints = p_count;
  p_count = 0;
  // 0 tells the caller the close failed; npoints now holds the points written.
  return ok ? written : 0;
}

void LASwriterLAY::remove_created_file()
{
  // An existing file updated in place is never removed, even when its new layers failed.
  if (created && !file_name.empty()) platform::remove_regular_file(file_name.c_str());
  created = FALSE;
}
