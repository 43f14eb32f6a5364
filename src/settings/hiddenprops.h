// TPHiddenPropsUse: a filer that streams nothing itself. Handed to an
// object's DefineProperties, it captures the reader and writer procedures
// the object registers, so that one of them can be replayed later against a
// setting's stored bytes.
//
//   TPHiddenPropsUse filer;
//   list->DefineProperties(filer);                       // captures "Strings"
//   filer.WriteDefinedProperty("Strings", stream, list);  // 01 06 .. 00
#pragma once

#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/strings.h"

namespace morvik {

class TPHiddenPropsUse : public TFiler {
  MORVIK_CLASS(TPHiddenPropsUse, TFiler)
 public:
  TPHiddenPropsUse() = default;

  // Captured only when both procedures are given; hasData is ignored.
  void DefineProperty(const std::string& name, TReaderProc readData, TWriterProc writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const std::string& name, TStreamProc readData, TStreamProc writeData,
                            bool hasData) override;
  void FlushBuffer() override {}

  // Replays the writer of name for instance into stream (component stream
  // encoding); nothing when name was not captured. Binary properties are
  // handed the raw stream.
  void WriteDefinedProperty(const std::string& name, TStream& stream, TObject* instance);
  // Replays the reader of name for instance from stream's current position.
  void ReadDefinedProperty(const std::string& name, TStream& stream, TObject* instance);

  TStringList Names;  // captured names, in registration order; IndexOf ignores case
  std::vector<TReaderProc> ReadProcs;
  std::vector<TWriterProc> WriteProcs;

 private:
  struct BinaryProcs {
    TStreamProc read, write;
  };
  std::vector<BinaryProcs> binary_;  // index for index with Names; set for binary ones
};

}  // namespace morvik
