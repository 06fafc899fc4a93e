// The VRML writer: the points as one point set for viewing, with a colour per
// point when the points have RGB, or one emissive material colour otherwise.
#ifndef QUORVANE_LASWRITER_WRL_HPP
#define QUORVANE_LASWRITER_WRL_HPP

#include "core/laswriter.hpp"

#include <cstdio>

class LASwriterWRL : public LASwriter
{
public:
  LASwriterWRL();
  ~LASwriterWRL() override;

  // The header must stay alive until close.
  BOOL open(const char* file_name, const LASheader* header, const char* parse_string = nullptr);
  BOOL open(FILE* file, const LASheader* header, const char* parse_string = nullptr);

  BOOL write_point(const LASpoint* point) override;
  BOOL chunk() override { return FALSE; }
  BOOL update_header(const LASheader*, BOOL = FALSE, BOOL = FALSE) override { return TRUE; }
  // Writes the colour block and the end of the scene; the bytes written, 0
  // when writing failed.
  I64 close(BOOL update_npoints = TRUE) override;

private:
  BOOL open_stream(const LASheader* header, const char* parse_string);
  void write_coordinate(F64 value, F64 scale);

  FILE* file;
  BOOL own_file;
  char* file_name;          // for messages; NULL on standard output
  const LASheader* header;  // borrowed
  U8* rgb;                  // R, G, B bytes per point; NULL without colours
  I64 rgb_alloc;            // capacity in points
};

#endif
