/*
 * Checks the wording of failure texts: the report that FailureReport builds, and the messages that
 * SystemFailure and InOutMessage give for error numbers. The report is compared piece by piece
 * around its eight-digit address, whose value is left open. The table of messages is picked at
 * compile time, since Windows and errno number their errors differently, and one loop then runs
 * whichever table was built.
 */
#include "app/failure_report.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "io/failure.h"

namespace vexlume {
namespace {

TEST(FailureReport, HasTheFixedLayoutAndEndsTheMessageWithAStop) {
  const std::string report = FailureReport("EInOutError", "vexlume", "Disk full");
  const std::string prefix = "Exception EInOutError in module vexlume at ";
  // A wrong prefix ends the test here: the offsets below count from the prefix's end, and substr
  // throws std::out_of_range when its start lies beyond the text.
  ASSERT_EQ(report.substr(0, prefix.size()), prefix);
  const std::string address = report.substr(prefix.size(), 8);
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
  EXPECT_EQ(report.substr(prefix.size() + 8), ".\r\nDisk full.\r\n\r\n");
  EXPECT_EQ(report, FailureReport("EInOutError", "vexlume", "Disk full"));  // the same from run to run
  // A message that already ends with a stop gets no second one.
  EXPECT_TRUE(FailureReport("EFOpenError", "v", "Done.").ends_with("\r\nDone.\r\n\r\n"));
  // An empty message gets no stop either: the one matched here closes the address line, and the
  // first line end after it is that line's own.
  EXPECT_TRUE(FailureReport("EFOpenError", "v", "").ends_with(".\r\n\r\n\r\n"));
}

TEST(InOutMessages, FollowTheSystemErrorCode) {
  struct Case {
    int ErrorNumber;
    // The same number can read differently by operation: ENOENT is "File not found" when opening
    // for reading but "Invalid filename" when creating.
    FileOperation Operation;
    std::string Message;
  };
#ifdef _WIN32
  // The system's own codes, as GetLastError gives them.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, FileOperation::OpenForReading, "File not found"},
      {ERROR_PATH_NOT_FOUND, FileOperation::OpenForReading, "File not found"},
      {ERROR_FILE_NOT_FOUND, FileOperation::Create, "Invalid filename"},
      {ERROR_PATH_NOT_FOUND, FileOperation::Create, "Invalid filename"},
      {ERROR_INVALID_NAME, FileOperation::Create, "Invalid filename"},
      {ERROR_DIRECTORY, FileOperation::Create, "Invalid filename"},
      {ERROR_FILENAME_EXCED_RANGE, FileOperation::Create, "Invalid filename"},
      {ERROR_TOO_MANY_OPEN_FILES, FileOperation::OpenForReading, "Too many open files"},
      {ERROR_ACCESS_DENIED, FileOperation::Create, "File access denied"},
      {ERROR_WRITE_PROTECT, FileOperation::Create, "File access denied"},
      {ERROR_DISK_FULL, FileOperation::Write, "Disk full"},
      {ERROR_HANDLE_DISK_FULL, FileOperation::Write, "Disk full"},
  };
  // A file that another program holds open keeps the system's words, which say so.
  const std::string sharing = SystemFailure(ERROR_SHARING_VIOLATION, FileOperation::Rename).Message();
  // The system's words vary with its language, so only their frame is compared. Opening and
  // closing parts take 15 characters, so a size above 16 means at least two characters between the
  // brackets.
  EXPECT_TRUE(sharing.starts_with("I/O error 32 (") && sharing.size() > 16 && sharing.ends_with(")")) << sharing;
#else
  const Case cases[] = {
      {ENOENT, FileOperation::OpenForReading, "File not found"},
      {ENOENT, FileOperation::Create, "Invalid filename"},
      {ENOTDIR, FileOperation::Create, "Invalid filename"},
      {ENAMETOOLONG, FileOperation::Create, "Invalid filename"},
      {EMFILE, FileOperation::OpenForReading, "Too many open files"},
      {ENFILE, FileOperation::Create, "Too many open files"},
      {EACCES, FileOperation::Create, "File access denied"},
      {EPERM, FileOperation::Create, "File access denied"},
      {EROFS, FileOperation::Create, "File access denied"},
      {EISDIR, FileOperation::Create, "File access denied"},
      {ENOSPC, FileOperation::Write, "Disk full"},
      {EDQUOT, FileOperation::Write, "Disk full"},
      // Shown by its own number, though 5 has a text, and with the system's text.
      {EIO, FileOperation::Write, "I/O error 5 (Input/output error)"},
      {EFBIG, FileOperation::Write, "I/O error 27 (File too large)"},
      {EBADF, FileOperation::Close, "I/O error " + std::to_string(EBADF) + " (Bad file descriptor)"},
  };
#endif
  for (const Case& c : cases) {
    const Failure failure = SystemFailure(c.ErrorNumber, c.Operation);
    EXPECT_EQ(failure.Kind(), FailureKind::InOutError);
    EXPECT_EQ(failure.Message(), c.Message) << c.ErrorNumber;
    // NamingFile puts the quoted name after the finished message, as in Disk full: "out.mic".
    EXPECT_EQ(failure.NamingFile("out.mic").Message(), c.Message + ": \"out.mic\"");
  }
  // These numbers are not errno values: on Linux 4 is EINTR, yet here it must read as too many
  // open files.
  EXPECT_EQ(InOutMessage(100), "Read beyond end of file");
  EXPECT_EQ(InOutMessage(101), "Disk full");
  EXPECT_EQ(InOutMessage(4), "Too many open files");
}

}  // namespace
}  // namespace vexlume
