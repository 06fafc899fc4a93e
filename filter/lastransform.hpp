// The point transform: an ordered list of operations applied to every point
// delivered, sixteen registers the operations share, and an optional filter
// that limits the transform to the points it keeps.
#ifndef QUORVANE_LASTRANSFORM_HPP
#define QUORVANE_LASTRANSFORM_HPP

#include "base/mydefs.hpp"
#include "core/lasreaderstages.hpp"
#include "core/lascoordinateshift.hpp"
#include <memory>
#include <string>
#include <vector>

class LASpoint;
class LASfilter;

// One operation that changes a point in place.
class LASoperation
{
public:
  // Results that did not fit the field they were written to.
  I64 overflow = 0;

  // The operation's name, a static string ("translate_x").
  virtual const char* name() const = 0;
  // Appends the option text (keyword and arguments, each word followed by a
  // blank); returns the number of characters appended.
  virtual I32 get_command(std::string& string) const;
  // Appends the option as separate words (a file name is one word as it is,
  // whatever characters it holds).
  virtual void get_words(std::vector<std::string>& words) const;
  // The decompress-selective bits of the fields the operation needs.
  virtual U32 decompress_selective() const { return 0; }
  // The file the operation reads (a map, a list of values), NULL when none.
  virtual const char* read_file_name() const { return nullptr; }
  virtual void transform(LASpoint* point) = 0;
  // Moves a box of points as transform moves every point in it, each bound
  // exactly (the transform quantizes them after): TRUE with the axes it
  // moved in *axes (bit 0 x, 1 y, 2 z; 0 for an operation on other fields);
  // FALSE where the box of the points it delivers does not follow from the box.
  virtual BOOL transform_box(F64 min[3], F64 max[3], U32* axes) const
  {
    (void)min;
    (void)max;
    *axes = 0;
    return TRUE;
  }
  // Where the operation does nothing but add fixed amounts to x, y and z
  // and store them by the rule store (see opcommon::store): the amounts in
  // t (0 on an axis left alone) and the axes it writes (bit 0 x, 1 y, 2 z).
  // 0 for every other operation.
  virtual U32 translation(F64 t[3]) const
  {
    (void)t;
    return 0;
  }
  // Before a new input: by default the overflow count starts again at 0.
  virtual void reset() { overflow = 0; }
  virtual ~LASoperation() {}
};

class LAStransform : public LAStransformStage
{
public:
  F64 registers[16];
  U32 num_operations;
  U32 alloc_operations;
  LASoperation** operations;   // owned, in the order they are applied
  BOOL filtered;               // "-filtered_transform" was given
  LASfilter* filter;           // owned; points it would drop pass unchanged

  LAStransform();
  ~LAStransform() override;
  // The operations point at this transform's registers: no copies.
  LAStransform(const LAStransform&) = delete;
  LAStransform& operator=(const LAStransform&) = delete;

  // Deletes every operation and the owned filter (registers and `filtered` stay).
  void clean();
  // Prints the help text to standard error.
  void usage() const;
  // Every keyword of the option table, in the order of its rows (for the
  // references that document every option a program accepts).
  static std::vector<std::string> option_keywords();
  // Appends the operations that argv[1 .. argc-1] describe; consumed arguments
  // are blanked, unknown ones left alone. FALSE after a message at the first
  // malformed option.
  BOOL parse(int argc, char* argv[]);
  // The same for an option string (changed in place): words are separated by
  // blanks; double-quoted parts (file names) stay in one word without quotes.
  BOOL parse(char* string);
  // Appends the option text: the filter's text and "-filtered_transform "
  // when a filter is owned, then the operations. Returns the characters appended.
  I32 get_command(std::string& string) const;
  std::string get_command() const;
  // The same as separate words, for an argument vector.
  std::vector<std::string> get_words() const;
  // OR of the operations' bits and the owned filter's bits (the filter reads
  // its fields from the same points).
  U32 decompress_selective() const;
  // Whether an operation stores z: the points may then be delivered with
  // other z than the header's box holds.
  BOOL changes_z() const;
  // Appends the names of the files the operations read, in their order.
  void list_read_files(std::vector<std::string>& names) const;
  // Applies the operations in order, unless the owned filter would drop the point.
  void transform(LASpoint* point) override;
  // The box of the delivered points from the box of the points handed in:
  // the operations move it in order, each moved bound stored onto the
  // quantum as the points are (see LAStransformStage).
  U32 transform_box(const F64 scale[3], const F64 offset[3], F64 min[3], F64 max[3]) const override;
  // Shifts while every operation is a translation, no filter is owned and
  // no coordinates as read are recorded.
  LAScoordinateShift* coordinate_shift() override { return &shift; }
  // Before a new input: resets every operation and the owned filter, then
  // zeroes the registers.
  void reset();
  // Before reading the same input once more: as reset, but the owned filter
  // returns to the state its last reset left (see LASfilter::rewind).
  void rewind();
  // A separate transform with the same operations, owned filter and
  // `filtered`, each in the state it has before its first point (registers
  // zero); made from the option words. NULL when they do not parse.
  std::unique_ptr<LAStransform> fresh_copy() const;
  // Appends an operation; the transform takes ownership.
  void add_operation(LASoperation* operation);
  // Deletes the first operation with that name; nothing when there is none.
  void remove_operation(const char* name);
  // Owns the given filter from now on (the previous one is deleted); a NULL
  // filter also clears `filtered`.
  void set_filter(LASfilter* filter);
  // Replaces the first "set_point_source" operation by a new one with the
  // value, appended at the end.
  void set_point_source(U16 value);
  // Prints "WARNING: total of N overflows caused by '...'" for every operation
  // that counted overflows since the last reset.
  void report_overflows() override;

  // Where transform() leaves the x and y of every point it is handed as they
  // were before its operations (NULL: nowhere), for a caller that selects
  // the transformed points by their coordinates as read. Fresh copies
  // record to the same place.
  struct CoordinatesAsRead
  {
    F64 x = 0.0, y = 0.0;
    BOOL recorded = FALSE;
  };
  void record_coordinates_as_read(CoordinatesAsRead* as_read)
  {
    this->as_read = as_read;
    plan_shift();
  }

private:
  // Starts the shift of the stored integers where every operation is a
  // translation, stops it otherwise (after every change of the operations,
  // the owned filter or the recording).
  void plan_shift();

  CoordinatesAsRead* as_read = nullptr;
  LAScoordinateShift shift;
};

#endif
