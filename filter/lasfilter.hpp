// The point filter: an ordered list of keep/drop criteria asked for every
// point read. A point is dropped as soon as one criterion says so.
#ifndef QUORVANE_LASFILTER_HPP
#define QUORVANE_LASFILTER_HPP

#include "base/mydefs.hpp"
#include "core/lasreaderstages.hpp"
#include <memory>
#include <string>
#include <vector>

class LASpoint;

// One keep/drop criterion.
class LAScriterion
{
public:
  // The criterion's name, a static string ("keep_classification_mask").
  virtual const char* name() const = 0;
  // Appends the criterion's option text (keyword and arguments, each word
  // followed by one blank) and returns the number of characters appended.
  virtual I32 get_command(std::string& string) const;
  // The decompress-selective bits of the fields the criterion reads.
  virtual U32 decompress_selective() const { return 0; }
  // Criteria are placed within their pages where a reader's point record is
  // not (base/pageplaced.hpp); criteria made one after the other take turns
  // at several offsets.
  static void* operator new(size_t size);
  static void operator delete(void* object) noexcept;
  // TRUE when the point is to be dropped; stateful criteria update their state.
  virtual BOOL filter(const LASpoint* point) = 0;
  // Before a new input: stateful criteria start afresh. Criteria whose state
  // runs on across inputs (every n-th) remember the state they had here.
  virtual void reset() {}
  // Before reading the same input again: every criterion returns to the
  // state it had at the last reset.
  virtual void rewind() { reset(); }
  // TRUE for a criterion whose state runs on from one input to the next, so
  // that inputs read one by one in separate processes keep other points.
  virtual BOOL counts_across_inputs() const { return FALSE; }
  // TRUE for a criterion whose answer for a point depends on the points it
  // was asked about before (counters, grids, times, random draws).
  virtual BOOL keeps_state() const { return FALSE; }
  virtual ~LAScriterion() {}
};

class LASfilter : public LASfilterStage
{
public:
  U32 num_criteria;
  U32 alloc_criteria;
  LAScriterion** criteria;   // owned, in the order they are asked
  U32* counters;             // points dropped by each criterion

  LASfilter();
  ~LASfilter() override;
  // Placed within its page where a reader's point record is not, as are
  // its lists (base/pageplaced.hpp).
  static void* operator new(size_t size);
  static void operator delete(void* object) noexcept;
  LASfilter(const LASfilter&) = delete;
  LASfilter& operator=(const LASfilter&) = delete;

  // Deletes every criterion.
  void clean();
  // Prints the help text to standard error.
  void usage() const;
  // Every keyword of the option table, in the order of its rows (for the
  // references that document every option a program accepts).
  static std::vector<std::string> option_keywords();
  // Adds the criteria that the options argv[1 .. argc-1] describe; consumed
  // arguments are blanked, unknown ones left alone. FALSE after a message at
  // the first malformed option.
  BOOL parse(int argc, char* argv[]);
  // The same for an option string (changed in place): words are separated
  // by blanks; double-quoted parts stay in one word without their quotes.
  BOOL parse(char* string);
  // Appends the option text of all criteria; returns the characters appended.
  I32 get_command(std::string& string) const;
  std::string get_command() const;
  // OR of the criteria's decompress-selective bits.
  U32 decompress_selective() const;
  // TRUE when the point is to be dropped.
  BOOL filter(const LASpoint* point) override;
  // Before a new input (the every-n-th counters run on across inputs).
  void reset();
  // Before reading the same input once more: the state returns to the one
  // the last reset left, so a second pass sees the same points as the first.
  void rewind();
  // TRUE when a criterion's state runs on across inputs (every n-th).
  BOOL counts_across_inputs() const;
  // TRUE when a criterion keeps state from point to point: which points the
  // filter keeps then depends on the points it was given before.
  BOOL keeps_state() const;
  // A separate filter with the same criteria, each in the state it has before
  // its first point (made from the option text); NULL after a message when
  // that text does not parse.
  std::unique_ptr<LASfilter> fresh_copy() const;
  // Appends a criterion; the filter takes ownership.
  void add_criterion(LAScriterion* criterion);
  // Removes the last criterion from the list without deleting it (NULL when
  // empty); used to build combinations.
  LAScriterion* take_last_criterion();
};

#endif
