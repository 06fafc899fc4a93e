// Where the objects of the read loop lie within their 4 KB pages. A reader
// writes its point record and point count for every point, and the filter
// then reads its own state and its criteria: a load that agrees with a
// pending store in the offset within the page waits for it on many
// processors. Such a meeting must not depend on what was allocated between
// the filter's parse and the reader's open (the path strings of the working
// folder, the file names), which the filler below stands for.
#include <gtest/gtest.h>

#include "input/lasreadopener.hpp"
#include "core/lasreader.hpp"
#include "filter/lasfilter.hpp"

#include "test_support.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Span
{
  uintptr_t begin;
  size_t size;
  const char* what;
};

Span span_of(const void* p, size_t size, const char* what) { return {reinterpret_cast<uintptr_t>(p), size, what}; }

// whether two spans share an offset within a 4 KB page
bool meet_in_page(const Span& a, const Span& b)
{
  for (size_t i = 0; i < a.size; i++)
  {
    const uintptr_t offset = (a.begin + i) & 4095;
    for (size_t j = 0; j < b.size; j++)
      if (((b.begin + j) & 4095) == offset) return true;
  }
  return false;
}
} // namespace

TEST(ReadLoopLayout, PointRecordNeverSharesAPageOffsetWithTheFilterState)
{
  testsupport::ScratchDir dir;
  const std::string file = dir.file("t.las");
  ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("lasfile.py"), "make", file, "--format", "1", "--version", "1.2",
                                        "--count", "20", "--seed", "1"}));
  for (size_t filler = 0; filler <= 4096 + 64; filler += 16)
  {
    LASreadOpener opener;
    ASSERT_TRUE(testsupport::parse(opener, {"-i", file, "-keep_class", "2", "5", "-drop_z_below", "1"}));
    std::vector<char> between(filler + 1);
    std::unique_ptr<LASreader> reader(opener.open());
    ASSERT_TRUE(reader);
    const LASfilter* f = reader->get_filter();
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(2u, f->num_criteria);

    const std::vector<Span> written = {span_of(&reader->point, sizeof(LASpoint), "point record"),
                                       span_of(&reader->p_count, sizeof(reader->p_count), "point count")};
    std::vector<Span> read = {span_of(f, sizeof(LASfilter), "filter"),
                              span_of(f->criteria, f->num_criteria * sizeof(LAScriterion*), "list of criteria")};
    for (U32 i = 0; i < f->num_criteria; i++) read.push_back(span_of(f->criteria[i], 32, "criterion"));
    for (const Span& w : written)
      for (const Span& r : read)
        ASSERT_FALSE(meet_in_page(w, r)) << "the " << w.what << " and the " << r.what << " share a page offset after a filler of " << filler << " bytes";

    // the placed objects read as any others
    U32 kept = 0;
    while (reader->read_point()) kept++;
    EXPECT_EQ(20u, kept + f->counters[0] + f->counters[1]);
  }
}
