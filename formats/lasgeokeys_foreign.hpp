// The GeoTIFF key directory that the readers of foreign formats with a known
// coordinate system (PLANS-PC DTM, QFIT) put into the header they build.
#ifndef QUORVANE_LASGEOKEYS_FOREIGN_HPP
#define QUORVANE_LASGEOKEYS_FOREIGN_HPP

#include "core/lasheader.hpp"

// Adds (or replaces) the "LASF_Projection" 34735 VLR holding the directory
// header (1, 1, 0, number of keys) and the keys in ascending key order, and
// points the header's geo key pointers at it. With `description` NULL the
// VLR gets the header's default description. FALSE when memory runs out.
BOOL add_geo_key_directory(LASheader* header, const LASvlr_key_entry* keys, U16 number_of_keys, const char* description = nullptr);

#endif
