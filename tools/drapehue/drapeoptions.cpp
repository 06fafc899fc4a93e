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

// An -add_extra number: atof is not 0, or the text is exactly "0" or "0.0".
BOOL is_extra_number(const char* arg)
{
  return atof(arg) != 0.0 || strcmp(arg, "0") == 0 || strcmp(arg, "0.0") == 0;
}

class OptionLoop
{
public:
  OptionLoop(int argc, char* argv[], DrapeOptions& o) : argc(argc), argv(argv), o(o) {}

  I32 run()
  {
    for (i = 1; i < argc; i++)
    {
      if (argv[i][0] == '\0') continue;
      const I32 result = one(argv[i]);
      if (result != DRAPE_CONTINUE) return result;
    }
    return DRAPE_CONTINUE;
  }

private:
  BOOL missing(int count) const { return i + count >= argc; }

  I32 fail(const char* format, const char* option)
  {
    fprintf(stderr, format, option);
    return ERROR_EXIT;
  }

  I32 fail_with_usage(const char* format, const char* option)
  {
    fprintf(stderr, format, option);
    print_drape_usage();
    return ERROR_EXIT;
  }

  // "-classify_as" and "-band": an unsigned value; the code must be below 32
  I32 unsigned_value(const char* arg, BOOL code)
  {
    if (missing(1)) return fail(code ? "ERROR: '%s' needs 1 argument: classification code\n" : "ERROR: '%s' needs 1 argument: band number\n", arg);
    unsigned value = 0;
    const char* text = argv[i + 1];
    if (sscanf(text, "%u", &value) != 1)
    {
      if (code) fprintf(stderr, "ERROR: '%s' needs argument between 0 and 31 but '%s' is no valid code\n", arg, text);
      else fprintf(stderr, "ERROR: '%s' needs argument between 0 and nbands but '%s' is no valid band\n", arg, text);
      return ERROR_EXIT;
    }
    if (code)
    {
      if (value > 31)
      {
        fprintf(stderr, "ERROR: '%s' needs argument between 0 and 31 but '%u' is out of range\n", arg, value);
        return ERROR_EXIT;
      }
      o.classification = (I32)value;
      o.classify = TRUE;
    }
    else
    {
      // a band beyond any image (at most 10 bands) is refused by the band checks
      o.band = (value > (unsigned)I32_MAX) ? I32_MAX : (I32)value;
    }
    i++;
    return DRAPE_CONTINUE;
  }

  I32 add_extra(const char* arg)
  {
    if (missing(3)) return fail_with_usage("ERROR: '%s' needs at least 3 arguments: data_type name description\n", arg);
    if (o.attributes.size() >= DRAPE_MAX_ATTRIBUTE_REQUESTS)
    {
      fprintf(stderr, "ERROR: at most %d attributes can be requested with '%s'\n", DRAPE_MAX_ATTRIBUTE_REQUESTS, arg);
      return ERROR_EXIT;
    }
    DrapeAttributeRequest request;
    request.data_type = atoi(argv[i + 1]);
    request.name = argv[i + 2];
    request.description = argv[i + 3];
    i += 3;
    F64* values[5] = {&request.scale, &request.offset, &request.pre_scale, &request.pre_offset, &request.no_data};
    for (int k = 0; k < 5; k++)
    {
      if (missing(1) || !is_extra_number(argv[i + 1])) break;
      // the scale alone is taken only when it is not 0
      if (k == 0 && atof(argv[i + 1]) == 0.0) break;
      *values[k] = atof(argv[i + 1]);
      i++;
    }
    o.attributes.push_back(request);
    return DRAPE_CONTINUE;
  }

  I32 one(char* arg)
  {
    struct Flag
    {
      const char* name;
      BOOL* flag;
    };
    const Flag flags[] = {
        {"-quiet", &o.quiet}, {"-gui", &o.gui}, {"-zero_rgb", &o.zero_rgb}, {"-rgb", &o.rgb}, {"-rgbnir", &o.rgbnir},
        {"-gray", &o.gray}, {"-grey", &o.gray}, {"-intensity", &o.intensity},
    };
    for (const Flag& f : flags)
    {
      if (strcmp(arg, f.name) == 0)
      {
        *f.flag = TRUE;
        return DRAPE_CONTINUE;
      }
    }
    struct Channel
    {
      const char* name;
      I32 channel;
    };
    const Channel channels[] = {{"-red", 0}, {"-green", 1}, {"-blue", 2}, {"-nir", 3}};
    for (const Channel& c : channels)
    {
      if (strcmp(arg, c.name) == 0)
      {
        o.channel = c.channel;
        return DRAPE_CONTINUE;
      }
    }
    struct Classify
    {
      const char* name;
      BOOL black;
      BOOL non;
    };
    const Classify classifies[] = {
        {"-classify_black", TRUE, FALSE}, {"-classify_non_black", TRUE, TRUE}, {"-classify_white", FALSE, FALSE}, {"-classify_non_white", FALSE, TRUE}};
    for (const Classify& c : classifies)
    {
      if (strcmp(arg, c.name) == 0)
      {
        o.classify = TRUE;
        o.black = c.black;
        o.non = c.non;
        return DRAPE_CONTINUE;
      }
    }

    if (strcmp(arg, "-h") == 0 || strcmp(arg, "-help") == 0)
    {
      print_drape_version();
      print_drape_usage();
      return 0;
    }
    if (strcmp(arg, "-v") == 0 || strcmp(arg, "-verbose") == 0)
    {
      o.verbose = TRUE;
      return DRAPE_CONTINUE;
    }
    if (strcmp(arg, "-vv") == 0 || strcmp(arg, "-very_verbose") == 0)
    {
      o.verbose = o.very_verbose = TRUE;
      return DRAPE_CONTINUE;
    }
    if (strcmp(arg, "-version") == 0)
    {
      print_drape_version();
      return 0;
    }
    if (strcmp(arg, "-cores") == 0)
    {
      if (missing(1)) return fail_with_usage("ERROR: '%s' needs 1 argument: number\n", arg);
      o.cores = atoi(argv[i + 1]);
      argv[i][0] = '\0';
      argv[i + 1][0] = '\0';
      i++;
      return DRAPE_CONTINUE;
    }
    if (strcmp(arg, "-cpu64") == 0)
    {
      o.cpu64 = TRUE;
      argv[i][0] = '\0';
      return DRAPE_CONTINUE;
    }
    if (strcmp(arg, "-image") == 0)
    {
      if (missing(1)) return fail("ERROR: '%s' needs 1 argument: file name\n", arg);
      o.image_file_name = argv[++i];
      o.image_given = TRUE;
      return DRAPE_CONTINUE;
    }
    if (strcmp(arg, "-imagedir") == 0)
    {
      if (missing(1)) return fail("ERROR: '%s' needs 1 argument: image directory\n", arg);
      o.image_directory = argv[++i];
      o.imagedir_given = TRUE;
      return DRAPE_CONTINUE;
    }
    if (strcmp(arg, "-dont_scale_rgb_up") == 0)
    {
      o.scale_up = FALSE;
      return DRAPE_CONTINUE;
    }
    if (strcmp(arg, "-imgtif") == 0 || strcmp(arg, "-imgpng") == 0)
    {
      o.tif = (strcmp(arg, "-imgtif") == 0);
      return DRAPE_CONTINUE;
    }
    if (strcmp(arg, "-classify_as") == 0 || strcmp(arg, "-classify") == 0) return unsigned_value(arg, TRUE);
    if (strcmp(arg, "-band") == 0) return unsigned_value(arg, FALSE);
    if (strcmp(arg, "-add_extra") == 0 || strcmp(arg, "-add_attribute") == 0) return add_extra(arg);
    if (strncmp(arg, "-ilay", 5) == 0)
    {
      o.ilay = TRUE;
      if (strcmp(arg, "-ilaydir") == 0)
      {
        if (missing(1)) return fail("ERROR: '%s' needs 1 argument: directory name\n", arg);
        o.ilay_dir = argv[++i];
      }
      else if (strcmp(arg, "-ilay") == 0 && !missing(1))
      {
        const char* next = argv[i + 1];
        if (isdigit((unsigned char)next[0]) || (next[0] == '-' && isdigit((unsigned char)next[1]))) i++;
      }
      return DRAPE_CONTINUE;
    }
    if (strncmp(arg, "-olay", 5) == 0)
    {
      o.olay = TRUE;
      if (strcmp(arg, "-olaydir") == 0)
      {
        if (missing(1)) return fail("ERROR: '%s' needs 1 argument: directory name\n", arg);
        o.olay_dir = argv[++i];
      }
      return DRAPE_CONTINUE;
    }
    fprintf(stderr, "ERROR: cannot understand argument '%s'\n", arg);
    return ERROR_EXIT;
  }

  int argc;
  char** argv;
  DrapeOptions& o;
  int i = 0;
};
} // namespace

I32 parse_drape_options(int argc, char* argv[], DrapeOptions& options)
{
  OptionLoop loop(argc, argv, options);
  return loop.run();
}

static const char* channel_name(I32 channel)
{
  static const char* const names[4] = {"red", "green", "blue", "nir"};
  return (channel >= 0 && channel < 4) ? names[channel] : "";
}

I32 check_drape_options(DrapeOptions& o, const DrapeInputFacts& inputs)
{
  // 1. - 3. layers
  if ((o.ilay || o.olay) && !o.quiet)
  {
    fprintf(stderr, "WARNING: do not expect LAY files to work across different versions\n");
    fprintf(stderr, "         of Quorvane because the development of DARezidud is still\n");
    fprintf(stderr, "         not completed. this is just an awesome prototype as proof\n");
    fprintf(stderr, "         of concept. we continue to gather community input ... (-;\n");
  }
  if (o.ilay)
  {
    if (inputs.buffered)
    {
      fprintf(stderr, "ERROR: on-the-fly buffering and '-ilay' cannot currently be combined.\n");
      return ERROR_EXIT;
    }
    if (inputs.piped)
    {
      fprintf(stderr, "ERROR: cannot use '-ilay' for piped input\n");
      return ERROR_EXIT;
    }
    // layers hold raw integers of the file's own scale and offset
    if (inputs.requantized)
    {
      fprintf(stderr, "ERROR: '-ilay' cannot be combined with '-rescale', '-reoffset' or '-auto_reoffset'\n");
      return ERROR_EXIT;
    }
  }
  if (o.olay && inputs.inside)
  {
    fprintf(stderr, "ERROR: inside queries and '-olay' cannot currently be combined.\n");
    return ERROR_EXIT;
  }

  // 4. the window
  if (o.gui) return DRAPE_GUI;

  // 5. the multi-core hand-over
  if (o.cores > 1)
  {
    if (inputs.file_count < 2)
      fprintf(stderr, "WARNING: only %u input file(s). ignoring '-cores %d' ...\n", inputs.file_count, o.cores);
    else if (inputs.merged)
      fprintf(stderr, "WARNING: input files merged on-the-fly. ignoring '-cores %d' ...\n", o.cores);
    else
      return DRAPE_HAND_OVER;
  }
  if (o.cpu64) return DRAPE_HAND_OVER;

  // 6. input
  if (!inputs.has_input)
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
  if (!o.image_given && !o.imagedir_given && o.verbose)
  {
    fprintf(stderr, "WARNING: neither image file name nor image directory name specified.\n");
    fprintf(stderr, "         assuming each LAS/TNX file has TIF/PNG file with same name.\n");
  }

  if (o.classify)
  {
    // 8. classification mode
    if (o.classification < 0)
    {
      fprintf(stderr, "ERROR: missing classification code. add specify '-classify_as 9' or similar\n");
      return ERROR_EXIT;
    }
    if (o.intensity)
    {
      fprintf(stderr, "ERROR: when classifying specifying target field '-intensity' makes no sense\n");
      return ERROR_EXIT;
    }
    if (o.channel != -1)
    {
      fprintf(stderr, "ERROR: when classifying specifying target field '-%s' makes no sense\n", channel_name(o.channel));
      return ERROR_EXIT;
    }
  }
  else
  {
    // 9. colour modes
    if (o.band == -1) o.band = 0;
    if (o.rgb)
    {
      if (o.rgbnir)
      {
        fprintf(stderr, "ERROR: specify only one target field, either '-rgb' or '-rgbnir'\n");
        return ERROR_EXIT;
      }
      if (o.channel != -1)
      {
        fprintf(stderr, "ERROR: specify only one target field, either '-rgb' or '-%s'\n", channel_name(o.channel));
        return ERROR_EXIT;
      }
      if (o.gray)
      {
        fprintf(stderr, "ERROR: combination of '-rgb' and '-gray' not supported\n");
        return ERROR_EXIT;
      }
    }
    else if (o.rgbnir)
    {
      if (o.channel != -1)
      {
        fprintf(stderr, "ERROR: specify only one target field, either '-rgbnir' or '-%s'\n", channel_name(o.channel));
        return ERROR_EXIT;
      }
      if (o.gray)
      {
        fprintf(stderr, "ERROR: combination of '-rgbnir' and '-gray' not supported\n");
        return ERROR_EXIT;
      }
    }
    else if (o.intensity)
    {
      if (o.channel != -1)
      {
        fprintf(stderr, "ERROR: specify only one target field, either '-intensity' or '-%s'\n", channel_name(o.channel));
        return ERROR_EXIT;
      }
    }
    else if (!o.gray && o.channel == -1)
    {
      o.rgb = TRUE;
    }
  }

  // 10. the output must not replace the input
  if (inputs.same_name)
  {
    fprintf(stderr, "ERROR: input and output file name are identical\n");
    print_drape_usage();
    return ERROR_EXIT;
  }
  return DRAPE_CONTINUE;
}
