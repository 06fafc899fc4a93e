// A raster stored as a compressed point file (.tnx): every cell with a value
// becomes one point at the cell centre whose Z is the raw cell value (the
// header's z scale and offset are the raster's scale and offset), and a
// "Raster TNX" record describes the grid. Cells without value are absent.
#ifndef QUORVANE_SRWRITER_TNX_HPP
#define QUORVANE_SRWRITER_TNX_HPP

#include "raster/srwriter.hpp"

class LASheader;
class LASpoint;
class LASwriterLAS;

class SRwriter_tnx : public SRwriter
{
public:
  SRwriter_tnx() {}
  // las14: write LAS 1.4 (also chosen for 4294967295 cells or more);
  // point_type_6: points of format 6 instead of 0.
  BOOL open(BOOL las14 = FALSE, BOOL point_type_6 = FALSE);
  // Builds the header and opens the point writer on the file name. FALSE
  // after a message; the writer then ignores the cells it gets.
  BOOL write_header() override;
  void write_raster(I32 value) override;
  void write_nodata() override { r_count++; }
  BOOL close(BOOL close_file = TRUE, BOOL remove_empty = FALSE) override;
  ~SRwriter_tnx() override;

  // The header of the point file while it is written (NULL otherwise).
  const LASheader* get_header() const { return header; }

  // The day of the year as the header counts it: the days of the months
  // before plus the day of the month, plus 1 from March on in years divisible
  // by 4.
  static U16 day_of_year(I32 year, I32 month, I32 day);

private:
  SRwriter_tnx(const SRwriter_tnx&) = delete;
  SRwriter_tnx& operator=(const SRwriter_tnx&) = delete;
  void release();

  BOOL las14 = FALSE;
  BOOL point_type_6 = FALSE;
  LASheader* header = nullptr;
  LASpoint* point = nullptr;
  LASwriterLAS* laswriter = nullptr;
  I32 smallest = 0;
  I32 largest = 0;
  BOOL write_failed = FALSE;
};

#endif
