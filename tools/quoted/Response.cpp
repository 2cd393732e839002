/*
 * Joins a Reply's status, type and body into one string ready to send. Any version other than 10
 * is answered as HTTP/1.1, and Content-Length counts the body's bytes even when head_only omits
 * them.
 */
#include "Response.h"

namespace quoted {

std::string response_bytes(const Reply& reply, unsigned version, bool head_only) {
  std::string out;
  out.reserve(200 + (head_only ? 0 : reply.body.size()));
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(reply.status);
  out += ' ';
  out += reason_phrase(reply.status);
  out += "\r\nServer: zentavo-quoted/" ZENTAVO_VERSION "\r\nContent-Type: ";
  out += reply.content_type;
  out += "\r\nContent-Length: ";
  out += std::to_string(reply.body.size());
  out += "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  if (!head_only) out += reply.body;
  return out;
}

}  // namespace quoted
