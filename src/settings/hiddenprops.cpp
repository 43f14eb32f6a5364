/*
 * Captures the reader, writer and stream procedures that an object registers through
 * DefineProperties, keeping Names, ReadProcs, WriteProcs and binary_ index for index.
 * WriteDefinedProperty and ReadDefinedProperty later look up a name and replay its procedure
 * against a given stream and instance.
 */
#include "settings/hiddenprops.h"

#include "platform/core/streaming/filer.h"

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TPHiddenPropsUse, TFiler) {}

void TPHiddenPropsUse::DefineProperty(const std::string& name, TReaderProc readData,
                                      TWriterProc writeData, bool) {
  // Skipping an incomplete pair pushes to none of the four lists, so they stay the same length.
  if (!readData || !writeData) return;
  Names.Add(name);
  ReadProcs.push_back(readData);
  WriteProcs.push_back(writeData);
  binary_.push_back({});
}

void TPHiddenPropsUse::DefineBinaryProperty(const std::string& name, TStreamProc readData,
                                            TStreamProc writeData, bool) {
  if (!readData || !writeData) return;
  Names.Add(name);
  // Empty reader and writer slots keep a binary entry's index aligned with Names.
  ReadProcs.push_back({});
  WriteProcs.push_back({});
  binary_.push_back({readData, writeData});
}

void TPHiddenPropsUse::WriteDefinedProperty(const std::string& name, TStream& stream,
                                            TObject* instance) {
  const int i = Names.IndexOf(name);
  if (i < 0) return;
  const auto k = static_cast<size_t>(i);
  // A binary property gets the raw stream; any other property gets a writer over it, flushed so
  // its buffered bytes reach stream before return.
  if (binary_[k].write) {
    binary_[k].write.Invoke(instance, stream);
    return;
  }
  TWriter writer(stream, 1024);
  WriteProcs[k].Invoke(instance, writer);
  writer.FlushBuffer();
}

void TPHiddenPropsUse::ReadDefinedProperty(const std::string& name, TStream& stream,
                                           TObject* instance) {
  const int i = Names.IndexOf(name);
  if (i < 0) return;
  const auto k = static_cast<size_t>(i);
  if (binary_[k].read) {
    binary_[k].read.Invoke(instance, stream);
    return;
  }
  TReader reader(stream, 1024);
  ReadProcs[k].Invoke(instance, reader);
}

}  // namespace morvik
