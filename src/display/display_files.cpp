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
  std::string name;
  std::unique_ptr<ReadableFile> file;
  uint64_t size = 0;
};

OpenInput Open(FileSystem& files, const std::string& name) {
  OpenInput input;
  input.name = name;
  input.file = files.OpenForReading(name, OpenFailure::InOutError);
  input.size = input.file->Size();
  return input;
}

void ReadInto(OpenInput& input, uint64_t offset, void* buffer, size_t count) {
  ReadExactly(*input.file, offset, buffer, count);
}

void Close(OpenInput& input) { input.file->Close(); }

[[noreturn]] void ThrowInvalid(const std::string& message) {
  throw Failure::WithFileInWords(FailureKind::InvalidFiles, message);
}

unsigned LineBytesOfCellMap(const OpenInput& cells, std::optional<unsigned> lineBytesOption) {
  const uint64_t bands = kCellMapFileBands;
  if (cells.size % bands != 0 || cells.size == 0 || cells.size / bands > kMaxLineBytes)
    ThrowInvalid("The cell-map file " + Quoted(cells.name) + " holds " + Bytes(cells.size) + ": not " +
                 std::to_string(bands) + " bytes for each byte of a line of 1 to " +
                 std::to_string(kMaxLineBytes) + " bytes");
  const auto lineBytes = static_cast<unsigned>(cells.size / bands);
  if (lineBytesOption && *lineBytesOption != lineBytes)
    ThrowInvalid("The cell-map file " + Quoted(cells.name) + " holds " + Bytes(cells.size) + ", for lines of " +
                 Bytes(lineBytes) + ", but -w gives " + Bytes(*lineBytesOption));
  return lineBytes;
}

uint32_t LinesOfBitmap(const OpenInput& bitmap, unsigned lineBytes) {
  const std::string holds = "The bitmap file " + Quoted(bitmap.name) + " holds " + Bytes(bitmap.size);
  if (bitmap.size < kTrailerBytes || (bitmap.size - kTrailerBytes) % lineBytes != 0)
    ThrowInvalid(holds + ": not whole lines of " + Bytes(lineBytes) + " and the " + std::to_string(kTrailerBytes) +
                 " colour bytes");
  const uint64_t lines = (bitmap.size - kTrailerBytes) / lineBytes;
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
  return std::any_of(registers.begin(), registers.end(), [](uint8_t entry) { return entry != 0; });
}

bool DisplayFiles::IsMarked(uint32_t line, unsigned column) const {
  return line < kCellMapLines && InverseCellMap[(line / kCellLines) * lineBytes + column] == kMarkedCell;
}

DisplayFiles ReadDisplayFiles(FileSystem& files, const DisplayFileNames& names,
                              std::optional<unsigned> lineBytesOption) {
  OpenInput bitmap = Open(files, names.bitmap);
  OpenInput registers = Open(files, names.registers);
  std::optional<OpenInput> cells;
  if (files.IsExistingFile(names.cells)) {
    cells = Open(files, names.cells);
  } else if (!lineBytesOption) {
    try {
      cells = Open(files, names.cells);
    } catch (const Failure& failure) {
      throw failure.WithDetail("without it, -w must give the line width");
    }
  }

  // Every size is checked before any content is read.
  DisplayFiles display;
  display.lineBytes = cells ? LineBytesOfCellMap(*cells, lineBytesOption) : *lineBytesOption;
  display.lines = LinesOfBitmap(bitmap, display.lineBytes);
  if (registers.size != kRegisterTableBytes)
    ThrowInvalid("The register-table file " + Quoted(registers.name) + " holds " + Bytes(registers.size) +
                 " instead of " + std::to_string(kRegisterTableBytes));

  // Each file in one read: the bitmap's lines and its colour bytes together.
  const size_t lineData = size_t{display.lines} * display.lineBytes;
  display.bitmap.resize(lineData + kTrailerBytes);
  ReadInto(bitmap, 0, display.bitmap.data(), display.bitmap.size());
  std::copy_n(display.bitmap.end() - kTrailerBytes, kTrailerBytes, display.trailer.begin());
  display.bitmap.resize(lineData);
  Close(bitmap);
  ReadInto(registers, 0, display.registers.data(), kRegisterTableBytes);
  Close(registers);
  display.InverseCellMap.assign(size_t{display.lineBytes} * kCellMapFileBands, 0);
  if (cells) {
    ReadInto(*cells, 0, display.InverseCellMap.data(), display.InverseCellMap.size());
    Close(*cells);
  }
  return display;
}

std::vector<uint8_t> BitmapFileBytes(const DisplayFiles& files) {
  std::vector<uint8_t> bytes;
  bytes.reserve(files.bitmap.size() + kTrailerBytes);
  bytes.insert(bytes.end(), files.bitmap.begin(), files.bitmap.end());
  bytes.insert(bytes.end(), files.trailer.begin(), files.trailer.end());
  return bytes;
}

}  // namespace vexlume
