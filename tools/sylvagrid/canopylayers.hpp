// Opening and reopening sylvagrid's inputs with '-ilay': the reader of each
// input is wrapped in a layered reader, and a pass after the first rebuilds
// that layered reader around the reopened input (it cannot rewind).
#ifndef QUORVANE_CANOPYLAYERS_HPP
#define QUORVANE_CANOPYLAYERS_HPP

#include "core/lasreader.hpp"
#include "input/lasreadopener.hpp"
#include "tools/sylvagrid/canopyoptions.hpp"

// The next input of the opener (NULL when it cannot be opened).
LASreader* canopy_open_input(LASreadOpener& opener, const CanopyOptions& o);
// The same input once more; FALSE after the message (the reader may have
// been replaced, and is NULL when the input could not be reopened).
BOOL canopy_reopen_input(LASreadOpener& opener, const CanopyOptions& o, LASreader*& reader);

#endif
