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
  unsigned FitsAtOnce = 0;                        // 0: as many as there are cores
  std::chrono::milliseconds QueueWait{30000};     // a fit waiting longer than this is answered 503
  size_t KeptPictures = 8;                        // uploads kept for further fits of the same bytes
  size_t KeptBytes = 2 * kMaxUploadBytes;         // ... and their bytes in all
};

// At most `count` holders at once; the others wait their turn, each as long as it may.
class FitSlots {
 public:
  explicit FitSlots(unsigned count) : Free_(count) {}
  bool Acquire(std::chrono::milliseconds wait);
  void Release();

 private:
  std::mutex Mutex_;
  std::condition_variable Freed_;
  unsigned Free_;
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

  std::unique_ptr<httplib::Server> Server_;
  StudioLimits Limits_;
  FitSlots Slots_;
  PictureStore Pictures_;
  std::vector<std::string> Hosts_;    // the Host headers served
  std::vector<std::string> Origins_;  // the Origin headers accepted
  std::atomic<bool> Serving_{false};
  std::atomic<bool> StopRequested_{false};
};

// Whether `address` is the machine's own: 127.0.0.0/8, ::1 or "localhost".
bool IsLoopbackAddress(const std::string& address);

}  // namespace vexlume
