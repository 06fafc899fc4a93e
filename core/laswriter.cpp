/*
 * Tallies written points by return number and widens their integer bounding box with add.
 * update_header then copies the tallies into a header and turns the integer box into coordinates
 * through that header's quantizer.
 */
#include "core/laswriter.hpp"

LASinventory::LASinventory()
  : number_of_point_records(0), max_X(0), min_X(0), max_Y(0), min_Y(0), max_Z(0), min_Z(0), first(TRUE)
{
  for (int i = 0; i < 16; i++) number_of_points_by_return[i] = 0;
}

BOOL LASinventory::add(const LASpoint* point)
{
  number_of_point_records++;
  // Extended return numbers reach 15 and legacy ones reach 7, so both fit the 16 slots; slot 0
  // counts points whose return number is 0.
  if (point->get_extended_point_type()) number_of_points_by_return[point->get_extended_return_number()]++;
  else number_of_points_by_return[point->get_return_number()]++;
  // The first point sets both ends of the box, so each later point needs a single else-if per
  // axis, because a value below min cannot also be above max.
  if (first)
  {
    min_X = max_X = point->X;
    min_Y = max_Y = point->Y;
    min_Z = max_Z = point->Z;
    first = FALSE;
  }
  else
  {
    if (point->X < min_X) min_X = point->X;
    else if (point->X > max_X) max_X = point->X;
    if (point->Y < min_Y) min_Y = point->Y;
    else if (point->Y > max_Y) max_Y = point->Y;
    if (point->Z < min_Z) min_Z = point->Z;
    else if (point->Z > max_Z) max_Z = point->Z;
  }
  return TRUE;
}

BOOL LASinventory::update_header(LASheader* header) const
{
  if (header == nullptr) return FALSE;
  const BOOL las14 = (header->version_minor >= 4);
  // At LAS 1.4, a count past U32_MAX leaves the legacy field at 0 while the extended field below
  // holds it; earlier versions have no extended field, so such a count fails.
  if (number_of_point_records <= (I64)U32_MAX) header->number_of_point_records = (U32)number_of_point_records;
  else if (las14) header->number_of_point_records = 0;
  else return FALSE;
  // The legacy fields hold returns 1 to 5 from slot i + 1; slot 0 never reaches the header.
  for (int i = 0; i < 5; i++)
  {
    const I64 n = number_of_points_by_return[i + 1];
    if (n <= (I64)U32_MAX) header->number_of_points_by_return[i] = (U32)n;
    else if (las14) header->number_of_points_by_return[i] = 0;
    else return FALSE;
  }
  // Uses the header's scale and offset, so the header needs its final ones before this call.
  header->max_x = header->get_x(max_X);
  header->min_x = header->get_x(min_X);
  header->max_y = header->get_y(max_Y);
  header->min_y = header->get_y(min_Y);
  header->max_z = header->get_z(max_Z);
  header->min_z = header->get_z(min_Z);
  header->extended_number_of_point_records = (U64)number_of_point_records;
  for (int i = 0; i < 15; i++) header->extended_number_of_points_by_return[i] = (U64)number_of_points_by_return[i + 1];
  return TRUE;
}
