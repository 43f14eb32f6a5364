#include "ads/adlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/rpos.h"

namespace morvik {
namespace {

std::vector<std::string> Fields(std::string_view text) {
  TStringList list;
  SplitFields(text, '|', list);
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

TEST(SplitFields, CutsAtEverySeparatorAndTrimsBlanksAndControls) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Fields(""), V{""});
  EXPECT_EQ(Fields("seul"), V{"seul"});
  EXPECT_EQ(Fields(" 1 |\tTexte  | http://a.example/p |quatre"),
            (V{"1", "Texte", "http://a.example/p", "quatre"}));
  EXPECT_EQ(Fields("a||b|"), (V{"a", "", "b", ""}));
  EXPECT_EQ(Fields("\x01 x \x1f|y"), (V{"x", "y"}));
}

TEST(SplitFields, ReplacesWhatTheListHeld) {
  TStringList list{"old", "older"};
  SplitFields("a|b", '|', list);
  EXPECT_TRUE(list.Equals(TStringList{"a", "b"}));
}

TEST(AdLine, NeedsThreeFields) {
  const TAdFields four = ParseAdLine(" 1 |  Texte  | http://l.example/p |quatre");
  EXPECT_TRUE(four.valid);
  EXPECT_EQ(four.text, "Texte");
  EXPECT_EQ(four.link, "http://l.example/p");
  EXPECT_FALSE(ParseAdLine("1|Texte").valid);
  EXPECT_FALSE(ParseAdLine("").valid);
  const TAdFields empty = ParseAdLine("||");
  EXPECT_TRUE(empty.valid);
  EXPECT_EQ(empty.text, "");
}

TEST(AdLine, TextOrLinkOverTheirCapsIsDropped) {
  struct Row {
    const char* label;
    size_t textBytes, linkBytes;
    bool valid;
  } rows[] = {
      {"both at their caps", kMaxAdTextBytes, kMaxAdLinkBytes, true},
      {"text one byte over", kMaxAdTextBytes + 1, 40, false},
      {"link one byte over", 10, kMaxAdLinkBytes + 1, false},
      {"text of a whole body", 4u << 20, 40, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const std::string text(r.textBytes, 't');
    const std::string link = "http://a.example/" + std::string(r.linkBytes - 17, 'l');
    // Blanks around a field are not counted: the trimmed field is what is shown.
    const TAdFields ad = ParseAdLine("1|  " + text + "  |" + link + " |x");
    EXPECT_EQ(ad.valid, r.valid);
    if (r.valid) {
      EXPECT_EQ(ad.text, text);
      EXPECT_EQ(ad.link, link);
    } else {
      EXPECT_EQ(ad.text, "");
      EXPECT_EQ(ad.link, "");
    }
  }
}

std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// The lines' sizes, for failure messages that stay short whatever the lines hold.
std::string Sizes(const std::vector<std::string>& lines) {
  std::string out = std::to_string(lines.size()) + " lines of";
  for (const std::string& l : lines) out += " " + std::to_string(l.size());
  return out + " bytes";
}

// The line cap counts the bytes as they came, before any decoding: a line of exactly the cap
// is kept however much its decoding grows (0x80 becomes the three bytes of the euro sign), one
// byte more drops the line as it is read, undecoded, whatever it holds.
TEST(AdListText, LineCapCountsTheRawBytes) {
  const std::string atCap(kMaxAdLineBytes, '\x80');
  std::string euros;
  for (size_t i = 0; i < kMaxAdLineBytes; ++i) euros += "\xe2\x82\xac";
  for (const char filler : {'a', '\x80', '\x9f'}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(filler)));
    const std::string over(kMaxAdLineBytes + 1, filler);
    TStringList list;
    LoadAdListText("1|a|http://a.example/\r\n" + atCap + "\r\n" + over + "\n" + over +
                       "\r2|b|http://b.example/\r\n" + over,
                   list);
    const std::vector<std::string> expected = {"1|a|http://a.example/", euros,
                                               "2|b|http://b.example/"};
    EXPECT_TRUE(Lines(list) == expected) << Sizes(Lines(list));
  }
}

// One line of 4 MiB of the bytes that decode to three each: dropped before it is decoded, the
// lines around it kept.
TEST(AdListText, WholeBodyLineOfHighBytesIsDroppedUndecoded) {
  std::string body = "CurrentVersion 40\r\n";
  for (size_t i = 0; i < (4u << 20); ++i) body += static_cast<char>(0x80 + i % 32);
  body += "\r\n1|Pub|http://a.example/\r\n";
  TStringList list;
  LoadAdListText(body, list);
  const std::vector<std::string> expected = {"CurrentVersion 40", "1|Pub|http://a.example/"};
  EXPECT_TRUE(Lines(list) == expected) << Sizes(Lines(list));
}

TEST(DownloadUrl, HttpWhenNoSchemeIsNamedAndOnlyHttpOrHttps) {
  struct Row {
    const char* url;
    bool ok;
  } rows[] = {
      {"http://a.example/x", true},
      {"HTTPS://A.example/l.txt", true},
      {"127.0.0.1/noscheme.txt", true},
      {"www.example.com", true},
      {"a.example:8080/l.txt", true},
      {"", false},
      {"http://", false},
      {"file:///etc/passwd", false},
      {"ftp://a.example/", false},
      {"gopher:a.example", false},
      {" http://a.example/", false},
      {"http://a.example/ x", false},
      {"/etc/passwd", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(IsDownloadUrl(r.url), r.ok);
  }
}

TEST(RedirectLine, UrlStartsOneCharacterAfterTheMarkUntrimmed) {
  struct Row {
    const char* line;
    const char* url;
  } rows[] = {
      {"#redir http://b.example/l.txt", "http://b.example/l.txt"},
      {"#redir  http://b.example/l.txt", " http://b.example/l.txt"},
      {"#redir", ""},
      {"#redir ", ""},
      {"voir #redir:http://c.example/ ", "http://c.example/ "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_TRUE(IsRedirectLine(r.line));
    EXPECT_EQ(RedirectUrl(r.line), r.url);
  }
  EXPECT_FALSE(IsRedirectLine("#REDIR http://b.example/"));
  EXPECT_TRUE(IsVersionLine("xCurrentVersion 40"));
  EXPECT_FALSE(IsVersionLine("currentversion 40"));
}

TEST(WebUrl, OnlyHttpAndHttpsWithAHost) {
  struct Row {
    const char* url;
    bool web;
  } rows[] = {
      {"http://a.example/x", true},
      {"HTTPS://A.example", true},
      {"http://a.example/été", true},
      {"", false},
      {"http://", false},
      {"http:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"--help", false},
      {"www.example.com", false},
      {" http://a.example/", false},
      {"http://a.example/ x", false},
      {"http://a.example/\x7f", false},
      {"ftp://a.example/", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(IsWebUrl(r.url), r.web);
  }
}

TEST(RPos, OneBasedPositionOfTheLastOccurrence) {
  EXPECT_EQ(RPos('.', "1.0.0.39"), 6);
  EXPECT_EQ(RPos(':', "host:80:80"), 8);
  EXPECT_EQ(RPos(':', "host"), 0);
  EXPECT_EQ(RPos(':', ""), 0);
  EXPECT_EQ(RPos('x', "x"), 1);
}

}  // namespace
}  // namespace morvik
