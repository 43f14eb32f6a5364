// Loading libcurl by its soname: what the loader says for a library that is missing and for one
// that is not libcurl, and that the installed one gives a complete table.
#include <gtest/gtest.h>

#include "platform/net/curl_p.h"

namespace morvik::net_detail {
namespace {

TEST(CurlLoadTest, RefusesWhatIsNotAUsableLibcurl) {
  struct Case {
    const char* soname;
    const char* error;  // part of the expected reason
  };
  const Case cases[] = {
      {"libmorvik-no-such-library.so.4", "libmorvik-no-such-library.so.4 cannot be loaded: "},
      // A real shared object without libcurl's functions.
      {"libm.so.6", "libm.so.6 is not a usable libcurl: missing function curl_global_init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    const TCurlLoad load = LoadCurl(c.soname);
    EXPECT_NE(load.error.find(c.error), std::string::npos) << load.error;
    EXPECT_EQ(load.api.easy_init, nullptr);
  }
}

TEST(CurlLoadTest, TheInstalledLibraryIsInitialisedOnceAndServes) {
  const TCurlApi* api = CurlApi();
  ASSERT_NE(api, nullptr) << CurlLoadError();
  EXPECT_EQ(CurlApi(), api);
  EXPECT_TRUE(CurlLoadError().empty());
  TCurlUrl url(*api);
  ASSERT_TRUE(url);
  ASSERT_EQ(api->url_set(url.get(), CURLUPART_URL, "http://h:81/p?q", 0), CURLUE_OK);
  std::string port;
  EXPECT_TRUE(url.Get(CURLUPART_PORT, port));
  EXPECT_EQ(port, "81");
}

}  // namespace
}  // namespace morvik::net_detail
