// The parts of a compressed LAS 1.4 point that a reader decodes, as bits of
// the decompress-selective mask: a tool asks only for the fields it uses, and
// the layers of the other fields are skipped. Channel, returns and x and y
// are always decoded.
#ifndef QUORVANE_DECOMPRESSSELECTIVE_HPP
#define QUORVANE_DECOMPRESSSELECTIVE_HPP

#include "base/mydefs.hpp"

constexpr U32 DECOMPRESS_SELECTIVE_CHANNEL_RETURNS_XY = 0x00000000;
constexpr U32 DECOMPRESS_SELECTIVE_Z = 0x00000001;
constexpr U32 DECOMPRESS_SELECTIVE_CLASSIFICATION = 0x00000002;
constexpr U32 DECOMPRESS_SELECTIVE_FLAGS = 0x00000004;
constexpr U32 DECOMPRESS_SELECTIVE_INTENSITY = 0x00000008;
constexpr U32 DECOMPRESS_SELECTIVE_SCAN_ANGLE = 0x00000010;
constexpr U32 DECOMPRESS_SELECTIVE_USER_DATA = 0x00000020;
constexpr U32 DECOMPRESS_SELECTIVE_POINT_SOURCE = 0x00000040;
constexpr U32 DECOMPRESS_SELECTIVE_GPS_TIME = 0x00000080;
constexpr U32 DECOMPRESS_SELECTIVE_RGB = 0x00000100;
constexpr U32 DECOMPRESS_SELECTIVE_NIR = 0x00000200;
constexpr U32 DECOMPRESS_SELECTIVE_WAVEPACKET = 0x00000400;
// extra byte i of the first 16 is bit 16 + i; all of them
constexpr U32 DECOMPRESS_SELECTIVE_BYTE0 = 0x00010000;
constexpr U32 DECOMPRESS_SELECTIVE_EXTRA_BYTES = 0xFFFF0000;
constexpr U32 DECOMPRESS_SELECTIVE_ALL = 0xFFFFFFFF;

#endif
