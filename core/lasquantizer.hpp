// Scale factors and offsets that turn the quantized integer coordinates of a
// point into real ones: coordinate = integer * scale factor + offset.
#ifndef QUORVANE_LASQUANTIZER_HPP
#define QUORVANE_LASQUANTIZER_HPP

#include "base/mydefs.hpp"

class LASquantizer
{
public:
  F64 x_scale_factor = 0.01;
  F64 y_scale_factor = 0.01;
  F64 z_scale_factor = 0.01;
  F64 x_offset = 0.0;
  F64 y_offset = 0.0;
  F64 z_offset = 0.0;

  inline F64 get_x(const I32 X) const { return x_scale_factor * X + x_offset; }
  inline F64 get_y(const I32 Y) const { return y_scale_factor * Y + y_offset; }
  inline F64 get_z(const I32 Z) const { return z_scale_factor * Z + z_offset; }

  // (value - offset) / scale rounded half away from zero. A result outside the
  // I32 range keeps its low 32 bits (see I32_QUANTIZE_WRAP).
  inline I32 get_X(const F64 x) const { return I32_QUANTIZE_WRAP((x - x_offset) / x_scale_factor); }
  inline I32 get_Y(const F64 y) const { return I32_QUANTIZE_WRAP((y - y_offset) / y_scale_factor); }
  inline I32 get_Z(const F64 z) const { return I32_QUANTIZE_WRAP((z - z_offset) / z_scale_factor); }
  // The same as 64-bit integers, for range checks before storing.
  inline I64 get_X64(const F64 x) const { return I64_QUANTIZE((x - x_offset) / x_scale_factor); }
  inline I64 get_Y64(const F64 y) const { return I64_QUANTIZE((y - y_offset) / y_scale_factor); }
  inline I64 get_Z64(const F64 z) const { return I64_QUANTIZE((z - z_offset) / z_scale_factor); }
};

#endif
