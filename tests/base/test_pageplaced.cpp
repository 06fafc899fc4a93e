// Objects placed at a chosen offset within a page-aligned block: where they
// lie, that all of their bytes are theirs, and, in the address-sanitizer
// build, that an access just before or just after one is reported as it is
// beside any heap object, though the rest of its block is allocated too.
#include "base/pageplaced.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
struct Placement
{
  size_t size;
  size_t offset;
};

// every role's offset, with sizes that end inside a granule of the
// sanitizer's shadow, on one, at the end of the page and beyond it
const Placement placements[] = {
  {0x570, 0x000},
  {0x570, pageplaced::READER_SLOT},
  {0x571, 2 * pageplaced::READER_SLOT},
  {0x2C8, pageplaced::POINT_SOURCE},
  {0x30, pageplaced::FILTER},
  {16 * sizeof(void*), pageplaced::FILTER_CRITERIA_LIST},
  {13, pageplaced::CRITERION_FIRST},
  {0x40, pageplaced::CRITERION_FIRST + 5 * pageplaced::CRITERION_SLOT},
  {0x300, pageplaced::CRITERION_FIRST + (pageplaced::CRITERION_SLOTS - 1) * pageplaced::CRITERION_SLOT},
  {16 * sizeof(uint32_t), pageplaced::FILTER_COUNTS},
  {32 * sizeof(uint32_t), pageplaced::FILTER_COUNTS},
  {3 * pageplaced::PAGE + 7, pageplaced::FILTER_COUNTS},
  {0, pageplaced::FILTER},
};

const char* const reported = "heap-buffer-overflow|use-after-poison";
} // namespace

TEST(PagePlaced, ObjectsLieAtTheirOffsetsAndOwnAllTheirBytes)
{
  for (const Placement& p : placements)
  {
    char* object = static_cast<char*>(pageplaced::allocate(p.size, p.offset));
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(p.offset, reinterpret_cast<uintptr_t>(object) & (pageplaced::PAGE - 1)) << p.size << " bytes";
    memset(object, 0x5A, p.size);
    for (size_t i = 0; i < p.size; i++) ASSERT_EQ(0x5A, object[i]);
    pageplaced::release(object);
  }
  pageplaced::release(nullptr);
}

TEST(PagePlaced, AnAccessBesideAPlacedObjectIsReported)
{
  if (!pageplaced::POISONED) GTEST_SKIP() << "accesses are checked in the address-sanitizer build only";
  for (const Placement& p : placements)
  {
    volatile char* object = static_cast<char*>(pageplaced::allocate(p.size, p.offset));
    EXPECT_DEATH(object[p.size] = 1, reported) << "after " << p.size << " bytes at 0x" << std::hex << p.offset;
    EXPECT_DEATH(object[-1] = 1, reported) << "before " << p.size << " bytes at 0x" << std::hex << p.offset;
    pageplaced::release(const_cast<char*>(object));
  }
}
