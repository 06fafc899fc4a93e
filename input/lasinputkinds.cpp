/*
 * Creates, opens and reopens the point reader of each input kind through small functions that the
 * table rows point to, and looks rows up by name or by kind. The create functions choose a
 * rescaling or reoffsetting variant, or the plain reader, from which quantizer settings are
 * present. The open and reopen functions downcast the reader they are given and return FALSE when
 * it is of another class. Lookup by name walks the rows up to the sentinel whose reader is
 * nullptr, and lookup by kind falls back to the text row.
 */
#include "input/lasinputkinds.hpp"

#include "input/lasindex.hpp"

#include "core/lasreader_las.hpp"
#include "formats/lasreader_asc.hpp"
#include "formats/lasreader_bil.hpp"
#include "formats/lasreader_bin.hpp"
#include "formats/lasreader_dtm.hpp"
#include "formats/lasreader_foreign.hpp"
#include "formats/lasreader_ply.hpp"
#include "formats/lasreader_qfit.hpp"
#include "formats/lasreader_shp.hpp"
#include "formats/lasreader_txt.hpp"

#include <cstring>

namespace
{
// ---------------------------------------------------------------- creating

// The LAS reader, or its variant for a new quantizer; it also takes up the
// spatial index stored inside a file.
LASreader* create_las(const LASinputSettings& s)
{
  const F64* sf = s.scale_factor;
  const F64* of = s.offset;
  LASreaderLAS* reader;
  // The first matching case wins. With both a scale factor and an offset, both go to the variant.
  // A scale factor with auto_reoffset leaves the offsets to the variant. Then a scale factor
  // alone, an offset alone, auto_reoffset alone, and finally the plain reader. For example, a
  // scale factor, no offset and auto_reoffset TRUE takes the second branch.
  if (sf && of) reader = new LASreaderLASrescalereoffset(sf[0], sf[1], sf[2], of[0], of[1], of[2]);
  else if (sf && s.auto_reoffset) reader = new LASreaderLASrescalereoffset(sf[0], sf[1], sf[2]);
  else if (sf) reader = new LASreaderLASrescale(sf[0], sf[1], sf[2], TRUE);
  else if (of) reader = new LASreaderLASreoffset(of[0], of[1], of[2]);
  else if (s.auto_reoffset) reader = new LASreaderLASreoffset();
  else reader = new LASreaderLAS();
  // An index stored inside the file is handed to LASindexRecordReaderLAX, which gives the reader a
  // new LASindex or nullptr when the block cannot be read.
  reader->set_index_record_reader(LASindexRecordReaderLAX::get());
  return reader;
}

// A foreign reader, or its variant for a new quantizer.
template <class READER>
LASreader* create_foreign(const LASinputSettings& s)
{
  // Either pointer may be nullptr and is passed on as it stands.
  return create_foreign_reader<READER>(s.scale_factor, s.offset);
}

LASreader* create_txt(const LASinputSettings& s)
{
  // quantize_by_variant sends the quantizer either to a variant here or to the plain reader's
  // setters further down, never both.
  LASreaderTXT* txt = s.quantize_by_variant ? create_foreign_reader<LASreaderTXT>(s.scale_factor, s.offset) : new LASreaderTXT();
  // When both are set, pts takes precedence over ptx.
  if (s.pts) txt->set_pts(TRUE);
  else if (s.ptx) txt->set_ptx(TRUE);
  // Each setter is called only when its value differs from the identity default of 0 or 1, so
  // otherwise the reader keeps its own setting.
  if (s.translate_intensity != 0.0f) txt->set_translate_intensity(s.translate_intensity);
  if (s.scale_intensity != 1.0f) txt->set_scale_intensity(s.scale_intensity);
  if (s.translate_scan_angle != 0.0f) txt->set_translate_scan_angle(s.translate_scan_angle);
  if (s.scale_scan_angle != 1.0f) txt->set_scale_scan_angle(s.scale_scan_angle);
  if (!s.quantize_by_variant)
  {
    // These pointers are passed even when they are nullptr.
    txt->set_scale_factor(s.scale_factor);
    txt->set_offset(s.offset);
  }
  // Attributes are declared in the order the settings list them.
  for (const LASinputAttribute& a : s.attributes)
    txt->add_attribute(a.data_type, a.name, a.description, a.scale, a.offset, a.pre_scale, a.pre_offset, a.no_data);
  // a quantization chosen at the first point may not hold the points after
  // it: the reader settles it over the whole input before the first point
  txt->set_box_first_pass(TRUE);
  // The margin widens the box that the reader's own quantization must hold.
  txt->set_box_margin(s.box_margin);
  return txt;
}

LASreader* create_ply(const LASinputSettings& s)
{
  // PLY follows the text pattern, without scan-angle or attribute settings.
  LASreaderPLY* ply = s.quantize_by_variant ? create_foreign_reader<LASreaderPLY>(s.scale_factor, s.offset) : new LASreaderPLY();
  if (s.translate_intensity != 0.0f) ply->set_translate_intensity(s.translate_intensity);
  if (s.scale_intensity != 1.0f) ply->set_scale_intensity(s.scale_intensity);
  if (!s.quantize_by_variant)
  {
    ply->set_scale_factor(s.scale_factor);
    ply->set_offset(s.offset);
  }
  return ply;
}

// ---------------------------------------------------------------- opening

BOOL open_las(LASreader* reader, const char* name, const LASinputSettings& s)
{
  LASreaderLAS* las = dynamic_cast<LASreaderLAS*>(reader);
  if (las == nullptr) return FALSE;
  // This is set again before every open, so any LAS-class reader opened here reads an in-file
  // index, not only one made by create_las.
  las->set_index_record_reader(LASindexRecordReaderLAX::get());
  // With peek_only, only the header is read.
  return las->open(name, s.io_buffer_size, s.peek_only, s.decoded_parts);
}

template <class READER>
BOOL open_foreign(LASreader* reader, const char* name, const LASinputSettings&)
{
  READER* r = dynamic_cast<READER*>(reader);
  // A failed downcast short-circuits to FALSE before open is called.
  return r && r->open(name);
}

BOOL open_asc(LASreader* reader, const char* name, const LASinputSettings& s)
{
  LASreaderASC* asc = dynamic_cast<LASreaderASC*>(reader);
  // comma_not_point is the only setting this format's open takes.
  return asc && asc->open(name, s.comma_not_point);
}

BOOL open_txt(LASreader* reader, const char* name, const LASinputSettings& s)
{
  LASreaderTXT* txt = dynamic_cast<LASreaderTXT*>(reader);
  // The text layout comes entirely from the settings: point type, parse string, lines to skip and
  // whether to populate the header.
  return txt && txt->open(name, s.point_type, s.parse_string, s.skip_lines, s.populate_header);
}

BOOL open_ply(LASreader* reader, const char* name, const LASinputSettings& s)
{
  LASreaderPLY* ply = dynamic_cast<LASreaderPLY*>(reader);
  return ply && ply->open(name, 0, s.populate_header);
}

// ---------------------------------------------------------------- reopening

// A LAS reader (or a variant) opens its file again through its own class.
BOOL reopen_las(LASreader* reader, const char* name, const LASinputSettings& s)
{
  LASreaderLAS* las = dynamic_cast<LASreaderLAS*>(reader);
  // peek_only is forced to FALSE, so a reopen reads the points even if the first open only peeked
  // at the header.
  return las && las->open(name, s.io_buffer_size, FALSE, s.decoded_parts);
}

// Every foreign reader reopens through its own reopen.
BOOL reopen_foreign(LASreader* reader, const char* name, const LASinputSettings&)
{
  // A reader that does not derive from LASreaderForeign cannot reopen, and the result is FALSE.
  LASreaderForeign* foreign = dynamic_cast<LASreaderForeign*>(reader);
  return foreign && foreign->reopen(name);
}
} // namespace

// clang-format off
const LASinputKind las_input_kinds[] = {
  {LAS_READ_OPENER_KIND_LAS, LAS_READ_OPENER_FORMAT_LAS, "lasreaderlas", "LAS", TRUE, ".las", ".LAS", "LAS", TRUE, LAS_INPUT_EXTENT_AT_OPEN, TRUE, create_las, open_las, reopen_las, nullptr},
  {LAS_READ_OPENER_KIND_LAS, LAS_READ_OPENER_FORMAT_TNX, "lasreaderlas", "LAS", TRUE, ".tnx", ".TNX", "LAS", TRUE, LAS_INPUT_EXTENT_AT_OPEN, TRUE, create_las, open_las, reopen_las, nullptr},
  {LAS_READ_OPENER_KIND_BIN, LAS_READ_OPENER_FORMAT_BIN, "lasreaderbin", "Terrasolid BIN", TRUE, ".bin", ".BIN", "BIN", TRUE, LAS_INPUT_EXTENT_WHILE_READING, TRUE, create_foreign<LASreaderBIN>, open_foreign<LASreaderBIN>, reopen_foreign, nullptr},
  {LAS_READ_OPENER_KIND_SHP, LAS_READ_OPENER_FORMAT_SHP, "lasreadershp", "shapefile", FALSE, ".shp", ".SHP", "SHP", FALSE, LAS_INPUT_EXTENT_AT_OPEN, TRUE, create_foreign<LASreaderSHP>, open_foreign<LASreaderSHP>, reopen_foreign, nullptr},
  {LAS_READ_OPENER_KIND_ASC, LAS_READ_OPENER_FORMAT_ASC, "lasreaderasc", "ASCII grid", FALSE, ".asc", ".ASC", "ASC", FALSE, LAS_INPUT_EXTENT_AT_OPEN, TRUE, create_foreign<LASreaderASC>, open_asc, reopen_foreign, nullptr},
  {LAS_READ_OPENER_KIND_BIL, LAS_READ_OPENER_FORMAT_BIL, "lasreaderbil", "BIL", FALSE, ".bil", ".BIL", "BIL", TRUE, LAS_INPUT_EXTENT_AT_OPEN, TRUE, create_foreign<LASreaderBIL>, open_foreign<LASreaderBIL>, reopen_foreign, LASreaderBIL::side_files_read},
  {LAS_READ_OPENER_KIND_DTM, LAS_READ_OPENER_FORMAT_DTM, "lasreaderdtm", "PLANS-PC DTM", FALSE, ".dtm", ".DTM", "DTM", TRUE, LAS_INPUT_EXTENT_AT_OPEN, TRUE, create_foreign<LASreaderDTM>, open_foreign<LASreaderDTM>, reopen_foreign, nullptr},
  {LAS_READ_OPENER_KIND_PLY, 0, "lasreaderply", "PLY", FALSE, ".ply", ".PLY", "PLY", TRUE, LAS_INPUT_EXTENT_IF_POPULATED, TRUE, create_ply, open_ply, reopen_foreign, nullptr},
  {LAS_READ_OPENER_KIND_QFIT, LAS_READ_OPENER_FORMAT_QFIT, "lasreaderqfit", "QFIT", TRUE, ".qi", ".QI", "QFIT", TRUE, LAS_INPUT_EXTENT_SAMPLED, TRUE, create_foreign<LASreaderQFIT>, open_foreign<LASreaderQFIT>, reopen_foreign, nullptr},
  {LAS_READ_OPENER_KIND_TXT, LAS_READ_OPENER_FORMAT_TXT, "lasreadertxt", "text", FALSE, nullptr, nullptr, "TXT", FALSE, LAS_INPUT_EXTENT_AT_OPEN, TRUE, create_txt, open_txt, reopen_foreign, nullptr},
  {LAS_READ_OPENER_KIND_TXT, 0, nullptr, nullptr, FALSE, nullptr, nullptr, nullptr, FALSE, LAS_INPUT_EXTENT_AT_OPEN, TRUE, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

const LASinputKind* las_input_kind_by_name(const char* name)
{
  // A null name selects no row, so it is read as text.
  if (name == nullptr) return nullptr;
  for (const LASinputKind* k = las_input_kinds; k->reader; k++)
  {
    // Rows without a lower part, such as the text row, never match. The parts are found anywhere
    // in the name, so "scan.las.txt" selects the LAS row. A mixed-case ".Las" matches neither
    // part.
    if (k->lower && (strstr(name, k->lower) || strstr(name, k->upper))) return k;
  }
  return nullptr;
}

const LASinputKind& las_input_kind(LASreadOpenerKind kind)
{
  // The walk stops at the first row of the kind, so the TNX row is never returned. On reaching the
  // sentinel, the row just before it, which is the text row, is returned.
  const LASinputKind* k = las_input_kinds;
  while (k->reader && k->kind != kind) k++;
  // every kind has a row; the text row stands in for any other value
  if (k->reader == nullptr) return las_input_kinds[sizeof(las_input_kinds) / sizeof(las_input_kinds[0]) - 2];
  return *k;
}
