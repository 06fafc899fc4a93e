// The private TIFF tags of the suite's GeoTIFF reading and writing: the
// nodata value (42113) and the metadata text (42112), both variable-length
// ASCII, declared to libtiff through a tag extender.
#ifndef QUORVANE_TIFFTAGS_HPP
#define QUORVANE_TIFFTAGS_HPP

// Installs the extender the first time it is called in the process; the
// extender installed before it is kept and called after it.
void tiff_register_tag_extender();

#endif
