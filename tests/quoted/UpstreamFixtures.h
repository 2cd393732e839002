// Answers of the shapes the services document, for the parsers and the
// fake upstream.
#pragma once
#include <string>

namespace quoted_test {

// Yahoo's chart answer for one symbol; fields given as JSON texts so that
// a test can leave one out (empty) or make it null or a string.
inline std::string yahoo_chart(const std::string& symbol, const std::string& price = "212.49",
                               const std::string& previous = "214.24", const std::string& volume = "70122748") {
  std::string meta = "\"currency\":\"USD\",\"symbol\":\"" + symbol +
                     "\",\"exchangeName\":\"NMS\",\"instrumentType\":\"EQUITY\",\"regularMarketTime\":1718395201,"
                     "\"gmtoffset\":-14400,\"timezone\":\"EDT\",\"priceHint\":2";
  if (!price.empty()) meta += ",\"regularMarketPrice\":" + price;
  if (!previous.empty()) meta += ",\"chartPreviousClose\":" + previous;
  if (!volume.empty()) meta += ",\"regularMarketVolume\":" + volume;
  return "{\"chart\":{\"result\":[{\"meta\":{" + meta +
         "},\"timestamp\":[1718395201],\"indicators\":{\"quote\":[{\"close\":[212.49]}]}}],\"error\":null}}";
}

inline std::string yahoo_not_found() {
  return "{\"chart\":{\"result\":null,\"error\":{\"code\":\"Not Found\",\"description\":\"No data found, symbol may be "
         "delisted\"}}}";
}

// Twelve Data's quote object (numbers as strings, as it sends them).
inline std::string twelvedata_quote(const std::string& symbol, const std::string& close = "\"148.85001\"",
                                    const std::string& change = "\"-0.23999\"",
                                    const std::string& volume = "\"67903927\"") {
  std::string q = "{\"symbol\":\"" + symbol +
                  "\",\"name\":\"Some Company\",\"exchange\":\"NASDAQ\",\"mic_code\":\"XNAS\",\"currency\":\"USD\","
                  "\"datetime\":\"2021-09-16\",\"timestamp\":1631772000,\"open\":\"148.44000\",\"high\":\"148.96840\","
                  "\"low\":\"147.22099\",\"previous_close\":\"149.09000\",\"percent_change\":\"-0.16097\","
                  "\"average_volume\":\"83571571\",\"is_market_open\":false";
  if (!close.empty()) q += ",\"close\":" + close;
  if (!change.empty()) q += ",\"change\":" + change;
  if (!volume.empty()) q += ",\"volume\":" + volume;
  return q + "}";
}

inline std::string twelvedata_error(int code, const std::string& message) {
  return "{\"code\":" + std::to_string(code) + ",\"message\":\"" + message + "\",\"status\":\"error\"}";
}

}  // namespace quoted_test
