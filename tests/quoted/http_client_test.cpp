// The HTTP client's size limit against a fake service on 127.0.0.1: an
// answer up to the limit arrives whole, one byte more is refused, and so is
// a small compressed answer that unpacks to more (the limit counts what
// comes out of the decoder).
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "FakeUpstream.h"
#include "HttpClient.h"

namespace {

using quoted::HttpAnswer;
using quoted::HttpClient;
using quoted_test::FakeReply;
using quoted_test::FakeRequest;
using quoted_test::FakeUpstream;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZENTAVO_TEST_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HttpClient, AnswersAreCutAtTheSizeLimit) {
  constexpr size_t kLimit = 1 << 20;
  const std::string gzipped = fixture("zeros-4MiB.gz");  // 4 MiB of zeros, 4 KB packed
  ASSERT_GT(gzipped.size(), 1000u);
  ASSERT_LT(gzipped.size(), 10000u);
  struct Case {
    const char* name;
    FakeReply reply;
    size_t body;  // the body given; 0 with the error
  };
  const Case cases[] = {
      {"exactly the limit", {200, "application/json", std::string(kLimit, 'a'), {}, false}, kLimit},
      {"one byte over", {200, "application/json", std::string(kLimit + 1, 'a'), {}, false}, 0},
      {"32 times the limit", {200, "application/json", std::string(32 * kLimit, 'a'), {}, false}, 0},
      {"small, but over once unpacked", {200, "application/json", gzipped, {"Content-Encoding: gzip"}, false}, 0},
  };
  for (const Case& c : cases) {
    FakeUpstream service([&](const FakeRequest&) { return c.reply; });
    HttpClient client;
    const HttpAnswer answer = client.Get(service.Url() + "/big", {}, "");
    if (c.body) {
      EXPECT_EQ(answer.error, "") << c.name;
      EXPECT_EQ(answer.status, 200) << c.name;
      EXPECT_EQ(answer.body.size(), c.body) << c.name;
    } else {
      EXPECT_EQ(answer.error, "an answer over 1048576 bytes") << c.name;
      EXPECT_EQ(answer.status, 0) << c.name;
      EXPECT_TRUE(answer.body.empty()) << c.name;
    }
  }
}

}  // namespace
