// lascopy IN OUT [-stdin] [-stdout] [-otnx] [-rescale x y z] [-reoffset x y z]
//        [-auto_reoffset] [-seek N]
// lascopy IN -readonly
// Copies the points of a LAS or compressed LAS file through the LAS reader
// and writer (with -readonly only reads them all). IN is ignored with
// -stdin, OUT with -stdout ("-" by custom). Exit code 0 when every announced
// point was copied, else 1.
#include "core/lasreader_las.hpp"
#include "core/laswriter_las.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

static int usage()
{
  fprintf(stderr, "usage: lascopy IN OUT [-stdin] [-stdout] [-otnx] [-rescale x y z] [-reoffset x y z] [-auto_reoffset] [-seek N]\n       lascopy IN -readonly\n");
  return 1;
}

int main(int argc, char* argv[])
{
  const char* in_name = nullptr;
  const char* out_name = nullptr;
  BOOL use_stdin = FALSE, use_stdout = FALSE, compress = FALSE, rescale = FALSE, reoffset = FALSE, auto_reoffset = FALSE;
  BOOL readonly = FALSE;
  F64 scale[3] = {0, 0, 0}, offset[3] = {0, 0, 0};
  I64 seek_to = -1;
  for (int i = 1; i < argc; i++)
  {
    if (strcmp(argv[i], "-stdin") == 0) use_stdin = TRUE;
    else if (strcmp(argv[i], "-stdout") == 0) use_stdout = TRUE;
    else if (strcmp(argv[i], "-otnx") == 0) compress = TRUE;
    else if (strcmp(argv[i], "-auto_reoffset") == 0) auto_reoffset = TRUE;
    else if (strcmp(argv[i], "-readonly") == 0) readonly = TRUE;
    else if (strcmp(argv[i], "-rescale") == 0 && i + 3 < argc)
    {
      rescale = TRUE;
      for (int k = 0; k < 3; k++) scale[k] = atof(argv[++i]);
    }
    else if (strcmp(argv[i], "-reoffset") == 0 && i + 3 < argc)
    {
      reoffset = TRUE;
      for (int k = 0; k < 3; k++) offset[k] = atof(argv[++i]);
    }
    else if (strcmp(argv[i], "-seek") == 0 && i + 1 < argc) seek_to = atoll(argv[++i]);
    else if (argv[i][0] == '-' && argv[i][1] != '\0') return usage();
    else if (in_name == nullptr) in_name = argv[i];
    else if (out_name == nullptr) out_name = argv[i];
    else return usage();
  }
  // with one name, -stdin makes it the output
  if (use_stdin && out_name == nullptr)
  {
    out_name = in_name;
    in_name = nullptr;
  }
  if ((!use_stdin && in_name == nullptr) || (!use_stdout && !readonly && out_name == nullptr)) return usage();

  std::unique_ptr<LASreaderLAS> reader;
  if (rescale && (reoffset || auto_reoffset))
    reader.reset(reoffset ? new LASreaderLASrescalereoffset(scale[0], scale[1], scale[2], offset[0], offset[1], offset[2])
                          : new LASreaderLASrescalereoffset(scale[0], scale[1], scale[2]));
  else if (rescale) reader.reset(new LASreaderLASrescale(scale[0], scale[1], scale[2]));
  else if (reoffset) reader.reset(new LASreaderLASreoffset(offset[0], offset[1], offset[2]));
  else if (auto_reoffset) reader.reset(new LASreaderLASreoffset());
  else reader.reset(new LASreaderLAS());

  BOOL opened = use_stdin ? reader->open(stdin) : reader->open(in_name);
  if (!opened)
  {
    fprintf(stderr, "ERROR: cannot open '%s'\n", use_stdin ? "stdin" : in_name);
    return 1;
  }
  if (seek_to >= 0 && !reader->seek(seek_to))
  {
    fprintf(stderr, "ERROR: cannot seek to point %lld\n", (long long)seek_to);
    return 1;
  }

  if (readonly)
  {
    I64 n = 0;
    while (reader->read_point()) n++;
    const I64 expected = reader->npoints - (seek_to > 0 ? seek_to : 0);
    reader->close();
    printf("%lld\n", (long long)n);
    return (n == expected) ? 0 : 1;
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
  if (copied != expected)
  {
    fprintf(stderr, "ERROR: copied %lld of %lld points\n", (long long)copied, (long long)expected);
    ok = FALSE;
  }
  return ok ? 0 : 1;
}
