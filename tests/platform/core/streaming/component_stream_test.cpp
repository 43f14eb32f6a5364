// Form designs: text to binary to live components and back.
#include <string>

#include <gtest/gtest.h>

#include "platform/core/streaming/filer.h"
#include "platform/core/streaming/stream_fixtures.h"
#include "platform/core/strings.h"

namespace morvik {
namespace {

// Narrows each int to a char, so byte values above 0x7F can be written as plain numbers like 0xFF.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// In the writer's order of properties, so that writing the components read
// from it gives this text again.
const char* const kDesign = R"(object frmMain: TStComponent
  Tag = 7
  Count = 100000
  Small = -300
  Letter = 'z'
  WideLetter = 'é'
  Color = tcBlue
  Enabled = False
  Colors = [tcRed, tcYellow]
  Ratio = 0.5
  Scale = 1.5s
  Precise = 0.33333333333333333334
  Caption = 'Brelvane par Velmarin Software'
  Hint = 'Aide'#10'€ ''x'''
  Value = (
    1
    'two'
    True)
  Font.Name = 'MS Sans Serif'
  Font.Height = -13
  Font.Style = [tcGreen]
  Lines.Strings = (
    '640x480'
    '800x600')
  Columns = <
    item
      Caption = 'first'
      Width = 50
      Link = btnUndo
    end
    item
      Caption = 'second'
    end>
  Buddy = btnUndo
  OnClick = ButtonClick
  Blob = {0A0B0C}
  object tbarMain: TStComponent
    Caption = 'bar'
    object btnUndo: TStComponent
      Buddy = frmMain
      OnClick = ButtonClick
      OnChange = ValueChange
    end
  end
  object pfsMain: TStSettings
    Settings = (
      ''
      'mniShowToolbar.Checked'
      ''
      False
      'Ad URL'
      ''
      ''
      True)
  end
end
)";

// Registers the fixture classes so the reader can create them by class name, and clears the shared
// static Loaded log, which would otherwise keep entries from earlier tests.
class ComponentStream : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStreamTestClasses();
    LoadLog().clear();
  }
};

// The stream is rewound before conversion because ObjectBinaryToText reads from the current
// position.
std::string WriteText(TComponent* root) {
  TMemoryStream binary;
  TWriter writer(binary);
  writer.WriteRootComponent(root);
  binary.SetPosition(0);
  return ObjectBinaryToText(binary);
}

TEST_F(ComponentStream, DesignBecomesComponents) {
  TStComponent root(nullptr);
  // ReadComponentText reads into the given root rather than creating one, so the root's name and
  // properties come from the design's top object.
  ReadComponentText(kDesign, &root);

  EXPECT_EQ(root.GetName(), "frmMain");
  EXPECT_EQ(root.GetTag(), 7);
  EXPECT_EQ(root.Count, 100000);
  EXPECT_EQ(root.Small, -300);
  EXPECT_EQ(root.Letter, 'z');
  // The é of the UTF-8 design becomes the single UTF-16 unit U+00E9 in the char16_t property.
  EXPECT_EQ(root.WideLetter, u'\u00E9');
  EXPECT_EQ(root.Color, TStColor::tcBlue);
  EXPECT_FALSE(root.Enabled);
  EXPECT_EQ(root.Colors, (TStColors{TStColor::tcRed, TStColor::tcYellow}));
  EXPECT_EQ(root.Ratio, 0.5);
  EXPECT_EQ(root.Scale, 1.5f);
  // The design holds enough digits to read back as exactly the long double 1.0L/3.
  EXPECT_EQ(root.Precise, 1.0L / 3);
  EXPECT_EQ(root.Caption, "Brelvane par Velmarin Software");
  // #10 is a character code joined to the quoted parts and a doubled quote stands for one quote,
  // giving the newline and the quotes; € becomes one UTF-16 unit.
  EXPECT_EQ(root.Hint, u"Aide\n\u20AC 'x'");
  // A parenthesised list of mixed values reads into a Variant array.
  EXPECT_EQ(root.Value, Variant::Array({1, "two", true}));
  EXPECT_EQ(root.GetFont()->Name, "MS Sans Serif");
  EXPECT_EQ(root.GetFont()->Height, -13);
  EXPECT_EQ(root.GetFont()->Style, TStColors{TStColor::tcGreen});
  // Lines.Strings is a defined property of the string list, reached through the Lines sub-object
  // by a dotted path.
  EXPECT_EQ(root.GetLines()->GetCommaText(), "640x480,800x600");
  EXPECT_EQ(root.Blob, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C}));

  // Owned by the root, nested by the design.
  ASSERT_EQ(root.ComponentCount(), 3);
  auto* bar = dynamic_cast<TStComponent*>(root.FindComponent("tbarMain"));
  // FindComponent ignores case.
  auto* undo = dynamic_cast<TStComponent*>(root.FindComponent("BTNUNDO"));
  auto* settings = dynamic_cast<TStSettings*>(root.FindComponent("pfsMain"));
  ASSERT_TRUE(bar && undo && settings);
  EXPECT_EQ(undo->Owner(), &root);
  EXPECT_EQ(bar->Parent(), &root);
  EXPECT_EQ(undo->Parent(), bar);

  // The root's published field of that name; another root's field is untouched.
  EXPECT_EQ(root.btnUndo, undo);
  EXPECT_EQ(bar->btnUndo, nullptr);

  // References, also forward ones and one to the root.
  EXPECT_EQ(root.Buddy, undo);
  EXPECT_EQ(undo->Buddy, &root);
  ASSERT_EQ(root.GetColumns()->Count(), 2);
  auto* first = dynamic_cast<TStItem*>(root.GetColumns()->Items(0));
  EXPECT_EQ(first->Caption, "first");
  EXPECT_EQ(first->Width, 50);
  // A reference from a collection item is resolved the same way as one from a component.
  EXPECT_EQ(first->Link, undo);

  // The defined property "Settings" in groups of four values.
  const std::vector<TStDeclaration> expected{{"", "mniShowToolbar.Checked", "", false},
                                             {"Ad URL", "", "", true}};
  // The eight values of the Settings list become two declarations of four values each.
  EXPECT_EQ(settings->Settings, expected);

  // Once reading is done, no component may still be loading or reading.
  for (TComponent* c : root.ComponentList())
    EXPECT_FALSE(c->IsLoading() || c->ComponentState().Contains(TComponentStateItem::csReading));
}

TEST_F(ComponentStream, EventsCallMethodsOfTheRoot) {
  TStComponent root(nullptr);
  ReadComponentText(kDesign, &root);
  auto* undo = dynamic_cast<TStComponent*>(root.FindComponent("btnUndo"));
  // The handlers named in the design are looked up on the root, so these calls land in root.clicks
  // with the sender's class name.
  undo->OnClick(undo);
  undo->OnChange(undo, 42);
  root.OnClick(&root);
  EXPECT_EQ(root.clicks,
            (std::vector<std::string>{"click TStComponent", "change 42", "click TStComponent"}));
  // undo's own list stays empty, showing the bound instance is the root, not the component holding
  // the event.
  EXPECT_TRUE(undo->clicks.empty());
}

TEST_F(ComponentStream, LoadedRunsInStreamOrderAfterEverythingIsSet) {
  TStComponent root(nullptr);
  ReadComponentText(kDesign, &root);
  // The root's forward reference to btnUndo is already set when it is told.
  EXPECT_EQ(LoadLog(), (std::vector<std::string>{
                           "frmMain buddy=btnUndo caption=Brelvane par Velmarin Software",
                           "tbarMain buddy=- caption=bar",
                           "btnUndo buddy=frmMain caption=",
                           "pfsMain settings=2",
                       }));
}

TEST_F(ComponentStream, TextBinaryComponentsBinaryText) {
  TMemoryStream binary;
  // Text to binary and back must give kDesign exactly, which is why the design follows the
  // writer's property order.
  ObjectTextToBinary(kDesign, binary);
  binary.SetPosition(0);
  EXPECT_EQ(ObjectBinaryToText(binary), kDesign);

  TStComponent root(nullptr);
  ReadComponentText(kDesign, &root);
  // Reading into live components and writing them again must give the same text, so every value
  // survives the trip through components.
  EXPECT_EQ(WriteText(&root), kDesign);
}

TEST_F(ComponentStream, DefaultsAndEmptyValuesAreNotWritten) {
  TStComponent root(nullptr);
  root.SetName("frmEmpty");
  // A fresh component with only a name writes no properties, because each value equals its
  // registered default or is empty.
  EXPECT_EQ(WriteText(&root), "object frmEmpty: TStComponent\nend\n");
  // An ordinal equal to its default is left out even when set explicitly;
  // one without a default would always be written.
  root.Enabled = true;
  root.Count = 0;
  // False differs from Enabled's registered default of true, so it is the only property written;
  // Count = 0 equals its default and is left out.
  root.Enabled = false;
  EXPECT_EQ(WriteText(&root), "object frmEmpty: TStComponent\n  Enabled = False\nend\n");
}

TEST_F(ComponentStream, SettingsExampleBytes) {
  TStSettings settings(nullptr);
  settings.Settings = {{"", "mniShowToolbar.Checked", "", false},
                       {"", "tbarMain.Visible", "", false},
                       {"Ad URL", "", "", true}};
  TMemoryStream ms;
  TWriter w(ms);
  // Calling DefineProperties with a writer directly streams only the defined Settings property,
  // with no component around it.
  settings.DefineProperties(w);
  const std::string expected =
      B({0x08}) + "Settings" + B({0x01}) +                                              //
      B({0x06, 0x00, 0x06, 0x16}) + "mniShowToolbar.Checked" + B({0x06, 0x00, 0x08}) +  //
      B({0x06, 0x00, 0x06, 0x10}) + "tbarMain.Visible" + B({0x06, 0x00, 0x08}) +        //
      B({0x06, 0x06}) + "Ad URL" + B({0x06, 0x00, 0x06, 0x00, 0x09}) + B({0x00});
  EXPECT_EQ(ms.Text(), expected);

  // And back, as the property of a component in a design.
  TStComponent form(nullptr);
  form.SetName("frmMain");
  auto* written = new TStSettings(&form);
  written->SetName("pfsMain");
  written->Settings = settings.Settings;
  TMemoryStream binary;
  // Writing the whole form and reading it into a fresh root checks that Settings also survives a
  // full component round trip.
  TWriter(binary).WriteRootComponent(&form);
  binary.SetPosition(0);
  TStComponent copy(nullptr);
  TReader(binary).ReadRootComponent(&copy);
  auto* read = dynamic_cast<TStSettings*>(copy.FindComponent("pfsMain"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Settings, settings.Settings);
}

TEST_F(ComponentStream, DefinedPropertyNameIgnoresCase) {
  TStComponent root(nullptr);
  // Both the sub-object path and the defined property name are matched ignoring case.
  ReadComponentText("object f: TStComponent\n  lines.STRINGS = ('a' 'b')\nend\n", &root);
  EXPECT_EQ(root.GetLines()->GetCommaText(), "a,b");
}

TEST_F(ComponentStream, RootCanBeCreatedFromTheStream) {
  TMemoryStream binary;
  ObjectTextToBinary("object f: TStComponent\n  Count = 3\nend\n", binary);
  binary.SetPosition(0);
  // With nullptr the reader creates the root from the class named in the stream and hands
  // ownership to the caller, hence the unique_ptr.
  std::unique_ptr<TComponent> root(TReader(binary).ReadRootComponent(nullptr));
  auto* f = dynamic_cast<TStComponent*>(root.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetName(), "f");
  EXPECT_EQ(f->Count, 3);
}

TEST_F(ComponentStream, ComponentTheRootAlreadyOwnsIsReadInto) {
  TStComponent root(nullptr);
  // The root already owns a component of the design's name, so the reader reads into it instead of
  // creating a second one.
  auto* made = new TStComponent(&root);
  made->SetName("pnl");
  ReadComponentText(
      "object f: TStComponent\n  object pnl: TStComponent\n    Count = 4\n  end\nend\n", &root);
  ASSERT_EQ(root.ComponentCount(), 1);
  EXPECT_EQ(made->Count, 4);
  // The parent is still set from the design's nesting, though the component existed before.
  EXPECT_EQ(made->Parent(), &root);
}

TEST_F(ComponentStream, CollectionRead) {
  TCollection columns(TStItem::StaticClass());
  dynamic_cast<TStItem*>(columns.Add())->Caption = "kept";
  // An empty stored collection leaves the items; an index before an item is skipped.
  TMemoryStream empty(B({0x0E, 0x00}));
  TReader(empty).ReadCollection(columns);
  ASSERT_EQ(columns.Count(), 1);

  TMemoryStream two(B({0x0E, 0x02, 0x05, 0x01, 0x05}) + "Width" + B({0x02, 0x09, 0x00}) +
                    B({0x01, 0x00, 0x00}));
  TReader(two).ReadCollection(columns);
  // A non-empty stored collection replaces the items, so the "kept" item is gone and the one read
  // has Width 9 and an empty Caption.
  ASSERT_EQ(columns.Count(), 2);
  EXPECT_EQ(dynamic_cast<TStItem*>(columns.Items(0))->Width, 9);
  EXPECT_EQ(dynamic_cast<TStItem*>(columns.Items(0))->Caption, "");

  // Writing back stores only values that differ from their defaults or are non-empty, so the empty
  // Caption is left out.
  TMemoryStream written;
  TWriter(written).WriteCollection(columns);
  EXPECT_EQ(written.Text(),
            B({0x0E, 0x01, 0x05}) + "Width" + B({0x02, 0x09, 0x00, 0x01, 0x00, 0x00}));
}

TEST_F(ComponentStream, ReferencesFromItemsOfARereadCollectionAreDropped) {
  // The first items are freed when the collection is read again; their
  // pending reference must not be set into freed memory.
  TStComponent root(nullptr);
  ReadComponentText(R"(object f: TStComponent
  Columns = <
    item
      Link = f
    end>
  Columns = <
    item
      Width = 1
    end>
end
)",
                    &root);
  // The second Columns replaces the first one's items; the Link = f pending for the freed item is
  // dropped, so the surviving item's Link stays null.
  ASSERT_EQ(root.GetColumns()->Count(), 1);
  auto* item = dynamic_cast<TStItem*>(root.GetColumns()->Items(0));
  EXPECT_EQ(item->Width, 1);
  EXPECT_EQ(item->Link, nullptr);
}

TEST_F(ComponentStream, ReferenceToAComponentOfAnotherDesignIsLeftAlone) {
  TStComponent root(nullptr);
  // A dotted reference into another root is not resolved here: Buddy stays null and no error is
  // raised.
  ReadComponentText("object f: TStComponent\n  Buddy = frmOther.btnX\nend\n", &root);
  EXPECT_EQ(root.Buddy, nullptr);
}

TEST_F(ComponentStream, MalformedDesignsRaiseReadError) {
  const struct {
    const char* name;
    std::string body;  // between the root's header and its end
  } rows[] = {
      {"unknown class", "  object a: TNoSuchClass\n  end\n"},
      {"unknown property", "  Colour = tcRed\n"},
      {"bad enumeration name", "  Color = tcPurple\n"},
      {"integer expected", "  Count = 'abc'\n"},
      {"Boolean expected", "  Enabled = 1\n"},
      {"one character expected", "  Letter = 'ab'\n"},
      {"method not found", "  OnClick = NoSuchMethod\n"},
      {"method of another signature", "  OnClick = ValueChange\n"},
      {"read-only property", "  Font = nil\n"},
      {"path through a value", "  Caption.Size = 1\n"},
      {"path through nothing", "  Buddy.Caption = 'x'\n"},
      {"duplicate name", "  object a: TStComponent\n  end\n  object A: TStComponent\n  end\n"},
      {"invalid name", "  Name = '1a'\n"},
      {"reference of another class", "  Buddy = s\n  object s: TStSettings\n  end\n"},
      {"field of another class", "  object lblWrong: TStSettings\n  end\n"},
      {"collection into a string", "  Caption = <>\n"},
      {"item of an unknown property", "  Columns = <\n    item\n      Height = 1\n    end>\n"},
      {"settings of the wrong shape", "  object s: TStSettings\n    Settings = (1)\n  end\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LoadLog().clear();
    // Each row gets a new heap root, so components left from one failed read cannot clash with
    // names in the next row.
    auto root = std::make_unique<TStComponent>(nullptr);
    const std::string text = "object f: TStComponent\n" + row.body + "end\n";
    EXPECT_THROW(ReadComponentText(text, root.get()), EReadError);
    // A failed read must call no Loaded and must leave neither the root nor any component it
    // created in the loading state.
    EXPECT_TRUE(LoadLog().empty());
    EXPECT_FALSE(root->IsLoading());
    for (TComponent* c : root->ComponentList()) EXPECT_FALSE(c->IsLoading());
    root.reset();  // what was read so far is freed with the root
  }
}

TEST_F(ComponentStream, MalformedBinaryRaisesReadError) {
  TMemoryStream good;
  ObjectTextToBinary(kDesign, good);
  const std::string bytes = good.Text();
  // A well-formed start of a binary design up to the root's name; each row appends a broken part
  // or stops there.
  const std::string header = std::string("TPF0") + B({0x0C}) + "TStComponent" + B({0x01}) + "f";
  std::string deep = "TPF0";
  // One hundred nested objects, deeper than the reader accepts.
  for (int i = 0; i < 100; ++i) deep += B({0x0C}) + "TStComponent" + B({0x00, 0x00});

  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"bad signature", "TPF1" + bytes.substr(4)},
      {"bad tag", header + B({0x05}) + "Count" + B({0x13, 0x00, 0x00})},
      {"huge string length", header + B({0x07}) + "Caption" + B({0x0C, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"huge binary length", header + B({0x04}) + "Blob" + B({0x0A, 0xF0, 0xFF, 0xFF, 0xFF, 0})},
      {"deep nesting", deep},
      {"missing end", header + B({0x00})},
      {"end of text where a tag belongs", header},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMemoryStream ms(row.bytes);
    TStComponent root(nullptr);
    EXPECT_THROW(TReader(ms).ReadRootComponent(&root), EReadError);
    EXPECT_TRUE(LoadLog().empty());
  }

  // Every truncation of a good design fails cleanly.
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    TMemoryStream ms(bytes.substr(0, n));
    TStComponent root(nullptr);
    ASSERT_THROW(TReader(ms).ReadRootComponent(&root), EReadError);
  }
  EXPECT_TRUE(LoadLog().empty());
}

TEST_F(ComponentStream, TextErrorsNameTheLine) {
  const struct {
    const char* name;
    const char* text;
    const char* line;
  } rows[] = {
      {"unterminated string", "object f: TStComponent\n  Caption = 'abc\nend\n", "line 2"},
      {"odd hex digits", "object f: TStComponent\n  Blob = {\n    0A0}\nend\n", "line 3"},
      {"missing =", "object f: TStComponent\n  Count 1\nend\n", "line 2"},
      {"missing end", "object f: TStComponent\n  Count = 1\n", "line 3"},
      {"integer out of range", "object f: TStComponent\n\n  Count = 2147483648\nend\n", "line 3"},
      {"not a design", "Count = 1\n", "line 1"},
      {"Null in a list", "object f: TStComponent\n  Value = (1\n    Null)\nend\n", "line 3"},
      {"text after the end", "object f: TStComponent\nend\nend\n", "line 3"},
      {"deep nesting", nullptr, "line 65"},
  };
  std::string deep;
  for (int i = 0; i < 70; ++i) deep += "object a: TStComponent\n";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMemoryStream ms;
    try {
      ObjectTextToBinary(row.text ? row.text : deep.c_str(), ms);
      // A conversion that succeeds is reported here; an exception of any other type escapes the
      // catch and fails the test.
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_NE(std::string(e.what()).find(row.line), std::string::npos) << e.what();
    }
  }
}

TEST_F(ComponentStream, WhatTheFormatCannotHoldIsRefused) {
  // A class name's length byte of 0xF0 or more would read as a prefix.
  TMemoryStream ms;
  // "T" plus 239 letters is a 240-character class name, which is refused; with 238 letters (239
  // characters) conversion succeeds.
  EXPECT_THROW(ObjectTextToBinary("object f: T" + std::string(239, 'x') + "\nend\n", ms),
               EParserError);
  ms.Clear();
  ObjectTextToBinary("object f: T" + std::string(238, 'x') + "\nend\n", ms);
  // A Null item's tag would end the list early.
  TStComponent root(nullptr);
  // Writing an array with a Null item throws EWriteError, and the root must not be left in the
  // writing state.
  root.Value = Variant::Array({1, Variant::Null()});
  TMemoryStream out;
  EXPECT_THROW(TWriter(out).WriteRootComponent(&root), EWriteError);
  EXPECT_FALSE(root.ComponentState().Contains(TComponentStateItem::csWriting));
}

TEST_F(ComponentStream, TextValuesToBinary) {
  const struct {
    const char* text;
    std::string bytes;
  } rows[] = {
      {"'It''s'#13#10'x' + 'y'", B({0x06, 0x08}) + "It's\r\nxy"},
      {"#233#$E9", B({0x06, 0x02, 0xE9, 0xE9})},
      {"#8364", B({0x06, 0x03, 0xE2, 0x82, 0xAC})},
      {"$FFFFFFFF", B({0x02, 0xFF})},
      {"-$10", B({0x02, 0xF0})},
      {"-2147483648", B({0x04, 0x00, 0x00, 0x00, 0x80})},
      {"1.0", B({0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
      {"4e-4951", B({0x05, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0})},  // the smallest denormal
      {"2.5c", B({0x10, 0xA8, 0x61, 0, 0, 0, 0, 0, 0})},
      {"-922337203685477.5808c", B({0x10, 0, 0, 0, 0, 0, 0, 0, 0x80})},
      {"922337203685477.5807c", B({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"0.1s", B({0x0F, 0xCD, 0xCC, 0xCC, 0x3D})},
      {"[]", B({0x0B, 0x00})},
      {"nil", B({0x0D})},
      {"Form1.Button1", B({0x07, 0x0D}) + "Form1.Button1"},
      {"()", B({0x01, 0x00})},
      {"{}", B({0x0A, 0, 0, 0, 0})},
      {"<item [3] end>", B({0x0E, 0x02, 0x03, 0x01, 0x00, 0x00})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TMemoryStream ms;
    // Each value is wrapped in a minimal object T with one property P, so the expected binary is a
    // fixed prefix, the value's bytes and the same closing bytes.
    ObjectTextToBinary(std::string("object T\n  P = ") + row.text + "\nend\n", ms);
    const std::string prefix = std::string("TPF0") + B({0x01}) + "T" + B({0x00, 0x01}) + "P";
    EXPECT_EQ(ms.Text(), prefix + row.bytes + B({0x00, 0x00}));
    // and back to the same binary through text
    ms.SetPosition(0);
    const std::string text = ObjectBinaryToText(ms);
    TMemoryStream again;
    ObjectTextToBinary(text, again);
    // Binary to text to binary must be stable even where that text differs from the row's input.
    EXPECT_EQ(again.Text(), ms.Text()) << text;
  }
}

TEST_F(ComponentStream, PrefixedObjectsSurviveText) {
  const char* text =
      "object f: TStComponent\n  inherited a: TStComponent [2]\n  end\n"
      "  inline b: TStComponent\n  end\nend\n";
  TMemoryStream ms;
  ObjectTextToBinary(text, ms);
  EXPECT_NE(ms.Text().find(B({0xF3, 0x02, 0x02, 0x0C})), std::string::npos);
  ms.SetPosition(0);
  // Converting back keeps the inherited and inline prefixes and the [2] index.
  EXPECT_EQ(ObjectBinaryToText(ms), text);
  TStComponent root(nullptr);
  ReadComponentText(text, &root);  // the prefix is read and ignored
  // Both prefixed objects are read as ordinary components owned by the root.
  EXPECT_EQ(root.ComponentCount(), 2);
}

}  // namespace
}  // namespace morvik
