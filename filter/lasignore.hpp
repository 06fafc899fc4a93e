// Ignore rules: which points a tool leaves untouched.
#ifndef QUORVANE_LASIGNORE_HPP
#define QUORVANE_LASIGNORE_HPP

#include "core/mydefs.hpp"

class LASpoint;

class LASignore
{
public:
  BOOL ignore(const LASpoint* point) const;
};

#endif
