// The multi-core runner. Every child is started with an argument vector
// (never through a shell), waited for with waitpid, and its exit status is
// checked: a failed child makes the whole run fail.
#include "toolsupport/multicore.hpp"

#include "filter/lasfilter.hpp"
#include "filter/lasignore.hpp"
#include "base/lasoptionscan.hpp"
#include "filter/lastransform.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "output/laswriteopener.hpp"
#include "platform/fileidentity.hpp"
#include "platform/platform.hpp"
#include "platform/runinputs.hpp"
#include "platform/runnervariables.hpp"
#include "platform/runoutputs.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <unistd.h>

const char* const MULTI_CORE_THREADS_VARIABLE = platform::RUNNER_THREADS_VARIABLE;

char* kept_empty_argument()
{
  static char empty[1] = {'\0'};
  return empty;
}

BOOL is_multi_core_child()
{
  return platform::is_runner_child() ? TRUE : FALSE;
}

namespace
{
void append_words(std::vector<std::string>& arguments, const std::vector<std::string>& words)
{
  arguments.insert(arguments.end(), words.begin(), words.end());
}

void append(std::vector<std::string>& arguments, std::initializer_list<std::string> words)
{
  arguments.insert(arguments.end(), words.begin(), words.end());
}

// A number of '-iadd_attribute' in a form that the read opener's parser
// takes back as the same value: the parser takes an offset or a no-data
// value of zero only when it is written "0" or "0.0", and any other number
// in the shortest form that reads back exactly.
std::string attribute_number(F64 value)
{
  return value == 0.0 ? std::string("0") : optscan::format_F64("%g", value);
}

// The options of text inputs, which the read opener's own option text leaves
// out, so that children parse their text inputs as the parent would.
void append_text_input_options(std::vector<std::string>& a, const LASreadOpener* o)
{
  if (o->iptx) a.push_back("-iptx");
  else if (o->ipts) a.push_back("-ipts");
  else if (o->itxt) a.push_back("-itxt");
  if (o->parse_string) append(a, {"-iparse", o->parse_string});
  if (o->skip_lines) append(a, {"-iskip", std::to_string(o->skip_lines)});
  if (o->comma_not_point) a.push_back("-comma_not_point");
  if (o->translate_intensity != 0.0f) append(a, {"-itranslate_intensity", optscan::format_F32("%f", o->translate_intensity)});
  if (o->scale_intensity != 1.0f) append(a, {"-iscale_intensity", optscan::format_F32("%f", o->scale_intensity)});
  if (o->translate_scan_angle != 0.0f) append(a, {"-itranslate_scan_angle", optscan::format_F32("%f", o->translate_scan_angle)});
  if (o->scale_scan_angle != 1.0f) append(a, {"-iscale_scan_angle", optscan::format_F32("%f", o->scale_scan_angle)});
  for (I32 i = 0; i < o->attribute_count; i++)
  {
    append(a, {"-iadd_attribute", std::to_string(o->attribute_types[i]), o->attribute_names[i] ? o->attribute_names[i] : "",
               o->attribute_descriptions[i] ? o->attribute_descriptions[i] : "", attribute_number(o->attribute_scales[i]),
               attribute_number(o->attribute_offsets[i]), attribute_number(o->attribute_pre_scales[i]),
               attribute_number(o->attribute_pre_offsets[i]), attribute_number(o->attribute_no_data_values[i])});
  }
}

// The point output options. An output name serves the first input that one
// process processes (first_job) only, as in one process, where every later
// input derives its name from its own; the
// name handed on is final (directory, appendix and cut already applied), so
// the naming options that built it are not handed on with it. The format
// comes before the name: a child that reads the format after the name would
// give the name that format's extension.
void append_write_options(std::vector<std::string>& a, const LASwriteOpener* w, BOOL first_job)
{
  if (w->get_format() != 0)
  {
    a.push_back(std::string("-o") + w->get_format_name());
    if (w->get_format() == 6)
    {
      if (w->parse_string) append(a, {"-oparse", w->parse_string});
      if (w->separator) append(a, {"-osep", w->separator});
    }
  }
  if (first_job && w->get_file_name())
  {
    append(a, {"-o", w->get_file_name()});
  }
  else
  {
    if (w->get_directory()) append(a, {"-odir", w->get_directory()});
    if (w->get_appendix()) append(a, {"-odix", w->get_appendix()});
    if (w->get_cut()) append(a, {"-ocut", std::to_string(w->get_cut())});
  }
  // the settings that change the bytes written or where they go
  if (w->force) a.push_back("-oforce");
  if (!w->native) a.push_back("-compatible");
  if (w->chunk_size != 50000) append(a, {"-chunk_size", std::to_string(w->chunk_size)});
  if (w->scale_rgb != 1.0f) append(a, {"-oscale_rgb", optscan::format_F32("%g", w->scale_rgb)});
  if (w->opts) a.push_back("-opts");
  if (w->optx) a.push_back("-optx");
  if (w->io_obuffer_size != 262144) append(a, {"-io_obuffer", std::to_string(w->io_obuffer_size)});
  if (w->use_nil) a.push_back("-nil");
  if (w->use_stdout) a.push_back("-stdout");
}

// The '-faf_index' of the child of input i: its file gets the number that
// one process gives the file at place i of its list, the start of '-faf'
// plus the user's '-faf_index' (0 without it) plus i. The number is kept in
// 16 bits, so an index that the child would read as too large is handed on
// as a smaller one that gives the same number.
std::string flightline_index(const LASreadOpener* o, size_t i)
{
  I64 index = (I64)o->files_are_flightlines_index + 1 + (I64)i;
  if (index > (I64)I32_MAX) index -= ((index - (I64)I32_MAX + 65535) / 65536) * 65536;
  return std::to_string(index);
}
} // namespace

// A name stands in a list of files on a line of its own and must read back
// as the same name: no line break in it, no blank or tab at its end (the list
// reader drops them), not the numbers of a line that gives a file's box; in a
// list of inputs (-lof) also not an ID followed by a comma and no wildcard
// characters, which the reader would expand.
BOOL name_fits_list_of_files(const char* name, BOOL inputs)
{
  const size_t length = strlen(name);
  if (length == 0 || strchr(name, '\n') || strchr(name, '\r')) return FALSE;
  if (length > 1 && (name[length - 1] == ' ' || name[length - 1] == '\t')) return FALSE;
  U32 id;
  I64 npoints;
  F64 box[4];
  int n = -1;
  if (sscanf(name, "%u,%" SCNd64 ",%lf,%lf,%lf,%lf,%n", &id, &npoints, &box[0], &box[1], &box[2], &box[3], &n) == 6 && n > 0) return FALSE;
  if (inputs)
  {
    n = -1;
    if (sscanf(name, "%u,%n", &id, &n) == 1 && n > 0) return FALSE;
    if (platform::has_wildcards(name)) return FALSE;
  }
  return TRUE;
}

namespace
{
// The first file of a check that would be refused (files.size() when none):
// one that replaces a file the run reads (earlier is files.size() then) or
// one written before by the planned file 'earlier'. The files of the inputs
// left out are passed over.
struct OutputClash
{
  size_t file;
  size_t earlier;
};

OutputClash first_output_clash(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& files,
                               const std::vector<bool>& left_out)
{
  // the identity of a file (folders resolved, the same file by any name) ->
  // the first planned output written to it
  std::map<std::string, size_t> first;
  for (size_t k = 0; k < files.size(); k++)
  {
    if (files[k].input >= inputs.size() || files[k].name.empty() || left_out[files[k].input]) continue;
    const char* name = files[k].name.c_str();
    const std::string& input = inputs[files[k].input];
    // as the open of each file would, in the order of the opens: first no
    // file the run reads is replaced (a file updated in place is not; a name
    // equal to its own input is the naming's to settle when the output is
    // made), then no file is written twice
    const BOOL own_input =
        files[k].renamed_if_own_input && ((files[k].name == input) || platform::same_file(name, input.c_str()));
    if (!files[k].in_place && !own_input && !platform::input_replaced_by(name).empty()) return {k, files.size()};
    const std::string identity = platform::output_identity(name);
    if (identity.empty()) continue;  // a device or FIFO
    auto found = first.emplace(identity, k);
    if (!found.second) return {k, found.first->second};
  }
  return {files.size(), files.size()};
}
} // namespace

BOOL check_output_files(const std::vector<std::string>& inputs, const std::vector<PlannedOutput>& files,
                        const std::function<BOOL(size_t input)>& skipped)
{
  // the inputs that the run skips, found only for the files that would be
  // refused: each round leaves out one more input or ends
  std::vector<bool> left_out(inputs.size(), false), asked(inputs.size(), false);
  auto is_skipped = [&](size_t input) {
    if (!skipped || asked[input]) return false;
    asked[input] = true;
    return (bool)skipped(input);
  };
  while (true)
  {
    const OutputClash clash = first_output_clash(inputs, files, left_out);
    if (clash.file == files.size()) return TRUE;
    const size_t input = files[clash.file].input;
    if (clash.earlier < files.size() && is_skipped(files[clash.earlier].input))
    {
      left_out[files[clash.earlier].input] = true;
      continue;
    }
    if (is_skipped(input))
    {
      left_out[input] = true;
      continue;
    }
    const char* name = files[clash.file].name.c_str();
    if (clash.earlier == files.size())
    {
      platform::output_replaces_input(name);  // prints the refusal
      return FALSE;
    }
    const PlannedOutput& earlier = files[clash.earlier];
    if (earlier.input != input)
    {
      fprintf(stderr, "ERROR: input files '%s' and '%s' would both be written to '%s'.\n", inputs[earlier.input].c_str(),
              inputs[input].c_str(), name);
      fprintf(stderr, "       use other output options ('-odir', '-odix', '-ocut') to give them different names.\n");
    }
    else
    {
      fprintf(stderr, "ERROR: two outputs of input file '%s' would both be written to '%s'.\n", inputs[input].c_str(), name);
      fprintf(stderr, "       ask for each output once.\n");
    }
    return FALSE;
  }
}

int get_exe_paths(std::string* path)
{
  *path = platform::executable_path();
  if (path->empty())
  {
    fprintf(stderr, "ERROR: cannot find the path of the running program\n");
    return 1;
  }
  return 0;
}

std::vector<MultiCoreJob> compose_multi_core_jobs(int argc, char* argv[], const GeoProjectionConverter* converter,
                                                  const LASreadOpener* lasreadopener, const LASwriteOpener* laswriteopener,
                                                  const std::vector<std::string>& tool_options, const std::string& job_list,
                                                  const std::vector<std::string>* first_job_tool_options, size_t first_job,
                                                  const std::string& neighbor_list)
{
  const BOOL merged = lasreadopener->is_merged();
  const size_t count = merged ? 1 : lasreadopener->get_file_name_count();
  std::vector<MultiCoreJob> jobs(count);
  for (size_t i = 0; i < count; i++)
  {
    const BOOL named = (i == first_job || first_job == MULTI_CORE_EVERY_JOB_NAMED);
    std::vector<std::string>& a = jobs[i].arguments;
    if (merged)
    {
      append(a, {"-lof", job_list});
      jobs[i].input = job_list;
    }
    else
    {
      jobs[i].input = lasreadopener->get_file_name((U32)i);
      // the child finds this file or none, never the files that its name
      // matches as a pattern should it be gone by then
      const std::string literal = platform::literal_wildcard(jobs[i].input);
      append(a, {"-i", literal.empty() ? jobs[i].input : literal});
    }
    append_words(a, lasreadopener->unparse_words());
    append_text_input_options(a, lasreadopener);
    if (lasreadopener->files_are_flightlines) append(a, {"-faf_index", flightline_index(lasreadopener, i)});
    if (lasreadopener->is_buffered())
    {
      append(a, {"-buffered", optscan::format_F32("%g", lasreadopener->get_buffer_size()), "-neighbors_lof",
                 neighbor_list.empty() ? job_list : neighbor_list});
    }
    append_words(a, (named && first_job_tool_options) ? *first_job_tool_options : tool_options);
    if (laswriteopener) append_write_options(a, laswriteopener, named);
    // criteria, rules and projections are keywords and numbers; the
    // transform's file names are words of their own
    if (lasreadopener->get_filter()) append_words(a, optscan::plain_words(lasreadopener->get_filter()->get_command()));
    if (lasreadopener->get_transform()) append_words(a, lasreadopener->get_transform()->get_words());
    if (lasreadopener->get_ignore()) append_words(a, optscan::plain_words(lasreadopener->get_ignore()->get_command()));
    if (converter)
    {
      if (converter->has_projection(TRUE) || converter->has_projection(FALSE))
      {
        append_words(a, optscan::plain_words(converter->unparse()));
      }
      else
      {
        append_words(a, optscan::plain_words(converter->unparse_datums()));
        if (converter->has_coordinate_units(TRUE))
          a.push_back(std::string("-") + converter->get_coordinate_unit_description_string(FALSE, TRUE));
        if (converter->has_elevation_units(TRUE))
          a.push_back(std::string("-elevation_") + converter->get_elevation_unit_description_string(FALSE, TRUE));
      }
    }
    for (int k = 1; k < argc; k++)
    {
      if (argv[k] && (argv[k][0] || argv[k] == kept_empty_argument())) a.push_back(argv[k]);
    }
  }
  return jobs;
}

int run_processes(const std::string& executable, const std::vector<MultiCoreJob>& jobs, int cores, int threads, int* termination,
                  size_t named_job)
{
  if (termination) *termination = 0;
  if (cores < 1 || cores > 128)
  {
    fprintf(stderr, "ERROR: number of cores %d is out of range. use 1 to 128\n", cores);
    return 1;
  }
  std::string program = executable.substr(executable.rfind('/') + 1);
  std::vector<std::string> environment = {std::string(MULTI_CORE_THREADS_VARIABLE) + "=" + std::to_string(threads),
                                          std::string(platform::RUNNER_PARENT_VARIABLE) + "=" + std::to_string(platform::process_id())};

  // a request to end the program is taken while children run: they are
  // stopped and awaited before the program ends
  platform::HeldTerminationSignals held;
  std::map<pid_t, size_t> running; // child -> job
  size_t next = 0;
  BOOL failed = FALSE;
  BOOL start_failed = FALSE;
  size_t skipped = 0; // children that skipped every input they were given
  int requested = 0;
  // the job that holds the output name; the jobs after it wait until it has
  // ended, since the name passes on when it skips its input
  size_t holder = (named_job < jobs.size()) ? named_job : MULTI_CORE_NO_NAMED_JOB;
  BOOL handed = FALSE; // the holder took the name from the job before it
  while (true)
  {
    // start jobs while slots are free, unless a start has failed
    while (!start_failed && next < jobs.size() && running.size() < (size_t)cores && (holder == MULTI_CORE_NO_NAMED_JOB || next <= holder))
    {
      const std::vector<std::string>& arguments = (handed && next == holder) ? jobs[next].named_arguments : jobs[next].arguments;
      std::vector<std::string> argv;
      argv.reserve(arguments.size() + 1);
      argv.push_back(program);
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      int error = 0;
      pid_t pid = platform::spawn_program(executable, argv, environment, &error);
      if (pid < 0)
      {
        fprintf(stderr, "ERROR: cannot start '%s' for '%s': %s\n", executable.c_str(), jobs[next].input.c_str(), strerror(error));
        start_failed = TRUE;
        failed = TRUE;
        break;
      }
      running[pid] = next;
      next++;
    }
    if (running.empty()) break;
    int exit_status, signal_number;
    pid_t pid = platform::wait_any_child_or_termination(&exit_status, &signal_number, &requested);
    if (requested) break;
    if (pid < 0)
    {
      fprintf(stderr, "ERROR: lost track of %u running child process(es)\n", (U32)running.size());
      return 1;
    }
    auto slot = running.find(pid);
    if (slot == running.end()) continue; // a child that is not one of the jobs
    const MultiCoreJob& job = jobs[slot->second];
    if (slot->second == holder)
    {
      // a skip passes the name on to the next job, which has not started;
      // anything else settles it
      const BOOL passes = !signal_number && exit_status == MULTI_CORE_CHILD_SKIPPED_ALL && holder + 1 < jobs.size() &&
                          !jobs[holder + 1].named_arguments.empty();
      holder = passes ? holder + 1 : MULTI_CORE_NO_NAMED_JOB;
      handed = passes;
    }
    if (signal_number)
    {
      fprintf(stderr, "ERROR: processing '%s' was ended by signal %d\n", job.input.c_str(), signal_number);
      failed = TRUE;
    }
    else if (exit_status == MULTI_CORE_CHILD_SKIPPED_ALL)
    {
      skipped++;
    }
    else if (exit_status != 0)
    {
      fprintf(stderr, "ERROR: processing '%s' failed with exit code %d\n", job.input.c_str(), exit_status);
      failed = TRUE;
    }
    running.erase(slot);
  }
  if (requested)
  {
    fprintf(stderr, "ERROR: ended by signal %d. stopping %u running child process(es) ...\n", requested, (U32)running.size());
    // with the signal that ended this program when the children keep the
    // usual SIGTERM ignored, so that they end as it does
    for (const auto& child : running) platform::stop_child(child.first, requested);
    while (!running.empty())
    {
      int exit_status, signal_number;
      const pid_t pid = platform::wait_any_child(&exit_status, &signal_number);
      if (pid < 0) break;
      running.erase(pid);
    }
    if (termination == nullptr) platform::end_by_signal(requested);
    *termination = requested;
    return 1;
  }
  if (!failed && !jobs.empty() && skipped == jobs.size())
  {
    fputs(EVERY_INPUT_SKIPPED_MESSAGE, stderr);
    return 1;
  }
  return failed ? 1 : 0;
}

namespace
{
// The line of a file in the list of neighbours that buffered children read:
// with the box by which it is found as a neighbour (the one the user's list
// gave it, else its header's: "0,count,min_x,min_y,max_x,max_y,name", each
// number reading back exactly), so that each child passes over the files
// that cannot reach into its buffer by the boxes one process uses, and finds
// its own input's box there; without one, the name alone.
std::string neighbor_line(const LASreadOpener* o, U32 i, BOOL neighbor, const std::string& full_name)
{
  F64 box[4];
  if (!o->get_file_box(i, neighbor, box)) return full_name;
  const std::vector<I64>& counts = neighbor ? o->neighbor_file_names_npoints : o->file_names_npoints;
  char numbers[160];
  snprintf(numbers, sizeof(numbers), "0,%" PRId64 ",%.17g,%.17g,%.17g,%.17g,", (i < counts.size()) ? counts[i] : (I64)-1, box[0], box[1],
           box[2], box[3]);
  return numbers + full_name;
}

// Writes the lines into a new list of files "<prefix><process id>.<n>.txt" in
// the folder of '-temp_files' ("tmp/run_" gives "tmp/run_<prefix>...", a
// folder that exists takes the list inside it). FALSE after the message.
BOOL write_list_of_files(const LASreadOpener* o, const char* prefix, const std::vector<std::string>& lines, std::string* name)
{
  const char* temp_base = o->get_temp_files_base();
  std::string base = temp_base ? temp_base : "";
  if (!base.empty() && base.back() != '/' && platform::is_directory(base.c_str())) base += '/';
  FILE* file = platform::create_unique_file(base + prefix + std::to_string(platform::process_id()) + ".", ".txt", name);
  if (file == nullptr)
  {
    fprintf(stderr, "ERROR: cannot open '%s%s%d.txt'\n", base.c_str(), prefix, platform::process_id());
    return FALSE;
  }
  BOOL written = TRUE;
  for (const std::string& line : lines)
  {
    if (fprintf(file, "%s\n", line.c_str()) < 0) written = FALSE;
  }
  if (fclose(file) != 0 || !written)
  {
    fprintf(stderr, "ERROR: cannot write '%s'\n", name->c_str());
    platform::remove_regular_file(name->c_str());
    return FALSE;
  }
  return TRUE;
}
} // namespace

int run_multi_core(int argc, char* argv[], const GeoProjectionConverter* converter, const LASreadOpener* lasreadopener,
                   const LASwriteOpener* laswriteopener, int cores, const std::vector<std::string>& tool_options, int cpu64,
                   const std::vector<std::string>* first_job_tool_options, size_t first_job, BOOL hand_on_name)
{
  (void)cpu64; // a 64-bit build runs itself as its 64-bit sibling
  if (lasreadopener->is_stdin() || lasreadopener->get_file_name_count() == 0)
  {
    fprintf(stderr, "ERROR: cannot hand a run without input files to child processes\n");
    return 1;
  }
  if (cores < 1 || cores > 128)
  {
    fprintf(stderr, "ERROR: number of cores %d is out of range. use 1 to 128\n", cores);
    return 1;
  }
  // the points that one process passes on to standard output would not
  // reach it from children
  if (lasreadopener->pipe_on)
  {
    fprintf(stderr, "ERROR: child processes cannot pass the points on to standard output. use '-pipe_on' without '-cores' and '-cpu64'\n");
    return 1;
  }
  const size_t job_count = lasreadopener->is_merged() ? 1 : lasreadopener->get_file_name_count();
  if (laswriteopener && laswriteopener->use_stdout && cores > 1 &&
      job_count - (laswriteopener->get_file_name() ? 1 : 0) > 1)
  {
    fprintf(stderr, "ERROR: children running at once cannot share standard output. use '-cores 1' or an output name\n");
    return 1;
  }
  std::string executable;
  if (get_exe_paths(&executable)) return 1;

  // from here on a request to end the program waits until the job list is
  // gone and the children are stopped
  platform::HeldTerminationSignals held;

  // the list of all input files, for merged runs and for the neighbours of
  // buffered ones; for buffered runs a list of the neighbours as well (the
  // inputs and the neighbour files the user named, with their boxes), which
  // buffered children read in its place
  std::string job_list, neighbor_list;
  if (lasreadopener->is_merged() || lasreadopener->is_buffered())
  {
    // full names: the children (in this folder) read back the same files,
    // and a name such as "12,tile.las" is not taken for an ID and a name
    std::vector<std::string> listed;
    for (U32 i = 0; i < lasreadopener->get_file_name_count(); i++)
    {
      listed.push_back(platform::full_file_name(lasreadopener->get_file_name(i)));
      if (!name_fits_list_of_files(listed.back().c_str(), lasreadopener->is_merged()))
      {
        fprintf(stderr, "ERROR: cannot hand the file name '%s' to child processes in a list of files\n", lasreadopener->get_file_name(i));
        return 1;
      }
    }
    std::vector<std::string> neighbors;
    if (lasreadopener->is_buffered())
    {
      for (U32 i = 0; i < lasreadopener->get_file_name_count(); i++) neighbors.push_back(neighbor_line(lasreadopener, i, FALSE, listed[i]));
      for (U32 i = 0; i < lasreadopener->get_neighbor_file_name_count(); i++)
      {
        const char* name = lasreadopener->get_neighbor_file_name(i);
        const std::string full = platform::full_file_name(name);
        if (!name_fits_list_of_files(full.c_str(), FALSE))
        {
          fprintf(stderr, "ERROR: cannot hand the file name '%s' to child processes in a list of files\n", name);
          return 1;
        }
        neighbors.push_back(neighbor_line(lasreadopener, i, TRUE, full));
      }
    }
    if (!write_list_of_files(lasreadopener, "file_list_buffered.", listed, &job_list)) return 1;
    if (!neighbors.empty() && !write_list_of_files(lasreadopener, "file_list_neighbors.", neighbors, &neighbor_list))
    {
      platform::remove_regular_file(job_list.c_str());
      return 1;
    }
  }

  std::vector<MultiCoreJob> jobs =
      compose_multi_core_jobs(argc, argv, converter, lasreadopener, laswriteopener, tool_options, job_list, first_job_tool_options,
                              first_job, neighbor_list);
  // the jobs after the one named first are composed once more with the name,
  // for the case that it passes to them
  size_t named_job = MULTI_CORE_NO_NAMED_JOB;
  if (hand_on_name && laswriteopener && laswriteopener->get_file_name() && first_job < jobs.size() && jobs.size() > 1)
  {
    named_job = first_job;
    std::vector<MultiCoreJob> named = compose_multi_core_jobs(argc, argv, converter, lasreadopener, laswriteopener, tool_options, job_list,
                                                              first_job_tool_options, MULTI_CORE_EVERY_JOB_NAMED, neighbor_list);
    for (size_t i = first_job + 1; i < jobs.size(); i++) jobs[i].named_arguments = std::move(named[i].arguments);
  }
  const int running_at_once = (int)std::min<size_t>(jobs.size(), (size_t)cores);
  const int threads = std::max(1, platform::processor_count() / std::max(1, running_at_once));
  int termination = 0;
  const int result = run_processes(executable, jobs, cores, threads, &termination, named_job);
  if (!job_list.empty()) platform::remove_regular_file(job_list.c_str());
  if (!neighbor_list.empty()) platform::remove_regular_file(neighbor_list.c_str());
  if (termination) platform::end_by_signal(termination);
  return result;
}
