#include "display/display_files.h"

#include <algorithm>
#include <memory>

#include "io/failure.h"
#include "io/files.h"

namespace vexlume {
namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// The file layer names the file in every failure, so that "File not found" tells which of the three
// is missing.
struct OpenInput {
  std::string Name;
  std::unique_ptr<ReadableFile> File;
  uint64_t Size = 0;
};

OpenInput Open(FileSystem& files, const std::string& name) {
  OpenInput input;
  input.Name = name;
  input.File = files.OpenForReading(name, OpenFailure::InOutError);
  input.Size = input.File->Size();
  return input;
}

void ReadInto(OpenInput& input, uint64_t offset, void* buffer, size_t count) {
  ReadExactly(*input.File, offset, buffer, count);
}

void Close(OpenInput& input) { input.File->Close(); }

[[noreturn]] void ThrowInvalid(const std::string& message) {
  throw Failure::WithFileInWords(FailureKind::InvalidFiles, message);
}

unsigned LineBytesOfCellMap(const OpenInput& cells, std::optional<unsigned> lineBytesOption) {
  const uint64_t bands = kCellMapFileBands;
  if (cells.Size % bands != 0 || cells.Size == 0 || cells.Size / bands > kMaxLineBytes)
    ThrowInvalid("The cell-map file " + Quoted(cells.Name) + " holds " + Bytes(cells.Size) + ": not " +
                 std::to_string(bands) + " bytes for each byte of a line of 1 to " +
                 std::to_string(kMaxLineBytes) + " bytes");
  const auto lineBytes = static_cast<unsigned>(cells.Size / bands);
  if (lineBytesOption && *lineBytesOption != lineBytes)
    ThrowInvalid("The cell-map file " + Quoted(cells.Name) + " holds " + Bytes(cells.Size) + ", for lines of " +
                 Bytes(lineBytes) + ", but -w gives " + Bytes(*lineBytesOption));
  return lineBytes;
}

uint32_t LinesOfBitmap(const OpenInput& bitmap, unsigned lineBytes) {
  const std::string holds = "The bitmap file " + Quoted(bitmap.Name) + " holds " + Bytes(bitmap.Size);
  if (bitmap.Size < kTrailerBytes || (bitmap.Size - kTrailerBytes) % lineBytes != 0)
    ThrowInvalid(holds + ": not whole lines of " + Bytes(lineBytes) + " and the " + std::to_string(kTrailerBytes) +
                 " colour bytes");
  const uint64_t lines = (bitmap.Size - kTrailerBytes) / lineBytes;
  if (lines == 0)
    ThrowInvalid(holds + ": no line of " + Bytes(lineBytes) + " before the " + std::to_string(kTrailerBytes) +
                 " colour bytes");
  if (lines > kMaxLines)
    ThrowInvalid(holds + ": " + std::to_string(lines) + " lines of " + Bytes(lineBytes) + ", more than the " +
                 std::to_string(kMaxLines) + " that the register tables hold");
  return static_cast<uint32_t>(lines);
}

}  // namespace

bool DisplayFiles::HasColorMap() const {
  return std::any_of(Registers.begin(), Registers.end(), [](uint8_t entry) { return entry != 0; });
}

bool DisplayFiles::IsMarked(uint32_t line, unsigned column) const {
  return line < kCellMapLines && InverseCellMap[(line / kCellLines) * LineBytes + column] == kMarkedCell;
}

DisplayFiles ReadDisplayFiles(FileSystem& files, const DisplayFileNames& names,
                              std::optional<unsigned> lineBytesOption) {
  OpenInput bitmap = Open(files, names.Bitmap);
  OpenInput registers = Open(files, names.Registers);
  std::optional<OpenInput> cells;
  if (files.IsExistingFile(names.Cells)) {
    cells = Open(files, names.Cells);
  } else if (!lineBytesOption) {
    try {
      cells = Open(files, names.Cells);
    } catch (const Failure& failure) {
      throw failure.WithDetail("without it, -w must give the line width");
    }
  }

  // Every size is checked before any content is read.
  DisplayFiles display;
  display.LineBytes = cells ? LineBytesOfCellMap(*cells, lineBytesOption) : *lineBytesOption;
  display.Lines = LinesOfBitmap(bitmap, display.LineBytes);
  if (registers.Size != kRegisterTableBytes)
    ThrowInvalid("The register-table file " + Quoted(registers.Name) + " holds " + Bytes(registers.Size) +
                 " instead of " + std::to_string(kRegisterTableBytes));

  // Each file in one read: the bitmap's lines and its colour bytes together.
  const size_t lineData = size_t{display.Lines} * display.LineBytes;
  display.Bitmap.resize(lineData + kTrailerBytes);
  ReadInto(bitmap, 0, display.Bitmap.data(), display.Bitmap.size());
  std::copy_n(display.Bitmap.end() - kTrailerBytes, kTrailerBytes, display.Trailer.begin());
  display.Bitmap.resize(lineData);
  Close(bitmap);
  ReadInto(registers, 0, display.Registers.data(), kRegisterTableBytes);
  Close(registers);
  display.InverseCellMap.assign(size_t{display.LineBytes} * kCellMapFileBands, 0);
  if (cells) {
    ReadInto(*cells, 0, display.InverseCellMap.data(), display.InverseCellMap.size());
    Close(*cells);
  }
  return display;
}

std::vector<uint8_t> BitmapFileBytes(const DisplayFiles& files) {
  std::vector<uint8_t> bytes;
  bytes.reserve(files.Bitmap.size() + kTrailerBytes);
  bytes.insert(bytes.end(), files.Bitmap.begin(), files.Bitmap.end());
  bytes.insert(bytes.end(), files.Trailer.begin(), files.Trailer.end());
  return bytes;
}

}  // namespace vexlume
