// Where the objects of the read loop lie within their 4 KB pages. A reader
// writes its point record and point count for every point, and the filter
// then reads its own state and its criteria: a load that agrees with a
// pending store in the offset within the page waits for it on many
// processors. Such a meeting must not depend on what was allocated between
// the filter's parse and the reader's open (the path strings of the working
// folder, the file names), which the filler below stands for.
#include <gtest/gtest.h>

#include "input/lasreadopener.hpp"
#include "base/pageplaced.hpp"
#include "core/chunkedpointreader.hpp"
#include "core/lasreader.hpp"
#include "core/lasreader_las.hpp"
#include "filter/lasfilter.hpp"

#include "test_support.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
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

// a criterion of known size, placed as every criterion is
class Probe : public LAScriterion
{
public:
  const char* name() const override { return "probe"; }
  BOOL filter(const LASpoint*) override { return FALSE; }
};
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

// Placed objects and the lists they hold lie inside larger page-aligned
// blocks: the address-sanitizer build must still report a write one element
// past each of them, as it did when they were allocated on their own.
TEST(ReadLoopLayout, AnOverrunPastAPlacedObjectIsReported)
{
  if (!pageplaced::POISONED) GTEST_SKIP() << "accesses are checked in the address-sanitizer build only";
  testsupport::ScratchDir dir;
  const std::string file = dir.file("t.las");
  ASSERT_EQ(0, testsupport::run_python({testsupport::fixture_script("lasfile.py"), "make", file, "--format", "1", "--version", "1.2",
                                        "--count", "20", "--seed", "1"}));
  LASreadOpener opener;
  ASSERT_TRUE(testsupport::parse(opener, {"-i", file, "-keep_class", "2", "5", "-drop_z_below", "1"}));
  std::unique_ptr<LASreader> reader(opener.open());
  ASSERT_TRUE(reader);
  ASSERT_EQ(typeid(LASreaderLAS), typeid(*reader));
  LASfilter* f = reader->get_filter();
  ASSERT_NE(nullptr, f);

  struct Placed
  {
    const void* begin;
    size_t size;
    std::string what;
  };
  std::vector<Placed> placed = {{reader.get(), sizeof(LASreaderLAS), "the reader"},
                                {f, sizeof(LASfilter), "the filter"},
                                {f->criteria, f->alloc_criteria * sizeof(LAScriterion*), "the list of criteria"},
                                {f->counters, f->alloc_criteria * sizeof(U32), "the drop counts"}};
  // readers, point sources and criteria of every turn
  std::vector<std::unique_ptr<LASreaderLAS>> readers;
  for (size_t i = 0; i < pageplaced::READER_SLOTS; i++)
  {
    readers.emplace_back(new LASreaderLAS());
    placed.push_back({readers.back().get(), sizeof(LASreaderLAS), "reader " + std::to_string(i)});
  }
  std::unique_ptr<ChunkedPointReader> source(new ChunkedPointReader());
  placed.push_back({source.get(), sizeof(ChunkedPointReader), "a point source"});
  std::vector<std::unique_ptr<LAScriterion>> probes;
  for (size_t i = 0; i < pageplaced::CRITERION_SLOTS; i++)
  {
    probes.emplace_back(new Probe());
    placed.push_back({probes.back().get(), sizeof(Probe), "criterion " + std::to_string(i)});
  }

  for (const Placed& p : placed)
  {
    volatile char* end = static_cast<volatile char*>(const_cast<void*>(p.begin)) + p.size;
    EXPECT_DEATH(*end = 1, "heap-buffer-overflow|use-after-poison") << "a write past " << p.what << " at page offset 0x" << std::hex
                                                                    << (reinterpret_cast<uintptr_t>(p.begin) & 4095);
  }
  // the drop counts as the filter uses them
  EXPECT_DEATH(f->counters[f->alloc_criteria]++, "heap-buffer-overflow|use-after-poison");
}
