/*
 * Parses drapehue's own command-line options into a DrapeOptions and checks them before a run. The
 * tool's keyword rows, together with the common ones, are built once into a static table.
 * parse_drape_options runs that table over argv with a DrapeOptionParser, whose handlers write
 * through its pointer into the options. check_drape_options then applies the numbered checks in
 * order: layers, window, multi-core hand-over, input, image, colour or classification mode and
 * output. It returns ERROR_EXIT, DRAPE_GUI, DRAPE_HAND_OVER or DRAPE_CONTINUE, and the mode check
 * fills in defaults (band 0, RGB) that later code reads.
 */
#include "tools/drapehue/drapeoptions.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void print_drape_version()
{
  fprintf(stderr, "drapehue of Quorvane by the Quorvane developers, version 201003\n");
}

void print_drape_usage()
{
  static const char* const lines[] = {
      "usage:\n",
      "drapehue -i in.las -image ortho.tif -o out.tnx\n",
      "drapehue -i in.tnx -image ortho.png -dont_scale_rgb_up -odix _rgb -otnx\n",
      "drapehue -i in_rgb.tnx -image ortho.tif -zero_rgb -odix _new -otnx\n",
      "drapehue -i lidar\\*.tnx -imagedir ortho -odir colored_lidar -otnx -cores 4\n",
      "drapehue -i lidar\\*.tnx -odir colored_lidar -otnx -cores 4\n",
      "drapehue -h\n",
  };
  for (const char* line : lines) fputs(line, stderr);
}

namespace
{
const I32 ERROR_EXIT = 1;

// The version and usage printers handed to the common parser, which prints them for the common
// options.
const ToolTexts drape_texts = {print_drape_version, print_drape_usage, TRUE};

// An -add_extra number: atof is not 0, or the text is exactly "0" or "0.0".
BOOL is_extra_number(const char* arg)
{
  // For example "0.5" and "0" count as numbers, while "abc" and "0.00" do not: atof gives 0 for
  // both and neither is spelled exactly "0" or "0.0".
  return atof(arg) != 0.0 || strcmp(arg, "0") == 0 || strcmp(arg, "0.0") == 0;
}

// What the handlers of drapehue's own rows see.
struct DrapeOptionParser : ToolOptionParser
{
  // The same options object that the base parser was given, kept here with its DrapeOptions type
  // so that the handlers can reach drapehue's fields.
  DrapeOptions* o;
  explicit DrapeOptionParser(DrapeOptions* o) : ToolOptionParser(o, &drape_texts), o(o) {}

  // The argument k places past the current keyword at index i; callers check missing(k) first so
  // that this stays inside argv.
  const char* next(int k = 1) const { return argv[i + k]; }

  static OptionResult add_extra(DrapeOptionParser& p, OptionArgs& a)
  {
    // The data type, name and description are required; the five numbers after them are optional.
    if (p.missing(3))
    {
      fprintf(stderr, "ERROR: '%s' needs at least 3 arguments: data_type name description\n", a.kw());
      print_drape_usage();
      return OPTION_FAILED;
    }
    // The limit is checked before any argument is taken, so a refused request consumes nothing.
    if (p.o->attributes.size() >= DRAPE_MAX_ATTRIBUTE_REQUESTS)
    {
      fprintf(stderr, "ERROR: at most %d attributes can be requested with '%s'\n", DRAPE_MAX_ATTRIBUTE_REQUESTS, a.kw());
      return OPTION_FAILED;
    }
    DrapeAttributeRequest request;
    request.data_type = atoi(p.next(1));
    request.name = p.next(2);
    request.description = p.next(3);
    p.took(3);
    // Scale, offset, pre-scale, pre-offset and no-data, filled in this order while the following
    // arguments are numbers; the rest keep their values from DrapeAttributeRequest.
    F64* values[5] = {&request.scale, &request.offset, &request.pre_scale, &request.pre_offset, &request.no_data};
    for (int k = 0; k < 5; k++)
    {
      // The position just past the arguments taken so far. For example, after "-add_extra 5 h
      // height 0.01 abc", 0.01 becomes the scale and "abc" ends the numbers.
      const int at = p.extra + 1;
      if (p.missing(at) || !is_extra_number(p.next(at))) break;
      // the scale alone is taken only when it is not 0
      if (k == 0 && atof(p.next(at)) == 0.0) break;
      *values[k] = atof(p.next(at));
      // Taking the number moves the next pass on to the following argument.
      p.took(1);
    }
    p.o->attributes.push_back(request);
    return OPTION_DONE;
  }

  // "-ilay" with an optional number of layers, which is skipped
  static OptionResult ilay(DrapeOptionParser& p, OptionArgs&)
  {
    p.o->ilay = TRUE;
    if (!p.missing(1))
    {
      const char* next = p.next();
      // "-ilay 3" and "-ilay -1" consume the number; "-ilay -olay" does not, because 'o' is not a
      // digit.
      if (isdigit((unsigned char)next[0]) || (next[0] == '-' && isdigit((unsigned char)next[1]))) p.took(1);
    }
    return OPTION_DONE;
  }
};

using P = DrapeOptionParser;
using Row = OptionRow<P>;

// The code was scanned as unsigned, so only the upper bound needs a check: 31 passes and 32 is
// refused.
BOOL code_in_range(OptionArgs& a)
{
  if (a.u[0] > 31)
  {
    fprintf(stderr, "ERROR: '%s' needs argument between 0 and 31 but '%u' is out of range\n", a.kw(), a.u[0]);
    return FALSE;
  }
  return TRUE;
}

// Each macro wraps its statement in a handler with o bound to the parser's options. DRAPE_SET rows
// take no argument; DRAPE_ROW rows scan theirs by the scans string into a.
#define DRAPE_SET(keywords, statement) option_row<P>(keywords, "", nullptr, [](P& p, OptionArgs&) { DrapeOptions& o = *p.o; statement; return OPTION_DONE; })
#define DRAPE_ROW(keywords, scans, desc, statement) option_row<P>(keywords, scans, desc, [](P& p, OptionArgs& a) { DrapeOptions& o = *p.o; statement; return OPTION_DONE; })

// One row per keyword of drapehue's own options (the common ones come first).
std::vector<Row> drape_option_rows()
{
  // The four -classify_* keywords set black and non as a pair, so the last one given wins. The
  // exact "-ilay" and "-ilaydir" rows are listed before the "-ilay" prefix row. A band of
  // 4294967295 is clamped to I32_MAX rather than wrapping negative.
  return tool_option_rows<P>({
    DRAPE_SET("-quiet", o.quiet = TRUE), DRAPE_SET("-zero_rgb", o.zero_rgb = TRUE), DRAPE_SET("-rgb", o.rgb = TRUE),
    DRAPE_SET("-rgbnir", o.rgbnir = TRUE), DRAPE_SET("-gray -grey", o.gray = TRUE), DRAPE_SET("-intensity", o.intensity = TRUE),
    DRAPE_SET("-red", o.channel = 0), DRAPE_SET("-green", o.channel = 1), DRAPE_SET("-blue", o.channel = 2),
    DRAPE_SET("-nir", o.channel = 3),
    DRAPE_SET("-classify_black", o.classify = TRUE; o.black = TRUE; o.non = FALSE),
    DRAPE_SET("-classify_non_black", o.classify = TRUE; o.black = TRUE; o.non = TRUE),
    DRAPE_SET("-classify_white", o.classify = TRUE; o.black = FALSE; o.non = FALSE),
    DRAPE_SET("-classify_non_white", o.classify = TRUE; o.black = FALSE; o.non = TRUE),
    DRAPE_ROW("-image", "s", "1 argument: file name", o.image_file_name = a.text[0]; o.image_given = TRUE),
    DRAPE_ROW("-imagedir", "s", "1 argument: image directory", o.image_directory = a.text[0]; o.imagedir_given = TRUE),
    DRAPE_SET("-dont_scale_rgb_up", o.scale_up = FALSE),
    DRAPE_SET("-imgtif", o.tif = TRUE), DRAPE_SET("-imgpng", o.tif = FALSE),
    DRAPE_ROW("-classify_as -classify", "u", "1 argument: classification code", o.classification = (I32)a.u[0]; o.classify = TRUE)
      .invalid("ERROR: '%s' needs argument between 0 and 31 but '%s' is no valid code\n").checked(code_in_range),
    // a band beyond any image (at most 10 bands) is refused by the band checks
    DRAPE_ROW("-band", "u", "1 argument: band number", o.band = (a.u[0] > (U32)I32_MAX) ? I32_MAX : (I32)a.u[0])
      .invalid("ERROR: '%s' needs argument between 0 and nbands but '%s' is no valid band\n"),
    option_row<P>("-add_extra -add_attribute", "", nullptr, P::add_extra),
    option_row<P>("-ilay", "", nullptr, P::ilay),
    DRAPE_ROW("-ilaydir", "s", "1 argument: directory name", o.ilay = TRUE; o.ilay_dir = a.text[0]),
    DRAPE_SET("-ilay", o.ilay = TRUE).as_prefix(),
    DRAPE_ROW("-olaydir", "s", "1 argument: directory name", o.olay = TRUE; o.olay_dir = a.text[0]),
    DRAPE_SET("-olay", o.olay = TRUE).as_prefix(),
  });
}
#undef DRAPE_SET
#undef DRAPE_ROW
} // namespace

static const OptionTable<DrapeOptionParser>& drape_option_table()
{
  // Built on the first call and shared by parsing and the keyword list.
  static const OptionTable<DrapeOptionParser> table(drape_option_rows());
  return table;
}

I32 parse_drape_options(int argc, char* argv[], DrapeOptions& options)
{
  DrapeOptionParser parser(&options);
  return run_tool_options(drape_option_table(), parser, argc, argv);
}

std::vector<std::string> drape_option_keywords()
{
  return drape_option_table().keywords();
}

static const char* channel_name(I32 channel)
{
  static const char* const names[4] = {"red", "green", "blue", "nir"};
  // A channel outside 0 to 3, such as the unset -1, gives an empty name.
  return (channel >= 0 && channel < 4) ? names[channel] : "";
}

// 8. and 9. the target fields of the classification or colour mode: FALSE
// after the message. A colour mode without a target colours RGB.
static BOOL check_drape_mode(DrapeOptions& o)
{
  // "-classify_black" alone sets classify but no code, so it is refused below unless
  // "-classify_as" is also given. The band default of 0 is applied only in colour modes.
  if (o.classify)
  {
    // 8. classification mode
    if (o.classification < 0)
    {
      fprintf(stderr, "ERROR: missing classification code. add specify '-classify_as 9' or similar\n");
      return FALSE;
    }
    if (o.intensity)
    {
      fprintf(stderr, "ERROR: when classifying specifying target field '-intensity' makes no sense\n");
      return FALSE;
    }
    if (o.channel != -1)
    {
      fprintf(stderr, "ERROR: when classifying specifying target field '-%s' makes no sense\n", channel_name(o.channel));
      return FALSE;
    }
  }
  else
  {
    // 9. colour modes
    if (o.band == -1) o.band = 0;
    // RGB excludes RGBNIR, a single channel and grey as targets.
    if (o.rgb)
    {
      if (o.rgbnir)
      {
        fprintf(stderr, "ERROR: specify only one target field, either '-rgb' or '-rgbnir'\n");
        return FALSE;
      }
      if (o.channel != -1)
      {
        fprintf(stderr, "ERROR: specify only one target field, either '-rgb' or '-%s'\n", channel_name(o.channel));
        return FALSE;
      }
      if (o.gray)
      {
        fprintf(stderr, "ERROR: combination of '-rgb' and '-gray' not supported\n");
        return FALSE;
      }
    }
    else if (o.rgbnir)
    {
      if (o.channel != -1)
      {
        fprintf(stderr, "ERROR: specify only one target field, either '-rgbnir' or '-%s'\n", channel_name(o.channel));
        return FALSE;
      }
      if (o.gray)
      {
        fprintf(stderr, "ERROR: combination of '-rgbnir' and '-gray' not supported\n");
        return FALSE;
      }
    }
    else if (o.intensity)
    {
      if (o.channel != -1)
      {
        fprintf(stderr, "ERROR: specify only one target field, either '-intensity' or '-%s'\n", channel_name(o.channel));
        return FALSE;
      }
    }
    else if (!o.gray && o.channel == -1)
    {
      // With no target given, RGB is chosen. "-gray" or a channel keyword alone leaves rgb FALSE.
      o.rgb = TRUE;
    }
  }
  return TRUE;
}

I32 check_drape_options(DrapeOptions& o, const DrapeInputFacts& inputs)
{
  // 1. - 3. layers
  if ((o.ilay || o.olay) && !o.quiet) tool_print_layer_warning();
  // The layer inputs are checked before the window return, so a bad '-ilay' is refused even in
  // window mode.
  if (o.ilay && !tool_layer_inputs_valid(inputs)) return ERROR_EXIT;
  if (o.olay && inputs.inside)
  {
    fprintf(stderr, "ERROR: inside queries and '-olay' cannot currently be combined.\n");
    return ERROR_EXIT;
  }
  // the layer file takes its name from the input's, which standard input has not
  if (o.olay && inputs.piped)
  {
    fprintf(stderr, "ERROR: '-olay' names the layer file after its input, and standard input has no file name. give the input with '-i'\n");
    return ERROR_EXIT;
  }

  // 4. the window
  if (o.gui) return DRAPE_GUI;

  // 5. the multi-core hand-over: the children check their own inputs; the
  // checks below that do not depend on an input refuse the run here, once,
  // before any child starts, as one process refuses it
  tool_keep_one_process(o, inputs);
  // '-cpu64' always hands over, whatever the core count, so the input and image checks below that
  // need the parent's own input are skipped.
  const BOOL hand_over = tool_cores_hand_over(o, inputs) || o.cpu64;

  // 6. input
  if (!hand_over && !inputs.has_input)
  {
    fprintf(stderr, "ERROR: no input specified\n");
    return ERROR_EXIT;
  }

  // 7. image or image directory
  if (o.image_given && o.imagedir_given)
  {
    fprintf(stderr, "ERROR: specify only one, either image file name or image directory\n");
    return ERROR_EXIT;
  }
  // Only a warning, printed with verbose on; each input then looks for its image by its own name.
  if (!hand_over && !o.image_given && !o.imagedir_given && o.verbose)
  {
    fprintf(stderr, "WARNING: neither image file name nor image directory name specified.\n");
    fprintf(stderr, "         assuming each LAS/TNX file has TIF/PNG file with same name.\n");
  }
  // the image of an input is found by the input's name, which standard
  // input has not
  if (!hand_over && inputs.piped && !o.image_given)
  {
    fprintf(stderr, "ERROR: standard input has no file name to find its image by. give the image with '-image'\n");
    return ERROR_EXIT;
  }

  // This runs after the image checks and may change o (band, rgb), so it must come before any use
  // of the mode.
  if (!check_drape_mode(o)) return ERROR_EXIT;

  // 10. the output must not replace the input
  if (inputs.same_name)
  {
    // Set by the caller from a plain string comparison, so two spellings of the same path are not
    // caught here.
    fprintf(stderr, "ERROR: input and output file name are identical\n");
    print_drape_usage();
    return ERROR_EXIT;
  }
  return hand_over ? DRAPE_HAND_OVER : DRAPE_CONTINUE;
}
