#include "output/outputstream.hpp"
#include "platform/platform.hpp"

BOOL finish_output_stream(FILE* file, BOOL close_file, const char* name)
{
  if (file == nullptr) return TRUE;
  BOOL ok = (fflush(file) == 0) && !ferror(file);
  if (close_file && fclose(file) != 0) ok = FALSE;
  if (!ok) fprintf(stderr, "ERROR: writing to '%s' failed\n", name ? name : "stdout");
  return ok;
}

FILE* open_output_file(const char* file_name, const char* mode, U32 io_buffer_size, BOOL* created)
{
  if (created) *created = FALSE;
  if (file_name == nullptr)
  {
    fprintf(stderr, "ERROR: file name pointer is zero\n");
    return nullptr;
  }
  const BOOL existed = platform::path_exists(file_name);
  FILE* file = fopen(file_name, mode);
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open file '%s'\n", file_name);
    return nullptr;
  }
  if (created) *created = !existed;
  if (io_buffer_size && setvbuf(file, nullptr, _IOFBF, io_buffer_size) != 0)
  {
    fprintf(stderr, "WARNING: setvbuf() failed with buffer size %u\n", io_buffer_size);
  }
  return file;
}

BOOL check_binary_output_stream(FILE* file)
{
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: file pointer is zero\n");
    return FALSE;
  }
  if (platform::is_stdout(file) && !platform::set_binary_mode(file))
  {
    fprintf(stderr, "ERROR: cannot set stdout to binary (untranslated) mode\n");
  }
  return TRUE;
}
