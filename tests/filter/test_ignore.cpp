// Ignore rules: which points are left alone, the canonical option texts,
// the decompress bits and the messages.
#include <gtest/gtest.h>

#include "filter/lasignore.hpp"
#include "filter_test_util.hpp"

namespace
{
// Parses every "-ignore_" option of a text as the read opener does.
BOOL parse_all(LASignore& ignore, ArgVector& args)
{
  // Index 0 is skipped, and so are empty entries. parse() gets the index and the whole vector, so
  // an option can take the values that follow it. The later check that left() is empty expects all
  // of them consumed.
  for (int i = 1; i < args.argc(); i++)
  {
    if (args.argv[i][0] == '\0') continue;
    // The loop stops at the first failing option, so options after it are never parsed.
    if (!ignore.parse(i, args.argc(), args.argv.data())) return FALSE;
  }
  return TRUE;
}

TEST(Ignore, CanonicalTextsAndBits)
{
  // Each row gives the option text, the canonical command expected back and the
  // decompress_selective() bits.
  struct Row { const char* options; const char* command; U32 bits; };
  // Worked rows: mask 132 = 4 + 128 sets bits 2 and 7, so it prints as classes 2 and 7. Class
  // values are merged and sorted, and first_of_many with single collapses to -ignore_first. Class
  // rules give 0x2, flag rules 0x4, return rules no bits, and class plus flags give 0x6.
  const Row rows[] = {
    {"-ignore_first", "-ignore_first ", 0},
    {"-ignore_last", "-ignore_last ", 0},
    {"-ignore_first -ignore_last", "-ignore_first -ignore_last ", 0},
    {"-ignore_last_of_many -ignore_first_of_many", "-ignore_first_of_many -ignore_last_of_many ", 0},
    {"-ignore_single -ignore_intermediate", "-ignore_single -ignore_intermediate ", 0},
    {"-ignore_first_of_many -ignore_single", "-ignore_first ", 0},
    {"-ignore_intermediate", "-ignore_intermediate ", 0},
    {"-ignore_class 7 2", "-ignore_class 2 7 ", 0x2},
    {"-ignore_class_mask 132", "-ignore_class 2 7 ", 0x2},
    {"-ignore_extended_class 40 -ignore_class 0 255", "-ignore_class 0 40 255 ", 0x2},
    {"-ignore_overlap -ignore_synthetic -ignore_withheld -ignore_keypoint", "-ignore_synthetic -ignore_keypoint -ignore_withheld -ignore_overlap ", 0x4},
    {"-ignore_class 3 -ignore_withheld -ignore_last", "-ignore_class 3 -ignore_last -ignore_withheld ", 0x6},
  };
  for (const Row& r : rows)
  {
    ArgVector args(r.options);
    LASignore ignore;
    ASSERT_TRUE(parse_all(ignore, args)) << r.options;
    EXPECT_EQ("", args.left());
    EXPECT_EQ(r.command, ignore.get_command()) << r.options;
    EXPECT_EQ(r.bits, ignore.decompress_selective()) << r.options;
    // the text parses back to the same rules
    ArgVector again(ignore.get_command());
    LASignore rebuilt;
    ASSERT_TRUE(parse_all(rebuilt, again));
    EXPECT_EQ(ignore.ignore_mask, rebuilt.ignore_mask) << r.options;
  }
  LASignore none;
  // With no rules the command text is empty.
  EXPECT_EQ("", none.get_command());
}

TEST(Ignore, TruthTable)
{
  // In each row, r is the return number and n the number of returns. first_of_many and
  // last_of_many need n > 1, single means n == 1, and a class rule combined with a return rule
  // ignores the point when either matches.
  struct Row { const char* options; int r; int n; int cls; int flags; BOOL ignored; };
  // flags: 1 synthetic, 2 keypoint, 4 withheld, 8 overlap
  const Row rows[] = {
    {"-ignore_first", 1, 1, 0, 0, TRUE},
    {"-ignore_last", 1, 1, 0, 0, TRUE},
    {"-ignore_first_of_many", 1, 1, 0, 0, FALSE},
    {"-ignore_first_of_many", 1, 2, 0, 0, TRUE},
    {"-ignore_first_of_many", 2, 2, 0, 0, FALSE},
    {"-ignore_last_of_many", 2, 2, 0, 0, TRUE},
    {"-ignore_last_of_many", 1, 2, 0, 0, FALSE},
    {"-ignore_intermediate", 2, 3, 0, 0, TRUE},
    {"-ignore_intermediate", 3, 3, 0, 0, FALSE},
    {"-ignore_single", 1, 1, 0, 0, TRUE},
    {"-ignore_single", 1, 2, 0, 0, FALSE},
    {"-ignore_class 2 7", 1, 1, 7, 0, TRUE},
    {"-ignore_class 2 7", 1, 1, 3, 0, FALSE},
    {"-ignore_class_mask 132", 1, 1, 2, 0, TRUE},
    {"-ignore_synthetic", 1, 1, 0, 1, TRUE},
    {"-ignore_keypoint", 1, 1, 0, 1, FALSE},
    {"-ignore_keypoint", 1, 1, 0, 2, TRUE},
    {"-ignore_withheld", 1, 1, 0, 4, TRUE},
    {"-ignore_overlap", 1, 1, 0, 8, TRUE},
    {"-ignore_overlap", 1, 1, 0, 7, FALSE},
    {"-ignore_class 5 -ignore_single", 1, 2, 6, 0, FALSE},
    {"-ignore_class 5 -ignore_single", 1, 1, 6, 0, TRUE},
  };
  for (const Row& r : rows)
  {
    ArgVector args(r.options);
    LASignore ignore;
    ASSERT_TRUE(parse_all(ignore, args));
    TestPoint t;
    LASpoint& p = t.point;
    p.set_return_number((U8)r.r);
    p.set_number_of_returns((U8)r.n);
    p.set_classification((U8)r.cls);
    p.set_synthetic_flag(r.flags & 1);
    p.set_keypoint_flag((r.flags >> 1) & 1);
    p.set_withheld_flag((r.flags >> 2) & 1);
    // Overlap travels as bit 8 of the extended classification flags. The row with flags 7 shows
    // that the other three flags do not trigger -ignore_overlap.
    p.set_extended_classification_flags((U8)(r.flags & 8));
    EXPECT_EQ(r.ignored, ignore.ignore(&p)) << r.options << " r" << r.r << " n" << r.n << " c" << r.cls;
  }
  LASignore nothing;
  TestPoint t;
  // A default LASignore ignores no point.
  EXPECT_FALSE(nothing.ignore(&t.point));
}

// LAS 1.4 points are looked up by their extended class and return fields.
TEST(Ignore, Las14Points)
{
  // Point format 6 is given extended class 40 but legacy class 0. The point is not ignored for
  // class 0, so the lookup uses the extended class.
  TestPoint t(6);
  t.point.extended_classification = 40;
  t.point.set_classification(0);
  auto ignored = [&](const char* options) {
    ArgVector args(options);
    LASignore ignore;
    EXPECT_TRUE(parse_all(ignore, args));
    return ignore.ignore(&t.point);
  };
  EXPECT_FALSE(ignored("-ignore_class 0"));
  EXPECT_TRUE(ignored("-ignore_extended_class 40"));
  t.point.set_extended_return_number(8);
  t.point.set_extended_number_of_returns(9);
  t.point.set_return_number(6);
  t.point.set_number_of_returns(7);
  // With extended return 8 of 9 the point counts as intermediate, not last.
  EXPECT_FALSE(ignored("-ignore_last"));
  EXPECT_TRUE(ignored("-ignore_intermediate"));
}

TEST(Ignore, Messages)
{
  // Each row pairs a bad option with the exact message expected on stderr, which is captured
  // around the parse.
  struct Row { const char* options; const char* message; };
  const Row rows[] = {
    {"-ignore_class", "ERROR: '-ignore_class' needs 1 at least argument: classification\n"},
    {"-ignore_extended_class x", "ERROR: '-ignore_extended_class' needs arguments between 0 and 255 but 'x' is no valid code\n"},
    {"-ignore_class 2 256", "ERROR: '-ignore_class' needs arguments between 0 and 255 but '256' is out of range\n"},
    {"-ignore_class_mask", "ERROR: '-ignore_class_mask' needs 1 argument: mask\n"},
    {"-ignore_class_mask m", "ERROR: '-ignore_class_mask' needs argument between 0x00000000 and 0xFFFFFFFF but 'm' is no valid mask\n"},
    {"-ignore_class_mask 0", "ERROR: '-ignore_class_mask' needs argument between 0x00000000 and 0xFFFFFFFF but 0 makes no sense\n"},
    {"-ignore_class_mask -1", "ERROR: '-ignore_class_mask' needs argument between 0x00000000 and 0xFFFFFFFF but 4294967295 makes no sense\n"},
    {"-ignore_foo", "ERROR: cannot understand argument '-ignore_foo'\n"},
  };
  for (const Row& r : rows)
  {
    ArgVector args(r.options);
    LASignore ignore;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_all(ignore, args));
    EXPECT_EQ(r.message, testing::internal::GetCapturedStderr());
  }
  // the values read before the error stay in the masks
  ArgVector args("-ignore_class 2 256");
  LASignore ignore;
  testing::internal::CaptureStderr();
  parse_all(ignore, args);
  testing::internal::GetCapturedStderr();
  // Class 2 was stored as bit 1 << 2 = 4 before 256 was rejected, so it stays in the mask.
  EXPECT_EQ(4u, ignore.classification_mask[0]);
}
} // namespace
