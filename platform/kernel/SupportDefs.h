// Basic types shared by the whole kit: fixed-width integers, status codes, time.
#pragma once
#include <cstdint>

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;

using status_t = int32;
using bigtime_t = int64;  // microseconds
using thread_id = int32;

constexpr status_t B_OK = 0;
constexpr status_t B_ERROR = -1;
constexpr status_t B_BAD_VALUE = -2;
constexpr status_t B_BAD_THREAD_ID = -3;
constexpr status_t B_NAME_NOT_FOUND = -4;
constexpr status_t B_TIMED_OUT = -5;
constexpr status_t B_INTERRUPTED = -6;
constexpr status_t B_NO_INIT = -7;
constexpr status_t B_ENTRY_NOT_FOUND = -8;
constexpr status_t B_BAD_THREAD_STATE = -9;

// Monotonic clock in microseconds.
bigtime_t system_time();
