/*
 * Holds an ordered list of criteria and drops a point as soon as one of them says so, counting
 * drops per criterion. Criteria and filters are allocated through pageplaced into fixed regions,
 * and the criterion list and its counters are two arrays that always grow together. parse turns
 * option words into criteria through a table built from the basic and thinning rows. It gathers
 * the extended-class options over the whole call and adds them as one final criterion. fresh_copy
 * and the command text let a filter be rebuilt with its state at the start.
 */
#include "filter/lasfilter.hpp"
#include "filter/lasfilterparser.hpp"
#include "base/pageplaced.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>

void* LAScriterion::operator new(size_t size)
{
  // The n-th criterion created goes to slot n % CRITERION_SLOTS; fetch_add hands every caller a
  // distinct number even from several threads, and relaxed order is enough because only the number
  // is used.
  static std::atomic<unsigned> turn{0};
  const unsigned slot = turn.fetch_add(1, std::memory_order_relaxed) % pageplaced::CRITERION_SLOTS;
  return pageplaced::allocate(size, pageplaced::CRITERION_FIRST + slot * pageplaced::CRITERION_SLOT);
}

void LAScriterion::operator delete(void* object) noexcept { pageplaced::release(object); }

void* LASfilter::operator new(size_t size) { return pageplaced::allocate(size, pageplaced::FILTER); }

void LASfilter::operator delete(void* object) noexcept { pageplaced::release(object); }

// The default text is just "-name " for criteria without parameters; the return value is the count
// of characters appended, as in every overriding get_command.
I32 LAScriterion::get_command(std::string& string) const
{
  size_t old = string.size();
  string += "-";
  string += name();
  string += " ";
  return (I32)(string.size() - old);
}

LASfilter::LASfilter() : num_criteria(0), alloc_criteria(0), criteria(nullptr), counters(nullptr)
{
}

LASfilter::~LASfilter()
{
  // A filter that never received a criterion has nothing to release.
  if (criteria) clean();
}

void LASfilter::clean()
{
  // The filter owns its criteria: clean deletes each one, and the counters die with them.
  for (U32 i = 0; i < num_criteria; i++) delete criteria[i];
  pageplaced::release(criteria);
  pageplaced::release(counters);
  criteria = nullptr;
  counters = nullptr;
  num_criteria = 0;
  alloc_criteria = 0;
}

void LASfilter::add_criterion(LAScriterion* criterion)
{
  // The arrays grow in steps of 16 slots, and criteria[i] and counters[i] keep the same index
  // through every copy. For example, the 17th criterion moves the 16 old entries into 32 new
  // slots.
  if (num_criteria == alloc_criteria)
  {
    const U32 capacity = alloc_criteria + 16;
    LAScriterion** more_criteria =
      static_cast<LAScriterion**>(pageplaced::allocate(capacity * sizeof(LAScriterion*), pageplaced::FILTER_CRITERIA_LIST));
    U32* more_counters = static_cast<U32*>(pageplaced::allocate(capacity * sizeof(U32), pageplaced::FILTER_COUNTS));
    for (U32 i = 0; i < num_criteria; i++)
    {
      more_criteria[i] = criteria[i];
      more_counters[i] = counters[i];
    }
    pageplaced::release(criteria);
    pageplaced::release(counters);
    criteria = more_criteria;
    counters = more_counters;
    alloc_criteria = capacity;
  }
  criteria[num_criteria] = criterion;
  counters[num_criteria] = 0;
  num_criteria++;
}

LAScriterion* LASfilter::take_last_criterion()
{
  // Ownership of the removed criterion passes to the caller; its counter slot is simply reused by
  // the next add.
  if (num_criteria == 0) return nullptr;
  num_criteria--;
  return criteria[num_criteria];
}

BOOL LASfilter::filter(const LASpoint* point)
{
  // Order matters: the first criterion that drops the point gets the count, and later criteria
  // never see that point. With -drop_z_below before -thin_with_grid, for example, grid cells are
  // only marked by points that survived the z test. TRUE means the point is dropped.
  for (U32 i = 0; i < num_criteria; i++)
  {
    if (criteria[i]->filter(point))
    {
      counters[i]++;
      return TRUE;
    }
  }
  return FALSE;
}

void LASfilter::reset()
{
  for (U32 i = 0; i < num_criteria; i++) criteria[i]->reset();
}

void LASfilter::rewind()
{
  // rewind lets each criterion return to where reset last left it, so a second pass over the same
  // input repeats the first.
  for (U32 i = 0; i < num_criteria; i++) criteria[i]->rewind();
}

BOOL LASfilter::keeps_state() const
{
  // One stateful criterion is enough to make the whole filter stateful.
  for (U32 i = 0; i < num_criteria; i++)
    if (criteria[i]->keeps_state()) return TRUE;
  return FALSE;
}

BOOL LASfilter::counts_across_inputs() const
{
  for (U32 i = 0; i < num_criteria; i++)
    if (criteria[i]->counts_across_inputs()) return TRUE;
  return FALSE;
}

I32 LASfilter::get_command(std::string& string) const
{
  I32 n = 0;
  const char* last_name = nullptr;
  // last_name starts as nullptr and is passed to every call in list order.
  for (U32 i = 0; i < num_criteria; i++) n += write_criterion_command(criteria[i], string, &last_name);
  return n;
}

std::string LASfilter::get_command() const
{
  std::string s;
  get_command(s);
  return s;
}

std::unique_ptr<LASfilter> LASfilter::fresh_copy() const
{
  // Reparsing the command text gives a copy with the same criteria but with state freshly built,
  // not copied. It returns nullptr when the text does not parse back.
  std::unique_ptr<LASfilter> copy(new LASfilter());
  const std::string text = get_command();
  // parse(char*) takes a writable string, so the text is copied into a buffer ending in a zero
  // byte.
  std::vector<char> words(text.begin(), text.end());
  words.push_back('\0');
  if (!copy->parse(words.data())) return nullptr;
  return copy;
}

U32 LASfilter::decompress_selective() const
{
  U32 bits = 0;
  // The union of every criterion's fields that must be decompressed.
  for (U32 i = 0; i < num_criteria; i++) bits |= criteria[i]->decompress_selective();
  return bits;
}

OptionResult FilterParser::combine(BOOL is_and, const char* keyword)
{
  if (filter->num_criteria < 2)
  {
    fprintf(stderr, "ERROR: '%s' needs to be preceeded by at least two filters\n", keyword);
    return OPTION_FAILED;
  }
  // The last two criteria are popped, the later one first, and replaced by a single combined one.
  // For example, "-drop_z_below 5 -keep_class 2 -filter_and" leaves one criterion built from both.
  LAScriterion* second = filter->take_last_criterion();
  LAScriterion* first = filter->take_last_criterion();
  filter->add_criterion(is_and ? new_filter_and(first, second) : new_filter_or(first, second));
  return OPTION_DONE;
}

static const OptionTable<FilterParser>& filter_table()
{
  // The table is built once, on first use, with the basic rows followed by the thinning rows.
  static const OptionTable<FilterParser> table([] {
    std::vector<FilterRow> rows = filter_rows_basic();
    std::vector<FilterRow> thin = filter_rows_thin();
    rows.insert(rows.end(), thin.begin(), thin.end());
    return rows;
  }());
  return table;
}

std::vector<std::string> LASfilter::option_keywords()
{
  return filter_table().keywords();
}

BOOL LASfilter::parse(int argc, char* argv[])
{
  // argv[0] is never read as an option, so a count of 0 or 1 means nothing to parse.
  if (argc <= 1) return TRUE;
  const OptionTable<FilterParser>& table = filter_table();
  FilterParser parser;
  parser.filter = this;
  for (int i = 1; i < argc; i++)
  {
    if (argv[i][0] == '\0') continue;
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "-help") == 0)
    {
      // Help prints the usage and returns at once; words after it are not parsed.
      usage();
      return TRUE;
    }
    // Only words with the underscore match; "-clip" alone has no underscore and falls through to
    // the table lookup.
    if (strncmp(argv[i], "-clip_", 6) == 0)
    {
      fprintf(stderr, "ERROR: '%s' is no longer recognized. check documentation with '-h'.\n", argv[i]);
      fprintf(stderr, "  rename '-clip' to '-keep_xy'.\n");
      fprintf(stderr, "  rename '-clip_box' to '-keep_xyz'.\n");
      fprintf(stderr, "  rename '-clip_tile' to '-keep_tile'.\n");
      fprintf(stderr, "  rename '-clip_z_below' to '-drop_z_below'.\n");
      fprintf(stderr, "  rename '-clip_z_above' to '-drop_z_above'.\n");
      fprintf(stderr, "  rename '-clip_z_between' to '-drop_z'.\n");
      fprintf(stderr, "  etc ...\n");
      return FALSE;
    }
    const FilterRow* row = table.find(argv[i]);
    // Words that no row knows are skipped silently rather than reported.
    if (row == nullptr) continue;
    if (table.run(*row, parser, i, argc, argv) == OPTION_FAILED) return FALSE;
  }
  // the extended classifications collected over the whole call
  BOOL keep_used = FALSE, drop_used = FALSE;
  // Each extended-class option in the call adds bits to these eight mask words, so a keep or drop
  // is known only after every word is read.
  for (int w = 0; w < 8; w++)
  {
    if (parser.keep_extended[w]) keep_used = TRUE;
    if (parser.drop_extended[w]) drop_used = TRUE;
  }
  if (keep_used && drop_used)
  {
    fprintf(stderr, "ERROR: cannot use '-drop_extended_class' and '-keep_extended_class' simultaneously\n");
    return FALSE;
  }
  if (keep_used)
  {
    // A keep is turned into a drop of every other class. For example, keeping class 43 sets every
    // bit in the drop mask except the one for 43, so a single criterion serves both options.
    for (int w = 0; w < 8; w++) parser.drop_extended[w] = ~parser.keep_extended[w];
    drop_used = TRUE;
  }
  // Added after all options, this criterion is last in the list and only sees points the others
  // kept.
  if (drop_used) add_criterion(new_drop_extended_classification_mask(parser.drop_extended));
  return TRUE;
}

BOOL LASfilter::parse(char* string)
{
  // parse_words splits the string into words and hands them on as an argc and argv pair, so both
  // forms of parse go through the same loop.
  return optscan::parse_words(string, [this](int argc, char* argv[]) { return parse(argc, argv); });
}

void LASfilter::usage() const
{
  static const char* const lines[] = {
    "Filter points based on their coordinates.",
    "  -keep_tile 631000 4834000 1000 (ll_x ll_y size)",
    "  -keep_circle 630250.00 4834750.00 100 (x y radius)",
    "  -keep_xy 630000 4834000 631000 4836000 (min_x min_y max_x max_y)",
    "  -drop_xy 630000 4834000 631000 4836000 (min_x min_y max_x max_y)",
    "  -keep_x 631500.50 631501.00 (min_x max_x)",
    "  -drop_x 631500.50 631501.00 (min_x max_x)",
    "  -drop_x_below 630000.50 (min_x)",
    "  -drop_x_above 630500.50 (max_x)",
    "  -keep_y 4834500.25 4834550.25 (min_y max_y)",
    "  -drop_y 4834500.25 4834550.25 (min_y max_y)",
    "  -drop_y_below 4834500.25 (min_y)",
    "  -drop_y_above 4836000.75 (max_y)",
    "  -keep_z 11.125 130.725 (min_z max_z)",
    "  -drop_z 11.125 130.725 (min_z max_z)",
    "  -drop_z_below 11.125 (min_z)",
    "  -drop_z_above 130.725 (max_z)",
    "  -keep_xyz 620000 4830000 100 621000 4831000 200 (min_x min_y min_z max_x max_y max_z)",
    "  -drop_xyz 620000 4830000 100 621000 4831000 200 (min_x min_y min_z max_x max_y max_z)",
    "Filter points based on their return numbering.",
    "  -keep_first -first_only -drop_first",
    "  -keep_last -last_only -drop_last",
    "  -keep_second_last -drop_second_last",
    "  -keep_first_of_many -keep_last_of_many",
    "  -drop_first_of_many -drop_last_of_many",
    "  -keep_middle -drop_middle",
    "  -keep_return 1 2 3",
    "  -drop_return 3 4",
    "  -keep_single -drop_single",
    "  -keep_double -drop_double",
    "  -keep_triple -drop_triple",
    "  -keep_quadruple -drop_quadruple",
    "  -keep_number_of_returns 5",
    "  -drop_number_of_returns 0",
    "Filter points based on the scanline flags.",
    "  -drop_scan_direction 0",
    "  -keep_scan_direction_change",
    "  -keep_edge_of_flight_line",
    "Filter points based on their intensity.",
    "  -keep_intensity 20 380",
    "  -drop_intensity_below 20",
    "  -drop_intensity_above 380",
    "  -drop_intensity_between 4000 5000",
    "Filter points based on classifications or flags.",
    "  -keep_class 1 3 7",
    "  -drop_class 4 2",
    "  -keep_extended_class 43",
    "  -drop_extended_class 129 135",
    "  -drop_synthetic -keep_synthetic",
    "  -drop_keypoint -keep_keypoint",
    "  -drop_withheld -keep_withheld",
    "  -drop_overlap -keep_overlap",
    "Filter points based on their user data.",
    "  -keep_user_data 1",
    "  -drop_user_data 255",
    "  -keep_user_data_below 50",
    "  -keep_user_data_above 150",
    "  -keep_user_data_between 10 20",
    "  -drop_user_data_below 1",
    "  -drop_user_data_above 100",
    "  -drop_user_data_between 10 40",
    "Filter points based on their point source ID.",
    "  -keep_point_source 3",
    "  -keep_point_source_between 2 6",
    "  -drop_point_source 27",
    "  -drop_point_source_below 6",
    "  -drop_point_source_above 15",
    "  -drop_point_source_between 17 21",
    "Filter points based on their scan angle.",
    "  -keep_scan_angle -15 15",
    "  -drop_abs_scan_angle_above 15",
    "  -drop_abs_scan_angle_below 1",
    "  -drop_scan_angle_below -15",
    "  -drop_scan_angle_above 15",
    "  -drop_scan_angle_between -25 -23",
    "Filter points based on their gps time.",
    "  -keep_gps_time 11.125 130.725",
    "  -drop_gps_time_below 11.125",
    "  -drop_gps_time_above 130.725",
    "  -drop_gps_time_between 22.0 48.0",
    "Filter points based on their RGB/CIR/NIR channels.",
    "  -keep_RGB_red 1 1",
    "  -drop_RGB_red 5000 20000",
    "  -keep_RGB_green 30 100",
    "  -drop_RGB_green 2000 10000",
    "  -keep_RGB_blue 0 0",
    "  -keep_RGB_nir 64 127",
    "  -keep_RGB_greenness 200 65535",
    "  -keep_NDVI 0.2 0.7 -keep_NDVI_from_CIR -0.1 0.5",
    "  -keep_NDVI_intensity_is_NIR 0.4 0.8 -keep_NDVI_green_is_NIR -0.2 0.2",
    "Filter points based on their wavepacket.",
    "  -keep_wavepacket 0",
    "  -drop_wavepacket 3",
    "Filter points based on extra attributes.",
    "  -keep_attribute_above 0 5.0",
    "  -drop_attribute_below 1 1.5",
    "Filter points with simple thinning.",
    "  -keep_every_nth 2 -drop_every_nth 3",
    "  -keep_random_fraction 0.1",
    "  -keep_random_fraction 0.1 4711",
    "  -thin_with_grid 1.0",
    "  -thin_pulses_with_time 0.0001",
    "  -thin_points_with_time 0.000001",
    "Boolean combination of filters.",
    "  -filter_and",
  };
  // The usage goes to stderr, one line per entry.
  for (const char* line : lines) fprintf(stderr, "%s\n", line);
}
