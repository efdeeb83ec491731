// The console queue is a fixed ring of 5,000 entries: a push or a pop is O(1) and the
// texts keep their storage, so a busy trace never reallocates once warmed up.
#include <cstring>
#include <mutex>

#include "core/Core.h"
#include "core/config.h"
#include "core/util.h"

std::atomic<uint32_t> Console_Mode{0};
std::atomic<uint8_t> Console_Message_Pending{0};
std::string Core_Trace_Text;

namespace {

struct ConsoleMessage {
  uint8_t Kind = 0;
  std::string Text;
};

ConsoleMessage Console_Message_Queue[Console_Queue_Size];
int Queue_Head = 0;                        // oldest entry
std::atomic<uint16_t> Console_Message_Count{0};
std::mutex Console_Queue_Mutex;
// Text of the message popped last: at most 4,999 characters of up to 4 UTF-8 bytes.
char Console_Message_Text[Console_Text_Max_Chars * 4 + 1] = {};

// Length in bytes of the first `max_chars` UTF-8 characters of the text.
size_t Utf8_Prefix_Bytes(const std::string& text, size_t max_chars) {
  if (text.size() <= max_chars) return text.size();  // no more characters than bytes
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) {  // a character starts here
      if (chars == max_chars) return i;
      ++chars;
    }
  }
  return text.size();
}

}  // namespace

void Core_Util_Console_Push(std::string text, uint8_t kind) {
  if (Console_Mode.load(std::memory_order_relaxed) != 1) return;
  std::lock_guard<std::mutex> lock(Console_Queue_Mutex);
  const uint16_t count = Console_Message_Count;
  if (count >= Console_Queue_Size) return;  // full: the new line is lost
  ConsoleMessage& entry = Console_Message_Queue[(Queue_Head + count) % Console_Queue_Size];
  entry.Text = std::move(text);
  entry.Kind = kind;
  Console_Message_Count = static_cast<uint16_t>(count + 1);
  Console_Message_Pending = 1;
}

const char* Core_Read_Console_Message(uint8_t* kind) {
  if (Console_Mode.load() != 1) return Console_Message_Text;
  std::lock_guard<std::mutex> lock(Console_Queue_Mutex);
  const uint16_t count = Console_Message_Count;
  if (count == 0) {
    Console_Message_Pending = 0;
    return Console_Message_Text;
  }
  ConsoleMessage& entry = Console_Message_Queue[Queue_Head];
  const size_t bytes = Utf8_Prefix_Bytes(entry.Text, Console_Text_Max_Chars);
  std::memcpy(Console_Message_Text, entry.Text.data(), bytes);
  Console_Message_Text[bytes] = '\0';
  if (kind != nullptr) *kind = entry.Kind;
  Queue_Head = (Queue_Head + 1) % Console_Queue_Size;
  Console_Message_Count = static_cast<uint16_t>(count - 1);
  if (count == 1) Console_Message_Pending = 0;
  return Console_Message_Text;
}

uint16_t Core_Message_Console_pending() { return Console_Message_Count; }

void Core_Console_Mode(bool on) {
  if (on) {
    Console_Mode = 1;
    return;
  }
  // Taken under the lock so that a push in progress on the emulation thread never
  // sees the queue emptied under its feet.
  std::lock_guard<std::mutex> lock(Console_Queue_Mutex);
  Console_Mode = 0;
  Console_Message_Count = 0;
  Queue_Head = 0;
}

void Core_Console_Extended_Info_Debug(uint8_t value) { core::Console_Extended_Info_Debug = value; }

void Core_Util_Console_Clear() {
  std::lock_guard<std::mutex> lock(Console_Queue_Mutex);
  for (ConsoleMessage& entry : Console_Message_Queue) {
    entry.Text.clear();
    entry.Kind = 0;
  }
}

void Core_Util_Console_Reset_Count() {
  std::lock_guard<std::mutex> lock(Console_Queue_Mutex);
  Console_Message_Count = 0;
  Queue_Head = 0;
}
