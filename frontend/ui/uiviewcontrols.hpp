// The toolkit's view controls: a trackball that rotates a live 4x4 matrix
// (OpenGL's column order) and keeps spinning after a flick, and translation
// pads that move live values by mouse drags.
#ifndef QUORVANE_FRONTEND_UI_UIVIEWCONTROLS_HPP
#define QUORVANE_FRONTEND_UI_UIVIEWCONTROLS_HPP

#include "frontend/ui/uicontrol.hpp"

namespace ui
{
class Rotation : public Control
{
public:
  Rotation(Control* parent, const std::string& name, float* live_matrix = nullptr, int id = -1, Callback callback = nullptr);
  // Binds the control to another matrix (the view state changed).
  void set_float_array_live(float* matrix);
  const float* get_matrix() const { return matrix; }
  void reset();
  // Share of the release speed kept per idle step: 0 stops at once, 1 keeps
  // spinning at the same speed.
  void set_spin(float factor) { spin = factor; }
  bool is_spinning() const { return spinning; }
  void stop_spinning() { spinning = false; }
  // Applies the rotation a drag from (x0, y0) to (x1, y1) makes.
  void drag(int x0, int y0, int x1, int y1);

  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool mouse_down(int button, int x, int y) override;
  void mouse_drag(int x, int y) override;
  void mouse_up(int x, int y, bool inside) override;
  bool idle() override;

  static constexpr int SIZE = 56;

private:
  void apply(const float rotation[16]);
  Rect ball() const;
  float own[16];
  float* matrix;
  float last[16];
  bool have_last = false;
  float spin = 0.0f;
  bool spinning = false;
  int previous_x = 0, previous_y = 0;
};

enum TranslationType
{
  TRANSLATION_XY,
  TRANSLATION_X,
  TRANSLATION_Y,
  TRANSLATION_Z
};

class Translation : public Control
{
public:
  Translation(Control* parent, const std::string& name, TranslationType type, float* live = nullptr, int id = -1,
              Callback callback = nullptr);
  void set_float_array_live(float* values);
  void set_speed(float new_speed) { speed = new_speed; }
  float get_x() const { return values[0]; }
  float get_y() const { return type == TRANSLATION_XY ? values[1] : values[0]; }
  float get_z() const { return values[0]; }
  // Moves as a drag by (dx, dy) pixels does (y down).
  void drag(int dx, int dy);

  void measure(int* width, int* height) const override;
  void draw(Painter& painter) const override;
  bool mouse_down(int button, int x, int y) override;
  void mouse_drag(int x, int y) override;

private:
  Rect pad() const;
  TranslationType type;
  float own[2] = {0, 0};
  float* values;
  float speed = 1.0f;
  int previous_x = 0, previous_y = 0;
};
} // namespace ui

#endif
