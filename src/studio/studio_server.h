// The studio's web server: the page, and the fit of an uploaded picture (or of one uploaded before,
// by the id its first fit answered) as JSON. It serves one machine's
// browser: it refuses requests that name another host (a page elsewhere whose name was pointed at
// this address) or come from another page's origin, bounds the size of an upload and the fits that run
// at once, and reads and writes no file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "studio/picture_store.h"

namespace httplib {
class Server;
}

namespace vexlume {

// The largest picture an upload may hold, as vexlume-fit reads whole.
inline constexpr size_t kMaxUploadBytes = size_t{64} << 20;

struct StudioLimits {
  unsigned fitsAtOnce = 0;                        // 0: as many as there are cores
  std::chrono::milliseconds queueWait{30000};     // a fit waiting longer than this is answered 503
  size_t keptPictures = 8;                        // uploads kept for further fits of the same bytes
  size_t keptBytes = 2 * kMaxUploadBytes;         // ... and their bytes in all
};

// At most `count` holders at once; the others wait their turn, each as long as it may.
class FitSlots {
 public:
  explicit FitSlots(unsigned count) : free_(count) {}
  bool Acquire(std::chrono::milliseconds wait);
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  unsigned free_;
};

class StudioServer {
 public:
  explicit StudioServer(StudioLimits limits = {});
  ~StudioServer();

  // Binds `address` at `port` (0: a free one) and returns the port, or 0 when it cannot bind. Only
  // requests for this address (and, on a loopback address, the machine's own names) are served.
  int Bind(const std::string& address, int port);
  // Serves until Stop; false when it could not.
  bool Serve();
  void Stop();

 private:
  void Route();

  std::unique_ptr<httplib::Server> server_;
  StudioLimits limits_;
  FitSlots slots_;
  PictureStore pictures_;
  std::vector<std::string> hosts_;    // the Host headers served
  std::vector<std::string> origins_;  // the Origin headers accepted
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopRequested_{false};
};

// Whether `address` is the machine's own: 127.0.0.0/8, ::1 or "localhost".
bool IsLoopbackAddress(const std::string& address);

}  // namespace vexlume
