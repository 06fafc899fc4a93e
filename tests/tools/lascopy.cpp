// lascopy IN OUT [-stdin] [-stdout] [-otnx] (an OUT ending in .tnx is compressed too) [-rescale x y z] [-reoffset x y z]
//        [-auto_reoffset] [-seek N] [input, filter and transform options]
// lascopy IN -readonly
// Copies the points of a LAS or compressed LAS file through the LAS reader
// and writer (with -readonly only reads them all). The input comes through
// the read opener, so its options work here too (-i, -lof, -inside...,
// -keep_..., -translate_...); IN may also be given with -i. IN is ignored
// with -stdin, OUT with -stdout ("-" by custom). Exit code 0 when every
// announced point was copied (every point the filter and area keep), else 1.
#include "core/lasreader.hpp"
#include "core/laswriter_las.hpp"
#include "input/lasreadopener.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

static int usage()
{
  fprintf(stderr, "usage: lascopy IN OUT [-stdin] [-stdout] [-otnx] [-rescale x y z] [-reoffset x y z] [-auto_reoffset] [-seek N] [input, filter and transform options]\n       lascopy IN -readonly\n");
  return 1;
}

int main(int argc, char* argv[])
{
  // the read opener takes its options first (-stdin, -rescale, -reoffset,
  // -auto_reoffset, -i, -inside..., filters, transforms) and blanks them
  LASreadOpener opener;
  if (!opener.parse(argc, argv, FALSE)) return 1;
  const char* in_name = nullptr;
  const char* out_name = nullptr;
  BOOL use_stdout = FALSE, compress = FALSE;
  BOOL readonly = FALSE;
  I64 seek_to = -1;
  for (int i = 1; i < argc; i++)
  {
    if (argv[i][0] == '\0') continue;
    if (strcmp(argv[i], "-stdout") == 0) use_stdout = TRUE;
    else if (strcmp(argv[i], "-otnx") == 0) compress = TRUE;
    else if (strcmp(argv[i], "-readonly") == 0) readonly = TRUE;
    else if (strcmp(argv[i], "-seek") == 0 && i + 1 < argc) seek_to = atoll(argv[++i]);
    else if (argv[i][0] == '-' && argv[i][1] != '\0') return usage();
    else if (in_name == nullptr) in_name = argv[i];
    else if (out_name == nullptr) out_name = argv[i];
    else return usage();
  }
  // with input names from -i or -lof, or with -stdin, a single name is the output
  const BOOL use_stdin = opener.is_stdin();
  if ((use_stdin || opener.get_file_name_count()) && out_name == nullptr)
  {
    out_name = in_name;
    in_name = nullptr;
  }
  if ((!use_stdin && !opener.get_file_name_count() && in_name == nullptr) || (!use_stdout && !readonly && out_name == nullptr)) return usage();
  // an output name ending in ".tnx" asks for compression as -otnx does
  if (out_name && !use_stdout)
  {
    const size_t n = strlen(out_name);
    if (n >= 4 && strcmp(out_name + n - 4, ".tnx") == 0) compress = TRUE;
  }

  std::unique_ptr<LASreader> reader((use_stdin || opener.get_file_name_count()) ? opener.open() : opener.open(in_name));
  if (!reader)
  {
    fprintf(stderr, "ERROR: cannot open '%s'\n", use_stdin ? "stdin" : (in_name ? in_name : opener.get_file_name()));
    return 1;
  }
  if (seek_to >= 0 && !reader->seek(seek_to))
  {
    fprintf(stderr, "ERROR: cannot seek to point %lld\n", (long long)seek_to);
    return 1;
  }
  // with a filter or an area, fewer points than announced are expected
  const BOOL count_all = (opener.get_filter() == nullptr) && !opener.is_inside();

  if (readonly)
  {
    I64 n = 0;
    while (reader->read_point()) n++;
    const I64 expected = reader->npoints - (seek_to > 0 ? seek_to : 0);
    reader->close();
    printf("%lld\n", (long long)n);
    return (n == expected || !count_all) ? 0 : 1;
  }

  LASwriterLAS writer;
  const U32 compressor = compress ? 3 : 0;
  BOOL ok = use_stdout ? writer.open(stdout, &reader->header, compressor, 2, 50000)
                       : writer.open(out_name, &reader->header, compressor, 2, 50000);
  if (!ok)
  {
    fprintf(stderr, "ERROR: cannot open writer for '%s'\n", use_stdout ? "stdout" : out_name);
    return 1;
  }
  I64 copied = 0;
  while (reader->read_point())
  {
    if (!writer.write_point(&reader->point))
    {
      fprintf(stderr, "ERROR: writing point %lld failed\n", (long long)copied);
      ok = FALSE;
      break;
    }
    copied++;
  }
  const I64 expected = reader->npoints - (seek_to > 0 ? seek_to : 0);
  if (writer.close(TRUE) == 0) ok = FALSE;
  reader->close();
  if (copied != expected && count_all)
  {
    fprintf(stderr, "ERROR: copied %lld of %lld points\n", (long long)copied, (long long)expected);
    ok = FALSE;
  }
  return ok ? 0 : 1;
}
