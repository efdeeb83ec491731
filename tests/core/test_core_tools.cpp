/*
 * Tests the core's utility routines: a CRC-16 update, hex formatting, big- and little-endian byte
 * readers, a bounded pattern search, in-place string replacement, tag-counted block allocation,
 * and the console message queue. The console tests share the queue's global state. The
 * CoreToolsConsole fixture therefore switches the console off and on before each test to empty it,
 * and off after. Pushes and allocation errors reach the queue only while it is on. The queue holds
 * at most 5000 entries, pops them in push order, and keeps Console_Message_Pending set while any
 * remain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/util.h"

namespace {

// Feeds each byte of s, taken as unsigned, into a register that starts at preset, and returns the
// register after the last byte.
uint16_t Crc(const std::string& s, uint16_t preset) {
  uint16_t reg = preset;
  for (unsigned char c : s) Core_Util_CRC16_CCITT_Update(&reg, c);
  return reg;
}

// Puts the console in a known state for each test and leaves it off.
class CoreToolsConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    Core_Console_Mode(false);
    Core_Console_Mode(true);
  }
  void TearDown() override { Core_Console_Mode(false); }
};

}  // namespace

// 0x29B1 is the published check value of CRC-16/CCITT-FALSE for "123456789" with preset 0xFFFF.
TEST(CoreTools, Crc16CcittFalseCheckValue) {
  EXPECT_EQ(Crc("123456789", 0xFFFF), 0x29B1);
  // The floppy controller's ID field: three A1 sync bytes and the FE mark.
  EXPECT_EQ(Crc("\xA1\xA1\xA1", 0xFFFF), 0xCDB4);
}

// Size 4 drops leading zeros unless full is set, which pads to eight digits. Size 2 always gives
// four digits, and swap exchanges its bytes, so 0x1234 gives "3412". Size 1 gives two digits, and
// size 3 yields an empty string.
TEST(CoreTools, FormatHexTable) {
  struct Case {
    uint32_t value;
    uint16_t size;
    uint32_t swap;
    int32_t full;
    const char* expected;
  } cases[] = {
      {0xABCD, 4, 0, 0, "ABCD"},  {0xABCD, 4, 0, 1, "0000ABCD"}, {0, 4, 0, 0, "0"},
      {0x1234, 2, 0, 0, "1234"},  {0x1234, 2, 1, 0, "3412"},     {0x0F, 2, 0, 0, "000F"},
      {0x3C, 1, 0, 0, "3C"},      {0x1234, 3, 0, 0, ""},         {0xDEADBEEF, 4, 0, 0, "DEADBEEF"},
      {0x10000, 4, 0, 0, "10000"},
  };
  for (const Case& c : cases) {
    char out[16];
    // Filling with 'x' exposes a missing terminator, since EXPECT_STREQ would then run into the x
    // bytes.
    std::memset(out, 'x', sizeof out);
    Core_Util_Format_Hex(c.value, out, c.size, c.swap, c.full);
    EXPECT_STREQ(out, c.expected) << "value " << c.value << " size " << c.size;
  }
  char digit[3] = "..";
  // The third argument is the index written, so 'B' lands at index 1 and index 0 keeps its '.'.
  Core_Util_Hex_Digit(11, digit, 1);
  Core_Util_Hex_Digit(16, digit, 0);  // not a nibble: nothing written
  EXPECT_STREQ(digit, ".B");
}

TEST(CoreTools, ByteReaders) {
  const uint8_t b[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(Core_Util_Read_BE16(b), 0x1234);
  EXPECT_EQ(Core_Util_Read_BE32(b), 0x12345678u);
  // A flag of 1 reads little-endian; 0 and 2 read big-endian, as the U24 cases show with 0x563412
  // against 0x123456.
  EXPECT_EQ(Core_Util_Read_U16_Endian(b, 1), 0x3412);
  EXPECT_EQ(Core_Util_Read_U16_Endian(b, 0), 0x1234);
  EXPECT_EQ(Core_Util_Read_U24_Endian(b, 1), 0x563412u);
  EXPECT_EQ(Core_Util_Read_U24_Endian(b, 2), 0x123456u);
}

TEST(CoreTools, FindPatternStaysInsideTheBuffer) {
  std::vector<uint8_t> buf(80, 0);
  const uint8_t pat[] = {'M', 'V', ' '};
  std::memcpy(buf.data(), pat, 3);
  // The result is the match's index plus one, with 0 meaning none. A match at index 0 therefore
  // gives 1, and starting the search at 1 finds nothing.
  EXPECT_EQ(Core_Util_Find_Pattern(buf.data(), 0, 80, pat, 3), 1u);
  EXPECT_EQ(Core_Util_Find_Pattern(buf.data(), 1, 80, pat, 3), 0u);

  // A match that would run past the end is not a match, and nothing beyond is read:
  // the vector holds exactly 10 bytes, so ASan catches any overread.
  std::vector<uint8_t> tail = {0, 0, 0, 0, 0, 0, 0, 0, 'M', 'V'};
  EXPECT_EQ(Core_Util_Find_Pattern(tail.data(), 0, 10, pat, 3), 0u);
  // The pattern now fills indexes 7 to 9, ending exactly at the buffer's end, and is found as 8.
  tail[7] = 'M';
  tail[8] = 'V';
  tail[9] = ' ';
  EXPECT_EQ(Core_Util_Find_Pattern(tail.data(), 0, 10, pat, 3), 8u);

  // Pattern longer than the buffer, or an empty pattern: nothing.
  EXPECT_EQ(Core_Util_Find_Pattern(buf.data(), 0, 2, pat, 3), 0u);
  EXPECT_EQ(Core_Util_Find_Pattern(buf.data(), 0, 80, pat, 0), 0u);
}

// "n-n" becoming "nn-nn" shows the scan resumes after each inserted text. A search longer than the
// text changes nothing, and an empty replacement deletes every match.
TEST(CoreTools, ReplaceAll) {
  struct Case {
    std::string text, search, replacement, expected;
  } cases[] = {
      {"LD HL,nn", "nn", "#1234", "LD HL,#1234"},
      {"n-n", "n", "nn", "nn-nn"},  // replaced text is not searched again
      {"abc", "abcd", "x", "abc"},
      {"aaa", "a", "", ""},
  };
  for (Case& c : cases) {
    Core_Util_Replace_All(c.text, c.search, c.replacement);
    EXPECT_EQ(c.text, c.expected);
  }
}

// Each tag has its own counter, raised by a successful allocation and lowered by a free. The free
// also nulls the caller's pointer.
TEST(CoreTools, TaggedAllocationCounters) {
  const uint16_t before = Alloc_Block_Counters[11];
  void* block = Core_Util_Alloc_Block(1000, 11);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Alloc_Block_Counters[11], before + 1);
  Core_Util_Free_Block(&block, 11);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(Alloc_Block_Counters[11], before);
  Core_Util_Free_Block(&block, 11);  // second free: the slot is null, nothing happens
  EXPECT_EQ(Alloc_Block_Counters[11], before);
}

TEST_F(CoreToolsConsole, FailedAllocationQueuesAnErrorOnlyWhileTheConsoleIsOn) {
  void* block = Core_Util_Alloc_Block(10, 100);  // tag out of range: refused
  EXPECT_EQ(block, nullptr);
  // The refusal queues exactly one line, of kind 1, naming the tag.
  ASSERT_EQ(Core_Message_Console_pending(), 1);
  uint8_t kind = 0;
  EXPECT_STREQ(Core_Read_Console_Message(&kind), "Echec Allocation mémoire sur bloc n°100\r\n");
  EXPECT_EQ(kind, 1);

  Core_Console_Mode(false);
  EXPECT_EQ(Core_Util_Alloc_Block(10, 100), nullptr);
  EXPECT_EQ(Core_Message_Console_pending(), 0);
}

TEST_F(CoreToolsConsole, QueueKeepsFiveThousandAndPopsInOrder) {
  // Kinds alternate between 0 and 1 so that each popped entry is shown to keep its own kind.
  for (int i = 0; i < 5001; ++i) Core_Util_Console_Push("m" + std::to_string(i), i % 2);
  ASSERT_EQ(Core_Message_Console_pending(), 5000);
  EXPECT_EQ(Console_Message_Pending.load(), 1);
  for (int i = 0; i < 5000; ++i) {
    uint8_t kind = 9;
    ASSERT_STREQ(Core_Read_Console_Message(&kind), ("m" + std::to_string(i)).c_str());
    ASSERT_EQ(kind, i % 2);
  }
  EXPECT_EQ(Core_Message_Console_pending(), 0);
  EXPECT_EQ(Console_Message_Pending.load(), 0);
  // The 5,001st was lost: the queue is empty now and the ring wraps on the next push.
  Core_Util_Console_Push("after", 0);
  uint8_t kind = 1;
  EXPECT_STREQ(Core_Read_Console_Message(&kind), "after");
}

TEST_F(CoreToolsConsole, EmptyPopLeavesBufferAndKind) {
  Core_Util_Console_Push("only", 1);
  uint8_t kind = 0;
  EXPECT_STREQ(Core_Read_Console_Message(&kind), "only");
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(Console_Message_Pending.load(), 0);
  // An empty queue leaves kind unchanged and returns the text of the last popped message again.
  kind = 7;
  EXPECT_STREQ(Core_Read_Console_Message(&kind), "only");
  EXPECT_EQ(kind, 7);
}

TEST_F(CoreToolsConsole, ModeOffDropsAndEmpties) {
  Core_Util_Console_Push("a", 0);
  Core_Util_Console_Push("b", 0);
  // Switching off discards the two queued entries, and later pushes are dropped.
  Core_Console_Mode(false);
  EXPECT_EQ(Core_Message_Console_pending(), 0);
  Core_Util_Console_Push("c", 0);
  EXPECT_EQ(Core_Message_Console_pending(), 0);
}

TEST_F(CoreToolsConsole, LongTextIsCutTo4999Characters) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "é";  // two bytes each
  for (int i = 0; i < 3000; ++i) text += "a";
  Core_Util_Console_Push(text, 0);
  uint8_t kind;
  const std::string out = Core_Read_Console_Message(&kind);
  // The cut counts UTF-8 characters, not bytes: the 3000 two-byte characters plus 1999 'a' make
  // 4999 characters, which is 7999 bytes.
  EXPECT_EQ(out.size(), 3000u * 2 + 1999);
  EXPECT_EQ(out.substr(0, 2), "é");
  EXPECT_EQ(out.back(), 'a');
}

TEST_F(CoreToolsConsole, ClearKeepsCountWithEmptyTexts) {
  Core_Util_Console_Push("x", 1);
  Core_Util_Console_Push("y", 1);
  // Clearing blanks each entry's text and resets its kind to 0, but leaves the pending count
  // unchanged.
  Core_Util_Console_Clear();
  EXPECT_EQ(Core_Message_Console_pending(), 2);
  uint8_t kind = 9;
  EXPECT_STREQ(Core_Read_Console_Message(&kind), "");
  EXPECT_EQ(kind, 0);
}
