// Polygons read vertex by vertex: from shapefiles of polyline and polygon
// shapes (with the attribute table beside them) or from text files of
// coordinates. Every vertex carries flags that mark the first and the last
// vertex of its part (ring).
#ifndef QUORVANE_POLYGONREADER_HPP
#define QUORVANE_POLYGONREADER_HPP

#include "base/mydefs.hpp"
#include "vector/dbfreader.hpp"

#include <cstdio>
#include <memory>
#include <vector>

class PolygonReader
{
public:
  virtual ~PolygonReader() = default;
  virtual BOOL reopen() = 0;
  virtual BOOL read_point() = 0;
  virtual BOOL close() = 0;

  BOOL is_first = FALSE;
  BOOL is_last = FALSE;
  F64 point[3] = {0.0, 0.0, 0.0};
  F64 min[3] = {0.0, 0.0, 0.0};
  F64 max[3] = {0.0, 0.0, 0.0};

  // TRUE when read_point stopped at a damaged record (its message printed)
  // rather than at the end of the polygons. Cleared by reopen.
  BOOL damaged() const { return is_damaged; }

protected:
  // Widens the bounding box by the current vertex.
  void update_bounding_box();

  BOOL is_damaged = FALSE;
};

class PolygonReaderSHP : public PolygonReader
{
public:
  ~PolygonReaderSHP() override { close(); }

  // NULL reads standard input (which cannot have a table).
  BOOL open(const char* file_name, BOOL with_dbf);
  BOOL reopen() override;
  BOOL read_point() override;
  BOOL close() override;

  BOOL has_string_attribute(I32 index) const;
  BOOL has_integer_attribute(I32 index) const;
  I32 find_string_attribute(const char* name) const;
  I32 find_integer_attribute(const char* name) const;
  // The attribute of the record that the current vertex belongs to.
  BOOL get_string_attribute(I32 index, const char** string);
  BOOL get_integer_attribute(I32 index, I32* integer);

  I32 get_shape_type() const { return shape_type; }
  I32 get_record_number() const { return record_number; }
  I32 get_number_of_parts() const { return number_of_parts; }

private:
  BOOL read_header();
  // TRUE with the next record that has parts; FALSE at the end of the
  // records or, with is_damaged set, at a damaged record.
  BOOL read_record();

  FILE* file = nullptr;
  BOOL from_stdin = FALSE;
  I32 shape_type = 0;
  I32 coordinates = 2;
  I32 record_number = 0;
  std::vector<I32> part_indices; // parts + 1 entries, the last one the number of points
  I32 number_of_parts = 0;
  I32 current_part = 0;
  I32 number_of_points = 0;
  I32 current_point = 0;
  std::vector<F64> points;      // coordinates per point each
  std::unique_ptr<DBFreader> dbf;
  BOOL failed = FALSE;          // after a failed record no more vertices
  I32 warned_null_shapes = 0;   // null shapes up to this record were reported
};

class PolygonReaderTXT : public PolygonReader
{
public:
  ~PolygonReaderTXT() override { close(); }

  BOOL open(const char* file_name);
  BOOL reopen() override;
  BOOL read_point() override;
  BOOL close() override;

private:
  // Reads lines into the look-ahead buffer until one holds a vertex (also in
  // the comma-separated form). FALSE when the file ends first.
  BOOL read_ahead_to_first_vertex();

  char line[512] = {0};
  FILE* file = nullptr;
  BOOL end_of_file = FALSE;
  BOOL previous_was_last = TRUE;
};

#endif
