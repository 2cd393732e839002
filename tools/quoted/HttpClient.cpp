#include "HttpClient.h"

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>

namespace quoted {
namespace {

struct Transfer {
  std::string body;
  size_t limit = 0;
  bool too_long = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body.size() + n > t->limit) {
    t->too_long = true;
    return 0;  // makes libcurl end the transfer
  }
  t->body.append(data, n);
  return n;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl cannot start");
  });
}

}  // namespace

HttpClient::HttpClient(HttpLimits limits) : fLimits(limits) {
  global_init();
  fMulti = curl_multi_init();
  if (!fMulti) throw std::runtime_error("libcurl cannot start");
}

HttpClient::~HttpClient() { curl_multi_cleanup(static_cast<CURLM*>(fMulti)); }

void HttpClient::Interrupt() {
  fInterrupted = true;
  curl_multi_wakeup(static_cast<CURLM*>(fMulti));
}

HttpAnswer HttpClient::Get(const std::string& url, const std::vector<std::string>& headers,
                           const std::string& user_agent) {
  HttpAnswer answer;
  if (fInterrupted) {
    answer.error = "stopped";
    return answer;
  }
  CURLM* multi = static_cast<CURLM*>(fMulti);
  CURL* easy = curl_easy_init();
  if (!easy) {
    answer.error = "libcurl cannot make a request";
    return answer;
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());

  Transfer transfer;
  transfer.limit = fLimits.max_body;
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fLimits.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(fLimits.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  if (!user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  // A proxy from the environment is used for https only: through its
  // tunnel it sees no more than the host. Plain http goes straight.
  if (url.rfind("http://", 0) == 0) curl_easy_setopt(easy, CURLOPT_PROXY, "");

  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
        result = m->data.result;
        done = true;
      }
    }
    if (done) break;
    if (fInterrupted) {
      answer.error = "stopped";
      break;
    }
    // libcurl keeps its own time limits; the poll only waits for sockets,
    // its timers, or a wake-up from Interrupt().
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }

  if (answer.error.empty()) {
    if (result != CURLE_OK) {
      if (transfer.too_long)
        answer.error = "an answer over " + std::to_string(fLimits.max_body) + " bytes";
      else
        answer.error = error[0] ? error : curl_easy_strerror(result);
    } else {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      answer.status = static_cast<int>(status);
      char* type = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) answer.content_type = type;
      curl_header* h = nullptr;
      if (curl_easy_header(easy, "Retry-After", 0, CURLH_HEADER, -1, &h) == CURLHE_OK && h && h->value)
        answer.retry_after = h->value;
      answer.body = std::move(transfer.body);
    }
  }
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(list);
  return answer;
}

}  // namespace quoted
