/*
 * Exercises saving and restoring TPSetting values through TPRegistry: the registry form each kind
 * takes, where named and bound settings put their values, when a save writes, skips or deletes,
 * how each registry type is read back, how malformed and scrambled data are treated, and how
 * TPRegistry opens keys. SetUp builds the test form from its design, and the helpers create
 * settings with that form as owner; Save and Load each open a new TPRegistry at the base key K.
 * Raw and Put reach the store directly through the Reg* calls, so tests can inspect or plant
 * values without going through TPSetting.
 */
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "settings/pregistry.h"
#include "settings/psetting.h"
#include "support/temp_xdg.h"
#include "test_components.h"

namespace morvik {
namespace {

// The base key for every save and load; bound paths add sub-keys below it.
const std::string K = "Software\\Velmarin Software\\Morvik\\1.0\\frmMain";

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FormatSettings().DecimalSeparator = '.';
    form = LoadTestForm();
  }
  // A named setting stores under its Name directly below K; an encrypted one is scrambled on save.
  TPSetting* Named(const std::string& name, bool encrypted = false) {
    auto* s = new TPSetting(form.get());
    s->Name = name;
    s->Encrypted = encrypted;
    return s;
  }
  // CaptureDefault records the property's current value as the default that a save with saveAll
  // false compares against.
  TPSetting* Bound(const std::string& path) {
    auto* s = new TPSetting(form.get());
    s->BoundProperty = path;
    s->CaptureDefault();
    return s;
  }
  void Save(TPSetting* s, bool saveAll = true) {
    TPRegistry reg;
    s->SaveToRegistry(reg, K, saveAll);
  }
  void Load(TPSetting* s) {
    TPRegistry reg;
    s->LoadFromRegistry(reg, K);
  }
  // The raw value under path\name, or nullopt.
  std::optional<std::pair<DWORD, std::vector<BYTE>>> Raw(const std::string& path,
                                                         const std::string& name) {
    // Opens read-only and closes the key before returning; a missing key and a missing value both
    // give nullopt.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    std::vector<BYTE> data;
    const LONG r = RegQueryValueData(key, name, type, data);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return std::nullopt;
    return std::make_pair(type, data);
  }
  void Put(const std::string& path, const std::string& name, DWORD type,
           const std::vector<BYTE>& data) {
    HKEY key = nullptr;
    // An ASSERT in a void helper returns only from Put, so the calling test carries on after a
    // failure.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static std::vector<BYTE> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
  // A REG_SZ value as the store keeps it: the text and its terminating NUL.
  static std::vector<BYTE> Sz(std::string_view s) {
    std::vector<BYTE> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  }
  bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // Declared before form, so it is set up first and torn down last; the store file lies at
  // xdg.UserStore().
  test::TempXdg xdg;
  std::unique_ptr<TTestForm> form;
};

// A bound path splits at its last dot: what comes before becomes sub-keys, each dot turning into a
// backslash, and the last element is the value name.
TEST_F(StorageTest, ValueLocations) {
  EXPECT_EQ(Named("Ad URL")->GetValueLocation(K), std::make_pair(K, std::string("Ad URL")));
  const std::pair<const char*, std::pair<std::string, std::string>> cases[] = {
      {"mniShowToolbar.Checked", {K + "\\mniShowToolbar", "Checked"}},
      {"lstCustom.Items.Strings", {K + "\\lstCustom\\Items", "Strings"}},
      {"frmMain.FormStyle", {K + "\\frmMain", "FormStyle"}},  // the form name stays a sub-key
  };
  for (const auto& [path, location] : cases) EXPECT_EQ(Bound(path)->GetValueLocation(K), location);
}

TEST_F(StorageTest, EveryKindRoundTripsInItsRegistryForm) {
  struct Case {
    const char* label;
    std::function<void(TPSetting&)> set;
    DWORD type;
    size_t size;
  };
  // Sizes are stored byte counts: the text's 10 characters plus NUL, a 4-byte DWORD, and for
  // binary forms a 4-byte kind word first, so 14 is 4 plus a 10-byte extended, 5 is 4 plus one
  // Boolean byte, 13 fits 4 plus a 4-byte length plus the variant's 5 characters, and strings take
  // 8 bytes before their comma text.
  const Case cases[] = {
      {"text", [](TPSetting& s) { s.SetAsString("http://a/b"); }, REG_SZ, 10 + 1},
      {"integer", [](TPSetting& s) { s.SetAsInteger(-40); }, REG_DWORD, 4},
      {"float", [](TPSetting& s) { s.SetAsFloat(1.0L / 3); }, REG_BINARY, 14},
      {"Boolean", [](TPSetting& s) { s.SetAsBoolean(true); }, REG_BINARY, 5},
      {"date-time", [](TPSetting& s) { s.SetAsDateTime(36526.25); }, REG_BINARY, 14},
      {"variant", [](TPSetting& s) { s.SetAsVariant(Variant("v a r")); }, REG_BINARY, 13},
      {"strings",
       [](TPSetting& s) {
         TStringList l{"640x480", "a b"};
         s.SetAsStrings(l);
       },
       REG_BINARY, 8 + std::string("640x480,\"a b\"").size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TPSetting* out = Named(c.label);
    c.set(*out);
    Save(out);
    const auto raw = Raw(K, c.label);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->first, c.type);
    EXPECT_EQ(raw->second.size(), c.size);
    TPSetting* in = Named(c.label);
    Load(in);
    EXPECT_EQ(in->Value.Kind, out->Value.Kind);
    EXPECT_EQ(in->AsString(), out->AsString());
    // Floats and date-times are also compared as numbers, since equal text could hide a lost low
    // digit.
    if (out->Value.Kind == pvkFloat || out->Value.Kind == pvkDateTime) {
      EXPECT_EQ(in->Value.FloatValue, out->Value.FloatValue);
    }
  }
  // The Boolean form: kind word 4, then the byte.
  EXPECT_EQ(Raw(K, "Boolean")->second, (std::vector<BYTE>{4, 0, 0, 0, 1}));
}

// After ClearValue the second save writes nothing, so the first save's "old" stays in the store.
TEST_F(StorageTest, EmptyValueWritesNothingAndLeavesAnOlderOne) {
  TPSetting* s = Named("Proxy");
  s->SetAsString("old");
  Save(s);
  s->ClearValue();
  Save(s);
  ASSERT_TRUE(Raw(K, "Proxy"));
  EXPECT_EQ(Raw(K, "Proxy")->second, Sz("old"));
}

// A bound Boolean is written as the REG_SZ text True rather than in the binary form; loading that
// text on a new form overrides the design's Checked = True.
TEST_F(StorageTest, BoundBooleanIsStoredAsItsElementName) {
  TPSetting* s = Bound("mniShowToolbar.Checked");
  Save(s);
  EXPECT_EQ(Raw(K + "\\mniShowToolbar", "Checked")->first, REG_SZ);
  EXPECT_EQ(Raw(K + "\\mniShowToolbar", "Checked")->second, Sz("True"));
  dynamic_cast<TTestMenuItem*>(form->FindComponent("mniShowToolbar"))->Checked = false;
  Save(s);
  auto fresh = LoadTestForm();  // a new run: the design says True, the store False
  auto* again = new TPSetting(fresh.get());
  again->BoundProperty = "mniShowToolbar.Checked";
  TPRegistry reg;
  again->LoadFromRegistry(reg, K);
  EXPECT_FALSE(dynamic_cast<TTestMenuItem*>(fresh->FindComponent("mniShowToolbar"))->Checked);
}

// With saveAll false a value equal to its captured default is deleted rather than written, and so
// is the setting's sub-key once it holds nothing.
TEST_F(StorageTest, SaveAllFalseRemovesAValueEqualToItsDefaultAndItsEmptiedKey) {
  TPSetting* s = Bound("mniShowToolbar.Checked");
  auto* item = dynamic_cast<TTestMenuItem*>(form->FindComponent("mniShowToolbar"));
  item->Checked = false;
  Save(s, false);
  ASSERT_TRUE(Raw(K + "\\mniShowToolbar", "Checked"));
  item->Checked = true;  // back to the designed value
  Save(s, false);
  EXPECT_FALSE(Raw(K + "\\mniShowToolbar", "Checked"));
  EXPECT_FALSE(KeyExists(K + "\\mniShowToolbar"));
  EXPECT_TRUE(KeyExists(K)) << "only the setting's own key goes";

  // A key that still holds something else stays.
  item->Checked = false;
  Save(s, false);
  // The planted value keeps the sub-key non-empty, so the following save removes only Checked.
  Put(K + "\\mniShowToolbar", "Other", REG_SZ, Bytes("x"));
  item->Checked = true;
  Save(s, false);
  EXPECT_FALSE(Raw(K + "\\mniShowToolbar", "Checked"));
  EXPECT_TRUE(Raw(K + "\\mniShowToolbar", "Other"));
}

// With saveAll true an unchanged value is still written; a path whose component is missing creates
// its sub-key but writes no value there.
TEST_F(StorageTest, SaveAllWritesUnchangedValuesAndUnresolvedPathsCreateTheirKeys) {
  Save(Bound("mniShowToolbar.Checked"), true);
  EXPECT_TRUE(Raw(K + "\\mniShowToolbar", "Checked"));
  Save(Bound("tbarMain.Visible"), true);  // no such component on this form
  EXPECT_TRUE(KeyExists(K + "\\tbarMain"));
  EXPECT_FALSE(Raw(K + "\\tbarMain", "Visible"));
}

// A REG_SZ value is converted to the bound property's type, so "42" sets the integer ItemHeight,
// while a named setting keeps it as a string.
TEST_F(StorageTest, RestoreByRegistryType) {
  TPSetting* s = Bound("lstCustom.ItemHeight");
  Put(K + "\\lstCustom", "ItemHeight", REG_SZ, Bytes("42"));
  Load(s);
  EXPECT_EQ(dynamic_cast<TTestListBox*>(form->FindComponent("lstCustom"))->ItemHeight, 42);

  TPSetting* named = Named("Plain");
  Put(K, "Plain", REG_SZ, Bytes("42"));
  Load(named);
  EXPECT_EQ(named->Value.Kind, pvkString);
  EXPECT_EQ(named->AsString(), "42");

  // An expandable text is ignored, but the property still gets the current value.
  TPSetting* caption = Bound("frmMain.Caption");
  caption->Value.Kind = pvkString;
  caption->Value.Text = "current";
  Put(K + "\\frmMain", "Caption", REG_EXPAND_SZ, Bytes("stored"));
  Load(caption);
  EXPECT_EQ(form->Caption, "current");
}

TEST_F(StorageTest, MalformedBinaryValuesLeaveThePreviousValue) {
  // Each case is planted under the same name and loaded into a new setting holding "previous"; any
  // case that changes the value fails the test.
  const std::vector<std::vector<BYTE>> bad = {
      {},                                    // no kind word
      {3, 0, 0},                             // short kind word
      {3, 0, 0, 0, 1, 2},                    // short extended
      {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},  // negative length
      {7, 0, 0, 0, 100, 0, 0, 0, 'a'},       // length beyond the data
      {6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},  // a huge length is not allocated
      {2, 0, 0, 0, 1, 0, 0, 0},              // the writer never frames integers
      {99, 0, 0, 0},
  };
  for (const auto& data : bad) {
    TPSetting* s = Named("Broken");
    s->SetAsString("previous");
    Put(K, "Broken", REG_BINARY, data);
    Load(s);
    EXPECT_EQ(s->AsString(), "previous");
  }
}

// The stored value is kind word 8 followed by the bytes the list writes for itself, each item's
// text among them; loading on a new form replaces the item it held instead of appending to it.
TEST_F(StorageTest, HiddenStringListStoresTheListsOwnBytes) {
  TPSetting* s = Bound("lstCustom.Items.Strings");
  Save(s);
  const auto raw = Raw(K + "\\lstCustom\\Items", "Strings");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->first, REG_BINARY);
  std::vector<BYTE> expected = {8, 0, 0, 0, 0x01, 0x06, 7};
  for (char c : std::string("640x480")) expected.push_back(static_cast<BYTE>(c));
  expected.push_back(0x06);
  expected.push_back(7);
  for (char c : std::string("800x600")) expected.push_back(static_cast<BYTE>(c));
  expected.push_back(0x00);
  EXPECT_EQ(raw->second, expected);

  auto fresh = LoadTestForm();
  auto* in = new TPSetting(fresh.get());
  in->BoundProperty = "lstCustom.Items.Strings";
  auto& items = dynamic_cast<TTestListBox*>(fresh->FindComponent("lstCustom"))->Items;
  items.Clear();
  items.Add("1280x720");
  TPRegistry reg;
  in->LoadFromRegistry(reg, K);
  EXPECT_EQ(items.GetCommaText(), "640x480,800x600");
  EXPECT_EQ(in->Value.Kind, pvkHidden);

  // An empty list is 01 00 and restores as empty.
  dynamic_cast<TTestListBox*>(form->FindComponent("lstCustom"))->Items.Clear();
  Save(s);
  EXPECT_EQ(Raw(K + "\\lstCustom\\Items", "Strings")->second,
            (std::vector<BYTE>{8, 0, 0, 0, 0x01, 0x00}));
  // Closing the key left open by the earlier load makes the next OpenKey of K start again from the
  // root instead of below that key.
  reg.CloseKey();
  in->LoadFromRegistry(reg, K);
  EXPECT_EQ(items.Count(), 0);
}

// Only byte 4, the first after the kind word, is checked on save; the restore on a new form must
// rebuild both columns with their fields.
TEST_F(StorageTest, CollectionSurvivesASaveAndARestore) {
  auto& columns = dynamic_cast<TTestListBox*>(form->FindComponent("lstCustom"))->Columns;
  for (auto [caption, width] : {std::pair{"Size", 90}, std::pair{"Note", 300}}) {
    auto* col = static_cast<TTestColumn*>(columns.Add());
    col->Caption = caption;
    col->Width = width;
  }
  TPSetting* s = Bound("lstCustom.Columns");
  Save(s);
  EXPECT_EQ(Raw(K + "\\lstCustom", "Columns")->second.at(4), 0x0E);

  auto fresh = LoadTestForm();
  auto* in = new TPSetting(fresh.get());
  in->BoundProperty = "lstCustom.Columns";
  TPRegistry reg;
  in->LoadFromRegistry(reg, K);
  auto& restored = dynamic_cast<TTestListBox*>(fresh->FindComponent("lstCustom"))->Columns;
  ASSERT_EQ(restored.Count(), 2);
  EXPECT_EQ(static_cast<TTestColumn*>(restored.Items(1))->Caption, "Note");
  EXPECT_EQ(static_cast<TTestColumn*>(restored.Items(1))->Width, 300);
}

// Scrambled sizes share a fixed overhead: the empty text and the integer both take 18, the
// 31-character URL adds exactly 31, a Boolean takes 15 and a float 24; ScrambledSize must match
// the bytes the save actually writes.
TEST_F(StorageTest, ScrambledSizes) {
  struct Case {
    std::function<void(TPSetting&)> set;
    size_t size;
  };
  const Case cases[] = {
      {[](TPSetting& s) { s.SetAsInteger(44); }, 18},
      {[](TPSetting& s) { s.SetAsBoolean(true); }, 15},
      {[](TPSetting& s) { s.SetAsString(""); }, 18},
      {[](TPSetting& s) { s.SetAsString("http://ads.example/adlistfr.txt"); }, 18 + 31},
      {[](TPSetting& s) { s.SetAsFloat(2.5L); }, 24},
  };
  for (const Case& c : cases) {
    TPSetting* s = Named("Notified Version", true);
    c.set(*s);
    EXPECT_EQ(static_cast<size_t>(s->ScrambledSize()), c.size);
    Save(s);
    EXPECT_EQ(Raw(K, "Notified Version")->first, REG_BINARY);
    EXPECT_EQ(Raw(K, "Notified Version")->second.size(), c.size);
    TPSetting* in = Named("Notified Version", true);
    Load(in);
    EXPECT_EQ(in->Value.Kind, s->Value.Kind);
    EXPECT_EQ(in->AsString(), s->AsString());
  }
}

// The loop stops once two distinct buffers appear or after 50 tries, and every buffer must
// unscramble back to the same text.
TEST_F(StorageTest, ScramblingDrawsANewLeadByteEachTime) {
  TPSetting* s = Named("Proxy", true);
  s->SetAsString("proxy.example:3128");
  std::set<std::vector<uint8_t>> seen;
  for (int i = 0; i < 50 && seen.size() < 2; ++i) {
    std::vector<uint8_t> buf(static_cast<size_t>(s->ScrambledSize()));
    s->Scramble(buf.data());
    TPSetting* back = Named("Proxy", true);
    back->Unscramble(buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(back->AsString(), "proxy.example:3128");
    seen.insert(buf);
  }
  EXPECT_EQ(seen.size(), 2u);
}

// Of three loads of an encrypted setting, the plain REG_SZ leaves the earlier value, while the
// value saved under another unique name and the three arbitrary bytes both clear it to empty.
TEST_F(StorageTest, ScrambledValueIsBoundToItsUniqueName) {
  TPSetting* s = Named("Ad URL", true);
  s->SetAsString("http://x/");
  Save(s);
  TPSetting* moved = Named("Ad URL", true);
  moved->BoundProperty = "mniNothing.Caption";  // same value name, other scrambler key
  moved->SetAsString("previous");
  Load(moved);
  EXPECT_EQ(moved->Value.Kind, pvkEmpty) << "a bad signature leaves the value empty";

  // A text stored before the setting was scrambled is ignored.
  Put(K, "Plain", REG_SZ, Bytes("text"));
  TPSetting* plain = Named("Plain", true);
  plain->SetAsString("kept");
  Load(plain);
  EXPECT_EQ(plain->AsString(), "kept");

  // Damaged bytes unscramble to nothing.
  TPSetting* damaged = Named("Damaged", true);
  damaged->SetAsString("kept");
  Put(K, "Damaged", REG_BINARY, {1, 2, 3});
  Load(damaged);
  EXPECT_EQ(damaged->Value.Kind, pvkEmpty);
}

// A setting with RelAppSetting set skips the store both ways: the save writes nothing and the
// planted DWORD is not loaded.
TEST_F(StorageTest, RelatedAppSettingIsNeitherSavedNorRestored) {
  TPSetting* s = Named("Linked");
  s->RelAppSetting = "Shared";
  s->SetAsInteger(3);
  Save(s);
  EXPECT_FALSE(Raw(K, "Linked"));
  Put(K, "Linked", REG_DWORD, {9, 0, 0, 0});
  Load(s);
  EXPECT_EQ(s->AsInteger(), 3);
}

// A path is relative to the open key unless it starts with a backslash; a failed open keeps the
// current key, and after CloseKey it leaves no key open.
TEST_F(StorageTest, KeyOpeningRule) {
  TPRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\A", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A");
  ASSERT_TRUE(reg.OpenKey("B", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\B");
  ASSERT_TRUE(reg.OpenKey("\\Software\\C", true));  // absolute
  EXPECT_EQ(reg.CurrentPath(), "Software\\C");
  EXPECT_FALSE(reg.OpenKey("Missing", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\C") << "a failure changes nothing";
  reg.CloseKey();
  EXPECT_FALSE(reg.OpenKey("Software\\Missing", false));
  EXPECT_EQ(reg.CurrentKey(), nullptr);
}

// The save must raise instead of failing silently, with a message naming the value.
TEST_F(StorageTest, SaveIntoAnUnwritableStoreRaisesTheRegistryError) {
  // A store file that is not a database: saves fail, nothing is replaced.
  std::filesystem::create_directories(std::filesystem::path(xdg.UserStore()).parent_path());
  { std::ofstream(xdg.UserStore()) << "not a database, and never to be replaced"; }
  TPSetting* s = Named("Proxy");
  s->SetAsString("x");
  try {
    Save(s);
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'Proxy'");
  }
  TPSetting* in = Named("Proxy");
  in->SetAsString("kept");
  Load(in);  // a damaged store restores nothing and raises nothing
  EXPECT_EQ(in->AsString(), "kept");
}

}  // namespace
}  // namespace morvik
