// Operations on the colour channels, the extra-bytes attributes, the
// transform's sixteen registers and the wave packet.
#include "filter/lasoperation_common.hpp"
#include "compression/decompressselective.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace opcommon;
using namespace critcommon;

namespace
{
// Short names for the row lambdas: O is the operation whose parsed values u, f and lf, registers
// and overflow field the apply function uses. Q is the point it changes, and A the parsed
// arguments a check sees.
typedef OpSimple& O;
typedef LASpoint* Q;
typedef OptionArgs& A;

TransformRow op(const char* keywords, const char* scans, const char* desc, const char* words, const char* name, const char* command, U32 bits, OpApply apply)
{
  return op_row(keywords, scans, desc, words, name, command, bits, apply);
}

// the same with a text written right after the name
TransformRow op_suffix(const char* keywords, const char* scans, const char* desc, const char* words, const char* name, const char* suffix,
                       const char* command, U32 bits, OpApply apply)
{
  // Rows built this way share one name such as "copy_attribute_into_" and differ only in the
  // suffix "R", "G", "B" or "I" that follows it.
  TransformRow row = op_row(keywords, scans, desc, words, name, command, bits, apply);
  row.payload.suffix = suffix;
  return row;
}

BOOL rgb_limit(U32 value, const char* channel)
{
  // Accepts 0 to 65535, the range of a U16 channel, and names the offending channel otherwise.
  if (value <= 65535) return TRUE;
  fprintf(stderr, "ERROR: cannot set RGB because %s is %u, which is larger than %u\n", channel, value, 65535u);
  return FALSE;
}

// register indices
BOOL register_index(A a, int k)
{
  // The transform has sixteen registers, so indices 0 to 15 are valid.
  if (a.u[k] <= 15) return TRUE;
  fprintf(stderr, "ERROR: '%s' index of register %u is out of valid [0,15] range\n", a.kw(), a.u[k]);
  return FALSE;
}

BOOL check_registers(A a, int k)
{
  // checked_each passes the argument position k, which picks the name used in the message; the
  // rows using this have three register arguments.
  static const char* const names[3] = {"input1", "input2", "output"};
  if (a.u[k] <= 15) return TRUE;
  fprintf(stderr, "ERROR: '%s' needs 3 arguments: input1 input2 output but %u is out-of-range for %s\n", a.kw(), a.u[k], names[k]);
  return FALSE;
}

// The colour ramp: entries "value r g b" read once, in file order; a point
// takes the colour of the entry nearest to its attribute value (the first
// entry at or below it, the last entry at or above it, the earlier entry
// on a tie).
class OpMapAttributeIntoRGB : public LASoperation
{
public:
  OpMapAttributeIntoRGB(U32 index, const char* file_name) : index(index), file_name(file_name)
  {
    // The whole ramp is read at construction. A file that cannot be opened leaves entries empty,
    // and transform then changes no point.
    FILE* file = fopen(file_name, "r");
    if (file == nullptr) return;
    char line[256];
    while (fgets(line, sizeof(line), file))
    {
      Entry e;
      unsigned int r, g, b;
      // Lines that do not start with four numbers, or that have a channel above 255, are skipped
      // without a message. Entries keep file order and are not sorted, so front and back are the
      // first and last lines read.
      if (sscanf(line, "%lf %u %u %u", &e.value, &r, &g, &b) == 4 && r < 256 && g < 256 && b < 256)
      {
        e.rgb[0] = (U16)r;
        e.rgb[1] = (U16)g;
        e.rgb[2] = (U16)b;
        entries.push_back(e);
      }
    }
    fclose(file);
  }
  const char* name() const override { return "map_attribute_into_RGB"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    // Writes the index and then the file name through optscan::quoted, while get_words hands the
    // name over as one bare word.
    optscan::append_printf(s, "-%s %u ", name(), index);
    s += optscan::quoted(file_name.c_str());
    s += " ";
    return (I32)(s.size() - old);
  }
  void get_words(std::vector<std::string>& words) const override
  {
    words.insert(words.end(), {std::string("-") + name(), std::to_string(index), file_name});
  }
  U32 decompress_selective() const override { return DECOMPRESS_SELECTIVE_EXTRA_BYTES; }
  const char* read_file_name() const override { return file_name.c_str(); }
  void transform(LASpoint* p) override
  {
    // Trace with entries at 0, 10 and 20: a = -5 takes 0 and a = 25 takes 20. a = 14 takes 10
    // (distance 4 against 6), and a = 15 also takes 10 because the strict < keeps the earlier
    // entry on the tie of 5.
    if (entries.empty()) return;
    const F64 a = lasattr::value(p, index);
    const Entry* pick;
    if (a <= entries.front().value) pick = &entries.front();
    else if (a >= entries.back().value) pick = &entries.back();
    else
    {
      pick = &entries.front();
      F64 best = fabs(a - pick->value);
      for (const Entry& e : entries)
      {
        const F64 distance = fabs(a - e.value);
        if (distance < best) { best = distance; pick = &e; }
      }
    }
    // Only the first three channels change; rgb[3] keeps its value.
    p->rgb[0] = pick->rgb[0];
    p->rgb[1] = pick->rgb[1];
    p->rgb[2] = pick->rgb[2];
  }

private:
  struct Entry
  {
    F64 value = 0.0;
    U16 rgb[3] = {0, 0, 0};
  };
  U32 index;
  std::string file_name;
  std::vector<Entry> entries;
};

// One number of a text file per point that reaches the operation; reset
// starts the file again.
class OpLoadAttributeFromText : public LASoperation
{
public:
  OpLoadAttributeFromText(U32 index, const char* file_name) : index(index), file_name(file_name)
  {
    // The file stays open between points. When it cannot be opened, file is null and every point
    // passes unchanged until reset tries again.
    file = fopen(file_name, "r");
  }
  ~OpLoadAttributeFromText() override
  {
    if (file) fclose(file);
  }
  const char* name() const override { return "load_attribute_from_text"; }
  I32 get_command(std::string& s) const override
  {
    size_t old = s.size();
    optscan::append_printf(s, "-%s %u ", name(), index);
    s += optscan::quoted(file_name.c_str());
    s += " ";
    return (I32)(s.size() - old);
  }
  void get_words(std::vector<std::string>& words) const override
  {
    words.insert(words.end(), {std::string("-") + name(), std::to_string(index), file_name});
  }
  const char* read_file_name() const override { return file_name.c_str(); }
  void transform(LASpoint* p) override
  {
    if (file == nullptr) return;
    char line[256];
    // Each point consumes lines until one begins with a number, so lines without one are skipped
    // and do not use up a point. At the end of the file it is closed and set to null, leaving this
    // point and every later one untouched.
    while (fgets(line, sizeof(line), file))
    {
      F64 value;
      if (sscanf(line, "%lf", &value) == 1)
      {
        lasattr::store(p, index, value);
        return;
      }
    }
    fclose(file);
    file = nullptr;
  }
  // leaves the overflow count alone
  void reset() override
  {
    if (file) fclose(file);
    // Reopens from the first line, so a second pass over the same input gets the same values in
    // the same order.
    file = fopen(file_name.c_str(), "r");
  }

private:
  U32 index;
  std::string file_name;
  FILE* file;
};

OptionResult file_operation(TransformParser& p, A a, BOOL ramp)
{
  // a.text[1] is the file name and a.u[0] the attribute index. The file is opened here only to
  // report an unreadable file while parsing, then closed; the operation opens it again itself.
  if (!check_file_name(a.kw(), a.text[1])) return OPTION_FAILED;
  FILE* file = fopen(a.text[1], "r");
  if (file == nullptr)
  {
    fprintf(stderr, ramp ? "ERROR: '%s' needs text file with map but '%s' cannot be opened\n"
                         : "ERROR: '%s' needs text file with attribute values but '%s' cannot be opened\n", a.kw(), a.text[1]);
    return OPTION_FAILED;
  }
  fclose(file);
  if (ramp) return p.add(new OpMapAttributeIntoRGB(a.u[0], a.text[1]));
  return p.add(new OpLoadAttributeFromText(a.u[0], a.text[1]));
}

// "-multiply_scaled_intensity_into_RGB_<channel>" and the divided form: the
// argument is read and checked before the channel word is compared.
OptionResult multiply_into_colour(TransformParser& p, A a, BOOL divided)
{
  static const char* const words[4] = {"_red", "_green", "_blue", "_nir"};
  // The row is registered as a prefix, so the keyword carries a channel word after it. rest is
  // that tail, and a tail other than the four words returns OPTION_NOT_MINE.
  const char* rest = a.kw() + strlen(divided ? "-multiply_divided_intensity_into_RGB" : "-multiply_scaled_intensity_into_RGB");
  for (U32 c = 0; c < 4; c++)
  {
    if (strcmp(rest, words[c]) != 0) continue;
    OptionArgs t;
    t.n = 1;
    // The divided form is stored as its reciprocal, so both forms become one operation named
    // multiply_scaled_intensity_into_RGB and write back as the scaled form. For example,
    // "-multiply_divided_intensity_into_RGB_green 4" becomes scale 0.25 on channel 1.
    t.f[0] = divided ? 1.0f / a.f[0] : a.f[0];
    // u[1] holds the channel index: 0 to 2 for red, green and blue, 3 for rgb[3], the nir channel.
    t.u[1] = c;
    OpSpec spec;
    spec.name = "multiply_scaled_intensity_into_RGB";
    spec.suffix = words[c];
    spec.command = "F";
    spec.bits = (c == 3) ? (DECOMPRESS_SELECTIVE_NIR | DECOMPRESS_SELECTIVE_RGB | DECOMPRESS_SELECTIVE_INTENSITY) : (DECOMPRESS_SELECTIVE_RGB | DECOMPRESS_SELECTIVE_INTENSITY);   // the nir channel is read too
    // The channel is multiplied by intensity times scale and passed through clamp16: intensity
    // 100, scale 0.25 and green 200 give 5000.
    spec.apply = [](O o, Q q) { q->rgb[o.u[1]] = clamp16(((F32)q->intensity * o.f[0]) * (F32)q->rgb[o.u[1]]); };
    return p.add(new OpSimple(spec, t, p.transform->registers));
  }
  return OPTION_NOT_MINE;
}

void set_rgb(Q q, const OpSimple& o, int first)
{
  // Copies three consecutive parsed values starting at position first. The rows that call this
  // check each of them against 65535, so the U16 casts keep them whole.
  q->rgb[0] = (U16)o.u[first];
  q->rgb[1] = (U16)o.u[first + 1];
  q->rgb[2] = (U16)o.u[first + 2];
}
} // namespace

std::vector<TransformRow> transform_rows_colour()
{
  return {
    // colours
    op("-set_RGB", "uuu", "3 arguments: R G B", "R|G|B", "set_RGB", "DDD", 0, [](O o, Q q) { set_rgb(q, o, 0); })
      .checked_each([](A a, int k) { static const char* const c[3] = {"R", "G", "B"}; return rgb_limit(a.u[k], c[k]); }),
    // a class above 31 is compared with the extended class of every point
    op("-set_RGB_of_class", "uuuu", "4 arguments: classification R G B", "classification|R|G|B", "set_RGB_of_class", "DDDD", DECOMPRESS_SELECTIVE_CLASSIFICATION, [](O o, Q q) {
      // For a class of 31 or less the point's class comes from point_class, so set_RGB_of_class 40
      // matches only points whose extended_classification is 40.
      const U32 c = (o.u[0] <= 31) ? point_class(q) : q->extended_classification;
      // The colour sits at positions 1 to 3 because position 0 holds the class.
      if (c == o.u[0]) set_rgb(q, o, 1); })
      .checked_each([](A a, int k) {
        static const char* const c[4] = {"classification", "R", "G", "B"};
        // k is the argument position: position 0 is the class, limited to 255, and positions 1 to
        // 3 go through rgb_limit.
        if (k > 0) return rgb_limit(a.u[k], c[k]);
        if (a.u[0] <= 255) return TRUE;
        fprintf(stderr, "ERROR: cannot set RGB because classification is %u, which is larger than %u\n", a.u[0], 255u);
        return FALSE; }),
    op("-scale_RGB -scale_rgb", "fff", "3 arguments: scale_R scale_G scale_B", "number", "scale_RGB", "GGG", DECOMPRESS_SELECTIVE_RGB, [](O o, Q q) {
      // Each channel is multiplied by its own factor and passed through clamp16: a factor of 0.5
      // takes 1000 to 500.
      for (int c = 0; c < 3; c++) q->rgb[c] = clamp16((F32)q->rgb[c] * o.f[c]); }),
    op("-scale_RGB_down -scale_rgb_down", "", nullptr, nullptr, "scale_RGB_down", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) {
      // Shifting right by 8 keeps the high byte: 65535 becomes 255 and 0x1200 becomes 0x12.
      for (int c = 0; c < 3; c++) q->rgb[c] = (U16)(q->rgb[c] >> 8); }),
    op("-scale_RGB_up -scale_rgb_up", "", nullptr, nullptr, "scale_RGB_up", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) {
      // Shifting left by 8 and casting to U16 moves an 8-bit value into the high byte: 255 becomes
      // 65280, while 256 shifts to 65536 and the cast leaves 0.
      for (int c = 0; c < 3; c++) q->rgb[c] = (U16)(q->rgb[c] << 8); }),
    op("-scale_RGB_to_8bit -scale_rgb_to_8bit", "", nullptr, nullptr, "scale_RGB_to_8bit", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) {
      // Only a point with some channel at 256 or more is taken as 16-bit, and then all three are
      // shifted together: (300, 10, 10) becomes (1, 0, 0). A second run then changes nothing,
      // since every channel is below 256.
      if (q->rgb[0] >= 256 || q->rgb[1] >= 256 || q->rgb[2] >= 256)
        for (int c = 0; c < 3; c++) q->rgb[c] = (U16)(q->rgb[c] >> 8); }),
    op("-scale_RGB_to_16bit -scale_rgb_to_16bit", "", nullptr, nullptr, "scale_RGB_to_16bit", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) {
      // Only a point whose three channels are all below 256 is scaled, each by 256: (255, 0, 1)
      // becomes (65280, 0, 256). One channel at 256 or above leaves all three as they are.
      if (q->rgb[0] < 256 && q->rgb[1] < 256 && q->rgb[2] < 256)
        for (int c = 0; c < 3; c++) q->rgb[c] = (U16)(q->rgb[c] * 256); }),
    op("-switch_R_G", "", nullptr, nullptr, "switch_R_G", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) { const U16 t = q->rgb[0]; q->rgb[0] = q->rgb[1]; q->rgb[1] = t; }),
    op("-switch_R_B", "", nullptr, nullptr, "switch_R_B", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) { const U16 t = q->rgb[0]; q->rgb[0] = q->rgb[2]; q->rgb[2] = t; }),
    op("-switch_G_B", "", nullptr, nullptr, "switch_G_B", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) { const U16 t = q->rgb[1]; q->rgb[1] = q->rgb[2]; q->rgb[2] = t; }),
    op("-switch_RGBI_into_CIR", "", nullptr, nullptr, "switch_RGBI_into_CIR", "", (DECOMPRESS_SELECTIVE_NIR | DECOMPRESS_SELECTIVE_RGB), [](O, Q q) {
      // The old red and green are saved first because their slots are overwritten. Nir goes to
      // red, red to green and green to blue, and the old blue is lost.
      const U16 r = q->rgb[0], g = q->rgb[1];
      q->rgb[0] = q->rgb[3]; q->rgb[1] = r; q->rgb[2] = g; }),
    op("-switch_RGB_intensity_into_CIR", "", nullptr, nullptr, "switch_RGB_intensity_into_CIR", "", (DECOMPRESS_SELECTIVE_RGB | DECOMPRESS_SELECTIVE_INTENSITY), [](O, Q q) {
      // The same shift as the RGBI form, with the intensity taking the red slot, so no nir channel
      // needs to be read.
      const U16 r = q->rgb[0], g = q->rgb[1];
      q->rgb[0] = q->intensity; q->rgb[1] = r; q->rgb[2] = g; }),
    op("-copy_R_into_NIR", "", nullptr, nullptr, "copy_R_into_NIR", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) { q->rgb[3] = q->rgb[0]; }),
    op("-copy_G_into_NIR", "", nullptr, nullptr, "copy_G_into_NIR", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) { q->rgb[3] = q->rgb[1]; }),
    op("-copy_B_into_NIR", "", nullptr, nullptr, "copy_B_into_NIR", "", DECOMPRESS_SELECTIVE_RGB, [](O, Q q) { q->rgb[3] = q->rgb[2]; }),
    op("-copy_intensity_into_NIR", "", nullptr, nullptr, "copy_intensity_into_NIR", "", DECOMPRESS_SELECTIVE_INTENSITY, [](O, Q q) { q->rgb[3] = q->intensity; }),
    op_suffix("-copy_attribute_into_R", "u", "1 argument: index of attribute", "index", "copy_attribute_into_", "R", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES, [](O o, Q q) { q->rgb[0] = clamp16(lasattr::value(q, o.u[0])); }),
    op_suffix("-copy_attribute_into_G", "u", "1 argument: index of attribute", "index", "copy_attribute_into_", "G", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES, [](O o, Q q) { q->rgb[1] = clamp16(lasattr::value(q, o.u[0])); }),
    op_suffix("-copy_attribute_into_B", "u", "1 argument: index of attribute", "index", "copy_attribute_into_", "B", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES, [](O o, Q q) { q->rgb[2] = clamp16(lasattr::value(q, o.u[0])); }),
    op_suffix("-copy_attribute_into_I", "u", "1 argument: index of attribute", "index", "copy_attribute_into_", "I", "u", DECOMPRESS_SELECTIVE_EXTRA_BYTES, [](O o, Q q) { q->rgb[3] = clamp16(lasattr::value(q, o.u[0])); }),
    op_special("-multiply_scaled_intensity_into_RGB", "f", "1 argument: scale", "scale", [](TransformParser& p, A a) { return multiply_into_colour(p, a, FALSE); })
      .as_prefix()
      .checked([](A a) { if (a.f[0] != 0.0f) return TRUE; fprintf(stderr, "ERROR: '%s' needs 1 argument: scale but '%g' is no valid scale\n", a.kw(), (F64)a.f[0]); return FALSE; }),
    op_special("-multiply_divided_intensity_into_RGB", "f", "1 argument: divisor", "divisor", [](TransformParser& p, A a) { return multiply_into_colour(p, a, TRUE); })
      .as_prefix()
      .missing("ERROR: '%s' needs 1 argument: divisor \n")
      .invalid_desc("1 argument: scale")
      // an infinite divisor gives the scale 0, which the option text could not carry
      .checked([](A a) { if (a.f[0] != 0.0f && 1.0f / a.f[0] != 0.0f) return TRUE; fprintf(stderr, "ERROR: '%s' needs 1 argument: scale but '%g' is no valid divisor\n", a.kw(), (F64)a.f[0]); return FALSE; }),
    op_special("-map_attribute_into_RGB", "us", "2 arguments: attribute_index map_file_name.txt", "attribute_index", [](TransformParser& p, A a) { return file_operation(p, a, TRUE); }),

    // extra-bytes attributes
    op("-set_attribute", "uF", "2 arguments: index value", "index|value", "set_attribute", "ug", 0, [](O o, Q q) { lasattr::store(q, o.u[0], o.lf[1]); }),
    op("-scale_attribute", "uf", "2 arguments: index scale", "index|scale", "scale_attribute", "uG", DECOMPRESS_SELECTIVE_EXTRA_BYTES, [](O o, Q q) {
      // The attribute changes only when lasattr::read succeeds; otherwise the point keeps it as it
      // was. A value of 3 with scale 2 becomes 6.
      F64 v;
      if (lasattr::read(q, o.u[0], &v)) lasattr::store(q, o.u[0], v * o.f[1]); }),
    op("-translate_attribute", "uF", "2 arguments: index offset", "index|offset", "translate_attribute", "uL", DECOMPRESS_SELECTIVE_EXTRA_BYTES, [](O o, Q q) {
      // The same pattern with an added offset: 3 plus 1.5 stores 4.5.
      F64 v;
      if (lasattr::read(q, o.u[0], &v)) lasattr::store(q, o.u[0], v + o.lf[1]); }),
    op("-copy_user_data_into_attribute", "u", "1 argument: index", "index", "copy_user_data_into_attribute", "u", DECOMPRESS_SELECTIVE_USER_DATA, [](O o, Q q) { lasattr::store(q, o.u[0], q->user_data); }),
    op("-copy_intensity_into_attribute", "u", "1 argument: index", "index", "copy_intensity_into_attribute", "u", DECOMPRESS_SELECTIVE_INTENSITY, [](O o, Q q) { lasattr::store(q, o.u[0], q->intensity); }),
    op("-copy_z_into_attribute", "u", "1 argument: index", "index", "copy_z_into_attribute", "u", DECOMPRESS_SELECTIVE_Z, [](O o, Q q) { lasattr::store(q, o.u[0], q->get_z()); }),
    op_special("-load_attribute_from_text", "us", "2 arguments: attribute_index attribute_file_name.txt", "attribute_index", [](TransformParser& p, A a) { return file_operation(p, a, FALSE); }),

    // registers
    op("-set_register", "uF", "2 arguments: index value", "index|value", "set_register", "ug", 0, [](O o, Q) { o.registers[o.u[0]] = o.lf[1]; })
      .checked([](A a) { return register_index(a, 0); }),
    op("-scale_register", "uf", "2 arguments: index scale", "index|scale", "scale_register", "uG", 0, [](O o, Q) { o.registers[o.u[0]] *= o.f[1]; })
      .checked([](A a) { return register_index(a, 0); }),
    op("-translate_register", "uF", "2 arguments: index offset", "index|offset", "translate_register", "uL", 0, [](O o, Q) { o.registers[o.u[0]] += o.lf[1]; })
      .checked([](A a) { return register_index(a, 0); }),
    op("-add_registers", "uuu", "3 arguments: input1 input2 output", "input1|input2|input3", "add_registers", "uuu", 0,
       [](O o, Q) { o.registers[o.u[2]] = o.registers[o.u[0]] + o.registers[o.u[1]]; })
      .checked_each(check_registers),
    op("-multiply_registers", "uuu", "3 arguments: input1 input2 output", "input1|input2|input3", "multiply_registers", "uuu", 0,
       [](O o, Q) { o.registers[o.u[2]] = o.registers[o.u[0]] * o.registers[o.u[1]]; })
      .checked_each(check_registers),
    op("-copy_intensity_into_register", "u", "1 argument: index", "index", "copy_intensity_into_register", "u", DECOMPRESS_SELECTIVE_INTENSITY, [](O o, Q q) { o.registers[o.u[0]] = q->intensity; })
      .checked([](A a) { return register_index(a, 0); }),
    op("-copy_user_data_into_register", "u", "1 argument: index", "index", "copy_user_data_into_register", "u", DECOMPRESS_SELECTIVE_USER_DATA, [](O o, Q q) { o.registers[o.u[0]] = q->user_data; })
      .checked([](A a) { return register_index(a, 0); }),
    op("-copy_point_source_into_register", "u", "1 argument: index", "index", "copy_point_source_into_register", "u", DECOMPRESS_SELECTIVE_POINT_SOURCE, [](O o, Q q) { o.registers[o.u[0]] = q->point_source_ID; })
      .checked([](A a) { return register_index(a, 0); }),
    op("-copy_attribute_into_register", "uu", "2 arguments: index of attribute, index of register", nullptr, "copy_attribute_into_register", "uu", DECOMPRESS_SELECTIVE_EXTRA_BYTES,
       [](O o, Q q) { o.registers[o.u[1]] = lasattr::value(q, o.u[0]); })
      .invalid("ERROR: '%s' 1st of 2 arguments index of attribute '%s' is no valid index\n|ERROR: '%s' 2nd of 2 arguments index of register '%s' is no valid index\n")
      .checked([](A a) { if (a.u[1] <= 15) return TRUE; fprintf(stderr, "ERROR: '%s' 2nd of 2 arguments index of register %u is out of valid [0,15] range\n", a.kw(), a.u[1]); return FALSE; }),
    with_box(op("-copy_register_into_x", "u", "1 argument: index of register", "index", "copy_register_into_x", "u", 0, [](O o, Q q) { store_x(q, o.registers[o.u[0]], &o.overflow); }), box_of_points_only)
      .checked([](A a) { return register_index(a, 0); }),
    with_box(op("-copy_register_into_y", "u", "1 argument: index of register", "index", "copy_register_into_y", "u", 0, [](O o, Q q) { store_y(q, o.registers[o.u[0]], &o.overflow); }), box_of_points_only)
      .checked([](A a) { return register_index(a, 0); }),
    with_box(op("-copy_register_into_z", "u", "1 argument: index of register", "index", "copy_register_into_z", "u", 0, [](O o, Q q) { store_z(q, o.registers[o.u[0]], &o.overflow); }), box_of_points_only)
      .checked([](A a) { return register_index(a, 0); }),
    op("-copy_register_into_user_data", "u", "1 argument: index of register", "index", "copy_register_into_user_data", "u", 0, [](O o, Q q) { q->user_data = clamp8(o.registers[o.u[0]]); })
      .checked([](A a) { return register_index(a, 0); }),
    op("-copy_register_into_intensity", "u", "1 argument: index of register", "index", "copy_register_into_intensity", "u", 0, [](O o, Q q) { q->intensity = clamp16(o.registers[o.u[0]]); })
      .checked([](A a) { return register_index(a, 0); }),
    op("-copy_register_into_point_source", "u", "1 argument: index of register", "index", "copy_register_into_point_source", "u", 0, [](O o, Q q) { q->point_source_ID = clamp16(o.registers[o.u[0]]); })
      .checked([](A a) { return register_index(a, 0); }),
    op_suffix("-copy_register_into_R", "u", "1 argument: index of register", "index", "copy_register_into_", "R", "u", 0, [](O o, Q q) { q->rgb[0] = clamp16(o.registers[o.u[0]]); })
      .checked([](A a) { return register_index(a, 0); }),
    op_suffix("-copy_register_into_G", "u", "1 argument: index of register", "index", "copy_register_into_", "G", "u", 0, [](O o, Q q) { q->rgb[1] = clamp16(o.registers[o.u[0]]); })
      .checked([](A a) { return register_index(a, 0); }),
    op_suffix("-copy_register_into_B", "u", "1 argument: index of register", "index", "copy_register_into_", "B", "u", 0, [](O o, Q q) { q->rgb[2] = clamp16(o.registers[o.u[0]]); })
      .checked([](A a) { return register_index(a, 0); }),
    op_suffix("-copy_register_into_I", "u", "1 argument: index of register", "index", "copy_register_into_", "I", "u", 0, [](O o, Q q) { q->rgb[3] = clamp16(o.registers[o.u[0]]); })
      .checked([](A a) { return register_index(a, 0); }),
    op("-copy_register_into_attribute", "uu", "2 arguments: index of register, index of attribute", nullptr, "copy_register_into_attribute", "uu", 0,
       [](O o, Q q) { lasattr::store(q, o.u[1], o.registers[o.u[0]]); })
      .invalid("ERROR: '%s' 1st of 2 arguments index of register '%s' is no valid index\n|ERROR: '%s' 2nd of 2 arguments index of attribute '%s' is no valid index\n")
      .checked([](A a) { if (a.u[0] <= 15) return TRUE; fprintf(stderr, "ERROR: '%s' 1st of 2 arguments index of register %u is out of valid [0,15] range\n", a.kw(), a.u[0]); return FALSE; }),

    // wave packet: negate the three parametric offsets (bytes 17 to 28)
    op("-flip_waveform_direction", "", nullptr, nullptr, "flip_waveform_direction", "", DECOMPRESS_SELECTIVE_WAVEPACKET, [](O, Q q) {
      // The offsets are three 4-byte floats at bytes 17, 21 and 25 of the wave packet. memcpy
      // reads and writes them without assuming the byte buffer's alignment, and negation flips
      // only the sign, so 1.5 becomes -1.5.
      for (int k = 0; k < 3; k++)
      {
        F32 v;
        memcpy(&v, q->wave_packet + 17 + 4 * k, 4);
        v = -v;
        memcpy(q->wave_packet + 17 + 4 * k, &v, 4);
      } }),
  };
}
