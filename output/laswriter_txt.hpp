// The text point writer: one line per point with the fields that a parse
// string names, separated by one character, optionally after the header lines
// of the PTS or PTX formats (taken from the records the text reader leaves in
// a header).
#ifndef QUORVANE_LASWRITER_TXT_HPP
#define QUORVANE_LASWRITER_TXT_HPP

#include "core/laswriter.hpp"

#include <cstdio>
#include <string>

class LASwriterTXT : public LASwriter
{
public:
  LASwriterTXT();
  ~LASwriterTXT() override;

  void set_pts(BOOL pts) { opts = pts; }
  void set_ptx(BOOL ptx) { optx = ptx; }
  void set_scale_rgb(F32 scale) { scale_rgb = scale; }

  // The header must stay alive until close.
  BOOL open(const char* file_name, const LASheader* header, const char* parse_string = nullptr, const char* separator = nullptr);
  BOOL open(FILE* file, const LASheader* header, const char* parse_string = nullptr, const char* separator = nullptr);

  BOOL write_point(const LASpoint* point) override;
  BOOL chunk() override { return FALSE; }
  BOOL update_header(const LASheader*, BOOL = FALSE, BOOL = FALSE) override { return TRUE; }
  // The bytes written; 0 when finishing the stream failed, or for no points
  // (without header lines): closed_ok tells the two apart.
  I64 close(BOOL update_npoints = TRUE) override;
  BOOL closed_ok(I64 bytes) const override { return bytes > 0 || finished_ok; }

private:
  BOOL open_stream(const LASheader* header, const char* parse_string, const char* separator);
  BOOL write_pts_count();
  void write_coordinate(F64 value, F64 scale);
  void write_trimmed(const char* format, F64 value);
  void write_attribute(const LASpoint* point, I32 index);
  void put(const char* format, ...) __attribute__((format(printf, 2, 3)));
  BOOL emit();

  FILE* file;
  BOOL own_file;
  char* file_name;           // for messages; NULL on standard output
  const LASheader* header;   // borrowed
  char* parse_string;
  BOOL opts;
  BOOL optx;
  F32 scale_rgb;
  char separator;
  I32 attribute_starts[10];
  BOOL failed;
  I64 bytes_written;
  BOOL finished_ok = FALSE;   // the last close finished the stream without a failure
  std::string line;   // the line being formatted
};

#endif
