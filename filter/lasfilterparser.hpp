// The state of one LASfilter::parse call that the keyword rows of the
// criterion families see, and the tables of those families.
#ifndef QUORVANE_LASFILTERPARSER_HPP
#define QUORVANE_LASFILTERPARSER_HPP

#include "filter/lasfilter.hpp"
#include "base/lasoptiontable.hpp"

#include <vector>

struct FilterParser : OptionParserState
{
  struct Payload {};
  const Payload* payload = nullptr;
  LASfilter* filter = nullptr;
  // extended classifications collect over the whole call
  U32 keep_extended[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  U32 drop_extended[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  OptionResult add(LAScriterion* criterion)
  {
    if (criterion) filter->add_criterion(criterion);
    return OPTION_DONE;
  }
  // Combines the last two criteria into a filter_and / filter_or.
  OptionResult combine(BOOL is_and, const char* keyword);
};

typedef OptionRow<FilterParser> FilterRow;

// The rows of the stateless criteria and of the thinning and sampling criteria.
std::vector<FilterRow> filter_rows_basic();
std::vector<FilterRow> filter_rows_thin();

// The combination criteria (the parts are owned by the combination).
LAScriterion* new_filter_and(LAScriterion* first, LAScriterion* second);
LAScriterion* new_filter_or(LAScriterion* first, LAScriterion* second);
// Appends a criterion's option text as it follows the criterion named
// *last_name in a filter's text (NULL at the start) and updates *last_name
// to the criterion that parsing the text appends last.
I32 write_criterion_command(const LAScriterion* criterion, std::string& s, const char** last_name);
// The criterion that drops extended classifications set in the 256-bit mask.
LAScriterion* new_drop_extended_classification_mask(const U32 mask[8]);

#endif
