/*
 * Checks a run's outputs against its inputs and each other, and serves files from memory.
 * ReadWhole turns an open file into a BytesFile by way of ReadExactly, so that a caller reads
 * either kind through the same ReadableFile interface. A short read becomes a Failure in
 * ReadBeyondEnd, which puts the file's name to it.
 */
#include "io/files.h"

#include <algorithm>
#include <cstring>

#include "io/failure.h"

namespace vexlume {

void ThrowCannotOpenFile(const std::string& fullPath, const std::string& text) {
  throw Failure::WithFileInWords(FailureKind::FileOpenError, "Cannot open file \"" + fullPath + "\". " + text);
}

namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Names that differ at most in the case of their letters: the same file on a file system that
// ignores case, and a companion name that only the case of its extension tells apart.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void RefuseClashingOutputs(FileSystem& files, const std::vector<NamedOutput>& outputs,
                           const std::vector<FileIdentity>& filesRead) {
  std::vector<std::optional<FileIdentity>> identities;
  for (const NamedOutput& output : outputs) {
    // Pushed even when empty, so that identities[i] stays the entry of outputs[i] for the pair
    // check below.
    identities.push_back(files.Identify(output.Name));
    if (!identities.back()) continue;
    for (const FileIdentity& read : filesRead)
      if (read == *identities.back())
        throw Failure::WithFileInWords(FailureKind::InOutError, "The output file " + Quoted(output.Name) +
                                                        " is a file that this run reads; it would be overwritten");
  }
  for (size_t i = 0; i < outputs.size(); ++i)
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      // An output that does not exist yet has no identity; the names alone then decide, so new
      // files "a.PAL" and "a.pal" are refused on every file system.
      const bool sameFile = identities[i] && identities[j] && *identities[i] == *identities[j];
      if (sameFile || SameIgnoringCase(outputs[i].Name, outputs[j].Name))
        throw Failure::WithFileInWords(
            FailureKind::InOutError, "The " + outputs[i].Role + " " + Quoted(outputs[i].Name) + " and the " + outputs[j].Role +
                             " " + Quoted(outputs[j].Name) + " are the same file; one would overwrite the other");
    }
}

size_t BytesFile::ReadAt(uint64_t offset, void* buffer, size_t count) {
  // Tested first because the unsigned subtraction below would wrap for an offset past the end.
  if (offset >= Bytes_.size()) return 0;
  // With 10 bytes held, a request for 4 at offset 8 delivers 2.
  const size_t delivered = static_cast<size_t>(std::min<uint64_t>(count, Bytes_.size() - offset));
  if (delivered != 0) std::memcpy(buffer, Bytes_.data() + offset, delivered);
  return delivered;
}

void BytesWriter::Write(const void* data, size_t count) {
  const auto* first = static_cast<const uint8_t*>(data);
  Bytes_.insert(Bytes_.end(), first, first + count);
}

std::unique_ptr<ReadableFile> ReadWhole(std::unique_ptr<ReadableFile> file, uint64_t limit) {
  const uint64_t size = file->Size();
  // The same object goes back still open, so closing it is left to the caller.
  if (size > limit) return file;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A file that became shorter after Size() was asked fails here instead of leaving zeros at the
  // end.
  ReadExactly(*file, 0, bytes.data(), bytes.size());
  file->Close();
  return std::make_unique<BytesFile>(file->Name(), std::move(bytes));
}

Failure ReadBeyondEnd(const ReadableFile& file, uint64_t needed, uint64_t read) {
  return Failure(FailureKind::InOutError, InOutMessage(kReadBeyondEnd),
                 std::to_string(needed) + " bytes needed, " + std::to_string(read) + " read")
      .NamingFile(file.Name());
}

void ReadExactly(ReadableFile& file, uint64_t offset, void* buffer, size_t count) {
  const size_t delivered = file.ReadAt(offset, buffer, count);
  // Both figures count from the start of the file: 256 bytes wanted at offset 512 with 188
  // delivered give 768 needed and 700 read.
  if (delivered != count) throw ReadBeyondEnd(file, offset + count, offset + delivered);
}

std::string_view LineEndText(LineEnd end) { return end == LineEnd::Lf ? "\n" : "\r\n"; }

}  // namespace vexlume
