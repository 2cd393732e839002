// One HTTP/1.0 exchange with the quote server for one symbol: connect,
// send the GET request, collect the response until the server closes, stays
// silent or the fetch's deadline passes, scrape it into the symbol's record,
// close.
#pragma once
#include <cstddef>

#include "SupportDefs.h"

// Response bytes kept per fetch; the connection is closed once this many
// have arrived, and only they are scraped.
constexpr size_t kResponseBufferSize = 262144;
// Seconds of silence after which the fetch stops waiting for more.
constexpr int32 kSilenceSeconds = 15;
// Seconds from a fetch's start after which it stops receiving, however
// steadily the server trickles, and scrapes what came, as after silence.
constexpr int32 kFetchDeadlineSeconds = 60;

// Fetches and scrapes the page of `symbol` into list[index]. Failures show
// an alert and leave the record unchanged. Must run on a thread made by
// spawn_thread for kill_thread to interrupt it.
void stock_symbol_lookup(const char* symbol, int32 index);

// Waits at most `seconds` whole seconds for `socket` to turn readable (data
// waiting or peer closed). A failed wait also answers true, so that the
// receive which follows fails and ends the caller's loop.
bool has_tcp_data_come_in(int socket, int32 seconds);

// Test seams: the silence limit the fetch passes to has_tcp_data_come_in,
// and the fetch's deadline.
void set_fetch_silence_seconds(int32 seconds);
void set_fetch_deadline_seconds(int32 seconds);
