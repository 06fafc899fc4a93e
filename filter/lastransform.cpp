#include "lastransform.hpp"

void LAStransform::transform(LASpoint*)
{
}

void LAStransform::report_overflows()
{
}

void LAStransform::reset()
{
}
