// The choice of compressed item codec by item type and version, for the
// point frame. NULL for a combination that has no codec.
#ifndef QUORVANE_CHUNKEDPOINTCODECS_HPP
#define QUORVANE_CHUNKEDPOINTCODECS_HPP

#include "core/laspoint.hpp"

class ArithmeticEncoder;
class ArithmeticDecoder;
class CompressedItemWriter;
class CompressedItemReader;

CompressedItemWriter* create_compressed_item_writer(const LASitem& item, ArithmeticEncoder* enc);
CompressedItemReader* create_compressed_item_reader(const LASitem& item, ArithmeticDecoder* dec, U32 decompress_selective);

#endif
