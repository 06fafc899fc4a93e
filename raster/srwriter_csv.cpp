/*
 * Writes one CSV line per cell. Writers chained through next share one file and one line. Only the
 * writer opened with header_line prints "index,x,y" and, through line_start, each line's index and
 * cell-centre coordinates. Each writer prints its own column and then a comma if another writer
 * follows, or a newline if none does. The header-line writer's close plays out the buffers of the
 * whole chain cell by cell. It is also the only writer that closes the shared stream.
 */
#include "raster/srwriter_csv.hpp"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

SRwriter_csv::~SRwriter_csv()
{
  if (file && header_line) fclose(file);
  free(column);
}

BOOL SRwriter_csv::open(FILE* file, BOOL header_line, const char* column)
{
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: zero file pointer not supported by SRwriter_csv\n");
    return FALSE;
  }
  if (column == nullptr)
  {
    fprintf(stderr, "ERROR: zero column pointer not supported by SRwriter_csv\n");
    return FALSE;
  }
  this->file = file;
  this->header_line = header_line;
  // A reopen replaces the column name and clears next, so set_next must follow open.
  free(this->column);
  this->column = strdup(column);
  next = nullptr;
  nbands = 1;
  r_count = 0;
  return TRUE;
}

BOOL SRwriter_csv::write_header()
{
  compute_upper_right();
  BOOL ok = init_buffer(nrows, ncols, nbands * nbits, is_unsigned);
  if (header_line) fprintf(file, "index,x,y,%s", column);
  else fprintf(file, "%s", column);
  fputs(next ? "," : "\n", file);
  return ok;
}

void SRwriter_csv::line_start()
{
  if (!header_line) return;
  // For example, with ncols 4 and r_count 9 the cell is row 2, col 1, so x = llx + 1.5 * stepx.
  const I64 row = r_count / ncols;
  const I64 col = r_count % ncols;
  char x[64], y[64];
  print_number(x, sizeof(x), "%.3f", (col + 0.5) * stepx + llx, stepx);
  print_number(y, sizeof(y), "%.3f", (ury - stepx * 0.5) - row * stepy, stepy);
  fprintf(file, "%" PRId64 ",%s,%s,", r_count, x, y);
}

void SRwriter_csv::write_raster(I32 value)
{
  line_start();
  char text[64];
  sr_value_text(text, sizeof(text), value, scale, offset, SR_ADD_TRUNCATED_OFFSET);
  fputs(text, file);
  fputs(next ? "," : "\n", file);
  r_count++;
}

void SRwriter_csv::write_nodata()
{
  line_start();
  fputs(next ? "," : "\n", file);
  r_count++;
}

BOOL SRwriter_csv::close(BOOL close_file, BOOL /*remove_empty*/)
{
  BOOL ok = TRUE;
  // The play-out happens only when no cells were written directly, so the lines are not produced
  // twice.
  if (header_line && r_count == 0)
  {
    SRbufferInMemory* own = dynamic_cast<SRbufferInMemory*>(buffer);
    const I64 ncells = (I64)nrows * ncols;
    for (I64 i = 0; i < ncells; i++)
    {
      for (SRwriter_csv* w = this; w; w = w->next)
      {
        SRbufferInMemory* b = (w == this) ? own : dynamic_cast<SRbufferInMemory*>(w->buffer);
        // A writer without an in-memory buffer, or with a smaller one, writes nodata. That gives
        // an empty field, so the columns stay aligned.
        if (b && i < (I64)b->nrows * b->ncols) b->output_cell(i, w);
        else w->write_nodata();
      }
    }
  }
  if (header_line)
  {
    // Only the header-line writer owns the shared stream. The others just drop their pointer
    // below.
    if (!finish_stream(&file, close_file)) ok = FALSE;
  }
  file = nullptr;
  check_r_count(FALSE, FALSE);
  delete buffer;
  buffer = nullptr;
  return ok;
}
