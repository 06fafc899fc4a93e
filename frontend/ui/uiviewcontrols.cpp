// Rotation trackball and translation pads of the window toolkit.
#include "frontend/ui/uiviewcontrols.hpp"
#include "frontend/ui/uiwindow.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui
{
// The definition std::max binds its reference to.
const int Rotation::SIZE;
namespace
{
// Writes the 4x4 identity; the diagonal entries are indices 0, 5, 10 and 15, which are exactly
// those with i % 5 == 0.
void identity(float m[16])
{
  for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// out = a * b, column-major 4x4.
void multiply(const float a[16], const float b[16], float out[16])
{
  // Builds the product in a local array and copies it out only at the end, so out may be the same
  // array as a or b; apply relies on this when it passes the live matrix as both b and out.
  // Element (row, column) sits at column * 4 + row, and sums run in double.
  float r[16];
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++)
    {
      double s = 0;
      for (int k = 0; k < 4; k++) s += static_cast<double>(a[k * 4 + row]) * b[c * 4 + k];
      r[c * 4 + row] = static_cast<float>(s);
    }
  memcpy(out, r, sizeof(r));
}

// Point on the unit trackball sphere under a pixel of the ball.
void ball_point(int x, int y, const Rect& ball, double p[3])
{
  // Maps the pixel into [-1, 1] around the ball's centre with y flipped so that up is positive,
  // then lifts it onto the sphere. With ball x 0, y 0, w 56 (r 28), the pixel (42, 14) gives p =
  // (0.5, 0.5) and d = 0.5, so z = sqrt(0.5). A pixel outside the circle (d > 1) is pulled onto
  // its rim with z = 0.
  const double r = ball.w / 2.0;
  p[0] = (x - (ball.x + r)) / r;
  p[1] = ((ball.y + r) - y) / r;
  const double d = p[0] * p[0] + p[1] * p[1];
  if (d > 1.0)
  {
    const double n = std::sqrt(d);
    p[0] /= n;
    p[1] /= n;
    p[2] = 0.0;
  }
  else
    p[2] = std::sqrt(1.0 - d);
}
} // namespace

// matrix points at the caller's array when one is given, else at own. Only own and last are set to
// identity; a live matrix keeps the values it already holds.
Rotation::Rotation(Control* parent, const std::string& name, float* live_matrix, int id, Callback callback)
  : Control(parent, name, id, callback), matrix(live_matrix ? live_matrix : own)
{
  identity(own);
  identity(last);
}

void Rotation::set_float_array_live(float* new_matrix)
{
  // Spinning stops, so the last step of the old matrix is never applied to the new one.
  matrix = new_matrix ? new_matrix : own;
  spinning = false;
  changed();
}

void Rotation::reset()
{
  // Writes identity into whichever array is bound, which is the caller's live matrix when one was
  // given.
  identity(matrix);
  spinning = false;
  changed();
}

Rect Rotation::ball() const
{
  return Rect{rect.x + (rect.w - SIZE) / 2, rect.y, SIZE, SIZE};
}

void Rotation::apply(const float rotation[16])
{
  // Premultiplies (matrix = rotation * matrix), so each new step acts after all earlier rotations.
  multiply(rotation, matrix, matrix);
  changed();
  notify();
}

void Rotation::drag(int x0, int y0, int x1, int y1)
{
  double a[3], b[3];
  const Rect r = ball();
  ball_point(x0, y0, r, a);
  ball_point(x1, y1, r, b);
  // The axis is the cross product a x b. Identical points, or points on opposite sides of the
  // sphere, give a near-zero axis; the method then returns without touching the matrix or last.
  double axis[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  if (length < 1e-9) return;
  for (double& v : axis) v /= length;
  // The dot product is clamped into [-1, 1] so that rounding just past 1 cannot make acos return
  // NaN.
  const double angle = std::acos(std::min(1.0, std::max(-1.0, a[0] * b[0] + a[1] * b[1] + a[2] * b[2])));
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  const double x = axis[0], y = axis[1], z = axis[2];
  // The axis-angle rotation matrix, written column by column to match the column order used by
  // multiply.
  float rotation[16] = {static_cast<float>(t * x * x + c),     static_cast<float>(t * x * y + s * z), static_cast<float>(t * x * z - s * y), 0,
                        static_cast<float>(t * x * y - s * z), static_cast<float>(t * y * y + c),     static_cast<float>(t * y * z + s * x), 0,
                        static_cast<float>(t * x * z + s * y), static_cast<float>(t * y * z - s * x), static_cast<float>(t * z * z + c),     0,
                        0, 0, 0, 1};
  // Kept for the spin after release; have_last lets mouse_up know that a drag step exists.
  memcpy(last, rotation, sizeof(last));
  have_last = true;
  apply(rotation);
}

void Rotation::measure(int* width, int* height) const
{
  *width = std::max(requested_width, std::max(SIZE, text_width(name)));
  *height = SIZE + FONT_HEIGHT + 2;
}

void Rotation::draw(Painter& painter) const
{
  const Rect r = ball();
  painter.fill(r, is_enabled() ? Colour{170, 170, 190} : colours::background);
  painter.frame(r, colours::dark);
  // The rotated x and y axes, projected.
  const int cx = r.x + r.w / 2, cy = r.y + r.h / 2, l = r.w / 2 - 4;
  // Columns 0 and 1 of the matrix are the rotated x and y axes; only their x and y parts are
  // drawn, with the screen's y pointing down, hence the minus sign.
  painter.line(cx, cy, cx + static_cast<int>(matrix[0] * l), cy - static_cast<int>(matrix[1] * l), Colour{200, 0, 0});
  painter.line(cx, cy, cx + static_cast<int>(matrix[4] * l), cy - static_cast<int>(matrix[5] * l), Colour{0, 150, 0});
  painter.text(rect.x + (rect.w - text_width(name)) / 2, r.y + r.h + 1, name, text_colour());
}

bool Rotation::mouse_down(int button, int x, int y)
{
  if (button != MOUSE_LEFT) return false;
  // A press stops any spin, and a press with no drag leaves have_last false, so releasing it
  // starts no spin.
  spinning = false;
  have_last = false;
  previous_x = x;
  previous_y = y;
  return true;
}

void Rotation::mouse_drag(int x, int y)
{
  // Events with no movement are skipped, so the last step is not overwritten by a no-op.
  if (x == previous_x && y == previous_y) return;
  drag(previous_x, previous_y, x, y);
  previous_x = x;
  previous_y = y;
}

void Rotation::mouse_up(int, int, bool)
{
  // Spin starts only when the spin factor is above 0 and the drag made a step.
  if (spin > 0.0f && have_last)
  {
    spinning = true;
    Master::instance().request_idle();
  }
}

bool Rotation::idle()
{
  if (!spinning) return false;
  // With spin below 1, each idle step mixes last with the identity. With spin 0.5, the
  // off-diagonal terms halve on every step, and the spin ends once entries 0 and 5 are within 1e-6
  // of 1. With spin 1 or more the same step repeats until something stops it.
  if (spin < 1.0f)
  {
    // Slow down: blend the last step toward no rotation.
    float step[16];
    float id[16];
    identity(id);
    for (int i = 0; i < 16; i++) step[i] = spin * last[i] + (1.0f - spin) * id[i];
    memcpy(last, step, sizeof(last));
    if (std::fabs(last[0] - 1.0f) < 1e-6f && std::fabs(last[5] - 1.0f) < 1e-6f) spinning = false;
  }
  apply(last);
  // The returned value tells the caller whether more idle steps are wanted.
  return spinning;
}

Translation::Translation(Control* parent, const std::string& name, TranslationType type, float* live, int id, Callback callback)
  : Control(parent, name, id, callback), type(type), values(live ? live : own)
{
}

void Translation::set_float_array_live(float* new_values)
{
  values = new_values ? new_values : own;
  changed();
}

void Translation::drag(int dx, int dy)
{
  switch (type)
  {
  case TRANSLATION_XY:
    // In XY mode, dragging right raises values[0] and dragging up raises values[1]. With speed
    // 0.5, a drag of (4, -2) adds 2 and 1.
    values[0] += dx * speed;
    values[1] -= dy * speed;
    break;
  case TRANSLATION_X: values[0] += dx * speed; break;
  // The Y and Z pads both drive values[0] by vertical motion, with upward drags adding.
  case TRANSLATION_Y:
  case TRANSLATION_Z: values[0] -= dy * speed; break;
  }
  changed();
  notify();
}

Rect Translation::pad() const
{
  const int size = Rotation::SIZE;
  return Rect{rect.x + (rect.w - size) / 2, rect.y, size, size};
}

void Translation::measure(int* width, int* height) const
{
  *width = std::max(requested_width, std::max(Rotation::SIZE, text_width(name)));
  *height = Rotation::SIZE + FONT_HEIGHT + 2;
}

void Translation::draw(Painter& painter) const
{
  const Rect r = pad();
  painter.fill(r, is_enabled() ? Colour{190, 190, 170} : colours::background);
  painter.frame(r, colours::dark);
  const int cx = r.x + r.w / 2, cy = r.y + r.h / 2, l = r.w / 2 - 6;
  // A horizontal stroke for the pads that move x, and a vertical stroke for every pad except X.
  if (type == TRANSLATION_XY || type == TRANSLATION_X) painter.line(cx - l, cy, cx + l, cy, colours::text);
  if (type != TRANSLATION_X) painter.line(cx, cy - l, cx, cy + l, colours::text);
  painter.text(rect.x + (rect.w - text_width(name)) / 2, r.y + r.h + 1, name, text_colour());
}

bool Translation::mouse_down(int button, int x, int y)
{
  if (button != MOUSE_LEFT) return false;
  previous_x = x;
  previous_y = y;
  return true;
}

void Translation::mouse_drag(int x, int y)
{
  // The delta is taken before the previous position is replaced; a zero move changes nothing and
  // sends no notification.
  const int dx = x - previous_x, dy = y - previous_y;
  previous_x = x;
  previous_y = y;
  if (dx || dy) drag(dx, dy);
}
} // namespace ui
