#include "studio/studio_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "fit/fit.h"
#include "fitting/fit_picture.h"
#include "fitting/fit_settings.h"
#include "io/failure.h"
#include "studio/page_assets.h"
#include "studio/studio_json.h"

namespace vexlume {
namespace {

// The query parameters that are no option of the fit.
constexpr const char* kNameParameter = "name";        // the picture's file name: its kind, the outputs' names
constexpr const char* kPaletteParameter = "palette";  // a palette file's 768 bytes, in base64
constexpr const char* kStreamParameter = "stream";    // 1: progress and better pictures as they come
constexpr const char* kPictureParameter = "id";  // the id of a picture kept: no body is sent

std::string ErrorJson(const std::string& message, const std::string& kind) {
  JsonObject json;
  json.Text("error", message);
  json.Text("kind", kind);
  return json.Close();
}

void Refuse(httplib::Response& response, int status, const std::string& message, const std::string& kind) {
  response.status = status;
  response.set_content(ErrorJson(message, kind) + "\n", "application/json");
}

// The request's fit options as vexlume-fit's arguments: "--width=192" for a value, "--crop" for a
// switch given as 1 or nothing, left out for 0. Anything else goes to the reader as written, so that
// what it refuses it refuses in vexlume-fit's words.
std::vector<std::string> FitArguments(const httplib::Request& request) {
  FitSettings scratch;
  std::vector<std::string> palettes;
  std::map<std::string, Takes> takes;
  for (const SettingOption& entry : FitSettingOptions(scratch, palettes))
    for (const std::string& name : entry.Option.Names) takes[name] = entry.Option.Takes;
  std::vector<std::string> arguments;
  for (const auto& [key, value] : request.params) {
    if (key == kNameParameter || key == kPaletteParameter || key == kStreamParameter || key == kPictureParameter)
      continue;
    if (key == "p")
      throw UsageError{"the studio reads no file of this machine: send a palette's bytes as palette=BASE64"};
    const std::string option = "--" + key;
    const auto found = takes.find(option);
    if (found != takes.end() && found->second == Takes::Nothing && (value.empty() || value == "1")) {
      arguments.push_back(option);
    } else if (found != takes.end() && found->second == Takes::Nothing && value == "0") {
      continue;
    } else {
      arguments.push_back(option + "=" + value);
    }
  }
  return arguments;
}

// The picture's name without any folder: it names the outputs and appears in messages, nothing more.
std::string PictureName(const httplib::Request& request) {
  std::string name = request.has_param(kNameParameter) ? request.get_param_value(kNameParameter) : "picture.png";
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name;
}

FitSettings SettingsOf(const httplib::Request& request, unsigned cores) {
  FitSettings settings;
  std::vector<std::string> palettes;
  ReadFitSettings(FitArguments(request), settings, palettes);
  if (request.has_param(kPaletteParameter)) {
    const std::optional<std::vector<uint8_t>> bytes = Base64Decode(request.get_param_value(kPaletteParameter));
    if (!bytes) throw UsageError{"the palette is not in base64"};
    if (bytes->size() < 3 * 256)
      throw Failure(FailureKind::InOutError, "Read beyond end of file",
                    "the palette: 768 bytes needed, " + std::to_string(bytes->size()) + " read");
    for (size_t i = 0; i < 256; ++i)
      settings.TargetPalette[i] = (*bytes)[3 * i] | ((*bytes)[3 * i + 1] << 8) | ((*bytes)[3 * i + 2] << 16);
    settings.PaletteFile = "palette";
  }
  FinishFitSettings(settings);
  if (settings.Threads == 0) settings.Threads = cores;
  return settings;
}

std::string FilesJson(const std::vector<uint8_t>& bitmap, const std::vector<uint8_t>& registers,
                      const std::vector<uint8_t>& cells, const std::vector<uint8_t>& preview,
                      const std::vector<uint8_t>& picture, const std::vector<uint8_t>& map) {
  JsonObject files;
  files.Bytes("mic", bitmap);
  files.Bytes("col", registers);
  files.Bytes("inv", cells);
  files.Bytes("preview", preview);
  files.Bytes("picture", picture);
  if (!map.empty()) files.Bytes("map", map);
  return files.Close();
}

std::string ResultJson(const PictureFit& fit, const FitSettings& settings, double seconds, const std::string& picture) {
  JsonObject json;
  json.Text("type", "result");
  json.Text("id", picture);
  json.Lines("report", fit.Report);
  json.Lines("warnings", fit.Warnings);
  json.Number("width", settings.Depth == PixelDepth::OneBit ? 2 * settings.PixelsPerLine : settings.PixelsPerLine);
  json.Number("lines", double(fit.FrameHeight));
  json.Number("difference", fit.Difference);
  json.Number("seconds", seconds);
  json.Flag("cancelled", fit.Cancelled);
  json.Raw("files", FilesJson(fit.Bitmap, fit.Registers, fit.InverseCellMap, fit.Preview, fit.Picture, fit.Map));
  JsonObject frame;
  frame.Number("width", fit.FrameWidth);
  frame.Number("height", fit.FrameHeight);
  frame.Bytes("rgb", fit.FrameRgb);
  json.Raw("frame", frame.Close());
  return json.Close();
}

// A slot of the fits held until the answer is done with.
class SlotHold {
 public:
  explicit SlotHold(FitSlots& slots) : Slots_(slots) {}
  ~SlotHold() { Slots_.Release(); }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;

 private:
  FitSlots& Slots_;
};

// What the answer's writer needs once the handler has returned.
struct FitJob {
  FitSettings Settings;
  FramedPictureUpload Upload;
  std::string Picture;  // the id of its bytes, for the next fit
  bool Stream = false;
  std::unique_ptr<SlotHold> Slot;
  std::atomic<bool> Cancel{false};
};

// Writes the fit's answer as it goes. A write that fails means the client is gone: the search stops.
bool WriteFit(FitJob& job, httplib::DataSink& sink) {
  const auto write = [&](const std::string& text) {
    if (job.Cancel.load()) return;
    if (!sink.write(text.data(), text.size())) job.Cancel.store(true);
  };
  const auto started = std::chrono::steady_clock::now();
  FitHooks hooks;
  hooks.Cancel = &job.Cancel;
  if (job.Stream) {
    const Palette shownColors = DisplayableTarget(job.Settings.TargetPalette).Palette;
    hooks.Progress = [&](double fraction) {
      JsonObject json;
      json.Text("type", "progress");
      json.Number("fraction", fraction);
      write(json.Close() + "\n");
    };
    hooks.Better = [&, shownColors](const FitFiles& files) {
      // The files of the best so far come along, so that what is shown can be saved as it is.
      JsonObject json;
      json.Text("type", "better");
      json.Raw("files", FilesJson(BitmapFileBytes(files.Files),
                                  std::vector<uint8_t>(files.Files.Registers.begin(), files.Files.Registers.end()),
                                  files.Files.InverseCellMap, PreviewPngBytes("better.png", files.Shown, shownColors),
                                  IndexedPngBytes("better-picture.png", files.Picture),
                                  files.Map.Width() != 0 ? IndexedPngBytes("better-map.png", files.Map)
                                                         : std::vector<uint8_t>{}));
      write(json.Close() + "\n");
    };
  } else {
    // Blanks before the JSON keep it whole and show whether anyone still waits for it.
    hooks.Progress = [&](double) { write(" "); };
  }
  try {
    const PictureFit fit = FitFramedUpload(*job.Upload, job.Settings, hooks);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    write(ResultJson(fit, job.Settings, seconds, job.Picture) + "\n");
  } catch (const Failure& failure) {
    write(ErrorJson(failure.Message(), KindName(failure.Kind())) + "\n");
  } catch (const std::bad_alloc&) {
    write(ErrorJson("Out of memory", KindName(FailureKind::OutOfMemory)) + "\n");
  }
  sink.done();
  return true;
}

// Whether a Content-Length announces more than an upload may hold (a length too large to be read
// as a number among them). What is no number at all is left to the library, which refuses it.
bool AnnouncesTooMuch(const std::string& length) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), value);
  if (error == std::errc::result_out_of_range) return true;
  return error == std::errc{} && end == length.data() + length.size() && value > kMaxUploadBytes;
}

// 413, and the connection closed after it: what is left of the body is never read. The library
// closes a connection whose answer's writer reports a failure, and keeps it open otherwise, whatever
// the answer's headers say; so the whole answer is written, and then the failure reported.
void RefuseTooLarge(httplib::Response& response) {
  response.status = 413;
  response.set_header("Connection", "close");
  const std::string text = ErrorJson("the upload is larger than 64 MiB", "413") + "\n";
  response.set_chunked_content_provider("application/json", [text](size_t, httplib::DataSink& sink) {
    sink.write(text.data(), text.size());
    sink.done();
    return false;
  });
}

std::string HostOf(const std::string& address, int port) {
  const bool ipv6 = address.find(':') != std::string::npos;
  return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

bool FitSlots::Acquire(std::chrono::milliseconds wait) {
  std::unique_lock lock(Mutex_);
  if (!Freed_.wait_for(lock, wait, [&] { return Free_ > 0; })) return false;
  --Free_;
  return true;
}

void FitSlots::Release() {
  {
    std::lock_guard lock(Mutex_);
    ++Free_;
  }
  Freed_.notify_one();
}

bool IsLoopbackAddress(const std::string& address) {
  return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

StudioServer::StudioServer(StudioLimits limits)
    : Server_(std::make_unique<httplib::Server>()),
      Limits_(limits),
      Slots_(limits.FitsAtOnce != 0 ? limits.FitsAtOnce : UsableCores()),
      Pictures_(limits.KeptPictures, limits.KeptBytes) {
  if (Limits_.FitsAtOnce == 0) Limits_.FitsAtOnce = UsableCores();
  // Enough workers that the fits beyond the slots wait in the studio's own queue, where a wait is
  // bounded, rather than unseen in the server's.
  const size_t workers = 4 * size_t{Limits_.FitsAtOnce} + 8;
  Server_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  Server_->set_payload_max_length(kMaxUploadBytes);
  // Without the library's SO_REUSEPORT: a port in use is refused, and no other process can listen
  // on the studio's port beside it and take its requests.
  Server_->set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  Route();
}

StudioServer::~StudioServer() = default;

int StudioServer::Bind(const std::string& address, int port) {
  const int bound = port == 0 ? Server_->bind_to_any_port(address) : (Server_->bind_to_port(address, port) ? port : 0);
  if (bound <= 0) return 0;
  Hosts_ = {HostOf(address, bound)};
  if (IsLoopbackAddress(address))
    for (const char* own : {"127.0.0.1", "localhost", "::1"}) Hosts_.push_back(HostOf(own, bound));
  for (const std::string& host : Hosts_) Origins_.push_back("http://" + host);
  return bound;
}

bool StudioServer::Serve() {
  Serving_.store(true);
  if (StopRequested_.load()) return true;
  const bool served = Server_->listen_after_bind();
  Serving_.store(false);
  return served;
}

void StudioServer::Stop() {
  // The library's stop does nothing before its loop runs: a stop that comes first waits for it, or
  // keeps Serve from starting it.
  StopRequested_.store(true);
  while (Serving_.load() && !Server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Server_->stop();
}

void StudioServer::Route() {
  // Against a name that an outside page pointed at this address, and against other pages' requests.
  Server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    if (std::find(Hosts_.begin(), Hosts_.end(), host) == Hosts_.end()) {
      Refuse(response, 403, "this server answers requests for " + Hosts_.front() + " only", "Forbidden");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.has_header("Origin") &&
        std::find(Origins_.begin(), Origins_.end(), request.get_header_value("Origin")) == Origins_.end()) {
      Refuse(response, 403, "requests from other pages are refused", "Forbidden");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Refused from the headers alone: the library would read (or skip) the whole body first.
    if (request.has_header("Content-Length") && AnnouncesTooMuch(request.get_header_value("Content-Length"))) {
      RefuseTooLarge(response);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits to be told to go on is told not to, before it sends a byte of the body.
  Server_->set_expect_100_continue_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Content-Length") && AnnouncesTooMuch(request.get_header_value("Content-Length"))) {
      RefuseTooLarge(response);
      return 413;
    }
    return 100;
  });
  Server_->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty() || response.has_header("Content-Type")) return;
    const std::string message = response.status == 413 ? "the upload is larger than 64 MiB" : "refused";
    response.set_content(ErrorJson(message, std::to_string(response.status)) + "\n", "application/json");
  });
  for (const PageAsset& asset : PageAssets())
    Server_->Get(asset.Path, [&asset](const httplib::Request&, httplib::Response& response) {
      response.set_header("Cache-Control", "no-store");
      response.set_content(std::string(asset.Content), asset.Type);
    });
  Server_->Get("/api/options", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(FitOptionsJson(), "application/json");
  });
  Server_->Post("/api/fit", [this](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& content) {
    // The body read as it comes, and given up once it is too large: a chunked upload announces no
    // length that could have been refused before.
    std::vector<uint8_t> body;
    bool tooLarge = false;
    // A request with neither a length nor chunks has no body (a fit of a picture kept, say).
    const bool hasBody = request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
    const bool read = !hasBody || content([&](const char* data, size_t length) {
      if (length > kMaxUploadBytes - body.size()) {
        tooLarge = true;
        return false;
      }
      body.insert(body.end(), data, data + length);
      return true;
    });
    if (tooLarge) return RefuseTooLarge(response);
    if (!read) return Refuse(response, 400, "the upload could not be read", "400");
    auto job = std::make_shared<FitJob>();
    try {
      job->Settings = SettingsOf(request, UsableCores());
      job->Stream = request.has_param(kStreamParameter) && request.get_param_value(kStreamParameter) == "1";
      const std::string name = PictureName(request);
      PictureBytes kept;
      if (request.has_param(kPictureParameter)) {
        if (!body.empty()) throw UsageError{"send a picture or the id of one sent before, not both"};
        job->Picture = request.get_param_value(kPictureParameter);
        kept = Pictures_.Bytes(job->Picture);
        if (!kept) return Refuse(response, 404, "the picture is no longer kept: send it again", "UnknownPicture");
      }
      if (!Slots_.Acquire(Limits_.QueueWait))
        return Refuse(response, 503, "every fit is busy; try again later", "Busy");
      job->Slot = std::make_unique<SlotHold>(Slots_);
      const std::string framing = FramingKey(name, job->Settings);
      if (kept) job->Upload = Pictures_.Framed(job->Picture, framing);
      if (!job->Upload) {
        job->Upload = std::make_shared<const FramedUpload>(FramePictureBytes(name, kept ? *kept : body, job->Settings));
        // Kept once it is known to be a picture.
        if (kept)
          Pictures_.KeepFramed(job->Picture, framing, job->Upload);
        else
          job->Picture = Pictures_.Add(std::make_shared<const std::vector<uint8_t>>(std::move(body)), framing, job->Upload);
      }
    } catch (const UsageError& error) {
      return Refuse(response, 400, error.Reason, "UsageError");
    } catch (const Failure& failure) {
      return Refuse(response, 422, failure.Message(), KindName(failure.Kind()));
    } catch (const std::bad_alloc&) {
      return Refuse(response, 413, "Out of memory", KindName(FailureKind::OutOfMemory));
    }
    response.set_header("Cache-Control", "no-store");
    // With a charset the library leaves the answer uncompressed: base64 gains little from it, and
    // brotli at its best costs several times the fit itself.
    response.set_chunked_content_provider(job->Stream ? "application/x-ndjson; charset=utf-8" : "application/json; charset=utf-8",
                                          [job](size_t, httplib::DataSink& sink) { return WriteFit(*job, sink); });
  });
}

}  // namespace vexlume
