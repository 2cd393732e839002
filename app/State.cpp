// Definitions of the program-wide state, in the order they are built.
#include "State.h"

#include <cstdint>

// Built before main in this order, torn down in reverse.
std::string ticker_line;
std::string ticker_line2;
std::vector<QUOTE> list;
std::vector<QUOTE> list2;
app_info info;
BPath path;

int32 numquotes = 0;
int32 sleep_time = 35;
std::atomic<float> xpos{0.0f};
std::atomic<float> font_size{24.0f};
float old_font_size = 24.0f;
std::atomic<float> speed{3.0f};
std::atomic<int32> isSleeping{0};
std::atomic<bool> hidden{false};
float sw = 0.0f;
float swi = 0.0f;
const char spacer[60] = "                                                           ";
const char* const stock_table[4] = {"Last Sale:", "Net Change:", "Volume:", "xxxxxxx"};

std::mutex quote_lock;

thread_id updateTID = 0;
thread_id scrollTID = 0;
char exepath[kPathBufferSize] = "";
BScreen* screen = nullptr;
BFont* da_font = nullptr;
MyView* viewA = nullptr;
BView* viewB = nullptr;
BBitmap* bitmapA = nullptr;

static_assert(sizeof(spacer) == 60);

namespace {
// Guarded by quote_lock: how many times the flag has been raised, and which
// of those sleeps the snapshot was taken in.
uint64_t sleeps_begun = 0;
uint64_t sleep_copied = 0;
}  // namespace

bool take_snapshot() {
  std::lock_guard<std::mutex> hold(quote_lock);
  // Nothing changes during one sleep, so one copy per sleep is enough.
  if (isSleeping.load() == 0 || sleep_copied == sleeps_begun) return false;
  list2 = list;
  ticker_line2 = ticker_line;
  sleep_copied = sleeps_begun;
  return true;
}

void set_sleeping(int32 value) {
  std::lock_guard<std::mutex> hold(quote_lock);
  if (value) ++sleeps_begun;
  isSleeping.store(value);
}
