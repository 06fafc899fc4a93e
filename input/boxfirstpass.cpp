#include "input/boxfirstpass.hpp"

#include "core/lasreader.hpp"
#include "formats/lasreader_txt.hpp"
#include "input/lasreadopener.hpp"

#include <cstdio>

BOOL read_box_first_pass(LASreadOpener& opener, LASreader* reader)
{
  // the opener reopens the inputs of its list only: standard input is read once
  if (reader == nullptr || opener.get_file_name_count() == 0 || reader->has_exact_bounding_box()) return TRUE;
  LASreaderTXT* text = dynamic_cast<LASreaderTXT*>(reader);
  if (text == nullptr || text->has_final_quantization()) return TRUE;
  text->set_box_pass(TRUE);
  while (reader->read_point()) {}
  text->set_box_pass(FALSE);
  if (!opener.reopen(reader, TRUE))
  {
    fprintf(stderr, "ERROR: could not re-open lasreader\n");
    return FALSE;
  }
  return TRUE;
}
