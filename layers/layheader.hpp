// The 56-byte header of a LAY file and the copy of the point file's LAS
// header behind it: writing both, and reading them back with the checks
// against the header of the point file the layers belong to.
#ifndef QUORVANE_LAYHEADER_HPP
#define QUORVANE_LAYHEADER_HPP

#include "base/bytestreamin.hpp"
#include "base/bytestreamout.hpp"
#include "core/lasheader.hpp"

#include <string>

// Byte offset of num_layers in a LAY file.
#define LAY_NUM_LAYERS_POSITION 16
// Size of the LAY header plus a LAS header copy without and with the 1.4 counts.
#define LAY_OFFSET_TO_LAYERS 276
#define LAY_OFFSET_TO_LAYERS_EXTENDED 404

class LAYheader
{
public:
  CHAR file_signature[4];
  CHAR file_encoding[4];
  U8 version_major;
  U8 version_minor;
  U16 version_release;
  U32 compression;
  U32 num_layers;
  U32 offset_to_layers;
  I64 reserved[4];

  LAYheader();

  // Writes the LAY header and the copy of `las` (with the LAS 1.4 counts
  // when its minor version is 4 or more); offset_to_layers follows from it.
  // FALSE after the message of the field that failed.
  BOOL write(ByteStreamOut* stream, const LASheader* las);

  // How a check differs between the layered reader and the layer-file
  // writer that appends to an existing file.
  enum CheckKind { CHECK_READER, CHECK_EXISTING };
  // Reads the LAY header and the LAS header copy and compares the copy with
  // `las` (errors and warnings as the kind asks). `extended` tells whether
  // the copy held the LAS 1.4 counts. FALSE after a message.
  BOOL read_and_check(ByteStreamIn* stream, const LASheader* las, CheckKind kind, BOOL* extended = nullptr);

private:
  // The 56 bytes of the LAY header itself, each field checked as it comes.
  BOOL read_own_fields(ByteStreamIn* stream, BOOL existing);
};

// The LAY file name for a point file: the name (or, with a directory, the
// directory, '/' and the name's part after its last '/') with its last
// three characters replaced by "lay". An empty string for a name shorter
// than three characters.
std::string lay_file_name_for(const char* file_name, const char* directory);

// Notes the LAY file that the layers of a point file are read from (see
// lay_file_name_for) as a file the run reads, when it exists: no output of
// the run may then replace it. A layer file updated in place is opened
// without that test, so '-ilay -olay' keeps working.
void note_lay_input(const char* file_name, const char* directory);

#endif
