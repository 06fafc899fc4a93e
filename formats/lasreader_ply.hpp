// The reader of the vertices of PLY files (ascii, binary_little_endian and
// binary_big_endian) as points. The header's vertex properties become the
// symbols of a text parse string (coordinates, intensity, colour) and extra
// bytes attributes for everything else; ASCII vertices are converted with the
// text reader's machinery, binary vertices record by record in the file's
// byte order. Elements after the vertices (faces) are never read.
#ifndef QUORVANE_LASREADER_PLY_HPP
#define QUORVANE_LASREADER_PLY_HPP

#include "formats/lasreader_txt.hpp"

#include <vector>

class LASreaderPLY : public LASreaderTXT
{
public:
  // One vertex property: what it becomes (a point field symbol, or the index
  // of its extra bytes attribute) and how it is stored in a binary record.
  struct Property
  {
    char symbol;      // 'x', 'y', 'z', 'i', 'R', 'G', 'B', or 'a' for an attribute
    char type;        // 'f', 'd', 'C', 'c', 'S', 's', 'I', 'i'
    I32 attribute;    // index of the attribute, or -1
  };

  LASreaderPLY();
  ~LASreaderPLY() override;

  BOOL open(const char* file_name, U8 point_type = 0, BOOL populate_header = FALSE);
  // Reads a stream the caller opened; the reader owns it from here on.
  BOOL open(FILE* file, const char* file_name, U8 point_type, BOOL populate_header);
  BOOL reopen(const char* file_name) override;

  I32 get_format() const override { return 8; }
  BOOL seek(const I64 p_index) override;
  void close(BOOL close_stream = TRUE) override;
  BOOL read_point_default() override;

  const std::vector<Property>& get_properties() const { return properties; }
  BOOL is_binary() const { return binary; }

  // The size in bytes of a property type code (0 for an unknown code).
  static I32 type_size(char type);

private:
  std::vector<Property> properties;
  BOOL binary;
  BOOL big_endian;
  I32 record_size;                // bytes of one binary vertex
  std::vector<U8> record;
  I64 data_start;                 // file position of the first vertex, -1 when unknown
  BOOL first_point_waiting;       // the point read by open, not yet delivered

  // Reads the header up to "end_header". With declare, the properties and
  // attributes are made from it; quiet passes over it without echoing.
  BOOL parse_header(BOOL quiet, BOOL declare);
  BOOL parse_property(const char* text, BOOL declare);
  // The stream open after the stream has been taken over.
  BOOL open_stream(FILE* f, BOOL f_piped, const char* file_name, U8 requested_type, BOOL populate_header);
  BOOL populate_pass(const char* file_name);
  // On the input opened again: passes over its header, reads the first vertex.
  BOOL start_again();
  // The next vertex into the point; FALSE at the end of the input.
  BOOL read_vertex();
  BOOL read_binary_vertex();
  void count_point_return();
  void quantize_ply();
};

typedef LASreaderForeignRescale<LASreaderPLY> LASreaderPLYrescale;
typedef LASreaderForeignReoffset<LASreaderPLY> LASreaderPLYreoffset;
typedef LASreaderForeignRescaleReoffset<LASreaderPLY> LASreaderPLYrescalereoffset;

#endif
