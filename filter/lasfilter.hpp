// The point filter: a list of keep/drop criteria asked for every point read.
#ifndef QUORVANE_LASFILTER_HPP
#define QUORVANE_LASFILTER_HPP

#include "core/mydefs.hpp"

class LASpoint;

class LASfilter
{
public:
  // TRUE when the point is to be dropped.
  BOOL filter(const LASpoint* point);
  // Called before a new input is read.
  void reset();
};

#endif
