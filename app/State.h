// The ticker's program-wide state: the quote records, the live data the
// updater writes, the snapshot the view draws from, and the values the
// keyboard tunes. Every thread of the program shares these.
//
// Hand-over: the updater writes `list` values and `ticker_line` only while
// `isSleeping` is 0, and changes `isSleeping` only under `quote_lock`; the
// view copies them (take_snapshot) only under the lock and only while the
// flag reads 1. Lock order: window lock, bitmap lock, then quote_lock.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Application.h"
#include "SupportDefs.h"

class BScreen;
class BFont;
class BView;
class BBitmap;
class MyView;

// One ticker symbol and its last scraped values. Copies share the symbol
// buffer; a record never frees it (start-up allocates it, shutdown frees it).
struct QUOTE {
  std::string val;          // last sale, as scraped
  std::string chg;          // net change led by "+" or "-", or empty
  char* quote = nullptr;    // symbol, NUL-terminated, at most 254 bytes
  std::string volume;       // share volume, as scraped
};

constexpr int kSymbolBufferSize = 255;
constexpr int kPathBufferSize = 1024;

extern int32 numquotes;
extern int32 sleep_time;
extern std::atomic<float> xpos;
extern std::atomic<float> font_size;
extern float old_font_size;
extern std::atomic<float> speed;
extern std::atomic<int32> isSleeping;
extern std::atomic<bool> hidden;
extern float sw;
extern float swi;
extern const char spacer[60];
extern const char* const stock_table[4];

extern std::vector<QUOTE> list;
extern std::vector<QUOTE> list2;
extern std::string ticker_line;
extern std::string ticker_line2;
extern std::mutex quote_lock;

extern thread_id updateTID;
extern thread_id scrollTID;
extern char exepath[kPathBufferSize];
extern BScreen* screen;
extern BFont* da_font;
extern MyView* viewA;
extern BView* viewB;
extern BBitmap* bitmapA;
extern app_info info;
extern BPath path;

// The view's snapshot: under quote_lock, and only while isSleeping reads 1,
// replace list2 and ticker_line2 by full copies of list and ticker_line.
// The live data cannot change during one sleep, so the copy is made once
// per sleep (the first draw in it). Returns whether a copy was taken.
bool take_snapshot();

// The updater's side of the hand-over: the flag changes under quote_lock.
void set_sleeping(int32 value);
