// The multi-core runner. Every child is started with an argument vector
// (never through a shell), waited for with waitpid, and its exit status is
// checked: a failed child makes the whole run fail.
#include "multicore.hpp"

#include "filter/lasfilter.hpp"
#include "filter/lasignore.hpp"
#include "filter/lasoptionscan.hpp"
#include "filter/lastransform.hpp"
#include "geo/geoprojectionconverter.hpp"
#include "input/lasreadopener.hpp"
#include "output/laswriteopener.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <cstring>
#include <map>

// run_processes passes this to every child as one NAME=count entry in the child's environment
// list.
const char* const MULTI_CORE_THREADS_VARIABLE = "QUORVANE_THREADS";

namespace
{
// Appends the words of an option text (double-quoted parts stay one word and
// lose their quotes) to an argument vector.
void append_words(std::vector<std::string>& arguments, const std::string& text)
{
  // split_words takes a writable char*, so the text is copied into a null-terminated buffer, and
  // each word becomes a std::string before the buffer goes away.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  for (char* word : optscan::split_words(copy.data())) arguments.push_back(word);
}

void append(std::vector<std::string>& arguments, std::initializer_list<std::string> words)
{
  arguments.insert(arguments.end(), words.begin(), words.end());
}

// The options of text inputs, which the read opener's own option text leaves
// out, so that children parse their text inputs as the parent would.
void append_text_input_options(std::vector<std::string>& a, const LASreadOpener* o)
{
  // Only one of the three text formats is handed on, in this order of precedence.
  if (o->iptx) a.push_back("-iptx");
  else if (o->ipts) a.push_back("-ipts");
  else if (o->itxt) a.push_back("-itxt");
  if (o->parse_string) append(a, {"-iparse", o->parse_string});
  if (o->skip_lines) append(a, {"-iskip", std::to_string(o->skip_lines)});
  if (o->comma_not_point) a.push_back("-comma_not_point");
  // Only values differing from 0 for translations and from 1 for scales are handed on.
  if (o->translate_intensity != 0.0f) append(a, {"-itranslate_intensity", optscan::format_F32("%f", o->translate_intensity)});
  if (o->scale_intensity != 1.0f) append(a, {"-iscale_intensity", optscan::format_F32("%f", o->scale_intensity)});
  if (o->translate_scan_angle != 0.0f) append(a, {"-itranslate_scan_angle", optscan::format_F32("%f", o->translate_scan_angle)});
  if (o->scale_scan_angle != 1.0f) append(a, {"-iscale_scan_angle", optscan::format_F32("%f", o->scale_scan_angle)});
  for (I32 i = 0; i < o->attribute_count; i++)
  {
    // Each attribute becomes nine words; a missing name or description is sent as an empty word so
    // that the numbers after it keep their places.
    append(a, {"-iadd_attribute", std::to_string(o->attribute_types[i]), o->attribute_names[i] ? o->attribute_names[i] : "",
               o->attribute_descriptions[i] ? o->attribute_descriptions[i] : "",
               optscan::format_F64("%lf", o->attribute_scales[i]), optscan::format_F64("%lf", o->attribute_offsets[i]),
               optscan::format_F64("%lf", o->attribute_pre_scales[i]), optscan::format_F64("%lf", o->attribute_pre_offsets[i]),
               optscan::format_F64("%lf", o->attribute_no_data_values[i])});
  }
}

// The point output options. A file name is handed on only when there is a
// single job: several children writing one name would overwrite each other.
// A name handed on is final (directory, appendix and cut already applied), so
// the naming options that built it are not handed on a second time.
void append_write_options(std::vector<std::string>& a, const LASwriteOpener* w, size_t jobs)
{
  if (jobs == 1 && w->get_file_name())
  {
    append(a, {"-o", w->get_file_name()});
  }
  else
  {
    if (w->get_directory()) append(a, {"-odir", w->get_directory()});
    if (w->get_appendix()) append(a, {"-odix", w->get_appendix()});
    if (w->get_cut()) append(a, {"-ocut", std::to_string(w->get_cut())});
  }
  // Format 0 adds no format option.
  if (w->get_format() != 0)
  {
    a.push_back(std::string("-o") + w->get_format_name());
    // The parse and separator options are handed on for format 6 only.
    if (w->get_format() == 6)
    {
      if (w->parse_string) append(a, {"-oparse", w->parse_string});
      if (w->separator) append(a, {"-osep", w->separator});
    }
  }
}
} // namespace

// Returns 0 with the path filled in, or 1 with an error message when the platform gives an empty
// path.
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
                                                  int cores, const char* tool_options, const std::string& job_list)
{
  (void)cores;
  const BOOL merged = lasreadopener->is_merged();
  // A merged run is a single job reading all files through the list; otherwise there is one job
  // per input file, in the read opener's order.
  const size_t count = merged ? 1 : lasreadopener->get_file_name_count();
  std::vector<MultiCoreJob> jobs(count);
  for (size_t i = 0; i < count; i++)
  {
    std::vector<std::string>& a = jobs[i].arguments;
    if (merged)
    {
      append(a, {"-lof", job_list});
      // The job's input, used in messages, is the list's name.
      jobs[i].input = job_list;
    }
    else
    {
      jobs[i].input = lasreadopener->get_file_name((U32)i);
      append(a, {"-i", jobs[i].input});
    }
    // The words go in the order: input, read options, text input options, flightline index,
    // buffering, tool options, output, filter, transform, ignore, projection, and last the
    // leftover arguments.
    append_words(a, lasreadopener->unparse());
    append_text_input_options(a, lasreadopener);
    // Each child gets its own job index; a merged run has one job with index 0.
    if (lasreadopener->files_are_flightlines) append(a, {"-faf_index", std::to_string(i)});
    if (lasreadopener->is_buffered())
    {
      char size[64];
      snprintf(size, sizeof(size), "%g", lasreadopener->get_buffer_size());
      // Every buffered child gets the list of all inputs to find neighbours in, besides its own
      // input; %g writes a buffer size of 25.0 as 25.
      append(a, {"-buffered", size, "-neighbors_lof", job_list});
    }
    if (tool_options) append_words(a, tool_options);
    if (laswriteopener) append_write_options(a, laswriteopener, count);
    if (lasreadopener->get_filter()) append_words(a, lasreadopener->get_filter()->get_command());
    if (lasreadopener->get_transform()) append_words(a, lasreadopener->get_transform()->get_command());
    if (lasreadopener->get_ignore()) append_words(a, lasreadopener->get_ignore()->get_command());
    if (converter)
    {
      // With a projection the converter writes its own options; without one only the coordinate
      // and elevation units are handed on, one word each.
      if (converter->has_projection(TRUE) || converter->has_projection(FALSE))
      {
        append_words(a, converter->unparse());
      }
      else
      {
        if (converter->has_coordinate_units(TRUE))
          a.push_back(std::string("-") + converter->get_coordinate_unit_description_string(FALSE, TRUE));
        if (converter->has_elevation_units(TRUE))
          a.push_back(std::string("-elevation_") + converter->get_elevation_unit_description_string(FALSE, TRUE));
      }
    }
    for (int k = 1; k < argc; k++)
    {
      // Options consumed by a parser were blanked, so empty and null entries are skipped and only
      // what no parser took reaches the child.
      if (argv[k] && argv[k][0]) a.push_back(argv[k]);
    }
  }
  return jobs;
}

int run_processes(const std::string& executable, const std::vector<MultiCoreJob>& jobs, int cores, int threads)
{
  if (cores < 1 || cores > 128)
  {
    fprintf(stderr, "ERROR: number of cores %d is out of range. use 1 to 128\n", cores);
    return 1;
  }
  // argv[0] is the base name: "/opt/bin/tool" gives "tool"; with no '/' rfind gives npos, npos + 1
  // wraps to 0, and the whole name is kept.
  std::string program = executable.substr(executable.rfind('/') + 1);
  std::vector<std::string> environment = {std::string(MULTI_CORE_THREADS_VARIABLE) + "=" + std::to_string(threads)};

  // Maps each running child's pid to its job index so an ended child can be reported with its
  // input.
  std::map<pid_t, size_t> running; // child -> job
  size_t next = 0;
  BOOL failed = FALSE;
  BOOL start_failed = FALSE;
  while (true)
  {
    // start jobs while slots are free, unless a start has failed
    while (!start_failed && next < jobs.size() && running.size() < (size_t)cores)
    {
      std::vector<std::string> argv;
      argv.reserve(jobs[next].arguments.size() + 1);
      argv.push_back(program);
      argv.insert(argv.end(), jobs[next].arguments.begin(), jobs[next].arguments.end());
      int error = 0;
      // The child gets only this argument vector, program name first, and the one-entry
      // environment list.
      pid_t pid = platform::spawn_program(executable, argv, environment, &error);
      if (pid < 0)
      {
        fprintf(stderr, "ERROR: cannot start '%s' for '%s': %s\n", executable.c_str(), jobs[next].input.c_str(), strerror(error));
        // start_failed stops the inner loop for good; the outer loop still reaps the children
        // already started before running becomes empty.
        start_failed = TRUE;
        failed = TRUE;
        break;
      }
      running[pid] = next;
      next++;
    }
    // Ends once all jobs are started and reaped, or after a start failure once the started ones
    // are reaped.
    if (running.empty()) break;
    int exit_status, signal_number;
    pid_t pid = platform::wait_any_child(&exit_status, &signal_number);
    if (pid < 0)
    {
      fprintf(stderr, "ERROR: lost track of %u running child process(es)\n", (U32)running.size());
      // Returns at once; children still counted in running are not waited for.
      return 1;
    }
    auto slot = running.find(pid);
    // An unknown pid is ignored and frees no slot.
    if (slot == running.end()) continue; // a child that is not one of the jobs
    const MultiCoreJob& job = jobs[slot->second];
    // A failed child is recorded but does not stop later jobs: 5 jobs on 2 cores start jobs 0 and
    // 1, and each ended child, failed or not, frees a slot for the next.
    if (signal_number)
    {
      fprintf(stderr, "ERROR: processing '%s' was ended by signal %d\n", job.input.c_str(), signal_number);
      failed = TRUE;
    }
    else if (exit_status != 0)
    {
      fprintf(stderr, "ERROR: processing '%s' failed with exit code %d\n", job.input.c_str(), exit_status);
      failed = TRUE;
    }
    running.erase(slot);
  }
  return failed ? 1 : 0;
}

int run_multi_core(int argc, char* argv[], const GeoProjectionConverter* converter, const LASreadOpener* lasreadopener,
                   const LASwriteOpener* laswriteopener, int cores, const char* tool_options, int cpu64)
{
  (void)cpu64; // a 64-bit build runs itself as its 64-bit sibling
  // A run from standard input, or with no files, has no file names to put on the children's
  // command lines.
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
  std::string executable;
  if (get_exe_paths(&executable)) return 1;

  // the list of all input files, for merged runs and for the neighbours of buffered ones
  std::string job_list;
  if (lasreadopener->is_merged() || lasreadopener->is_buffered())
  {
    // The list goes into the temp files base, with a '/' added when missing, or into the current
    // folder when no base is set.
    std::string folder = lasreadopener->get_temp_files_base() ? lasreadopener->get_temp_files_base() : "";
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // The name begins with file_list_buffered. and this process id and ends with .txt;
    // create_unique_file returns the full name in job_list.
    FILE* file = platform::create_unique_file(folder + "file_list_buffered." + std::to_string(platform::process_id()) + ".", ".txt", &job_list);
    if (file == nullptr)
    {
      fprintf(stderr, "ERROR: cannot open '%sfile_list_buffered.%d.txt'\n", folder.c_str(), platform::process_id());
      return 1;
    }
    BOOL written = TRUE;
    for (U32 i = 0; i < lasreadopener->get_file_name_count(); i++)
    {
      // Write errors are collected and checked together with fclose, which can also report a
      // failed write.
      if (fprintf(file, "%s\n", lasreadopener->get_file_name(i)) < 0) written = FALSE;
    }
    if (fclose(file) != 0 || !written)
    {
      fprintf(stderr, "ERROR: cannot write '%s'\n", job_list.c_str());
      // The incomplete list is removed before returning.
      platform::remove_regular_file(job_list.c_str());
      return 1;
    }
  }

  std::vector<MultiCoreJob> jobs =
      compose_multi_core_jobs(argc, argv, converter, lasreadopener, laswriteopener, cores, tool_options, job_list);
  const int running_at_once = (int)std::min<size_t>(jobs.size(), (size_t)cores);
  // Processors are split among the children that can run at once: 16 processors, 10 jobs and 4
  // cores give 4 at a time with 4 threads each; 2 jobs on 4 cores give 8 threads; never fewer than
  // 1.
  const int threads = std::max(1, platform::processor_count() / std::max(1, running_at_once));
  const int result = run_processes(executable, jobs, cores, threads);
  // The list is removed whatever the result; an empty job_list means none was written.
  if (!job_list.empty()) platform::remove_regular_file(job_list.c_str());
  return result;
}
