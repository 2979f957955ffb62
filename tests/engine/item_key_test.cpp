// The button section's key names: parsing every form the layout allows and
// rejecting the rest, and formatting them back.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the parse table. The three numbers after `result` are compared only when `result` is
// 1, so rejected rows carry zeros as filler.
struct KeyCase {
  const char *key;
  int result, field, group, item;
};

// Digit counts are free when parsing: "3_12Title" and "003_0012Title" both give group 3, item 12.
// Missing digits count as 0, but the underscore decides the item: "_Title" is item 0, while
// "Title" is GROUP_ITEM.
const KeyCase kKeys[] = {
    {"03GroupTitle", 1, FIELD_GROUP_TITLE, 3, GROUP_ITEM},
    {"00GroupFlag", 1, FIELD_GROUP_FLAG, 0, GROUP_ITEM},
    {"99GroupHotKey", 1, FIELD_GROUP_HOT_KEY, 99, GROUP_ITEM},
    {"03_012Title", 1, FIELD_TITLE, 3, 12},
    {"03_012Icon", 1, FIELD_ICON, 3, 12},
    {"03_012IconIndex", 1, FIELD_ICON_INDEX, 3, 12},
    {"03_012File1", 1, FIELD_FILE1, 3, 12},
    {"03_012Path1", 1, FIELD_PATH1, 3, 12},
    {"03_012Param1", 1, FIELD_PARAM1, 3, 12},
    {"03_012File2", 1, FIELD_FILE2, 3, 12},
    {"03_012Path2", 1, FIELD_PATH2, 3, 12},
    {"03_012Param2", 1, FIELD_PARAM2, 3, 12},
    {"03_012Flag", 1, FIELD_FLAG, 3, 12},
    {"03_012HotKey", 1, FIELD_HOT_KEY, 3, 12},
    {"03_012hotkey", 1, FIELD_HOT_KEY, 3, 12},
    {"03_012HOTKEY", 1, FIELD_HOT_KEY, 3, 12},
    {"3_12Title", 1, FIELD_TITLE, 3, 12},
    {"003_0012Title", 1, FIELD_TITLE, 3, 12},
    {"_5Title", 1, FIELD_TITLE, 0, 5},
    {"_Title", 1, FIELD_TITLE, 0, 0},
    {"Title", 1, FIELD_TITLE, 0, GROUP_ITEM},
    {"01Title", 1, FIELD_TITLE, 1, GROUP_ITEM},
    {"01_002GroupFlag", 1, FIELD_GROUP_FLAG, 1, 2},
    {"65534_65534Flag", 1, FIELD_FLAG, 65534, 65534},
    {"1000_1000Icon", 1, FIELD_ICON, 1000, 1000},
    // Rejected.
    {"", 0, 0, 0, 0},
    {"03", 0, 0, 0, 0},
    {"03_", 0, 0, 0, 0},
    {"03_012", 0, 0, 0, 0},
    {"03_012HotKeyX", 0, 0, 0, 0},
    {"03_012 Title", 0, 0, 0, 0},
    {"03_012Titl", 0, 0, 0, 0},
    {"03_012LogID", 0, 0, 0, 0},
    {"03-012Title", 0, 0, 0, 0},
    {"03__012Title", 0, 0, 0, 0},
    {"GroupTitle03", 0, 0, 0, 0},
    {"03_012Title\x83\x5c", 0, 0, 0, 0},
    {"03_012T\xc9tle", 0, 0, 0, 0},  // only ASCII letters fold
};

class ParseItemKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ParseItemKeyTest, Parses) {
  const KeyCase &c = GetParam();
  // No row expects -1, so an output that a successful parse leaves unwritten fails the comparisons
  // below.
  int field = -1, group = -1, item = -1;
  ASSERT_EQ(ParseItemKey(c.key, &field, &group, &item), c.result) << "key \"" << c.key << "\"";
  if (c.result == 1) {
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(group, c.group);
    EXPECT_EQ(item, c.item);
  }
}

// Each row runs as a test of its own, so one failing key does not hide the rest.
INSTANTIATE_TEST_SUITE_P(Keys, ParseItemKeyTest, ::testing::ValuesIn(kKeys));

TEST(FormatItemKeyTest, MinimumWidthsAndLow16Bits) {
  struct Row {
    // The order follows FormatItemKey's arguments, not KeyCase, where the field comes first.
    int group, item, field;
    const char *key;
  } rows[] = {
      {3, GROUP_ITEM, FIELD_GROUP_TITLE, "03GroupTitle"},
      {3, 12, FIELD_TITLE, "03_012Title"},
      {0, 0, FIELD_HOT_KEY, "00_000HotKey"},
      {100, 1000, FIELD_FLAG, "100_1000Flag"},
      {65534, 65534, FIELD_ICON_INDEX, "65534_65534IconIndex"},
      {0x10003, 0x1000C, FIELD_PARAM2, "03_012Param2"},
      {7, 0x1FFFF, FIELD_GROUP_HOT_KEY, "07GroupHotKey"},
  };
  for (const Row &r : rows) {
    // FormatItemKey gets no buffer size, so this must hold the longest key: "65534_65534IconIndex"
    // takes 21 bytes with its terminator.
    char key[32];
    FormatItemKey(key, r.group, r.item, r.field);
    EXPECT_STREQ(key, r.key);
    int field, group, item;
    // The outputs start uninitialized, so a failed parse has to end the test before they are read.
    ASSERT_EQ(ParseItemKey(key, &field, &group, &item), 1) << key;
    EXPECT_EQ(field, r.field);
    // Only the low 16 bits reach the key: 0x10003 is written as "03" and comes back as 3.
    EXPECT_EQ(group, r.group & 0xFFFF);
    EXPECT_EQ(item, r.item & 0xFFFF);
  }
  // A field code without a key name yields null, in line with the table's rejected "03_012LogID".
  EXPECT_EQ(ItemFieldSuffix(FIELD_LOG_ID), nullptr);
  EXPECT_EQ(ItemFieldSuffix(13), nullptr);
  EXPECT_STREQ(ItemFieldSuffix(FIELD_GROUP_HOT_KEY), "GroupHotKey");
}

}  // namespace
