// The point transform: a list of operations applied to every point delivered.
#ifndef QUORVANE_LASTRANSFORM_HPP
#define QUORVANE_LASTRANSFORM_HPP

#include "core/mydefs.hpp"

class LASpoint;

class LAStransform
{
public:
  void transform(LASpoint* point);
  void report_overflows();
  void reset();
};

#endif
