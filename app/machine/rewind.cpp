#include "app/machine/rewind.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "app/base/alloc.h"
#include "app/base/console.h"
#include "app/config/settings.h"
#include "app/machine/emu_run.h"
#include "app/video/video_out.h"
#include "core/Core.h"
#include "host/host.h"

uint16_t Timelapse_Index = 0;
uint16_t Timelapse_View_Index = 0;
uint32_t Timelapse_Wrapped = 0;

namespace {

constexpr MemCategory Category_Timelapse = 16;
// Level 1 packs a running game's capture to a few tens of kilobytes in about a
// millisecond; higher levels gain little on these images.
constexpr int Pack_Level = 1;
// Captures in flight at most: one the core is writing, one being compressed, one
// waiting. A capture due while all three are busy is skipped rather than waited for.
constexpr size_t Staging_Count = 3;

// A capture is packed in pieces of this many bytes, each on its own: a piece equal to
// the same piece of the capture before is not packed again but shared with it. Between
// two captures of a running machine most of the picture and of the memory stand still.
constexpr size_t Piece_Bytes = 32768;

std::atomic<uint64_t> g_packed_bytes{0};

// One packed piece; counted in the bytes the captures take for as long as a capture
// holds it.
struct Piece {
  std::vector<uint8_t> packed;
  explicit Piece(std::vector<uint8_t> bytes) : packed(std::move(bytes)) { g_packed_bytes += packed.size(); }
  ~Piece() { g_packed_bytes -= packed.size(); }
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;
};
using Pieces = std::vector<std::shared_ptr<const Piece>>;

// One slot of the ring: a plain record, so the table is one tracked block.
struct Slot {
  Pieces* packed;
  uint32_t image_size;
  uint32_t frame_size;
  uint8_t valid;
};

// A capture on its way from the core to its slot. `epoch` is the ring's at the request:
// a ring emptied or cut back since then no longer wants it.
struct Job {
  size_t staging;
  uint16_t slot;
  uint32_t epoch;
  uint32_t image_size;
  uint32_t frame_size;
  uint32_t served;  // the core's served count when asked
};

struct Staging {
  std::vector<uint8_t> bytes;
  bool busy = false;
};

// Declared before the worker so that they outlive it at exit.
std::mutex g_mutex;
std::condition_variable g_changed;
Slot* g_slots = nullptr;
uint16_t g_slot_count = 0;
uint16_t g_span = 0;  // captures from the oldest kept one up to Timelapse_Index
uint32_t g_epoch = 0;
uint16_t g_frames = 0;
// The core keeps writing into a staging buffer it was given until it serves or drops the
// request; a busy buffer is never moved or freed.
std::array<Staging, Staging_Count> g_staging;
std::optional<Job> g_in_core;
std::deque<Job> g_queue;
int g_compressing = 0;
bool g_stop = false;
std::vector<uint8_t> g_restore;  // UI thread only
host::Thread g_worker;
bool g_worker_started = false;

uint16_t Wrap_Add(uint16_t slot, int delta, uint16_t count) {
  return static_cast<uint16_t>((static_cast<int>(slot) + delta + count) % count);
}

void Drop_Slot_Locked(uint16_t slot) {
  Slot& s = g_slots[slot];
  delete s.packed;
  s = Slot{};
}

void Empty_Locked() {
  for (uint16_t i = 0; i < g_slot_count; ++i) Drop_Slot_Locked(i);
  Timelapse_Index = 0;
  Timelapse_View_Index = 0;
  Timelapse_Wrapped = 0;
  g_span = 0;
  g_frames = 0;
  ++g_epoch;
}

// Packs `size` bytes: each piece equal to the same piece of `last` (the capture packed
// before, `last_size` bytes, packed as `last_pieces`) is shared, the others are packed.
// Empty on a failure.
Pieces Pack(ZSTD_CCtx* context, const uint8_t* source, size_t size, const std::vector<uint8_t>& last,
            size_t last_size, const Pieces& last_pieces, std::vector<uint8_t>& out) {
  Pieces pieces;
  if (context == nullptr) return pieces;
  const bool comparable = last_size == size && last.size() >= size && last_pieces.size() == (size + Piece_Bytes - 1) / Piece_Bytes;
  for (size_t at = 0, index = 0; at < size; at += Piece_Bytes, ++index) {
    const size_t length = std::min(Piece_Bytes, size - at);
    if (comparable && std::memcmp(source + at, last.data() + at, length) == 0) {
      pieces.push_back(last_pieces[index]);
      continue;
    }
    out.resize(ZSTD_compressBound(length));
    const size_t packed_size = ZSTD_compressCCtx(context, out.data(), out.size(), source + at, length, Pack_Level);
    if (packed_size == 0 || ZSTD_isError(packed_size) != 0) return Pieces{};
    pieces.push_back(std::make_shared<const Piece>(std::vector<uint8_t>(out.begin(), out.begin() + packed_size)));
  }
  return pieces;
}

void Worker(const std::atomic<bool>& stop) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  std::vector<uint8_t> out;
  // The capture packed last, as it was before packing, and its pieces.
  std::vector<uint8_t> last;
  size_t last_size = 0;
  Pieces last_pieces;
  for (;;) {
    Job job{};
    {
      std::unique_lock<std::mutex> lock(g_mutex);
      // The time-out only bounds the wait for a stop asked through the thread alone.
      g_changed.wait_for(lock, std::chrono::milliseconds(500),
                         [&] { return g_stop || stop.load() || !g_queue.empty(); });
      if (g_stop || stop.load()) break;
      if (g_queue.empty()) continue;
      job = g_queue.front();
      g_queue.pop_front();
      ++g_compressing;
    }
    const uint8_t* source = g_staging[job.staging].bytes.data();
    const size_t size = static_cast<size_t>(job.image_size) + job.frame_size;
    Pieces pieces = Pack(context, source, size, last, last_size, last_pieces, out);
    Pieces* packed = pieces.empty() && size != 0 ? nullptr : new (std::nothrow) Pieces(pieces);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // The capture just packed is the one the next is compared with: its buffer is
      // taken over, the worker's last one becomes the staging buffer.
      if (packed != nullptr) {
        last.swap(g_staging[job.staging].bytes);
        last_size = size;
        last_pieces = std::move(pieces);
      }
      g_staging[job.staging].busy = false;
      --g_compressing;
      if (packed != nullptr && job.epoch == g_epoch && job.slot < g_slot_count) {
        Drop_Slot_Locked(job.slot);
        g_slots[job.slot] = Slot{packed, job.image_size, job.frame_size, 1};
        packed = nullptr;
      }
      g_changed.notify_all();
    }
    delete packed;
  }
  ZSTD_freeCCtx(context);
}

void Start_Worker_Locked() {
  if (g_worker_started && g_worker.Running()) return;
  g_stop = false;
  g_worker_started = g_worker.Start("Timelapse_Pack", Worker);
}

// A request the core has served goes to the worker; one it dropped, or that no longer
// fits the ring or the machine, frees its buffer.
void Poll_Core_Locked() {
  if (!g_in_core || Core_Internal_Data_Pending()) return;
  const Job job = *g_in_core;
  g_in_core.reset();
  const bool written = Core_Internal_Data_Served() != job.served;
  if (!written || job.epoch != g_epoch || job.image_size != Core_Get_Internal_Data_Size()) {
    g_staging[job.staging].busy = false;
    return;
  }
  g_queue.push_back(job);
  Start_Worker_Locked();
  g_changed.notify_all();
}

int Free_Staging_Locked(size_t bytes) {
  for (size_t i = 0; i < g_staging.size(); ++i) {
    Staging& s = g_staging[i];
    if (s.busy) continue;
    if (s.bytes.size() < bytes) s.bytes.resize(bytes);
    return static_cast<int>(i);
  }
  return -1;
}

void Stop_Worker() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stop = true;
    g_changed.notify_all();
  }
  if (g_worker_started) {
    g_worker.Request_Stop();
    g_worker.Join(2000);
    g_worker_started = false;
  }
}

bool Unpack_Locked(uint16_t slot, std::vector<uint8_t>& out) {
  const Slot& s = g_slots[slot];
  if (s.valid == 0 || s.packed == nullptr) return false;
  const size_t size = static_cast<size_t>(s.image_size) + s.frame_size;
  if (s.packed->size() != (size + Piece_Bytes - 1) / Piece_Bytes) return false;
  out.resize(size);
  size_t at = 0;
  for (const std::shared_ptr<const Piece>& piece : *s.packed) {
    const size_t length = std::min(Piece_Bytes, size - at);
    const size_t got = ZSTD_decompress(out.data() + at, length, piece->packed.data(), piece->packed.size());
    if (ZSTD_isError(got) != 0 || got != length) return false;
    at += length;
  }
  return true;
}

void Raise_Frame_Ready() { Emu_Frame_Ready.store(1); }

void Step(int direction) {
  if (!host::Is_UI_Thread()) {
    host::Post([direction] { Step(direction); });
    return;
  }
  Emu_Timelapse_Settle(200);
  uint32_t image_size = 0, frame_size = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const uint16_t count = g_slot_count;
    if (g_slots == nullptr || g_span == 0 || Timelapse_Index >= count || Timelapse_View_Index >= count) {
      Raise_Frame_Ready();
      return;
    }
    const uint16_t oldest = Wrap_Add(Timelapse_Index, -(g_span - 1), count);
    const uint16_t end = direction < 0 ? oldest : Timelapse_Index;
    const uint32_t machine_size = Core_Get_Internal_Data_Size();
    // The next slot in the direction that holds a capture of this machine's size; slots
    // not written yet are passed over, never restored.
    std::optional<uint16_t> target;
    for (uint16_t v = Timelapse_View_Index; v != end;) {
      v = Wrap_Add(v, direction < 0 ? -1 : 1, count);
      if (g_slots[v].valid != 0 && g_slots[v].image_size == machine_size && Unpack_Locked(v, g_restore)) {
        target = v;
        break;
      }
    }
    if (!target) {
      Raise_Frame_Ready();
      return;
    }
    Timelapse_View_Index = *target;
    image_size = g_slots[*target].image_size;
    frame_size = g_slots[*target].frame_size;
  }
  // The machine stands still (paused at an instruction end, its thread parked) while the
  // image and the picture being drawn go in, and no redraw copies the picture meanwhile.
  Emu_With_Machine_Held([&] {
    CoreParamOut out{};
    Core_Get_Param_OUT(&out);
    Video_With_Frame_Held([&] {
      Core_Set_Internal_Data(g_restore.data(), image_size);
      if (out.Frame_Buffer != nullptr && frame_size == out.Frame_Buffer_Size) {
        std::memcpy(out.Frame_Buffer, g_restore.data() + image_size, frame_size);
      }
    });
    Video_Present_Frame(out.Frame_Buffer);
  });
  Raise_Frame_Ready();
}

}  // namespace

int Emu_Timelapse_Alloc_Ring(uint16_t slots) {
  Emu_Timelapse_Free_Ring();
  void* table = slots == 0 ? nullptr : Mem_Alloc(static_cast<uint32_t>(slots) * sizeof(Slot), Category_Timelapse);
  if (table == nullptr) {
    Setting_Active_Timelapse = 0;
    Console_Print(">> Erreur Allocation mémoire fichier Snapshot...\r\n");
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_slots = static_cast<Slot*>(table);
  for (uint16_t i = 0; i < slots; ++i) g_slots[i] = Slot{};
  g_slot_count = slots;
  Empty_Locked();
  return 1;
}

void Emu_Timelapse_Free_Ring() {
  Stop_Worker();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_queue.clear();
  if (g_slots != nullptr) {
    Empty_Locked();
    Mem_Free(g_slots, Category_Timelapse);
    g_slot_count = 0;
  }
  for (Staging& s : g_staging) {
    if (!s.busy) std::vector<uint8_t>().swap(s.bytes);
  }
  // A buffer left with the core keeps its memory until the core lets it go.
  if (g_in_core && !Core_Internal_Data_Pending()) {
    g_staging[g_in_core->staging].busy = false;
    g_in_core.reset();
  }
}

uint16_t Timelapse_Slot_Count() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_slot_count;
}

void Timelapse_Reset_Indices() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Empty_Locked();
}

void Emu_Timelapse_Frame() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Poll_Core_Locked();
  if (Emu_Paused.load() != 0 || Setting_Active_Timelapse != 1 || g_slots == nullptr) return;
  const uint16_t every = Setting_Frq_Timelapse == 0 ? 1 : Setting_Frq_Timelapse;
  if (++g_frames < every) return;
  g_frames = 0;
  // One request at a time: the core holds a single one.
  if (g_in_core) return;
  CoreParamOut out{};
  Core_Get_Param_OUT(&out);
  const uint32_t image_size = Core_Get_Internal_Data_Size();
  const uint32_t frame_size = out.Frame_Buffer != nullptr ? out.Frame_Buffer_Size : 0;
  const int staging = Free_Staging_Locked(static_cast<size_t>(image_size) + frame_size);
  if (staging < 0) return;

  if (++Timelapse_Index >= g_slot_count) {
    Timelapse_Index = 0;
    Timelapse_Wrapped = 1;
  }
  Timelapse_View_Index = Timelapse_Index;
  if (g_span < g_slot_count) ++g_span;
  // The slot's old capture is gone from the ring from now on.
  Drop_Slot_Locked(Timelapse_Index);

  Staging& s = g_staging[static_cast<size_t>(staging)];
  s.busy = true;
  // The picture just finished: nothing writes it before the next frame ends.
  if (frame_size != 0) std::memcpy(s.bytes.data() + image_size, out.Frame_Buffer, frame_size);
  g_in_core = Job{static_cast<size_t>(staging), Timelapse_Index, g_epoch, image_size, frame_size,
                  Core_Internal_Data_Served()};
  Core_Get_Internal_Data(s.bytes.data(), image_size, 1);
}

void Emu_Timelapse_Resume() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_slots == nullptr || Timelapse_View_Index == Timelapse_Index || Timelapse_View_Index >= g_slot_count ||
      Timelapse_Index >= g_slot_count) {
    Timelapse_Index = Timelapse_View_Index;
    return;
  }
  const uint16_t count = g_slot_count;
  const uint16_t dropped = Wrap_Add(Timelapse_Index, -static_cast<int>(Timelapse_View_Index), count);
  for (uint16_t k = 1; k <= dropped; ++k) Drop_Slot_Locked(Wrap_Add(Timelapse_View_Index, k, count));
  g_span = dropped < g_span ? static_cast<uint16_t>(g_span - dropped) : 1;
  Timelapse_Index = Timelapse_View_Index;
  // A capture still on its way belongs to the dropped future.
  ++g_epoch;
}

void Emu_Timelapse_Step_Forward() { Step(1); }
void Emu_Timelapse_Step_Back() { Step(-1); }

double Timelapse_Seconds_Back() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_slot_count == 0 || Timelapse_View_Index == Timelapse_Index) return 0.0;
  const uint16_t back = Wrap_Add(Timelapse_Index, -static_cast<int>(Timelapse_View_Index), g_slot_count);
  return back * Setting_Frq_Timelapse / 5.0 / 10.0;
}

bool Timelapse_Slot_Valid(uint16_t slot) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return slot < g_slot_count && g_slots[slot].valid != 0;
}

bool Emu_Timelapse_Settle(uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(g_mutex);
  Poll_Core_Locked();
  return g_changed.wait_until(lock, deadline, [] { return g_queue.empty() && g_compressing == 0; });
}

bool Timelapse_Slot_Content(uint16_t slot, std::vector<uint8_t>& image, std::vector<uint8_t>& frame) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<uint8_t> whole;
  if (slot >= g_slot_count || !Unpack_Locked(slot, whole)) return false;
  const uint32_t image_size = g_slots[slot].image_size;
  image.assign(whole.begin(), whole.begin() + image_size);
  frame.assign(whole.begin() + image_size, whole.end());
  return true;
}

uint64_t Timelapse_Packed_Bytes() {
  // The pieces of the capture packed last count while the worker keeps them for the
  // next, even once their slot is gone.
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_packed_bytes.load();
}
