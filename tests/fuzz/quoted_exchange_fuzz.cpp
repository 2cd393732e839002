// The quote server's request handling without sockets: the bytes of one
// client, in chunks, through the same Exchange that serves each
// connection. Beyond the sanitizers and the parser's own assertions it
// checks every answer's form and its log line, and that where the chunks
// break does not change the answer.
#include <cstddef>
#include <cstdint>

#include "QuotedFuzz.h"
#include "Service.h"
#include "SimSource.h"

using namespace quoted_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quoted::SimSource sim;
  static quoted::Service service(sim, {"http://127.0.0.1:47380", sim.Describe()});
  const ClientInput in = split_input(data, size);
  const quoted::Outcome chunked = quoted::serve_bytes(service, in.chunks, in.close, kNoon);
  check_outcome(chunked);

  std::string whole;
  for (std::string_view chunk : in.chunks) whole += chunk;
  const quoted::Outcome at_once = quoted::serve_bytes(service, {whole}, in.close, kNoon);
  check(at_once.bytes == chunked.bytes && at_once.status == chunked.status && at_once.unread == chunked.unread &&
        at_once.request_line == chunked.request_line && at_once.silent == chunked.silent);
  return 0;
}
