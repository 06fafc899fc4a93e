// The abstract point writer behind every point output, and the inventory of
// what a writer wrote (counts by return and the integer bounding box), from
// which headers are completed afterwards.
#ifndef QUORVANE_LASWRITER_HPP
#define QUORVANE_LASWRITER_HPP

#include "core/lasheader.hpp"
#include "core/laspoint.hpp"
#include "core/lasquantizer.hpp"

class LASinventory
{
public:
  I64 number_of_point_records;
  I64 number_of_points_by_return[16];   // indexed by the point's return number 0 to 15
  I32 max_X, min_X, max_Y, min_Y, max_Z, min_Z;
  BOOL first;

  LASinventory();
  // Counts the point (by its extended return number for LAS 1.4 points, else
  // the legacy one) and widens the integer bounding box.
  BOOL add(const LASpoint* point);
  // Writes the counts (legacy counts where they fit) and the bounding box
  // (through the header's own quantizer) into a header. FALSE without a
  // header, or for more than 4294967295 points below LAS 1.4.
  BOOL update_header(LASheader* header) const;
};

class LASwriter
{
public:
  LASquantizer quantizer;
  I64 npoints;    // points the header announces
  I64 p_count;    // points written so far
  LASinventory inventory;

  LASwriter() : npoints(0), p_count(0) {}
  virtual BOOL write_point(const LASpoint* point) = 0;
  virtual BOOL update_inventory(const LASpoint* point) { return inventory.add(point); }
  virtual BOOL chunk() = 0;
  virtual BOOL update_header(const LASheader* header, BOOL use_inventory = FALSE, BOOL update_extra_bytes = FALSE) = 0;
  // TRUE when update_header can complete the header already written: an
  // output that can seek back to it (a named file, or standard output
  // redirected to one; not a pipe). Outputs whose header is never completed
  // answer FALSE.
  virtual BOOL header_updatable() const { return FALSE; }
  // Ends the output; the number of bytes written (0 when finishing failed).
  virtual I64 close(BOOL update_npoints = TRUE) = 0;
  // TRUE when close returned `bytes` for an output that it finished without a
  // failure. An output with a header always holds bytes, so 0 tells a
  // failure; a writer whose output of no points holds no byte tells apart.
  virtual BOOL closed_ok(I64 bytes) const { return bytes > 0; }
  // TRUE once the writer printed the one "ERROR: " line of an output that
  // failed (where and why): the caller adds no message of its own about the
  // failed write or close.
  virtual BOOL failure_reported() const { return FALSE; }
  virtual ~LASwriter() {}
  LASwriter(const LASwriter&) = delete;
  LASwriter& operator=(const LASwriter&) = delete;
};

#endif
