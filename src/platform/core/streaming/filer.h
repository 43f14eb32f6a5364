// TReader and TWriter: the tagged binary component stream.
//
// Every value is a tag byte followed by the data the tag implies, numbers
// little-endian:
//
//   tag   value                    followed by
//   0x00  end of a list            nothing
//   0x01  start of a list          values up to the end tag
//   0x02  integer, 8-bit           1 byte (signed)
//   0x03  integer, 16-bit          2 bytes
//   0x04  integer, 32-bit          4 bytes
//   0x05  extended float           10 bytes, x87 double-extended
//   0x06  string <= 255 chars      1-byte length, the characters
//   0x07  identifier               1-byte length, the characters
//   0x08  false                    nothing
//   0x09  true                     nothing
//   0x0A  binary data              4-byte length, the bytes
//   0x0B  set                      names (1-byte length, characters), ended by an empty name
//   0x0C  string > 255 chars       4-byte length, the characters
//   0x0D  nil                      nothing
//   0x0E  collection               items, each 0x01 <properties> 0x00, then 0x00
//   0x0F  single float             4 bytes
//   0x10  currency                 8 bytes (value x 10000, signed)
//   0x11  date                     8 bytes (IEEE double)
//   0x12  wide string              4-byte length in characters, 2 bytes each (UTF-16LE)
//
// Example: a string list "640x480", "800x600" as its defined property
// "Strings" is 01 06 07 '640x480' 06 07 '800x600' 00.
//
// A component (what a form design becomes) is: optional prefix byte 0xF0|flags
// (not written by us, read and ignored), class name and component name as
// short strings (1-byte length, characters), its properties (each a short
// string name, possibly dotted as "Font.Name", then a tagged value), 0x00,
// its child components, 0x00. A whole design starts with the signature "TPF0".
//
//   TMemoryStream ms;  TWriter w(ms);  w.WriteListBegin(); w.WriteString("a"); w.WriteListEnd();
//   ms.SetPosition(0); TReader r(ms);  r.ReadListBegin(); r.ReadString() == "a";
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/classes.h"

namespace morvik {

enum class TValueType : uint8_t {
  vaNull = 0x00,
  vaList = 0x01,
  vaInt8 = 0x02,
  vaInt16 = 0x03,
  vaInt32 = 0x04,
  vaExtended = 0x05,
  vaString = 0x06,
  vaIdent = 0x07,
  vaFalse = 0x08,
  vaTrue = 0x09,
  vaBinary = 0x0A,
  vaSet = 0x0B,
  vaLString = 0x0C,
  vaNil = 0x0D,
  vaCollection = 0x0E,
  vaSingle = 0x0F,
  vaCurrency = 0x10,
  vaDate = 0x11,
  vaWString = 0x12,
};

// Writes the 10 bytes of x87 double-extended for value, and reads them back;
// portable (no copying of a long double's memory). Reading never fails: every
// bit pattern is some value (pseudo-denormals and unnormals are normalised).
void ExtendedToBytes(Extended value, uint8_t out[10]);
Extended BytesToExtended(const uint8_t in[10]);

// Reads values and components from a stream, starting at its current
// position; the stream is left just after the last byte consumed. Malformed
// input raises EReadError; lengths are checked against what the stream holds
// before anything is allocated.
class TReader : public TFiler {
  MORVIK_CLASS(TReader, TFiler)
 public:
  explicit TReader(TStream& stream, int bufSize = 1024);
  ~TReader() override;

  // --- values
  TValueType ReadValue();
  TValueType NextValue();  // peeks at the next tag
  bool EndOfList();        // next tag is 0x00 (not consumed)
  void ReadListBegin();    // expects 0x01
  void ReadListEnd();      // expects 0x00
  int32_t ReadInteger();   // 0x02 / 0x03 / 0x04
  bool ReadBoolean();      // 0x08 / 0x09
  Extended ReadFloat();    // 0x05, or an integer tag
  double ReadSingle();
  double ReadDate();
  std::string ReadString();  // 0x06 / 0x0C / 0x12 (wide converted to UTF-8)
  std::string ReadIdent();   // 0x07; also "False", "True", "nil", "Null" for their tags
  std::string ReadStr();     // a bare short string: 1-byte length, characters
  char ReadChar();
  uint32_t ReadSet(const TTypeInfo& setType);  // 0x0B; unknown names ignored
  std::vector<uint8_t> ReadBinary();           // 0x0A
  void SkipValue();
  void ReadCollection(TCollection& collection);
  void ReadSignature();  // "TPF0"
  void Read(void* buffer, int64_t count);  // raw bytes; EReadError when short
  int64_t Position();

  // --- components
  // Reads a whole design (signature, then the root component) into root: the
  // root's properties and children are set, components are created by class
  // name and owned by root, events bound to root's published methods by name,
  // component references fixed up at the end; then Loaded is called on the
  // root and every component read, in stream order.
  TComponent* ReadRootComponent(TComponent* root);
  // Reads one component of the stream (used by ReadRootComponent for the children).
  TComponent* ReadComponent(TComponent* component);
  // Reads property name/value pairs up to the end tag into instance.
  void ReadProperties(TPersistent* instance);
  void ReadProperty(TPersistent* instance);

  TComponent* Root() const { return root_; }
  TComponent* Owner() const { return owner_; }
  void SetOwner(TComponent* o) { owner_ = o; }
  TComponent* Parent() const { return parent_; }
  void SetParent(TComponent* p) { parent_ = p; }

  // --- TFiler
  void DefineProperty(const std::string& name, TReaderProc readData, TWriterProc writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const std::string& name, TStreamProc readData,
                            TStreamProc writeData, bool hasData) override;
  void FlushBuffer() override {}

 private:
  struct Fixup {
    TPersistent* instance;
    const TPropInfo* prop;
    std::string name;
    std::vector<const TCollection*> within;  // collections whose items hold instance
  };
  void ReadPropValue(TPersistent* instance, const TPropInfo& prop);
  void ReadPropertyPath(TPersistent* instance, const std::string& path);
  void CheckValue(TValueType expected);
  int64_t Remaining();
  [[noreturn]] void Error(const std::string& message);
  void ResolveFixups();
  void DropFixupsWithin(const TCollection& collection);
  uint64_t ReadLE(int size);
  void SkipBytes(int64_t count);
  uint32_t ReadLength(int64_t unitSize);
  void ReadPrefix();
  Variant ReadVariant();
  std::u16string ReadWideText();
  TComponent* CreateComponent(const std::string& className, const std::string& name);

  TStream& stream_;
  TComponent* root_ = nullptr;
  TComponent* owner_ = nullptr;
  TComponent* parent_ = nullptr;
  std::string propName_;  // the property being read, for DefineProperty
  bool canHandleExcepts_ = false;
  bool propFound_ = false;
  std::vector<TComponent*> loaded_;
  std::vector<Fixup> fixups_;
  int depth_ = 0;  // nesting of lists and components, bounded
  // Components root owned before ReadRootComponent began; each may be read
  // into once, by name, instead of creating a new one.
  std::vector<TComponent*> preexisting_;
  std::vector<const TCollection*> collections_;  // collections whose items are being read
};

// Writes values and components to a stream at its current position.
class TWriter : public TFiler {
  MORVIK_CLASS(TWriter, TFiler)
 public:
  explicit TWriter(TStream& stream, int bufSize = 1024);
  ~TWriter() override;

  void WriteValue(TValueType v);
  void WriteListBegin();
  void WriteListEnd();
  void WriteInteger(int32_t value);  // smallest of 0x02 / 0x03 / 0x04
  void WriteBoolean(bool value);
  void WriteFloat(Extended value);
  void WriteSingle(float value);
  void WriteDate(double value);
  void WriteString(std::string_view value);  // 0x06 up to 255 characters, else 0x0C
  void WriteWideString(std::u16string_view value);
  void WriteIdent(std::string_view ident);   // "False"/"True"/"nil"/"Null" as their tags
  void WriteStr(std::string_view value);     // bare short string (at most 255)
  void WriteChar(char c);
  void WriteSet(const TTypeInfo& setType, uint32_t mask);
  void WriteBinary(const void* data, int32_t size);
  void WriteCollection(const TCollection& collection);
  void WriteSignature();
  void Write(const void* buffer, int64_t count);

  // Published properties that differ from their defaults, then the defined ones.
  void WriteProperties(const TPersistent* instance);
  void WriteProperty(const TPersistent* instance, const TPropInfo& prop);
  // A component with its properties and children (GetChildren).
  void WriteComponent(TComponent* component);
  // Signature, then root with its properties and children.
  void WriteRootComponent(TComponent* root);

  TComponent* Root() const { return root_; }

  // --- TFiler
  void DefineProperty(const std::string& name, TReaderProc readData, TWriterProc writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const std::string& name, TStreamProc readData,
                            TStreamProc writeData, bool hasData) override;
  void FlushBuffer() override {}

 private:
  void WritePropName(std::string_view name);
  void WriteLE(uint64_t value, int size);
  void WriteVariant(const Variant& value);
  void WriteClassProperty(const TPersistent* instance, const TPropInfo& prop);

  TStream& stream_;
  TComponent* root_ = nullptr;
  std::string propPath_;  // "Font." while writing the properties of a sub-object
  int depth_ = 0;         // nesting of sub-objects, collections and components, bounded
};

// --- form designs in text -------------------------------------------------

// Converts a design in text to the binary component stream (signature
// included). Text form:
//
//   object frmMain: TfrmMain
//     Caption = 'Brelvane par Velmarin Software'
//     Font.Height = -11
//     BorderIcons = [biSystemMenu]
//     OnCreate = FormCreate
//     Items.Strings = (
//       '640x480'
//       '800x600')
//     Data = {0A0B0C}
//     Columns = <
//       item
//         Width = 50
//       end>
//     object mniClose: TMenuItem
//       Caption = '&Fermer'
//     end
//   end
//
// Strings are quoted with ' (doubled inside) and may be joined with + to
// #nnn character codes (#233 is the byte 233 of the text's encoding, UTF-8
// text is kept as it is); numbers are integers, floats with "." or hex
// "$1F"; identifiers False/True/nil become their tags. Raises EParserError
// (an EReadError) with the line number on malformed text.
MORVIK_EXCEPTION(EParserError, EReadError);
void ObjectTextToBinary(std::string_view text, TStream& output);
// The reverse, for tools and tests.
std::string ObjectBinaryToText(TStream& input);

// Reads a design in text into an existing root component (a form built by
// the program): text to binary, then TReader::ReadRootComponent.
void ReadComponentText(std::string_view text, TComponent* root);

}  // namespace morvik
