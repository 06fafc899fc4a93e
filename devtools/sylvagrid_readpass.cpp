// The baseline of the sylvagrid benchmark: one plain pass over the points of
// the inputs through the read opener, touching the fields the metrics use.
#include "core/lasreader.hpp"
#include "input/lasreadopener.hpp"

#include <cinttypes>
#include <cstdio>

int main(int argc, char* argv[])
{
  LASreadOpener opener;
  if (!opener.parse(argc, argv, FALSE)) return 1;
  I64 count = 0, sum = 0;
  while (opener.has_more_input())
  {
    LASreader* reader = opener.open(nullptr, TRUE);
    if (reader == nullptr) return 1;
    while (reader->read_point())
    {
      const LASpoint& p = reader->point;
      sum += p.X + p.Y + p.get_Z() + p.get_intensity() + p.get_return_number();
      count++;
    }
    reader->close(TRUE);
    delete reader;
  }
  printf("%" PRId64 " points (checksum %" PRId64 ")\n", count, sum);
  return 0;
}
