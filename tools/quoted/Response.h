// The bytes of one HTTP response: status line, header fields and body.
//
// What a cache needs (HTTP/1.0's and 1.1's alike): every response has its
// Date. A page a cache may keep (Reply::max_age) carries Cache-Control
// max-age and Expires for as long as it stays as it is, a validator (an
// ETag of its body) and Last-Modified where that is known; a request whose
// copy is still this page gets 304 Not Modified. Any other response
// carries Cache-Control: no-store and an Expires of its own Date, so that
// no cache keeps it.
#pragma once
#include <ctime>
#include <string>

#include "Service.h"

namespace quoted {

// What a request says about the copy its client already has: the fields
// as they came, empty when absent.
struct Conditions {
  std::string if_none_match;
  std::string if_modified_since;
};

// The page's validator: a strong entity tag of its body.
std::string entity_tag(const std::string& body);

// Whether the request's copy is the page: If-None-Match naming its tag
// (or "*"); without If-None-Match, an If-Modified-Since no earlier than
// its Last-Modified (and not after now). Only a page a cache may keep.
bool not_modified(const Reply& reply, const Conditions& conditions, std::time_t now);

// version 10 or 11, as the request had it; now: the response's Date.
// Every response closes the connection; a HEAD response carries the length
// of the body it leaves out; with `unchanged` (see not_modified) the
// response is a 304 with the page's cache fields and no body.
std::string response_bytes(const Reply& reply, unsigned version, bool head_only, std::time_t now,
                           bool unchanged = false);

}  // namespace quoted
