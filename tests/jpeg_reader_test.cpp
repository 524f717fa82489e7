// Reading JPEG files as vexlume-fit reads them: however much follows the picture, only a piece past
// it is read (and the same holds for the BMP and PNG readers); a file that lacks only its end marker
// is used with a warning, one cut short before the end of its picture is refused at the byte where it
// ends; what libjpeg says of a file it gives up on becomes words that say what is wrong with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/indexed_image.h"
#include "image/picture_colors.h"
#include "io/failure.h"
#include "io/files.h"
#include "support/memory_files.h"
#include "support/image_fixtures.h"
#include "support/jpeg_files.h"
#include "support/run_harness.h"

namespace vexlume::test {
namespace {

namespace fs = std::filesystem;

class CollectedPicture final : public RgbRowSink {
 public:
  unsigned EighthsWanted(uint32_t, uint32_t) override { return 8; }
  void Begin(uint32_t w, uint32_t h) override { Width = w, Height = h; }
  void Row(uint32_t, const uint8_t* row) override { Rgb.insert(Rgb.end(), row, row + size_t{Width} * 3); }
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
};

struct Read {
  CollectedPicture Picture;
  std::vector<std::string> Warnings;
};

Read ReadFrom(FileSystem& files, const std::string& name) {
  Read read;
  read.Warnings = ReadPictureColors(files, name, ReaderNamedBy(name), read.Picture);
  return read;
}

Read ReadBytes(const Bytes& bytes, const std::string& name) {
  MemoryFileSystem files;
  files.Files[name] = bytes;
  return ReadFrom(files, name);
}

Failure ReadFailure(const Bytes& bytes, const std::string& name) {
  try {
    ReadBytes(bytes, name);
  } catch (const Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << name << " was read";
  return Failure(FailureKind::InvalidGraphic, "");
}

// A picture of gradients and edges, which the decoder cannot get right from anything but its data.
std::vector<uint8_t> Gradients(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      rgb.insert(rgb.end(), {uint8_t(x * 255 / width), uint8_t((x / 8 + y / 8) % 2 ? 200 : 30), uint8_t(y * 255 / height)});
  return rgb;
}

Bytes TestJpeg(JpegKind kind) { return EncodeJpeg(96, 64, Gradients(96, 64), kind); }

// Where the last marker `code` (0xFF code) of a JPEG begins.
size_t LastMarker(const Bytes& jpeg, uint8_t code) {
  size_t at = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == code) at = i;
  return at;
}

// The JPEG with a comment of `length` bytes after its start marker.
Bytes WithComment(const Bytes& jpeg, size_t length) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), {0xFF, 0xFE, uint8_t((length + 2) >> 8), uint8_t((length + 2) & 0xFF)});
  out.insert(out.end(), length, 'c');
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The JPEG with the size in its frame header changed.
Bytes WithSize(Bytes jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
      break;
    }
  return jpeg;
}

// The same with every component sampled at full size (4:4:4); only its header still means anything.
Bytes WithFullSampling(Bytes jpeg) {
  for (size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      for (size_t c = 0; c < jpeg[i + 9] && i + 11 + 3 * c < jpeg.size(); ++c) jpeg[i + 11 + 3 * c] = 0x11;
      break;
    }
  return jpeg;
}

std::string Truncated(const std::string& name, size_t at) {
  return "The JPEG file is truncated: \"" + name + "\" (at byte " + std::to_string(at) +
         ", before the end of its picture)";
}

TEST(JpegEnd, AFileLackingOnlyItsEndMarkerIsUsedWithAWarningAndOneCutShortIsRefusedWhereItEnds) {
  struct Case {
    const char* What;
    JpegKind Kind;
    std::function<Bytes(const Bytes&)> Cut;
    bool Used;
  };
  const auto first = [](size_t count) { return [count](const Bytes& b) { return Bytes(b.begin(), b.begin() + count); }; };
  const auto lacking = [](size_t count) { return [count](const Bytes& b) { return Bytes(b.begin(), b.end() - count); }; };
  const auto half = [](const Bytes& b) { return Bytes(b.begin(), b.begin() + b.size() / 2); };
  const auto beforeLastScan = [](const Bytes& b) { return Bytes(b.begin(), b.begin() + LastMarker(b, 0xDA)); };
  const auto inLongComment = [](const Bytes& b) { const Bytes c = WithComment(b, 50000); return Bytes(c.begin(), c.begin() + 30000); };
  const Case cases[] = {
      {"baseline without its end marker", JpegKind::Baseline, lacking(2), true},
      {"baseline without the end marker's second byte", JpegKind::Baseline, lacking(1), true},
      {"progressive without its end marker", JpegKind::Progressive, lacking(2), true},
      {"grey without its end marker", JpegKind::Grey, lacking(2), true},
      {"baseline cut in the middle of its scan", JpegKind::Baseline, half, false},
      {"progressive cut in the middle", JpegKind::Progressive, half, false},
      {"progressive without its last scan", JpegKind::Progressive, beforeLastScan, false},
      {"baseline cut in its tables", JpegKind::Baseline, first(30), false},
      {"baseline cut after its start marker", JpegKind::Baseline, first(2), false},
      {"baseline cut in a long comment", JpegKind::Baseline, inLongComment, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes whole = TestJpeg(c.Kind);
    const Bytes cut = c.Cut(whole);
    if (c.Used) {
      const Read read = ReadBytes(cut, "p.jpg");
      EXPECT_EQ(read.Picture.Rgb, ReadBytes(whole, "p.jpg").Picture.Rgb);
      EXPECT_EQ(read.Warnings, std::vector<std::string>{"the JPEG file \"p.jpg\" ends at byte " + std::to_string(cut.size()) +
                                                         " without its end marker; all of its picture is there and is used"});
    } else {
      const Failure failure = ReadFailure(cut, "p.jpg");
      EXPECT_EQ(failure.Kind(), FailureKind::JpegError);
      EXPECT_EQ(failure.Message(), Truncated("p.jpg", cut.size()));
    }
  }
  // A whole file says nothing.
  EXPECT_EQ(ReadBytes(TestJpeg(JpegKind::Baseline), "p.jpg").Warnings, std::vector<std::string>{});
}

TEST(JpegEnd, TheFitterWarnsOnceOnStandardErrorAndFits) {
  const Bytes whole = TestJpeg(JpegKind::Baseline);
  MemoryFileSystem files;
  files.Files["in.jpg"] = Bytes(whole.begin(), whole.end() - 2);
  const RunResult run = RunFitterOn(files, {"in.jpg", "--lines", "64"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_EQ(run.Err, "Warning: the JPEG file \"in.jpg\" ends at byte " + std::to_string(whole.size() - 2) +
                         " without its end marker; all of its picture is there and is used\n");
  EXPECT_EQ(files.Files["in.mic"].size(), 40u * 64 + 4);

  MemoryFileSystem cutFiles;
  cutFiles.Files["in.jpg"] = Bytes(whole.begin(), whole.begin() + whole.size() / 2);
  const RunResult refused = RunFitterOn(cutFiles, {"in.jpg", "--lines", "64"});
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_NE(refused.Err.find(Truncated("in.jpg", whole.size() / 2)), std::string::npos) << refused.Err;
  EXPECT_EQ(cutFiles.Files.count("in.mic"), 0u);
}

// A file whose every read fails.
class FailingReads final : public FileSystem {
 public:
  bool IsExistingFile(const std::string&) override { return true; }
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure) override {
    class File final : public ReadableFile {
     public:
      using ReadableFile::ReadableFile;
      // Larger than a file that is read whole at once, so that the decoder's own reads fail.
      uint64_t Size() override { return kWholeFileLimit + 1; }
      size_t ReadAt(uint64_t, void*, size_t) override { throw SystemFailure(EIO, FileOperation::Read); }
      void Close() override {}
    };
    return std::make_unique<File>(name);
  }
  std::unique_ptr<WritableFile> Create(const std::string&) override { return nullptr; }
  std::optional<FileIdentity> Identify(const std::string&) override { return std::nullopt; }
  OutputTarget Inspect(const std::string&) override { return {}; }
  std::optional<Temporary> CreateTemporaryBeside(const std::string&, std::optional<uint32_t>) override {
    return std::nullopt;
  }
  void Rename(const std::string&, const std::string&) override {}
  void Remove(const std::string&) noexcept override {}
  FolderCheck CheckFolderOf(const std::string&) override { return {}; }
  std::optional<std::string> KeepBackup(const std::string&, int&) override { return std::nullopt; }
  std::unique_ptr<OutputLock> LockFoldersOf(const std::vector<std::string>&) override { return nullptr; }
};

TEST(JpegMessages, SayWhatIsWrongWithTheFileAndNameIt) {
  const Bytes baseline = TestJpeg(JpegKind::Baseline);
  // The scan's data from half way on replaced by ones (each 0xFF stuffed with a 0): no Huffman code
  // is all ones.
  Bytes badCode = baseline;
  for (size_t i = baseline.size() / 2; i + 3 < baseline.size(); i += 2) badCode[i] = 0xFF, badCode[i + 1] = 0;
  // The scan's data from half way on gone, the end marker still there.
  Bytes shortScan(baseline.begin(), baseline.begin() + baseline.size() / 2);
  shortScan.insert(shortScan.end(), {0xFF, 0xD9});
  Bytes badLength = baseline;
  badLength[LastMarker(baseline, 0xC4) + 2] = 0, badLength[LastMarker(baseline, 0xC4) + 3] = 1;
  // 10000 x 10000 pixels (at the pixel limit), all at full size, whose coefficients take 600 MB.
  const Bytes huge = WithFullSampling(WithSize(TestJpeg(JpegKind::Progressive), 10000, 10000));
  struct Case {
    const char* What;
    test::Bytes Bytes;
    std::string Message;
  };
  const Case cases[] = {
      {"progressive, too large for the decoder's memory", huge,
       "The JPEG picture is too large to decode: \"p.jpg\" (10000 x 10000 pixels in several scans, held whole while "
       "decoded: 600000000 bytes, more than 536870912)"},
      {"damaged scan data", badCode, "The JPEG file is damaged: \"p.jpg\" (Corrupt JPEG data: bad Huffman code)"},
      {"scan data cut short by the end marker", shortScan,
       "The JPEG file is damaged: \"p.jpg\" (Corrupt JPEG data: premature end of data segment)"},
      {"damaged table", badLength, "The JPEG file is damaged: \"p.jpg\" (Bogus marker length)"},
      {"not a JPEG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0},
       "The file is not a JPEG file: \"p.jpg\" (Not a JPEG file: starts with 0x47 0x49)"},
      {"empty", Bytes{}, "The file is not a JPEG file: \"p.jpg\" (0 bytes long)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Failure failure = ReadFailure(c.Bytes, "p.jpg");
    EXPECT_EQ(failure.Kind(), FailureKind::JpegError);
    EXPECT_EQ(failure.Message(), c.Message);
  }

  // A read that fails inside the decoder is the file layer's failure, as it is for every reader.
  FailingReads failing;
  CollectedPicture picture;
  try {
    ReadPictureColors(failing, "p.jpg", PictureFileKind::Jpeg, picture);
    ADD_FAILURE() << "read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Kind(), FailureKind::InOutError);
    EXPECT_EQ(failure.Message(), SystemFailure(EIO, FileOperation::Read).NamingFile("p.jpg").Message());
  }
}

// The system's files, counting the bytes that reads deliver.
class CountingFileSystem final : public ForwardingFileSystem {
 public:
  CountingFileSystem() : ForwardingFileSystem(System_) {}
  uint64_t BytesRead = 0;
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& name, OpenFailure failure) override {
    class File final : public ReadableFile {
     public:
      File(std::unique_ptr<ReadableFile> file, uint64_t& count) : ReadableFile(file->Name()), File_(std::move(file)), Count_(count) {}
      uint64_t Size() override { return File_->Size(); }
      size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
        const size_t delivered = File_->ReadAt(offset, buffer, count);
        Count_ += delivered;
        return delivered;
      }
      void Close() override { File_->Close(); }

     private:
      std::unique_ptr<ReadableFile> File_;
      uint64_t& Count_;
    };
    return std::make_unique<File>(System_.OpenForReading(name, failure), BytesRead);
  }

 private:
  SystemFileSystem System_;
};

// What a reader may read past what it needs of a file: a piece of the JPEG reader's.
constexpr uint64_t kReadPastBound = 64 * 1024;
constexpr uint64_t kTrailingBytes = uint64_t{100} << 20;

class TrailingData : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir_ = test::NewTestFolder("vexlume-trailing");
    ASSERT_FALSE(Dir_.empty());
  }
  void TearDown() override { fs::remove_all(Dir_); }

  // `picture` followed by 100 MiB of zeros, none of them on the disk.
  std::string Write(const std::string& name, const Bytes& picture) {
    const std::string path = (Dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    std::error_code error;
    fs::resize_file(path, picture.size() + kTrailingBytes, error);
    EXPECT_FALSE(error) << error.message();
    return path;
  }

  fs::path Dir_;
};

TEST_F(TrailingData, EveryReaderReadsOnlyAPiecePastThePicture) {
  struct Case {
    std::string Name;
    Bytes Picture;
  };
  const Case cases[] = {
      {"baseline.jpg", TestJpeg(JpegKind::Baseline)},
      {"progressive.jpg", TestJpeg(JpegKind::Progressive)},
      {"commented.jpg", WithComment(TestJpeg(JpegKind::Baseline), 60000)},
      {"truecolour.png", BuildPng(PatternedPng(kPngRgb, 8, 40, 30))},
      {"indexed.png", BuildPng(PatternedPng(kPngIndexed, 8, 40, 30))},
      {"truecolour.bmp", PlainBmp(40, 30, 24, {})},
      {"indexed.bmp", PlainBmp(40, 30, 8, DistinctPalette(16))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write(c.Name, c.Picture);
    CountingFileSystem files;
    const Read read = ReadFrom(files, path);
    EXPECT_LE(files.BytesRead, c.Picture.size() + kReadPastBound);
    EXPECT_EQ(read.Picture.Rgb, ReadBytes(c.Picture, c.Name).Picture.Rgb);
    EXPECT_EQ(read.Warnings, std::vector<std::string>{});
  }
  // The converter's pictures too.
  for (const Case& c : cases) {
    if (!c.Name.ends_with("indexed.png") && !c.Name.ends_with("indexed.bmp")) continue;
    SCOPED_TRACE(c.Name + " converted");
    const std::string path = (Dir_ / c.Name).string();
    CountingFileSystem files;
    IndexedImage image;
    if (c.Name.ends_with(".png")) image.LoadPng(files, path);
    else image.LoadBmp(files, path);
    EXPECT_LE(files.BytesRead, c.Picture.size() + kReadPastBound);
    EXPECT_EQ(JoinedPixels(image), JoinedPixels(c.Name.ends_with(".png") ? LoadPngBytes(c.Picture) : LoadBmpBytes(c.Picture)));
  }
}

}  // namespace
}  // namespace vexlume::test
